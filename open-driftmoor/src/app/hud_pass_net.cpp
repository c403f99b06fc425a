#include <cmath>

#include "open_driftmoor/app/hud_pass.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/hud/placement.hpp"
#include "open_driftmoor/hud/text_runs.hpp"

namespace open_driftmoor::app::hud_pass {

namespace geo = ::open_driftmoor::hud::geometry;

void draw_desync_notice(::open_driftmoor::hud::art::HudArt& art, Sprites& sprites) {
  if (!art.default_font) return;
  const std::size_t first = sprites.size();
  const float w = geo::measure_text_run(art, kDesyncNotice, kDesyncNoticeSize);
  const float left = std::trunc(320.0f - (w + 12.0f) * 0.5f);
  // Box first, so the text lies over it.
  geo::push_flat(sprites, art, {left, kDesyncNoticeTop, w + 12.0f, kDesyncNoticeSize + 9.0f}, {0.0f, 0.0f, 0.0f, 0.6f});
  geo::emit_text_run(art, sprites, kDesyncNotice, left + 6.0f, kDesyncNoticeTop + 4.0f, kDesyncNoticeSize,
                     {0.98f, 0.706f, 0.0f, 1.0f});
  geo::realign_text_runs(sprites, first, 0.0f, 0.0f);
}

}  // namespace open_driftmoor::app::hud_pass
