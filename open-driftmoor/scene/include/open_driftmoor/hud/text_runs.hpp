#pragma once

// HUD text runs: a text laid out once in one of the HUD's three fonts and
// kept in the art set's cache, measured and emitted as glyph sprites, with a
// run mark per emitted run so that a moved element can realign its texts.

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "open_driftmoor/hud/geometry.hpp"

namespace open_driftmoor::hud::geometry {

// Above this many cached runs the next miss empties the cache first.
inline constexpr std::size_t kRunCacheLimit = 4096;

struct RunMark {
  float first_x = 0.0f, first_y = 0.0f;  // the first glyph sprite's position as written
  std::uint64_t count = 0;
  float origin_x = 0.0f, origin_y = 0.0f;  // frame units
  TextureId texture = 0;
};

// The drawing thread's marks of this frame.
std::vector<RunMark>& run_marks();
void clear_run_marks();

// 14 is class 0, 11 class 1, every other size class 2.
std::size_t size_class(float size);

// The run and the size to draw it with; none when it falls to an absent default font.
std::pair<std::shared_ptr<const art::CachedRun>, float> cached_text_run(art::HudArt& art, std::string_view text,
                                                                        float size);
// Width in frame units; 0 without a run.
float measure_text_run(art::HudArt& art, std::string_view text, float size);
void emit_text_run(art::HudArt& art, Sprites& sprites, std::string_view text, float x, float y, float size,
                   const Rgba& colour);

// The font a run was laid out in; stops the program when it is absent.
const kvq_game::text::FeFont& run_font(const art::HudArt& art, const art::CachedRun& run);
// A font's base size, 0 counted as 1.
float base_size(const kvq_game::text::FeFont& font);

}  // namespace open_driftmoor::hud::geometry
