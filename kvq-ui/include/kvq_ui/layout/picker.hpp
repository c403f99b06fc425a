#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "kvq_ui/layout/screen.hpp"
#include "kvq_ui/layout/widgets.hpp"

// The custom colour picker that opens under a focused KVQ5.ColorBox: its
// six rectangles, the region under a point, picking hue, saturation and
// lightness into the selected slot, the slot row, accept and cancel. Colours
// are 0xAARRGGBB; hue in turns.
namespace kvq_game::layout::picker {

using screen::Screen;
using Point = std::pair<float, float>;

struct PickerRect {
  float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
  friend bool operator==(const PickerRect&, const PickerRect&) = default;
};
// Rectangles in this order.
enum PickerRectIndex : std::size_t { kLightnessBar = 0, kPreview, kSquare, kSlotRow, kAccept, kCancel };
struct ColorPickerLayout {
  std::array<PickerRect, 6> rects;
  friend bool operator==(const ColorPickerLayout&, const ColorPickerLayout&) = default;
};

// Regions: 0 square, 1 lightness bar, 2 slot row, 3 accept, 4 cancel, 5 none.
inline constexpr std::uint32_t kRegionSquare = 0, kRegionLightness = 1, kRegionSlots = 2, kRegionAccept = 3,
                               kRegionCancel = 4, kRegionNone = 5;
// Edges count; the preview swatch is no region.
std::uint32_t color_picker_region_at(const ColorPickerLayout& layout, float px, float py) noexcept;

std::uint32_t hsl_to_argb(float hue, float saturation, float lightness) noexcept;
// Alpha ignored.
std::array<float, 3> argb_to_hsl(std::uint32_t argb) noexcept;

// The rectangles of a picker under a colour box at (x, y), w x h.
ColorPickerLayout color_picker_layout_at(float x, float y, float w, float h) noexcept;
// None unless the picker is open.
std::optional<ColorPickerLayout> color_picker_layout(const Screen& s);
void color_picker_color_at(Screen& s, Point p);
// True when the click closes the picker (accept or cancel).
bool color_picker_click(Screen& s, Point p);
// True when the picker is open.
bool store_custom_color(Screen& s, float dh, float ds, float dl);

// The open picker below the colour box of `c`: the box itself, the panel,
// the lightness bar with its marker, the swatch, the hue and saturation
// field, the remembered colours and the two buttons.
void draw_color_picker(const Screen& s, const widgets::ElementDrawContext& c, std::vector<kvq_renderer::sprite::Sprite>& out);

}  // namespace kvq_game::layout::picker
