#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kvq_formats/lc.hpp"
#include "kvq_ui/layout/screen.hpp"
#include "kvq_renderer/sprite.hpp"

// Cached pictures as Sprites: the showcase pair, the sweep glint over
// headers, logos and bottom-bar buttons, the animated pointer, and the
// picture parts of an element's class template.
namespace kvq_game::layout::picture_draw {

using kvq_formats::lc::LcElement;
using kvq_renderer::sprite::Sprite;
using screen::Screen;

struct ShowcaseContext {
  const Screen* screen = nullptr;
  float aspect = 4.0f / 3.0f;
  float x = 0.0f, y = 0.0f;
  float alpha = 1.0f;
};
// ("show.fsh", k) and ("show.fsh", k | 4) side by side: 2 Sprites or none.
void draw_showcase_picture(const ShowcaseContext& c, std::vector<Sprite>& out, std::uint32_t frame, float alpha2);

// 0 or 1 Sprite; runs the element's glint timer.
void draw_glint_sweep(const Screen& screen, std::uint64_t element, std::uint8_t short_delay, std::vector<Sprite>& out,
                      float aspect, float y, float alpha);

// 0 or 1 Sprite; keeps the pointer's animation state.
void draw_pointer(Screen& screen, std::vector<Sprite>& out, float aspect, std::optional<std::uint64_t> element);
// The frame the pointer shows for its kind, updating the change times.
std::uint32_t pointer_frame(Screen& screen, std::uint8_t kind);

using PicturePart = screen::PartPicture;
// Fills the first entries of `out` and answers how many; `out` never
// shrinks, so its strings keep their storage from frame to frame.
std::size_t element_picture_parts(const Screen& screen, const LcElement& element,
                                  std::span<const std::string> part_names, bool override_flag,
                                  std::uint64_t override_entry, std::vector<PicturePart>& out);

}  // namespace kvq_game::layout::picture_draw
