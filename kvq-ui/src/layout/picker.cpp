/*
 * Runs the colour picker panel that hangs below a focused colour box: it places the panel's areas,
 * tells which one a point falls in, and converts between HSL and ARGB. The working colour is kept
 * in picker_hsl with each value from 0 to 1, and store_slot writes it to the chosen one of eight
 * custom colours. The functions that change the screen first ask color_picker_layout whether the
 * picker is open and do nothing if it is not.
 */
#include "kvq_ui/layout/picker.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_ui/layout/geometry.hpp"
#include "widget_walk.hpp"

namespace kvq_game::layout::picker {
namespace {

bool contains(const PickerRect& r, float x, float y) { return r.x0 <= x && x <= r.x1 && r.y0 <= y && y <= r.y1; }

// The share of [a, b] at v; 0 for a rectangle without width.
float fraction(float v, float a, float b) {
  // The edges may be passed in reverse, which the square uses to count upwards: 30 between 110 and
  // 10 gives -80 / -100 = 0.8. Equal edges give 0 / 0 for a point on them, hence the NaN test.
  const float f = (v - a) / (b - a);
  return std::isnan(f) ? 0.0f : f;
}

// The cap keeps the index inside the eight colours whatever picker_slot holds.
std::uint64_t slot_of(const Screen& s) { return std::min<std::uint64_t>(s.picker_slot, 7); }

void store_slot(Screen& s) {
  s.custom_colors[slot_of(s)] = hsl_to_argb(s.picker_hsl[0], s.picker_hsl[1], s.picker_hsl[2]);
}

// One channel over the hue circle in degrees: it climbs from p to q up to 60, stays at q up to
// 180, falls back by 240 and rests at p after that.
float channel(float p, float q, float x) {
  if (x < 60.0f) return p + (q - p) * x / 60.0f;
  if (x < 180.0f) return q;
  if (x < 240.0f) return p + (q - p) * (240.0f - x) / 60.0f;
  return p;
}

std::uint32_t byte_of(float v) { return kvq_base::saturating_cast<std::uint8_t>(v * 255.0f); }

}  // namespace

// Edges count as inside, and the first match wins where areas touch. The preview has no region of
// its own and reports none.
std::uint32_t color_picker_region_at(const ColorPickerLayout& l, float px, float py) noexcept {
  if (contains(l.rects[kSquare], px, py)) return kRegionSquare;
  if (contains(l.rects[kLightnessBar], px, py)) return kRegionLightness;
  if (contains(l.rects[kAccept], px, py)) return kRegionAccept;
  if (contains(l.rects[kCancel], px, py)) return kRegionCancel;
  if (contains(l.rects[kSlotRow], px, py)) return kRegionSlots;
  return kRegionNone;
}

// The three channels read the same curve 120 degrees apart. For h 0, s 1, l 0.5, q is 1 and p is
// 0; red is read at 120 and gives 1, green at 0 and blue at 240 give 0, so the result is
// 0xFFFF0000. Alpha is always full.
std::uint32_t hsl_to_argb(float h, float s, float l) noexcept {
  float r = l, g = l, b = l;
  if (s != 0.0f) {
    const float q = l <= 0.5f ? l * (1.0f + s) : l + s - l * s;
    const float p = 2.0f * l - q;
    const float H = h * 360.0f;
    const auto wrap = [](float x) {
      x = std::fmod(x, 360.0f);
      return x < 0.0f ? x + 360.0f : x;
    };
    r = channel(p, q, wrap(H + 120.0f));
    g = channel(p, q, wrap(H));
    b = channel(p, q, wrap(H - 120.0f));
  }
  return 0xFF000000u | byte_of(r) << 16 | byte_of(g) << 8 | byte_of(b);
}

std::array<float, 3> argb_to_hsl(std::uint32_t c) noexcept {
  const float r = static_cast<float>((c >> 16) & 0xFF) / 255.0f;
  const float g = static_cast<float>((c >> 8) & 0xFF) / 255.0f;
  const float b = static_cast<float>(c & 0xFF) / 255.0f;
  const float M = std::max({r, g, b}), m = std::min({r, g, b});
  const float L = (M + m) / 2.0f;
  // A grey has no hue, and leaving here also keeps the divisions by d away from zero.
  if (M == m) return {0.0f, 0.0f, L};
  const float d = M - m;
  const float S = L <= 0.5f ? d / (M + m) : d / (2.0f - M - m);
  float hue;
  if (M == r) {
    // Between red and blue this is negative: for 0xFFFF00FF it gives -60, which the loop below
    // lifts to 300.
    hue = 60.0f * ((g - b) / d);
  } else if (M == g) {
    hue = 60.0f * ((b - r) / d + 2.0f);
  } else {
    hue = 60.0f * ((r - g) / d + 4.0f);
  }
  while (hue < 0.0f) hue += 360.0f;
  return {hue / 360.0f, S, L};
}

std::optional<ColorPickerLayout> color_picker_layout(const Screen& s) {
  if (!s.focus || !s.focus_engaged || *s.focus >= s.elements.size()) return std::nullopt;
  const kvq_formats::lc::LcElement& e = s.elements[*s.focus];
  if (e.id != "KVQ5.ColorBox" || !widget_walk::prop_flag(s, e, "allowcustom")) return std::nullopt;
  const auto [x, y] = geometry::element_pos(s, e);
  const auto [w, h] = geometry::element_size(s, e, 0);
  return color_picker_layout_at(x, y, w, h);
}

// All areas hang from the box's bottom edge. For a box at 0, 0 of 130 by 20, the lightness bar
// spans 6 to 121 across and 26 to 34 down, and the two buttons span 5 to 62 and 68 to 125.
ColorPickerLayout color_picker_layout_at(float x, float y, float w, float h) noexcept {
  const float R = x + w, B = y + h, t = std::trunc(w * 0.5f);
  ColorPickerLayout l;
  l.rects[kLightnessBar] = {x + 6, B + 6, x + 121, B + 14};
  l.rects[kPreview] = {x + 125, B + 5, R - 5, B + 15};
  l.rects[kSquare] = {x + 6, B + 21, R - 6, B + 116};
  l.rects[kSlotRow] = {x + 5, B + 122, R - 5, B + 132};
  l.rects[kAccept] = {x + 5, B + 137, x + t - 3, B + 155};
  l.rects[kCancel] = {R - t + 3, B + 137, R - 5, B + 155};
  return l;
}

void color_picker_color_at(Screen& s, Point p) {
  const auto l = color_picker_layout(s);
  if (!l) return;
  const auto [px, py] = p;
  switch (color_picker_region_at(*l, px, py)) {
    case kRegionSquare: {
      const PickerRect& r = l->rects[kSquare];
      s.picker_hsl[0] = fraction(px, r.x0, r.x1);
      s.picker_hsl[1] = fraction(py, r.y1, r.y0);  // 1 at the top edge
      break;
    }
    case kRegionLightness: {
      const PickerRect& r = l->rects[kLightnessBar];
      s.picker_hsl[2] = fraction(px, r.x0, r.x1);
      break;
    }
    default: break;
  }
  store_slot(s);
}

// True is returned for accept and cancel alone; choosing a slot gives false.
bool color_picker_click(Screen& s, Point p) {
  const auto l = color_picker_layout(s);
  if (!l) return false;
  switch (color_picker_region_at(*l, p.first, p.second)) {
    case kRegionSlots: {
      const PickerRect& r = l->rects[kSlotRow];
      const auto width = kvq_base::saturating_cast<std::int32_t>(r.x1 - r.x0);
      // A row narrower than one unit has no slot to divide into.
      if (width == 0) return false;
      const std::int64_t n =
          std::int64_t{kvq_base::saturating_cast<std::int32_t>(p.first - r.x0)} * 8 / width;
      // A row 100 wide hit at offset 30 gives 240 / 100 = slot 2. The right edge counts as inside
      // and would give 8, so the result is clamped to 7.
      s.picker_slot = static_cast<std::uint64_t>(std::clamp<std::int64_t>(n, 0, 7));
      // Zero marks an empty slot, and the working colour then stays as it was. A stored colour
      // cannot be zero, since hsl_to_argb sets full alpha.
      if (const std::uint32_t c = s.custom_colors[s.picker_slot]; c != 0) s.picker_hsl = argb_to_hsl(c);
      return false;
    }
    case kRegionAccept: return true;
    case kRegionCancel:
      // All the slots go back to the saved set, not just the chosen one.
      s.custom_colors = s.saved_custom_colors;
      return true;
    default: return false;
  }
}

// Moves the working colour by the given steps and stores it. Each value stops at 0 and 1, so the
// hue does not wrap round.
bool store_custom_color(Screen& s, float dh, float ds, float dl) {
  if (!color_picker_layout(s)) return false;
  s.picker_hsl[0] = std::clamp(s.picker_hsl[0] + dh, 0.0f, 1.0f);
  s.picker_hsl[1] = std::clamp(s.picker_hsl[1] + ds, 0.0f, 1.0f);
  s.picker_hsl[2] = std::clamp(s.picker_hsl[2] + dl, 0.0f, 1.0f);
  store_slot(s);
  return true;
}

}  // namespace kvq_game::layout::picker
