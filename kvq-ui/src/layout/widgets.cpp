/*
 * Builds the sprites for the option picker, the list scrollbar and the glinting box outline, all
 * in layout units and appended to the caller's vector. The scrollbar takes its thumb geometry from
 * scroll_thumb, which is pure arithmetic. The box code gathers an element's state into flags and
 * hands them to a drawer supplied by the caller; glint_condition turns such flags, plus a latch
 * kept by its caller, into a yes or no.
 */
#include "kvq_ui/layout/widgets.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_base/numeric.hpp"
#include "kvq_ui/layout/pictures.hpp"
#include "kvq_ui/layout/primitives.hpp"
#include "kvq_ui/layout/props.hpp"
#include "kvq_ui/layout/text_draw.hpp"
#include "kvq_ui/layout/transition.hpp"

namespace kvq_game::layout::widgets {
namespace lc = kvq_formats::lc;
using primitives::byte_colour;
using primitives::kOpaqueBlack;
using primitives::kOpaqueWhite;
using primitives::push_flat_rect;

void push_outline_rect(const Screen& screen, float aspect, std::vector<Sprite>& out, float x, float y, float width,
                       float height, const Rgba& colour) {
  primitives::push_outline(screen, out, aspect, {x, y, width, height}, colour, 1.0f);
}

// Works downwards with a running y: the option rows come first and the line with caption and value
// follows below them. A first option and two more options put that line at l.y + 39.
void draw_picker(const Screen& screen, std::vector<Sprite>& out, float aspect, const text::FeFont& font,
                 const PickerEntry& entry, const PickerLayout& l) {
  // The option rows use the smaller font when the screen has it and otherwise the caller's font,
  // which the caption and value use in either case.
  const text::FeFont* small = text_draw::find_font(screen, "univers7b.ffn");
  const text::FeFont& f1 = small != nullptr ? *small : font;
  float y = l.y;
  const auto row = [&](const std::string& option) {
    push_flat_rect(screen, out, aspect, {l.x, y, l.width, 1}, kOpaqueBlack);
    push_flat_rect(screen, out, aspect, {l.x, y + 12, l.width, 1}, kOpaqueBlack);
    text_draw::draw_fe_text(out, aspect, f1, option, l.x, y + 2, l.width, 1, kOpaqueBlack);
    primitives::push_button_frame(screen, out, aspect, {l.x, y + 1, l.width, 12});
    // Rows advance by 13 although each spans 14 units from rule to rule, so the bottom rule of one
    // row and the top rule of the next share the same line.
    y += 13;
  };
  if (entry.first_option) row(*entry.first_option);
  for (const std::string& o : entry.options) row(o);
  if (l.highlight) push_flat_rect(screen, out, aspect, {l.x, y, l.width, 14}, l.highlight_colour);
  float caption = 3, separator = 22;
  // The swatch is a 10 by 10 square with a one-unit black border laid over its edges. It pushes
  // the caption from 3 to 15 and the separator from 22 to 34, and the value follows the separator.
  if (entry.small_lines != 1) {
    const auto& b = entry.swatch;
    push_flat_rect(screen, out, aspect, {l.x + 3, y + 2, 10, 10}, byte_colour(b[0], b[1], b[2], b[3]));
    push_flat_rect(screen, out, aspect, {l.x + 3, y + 2, 10, 1}, kOpaqueBlack);
    push_flat_rect(screen, out, aspect, {l.x + 3, y + 11, 10, 1}, kOpaqueBlack);
    push_flat_rect(screen, out, aspect, {l.x + 3, y + 2, 1, 10}, kOpaqueBlack);
    push_flat_rect(screen, out, aspect, {l.x + 12, y + 2, 1, 10}, kOpaqueBlack);
    caption = 15;
    separator = 34;
  }
  text_draw::draw_fe_text(out, aspect, font, entry.caption, l.x + caption, y + 2, 0, 0, kOpaqueWhite);
  const float sep_h = entry.separator_tall ? 100.0f : (entry.separator_mid ? 16.0f : 14.0f);
  push_flat_rect(screen, out, aspect, {l.x + separator, y, 1, sep_h}, kOpaqueBlack);
  text_draw::draw_fe_text(out, aspect, font, entry.value, l.x + separator + 3, y + 2, 0, 0, l.value_colour);
}

// The track is the bar less 13 units at each end. The thumb loses one unit for each unit of n but
// does not go below 16, and p out of n places it in the space left over. Height 126, n 20 and p 5
// give a track of 100, a thumb of 80 and an offset of 5 * 20 / 20 = 5; with p equal to n the thumb
// ends flush with the track.
ScrollThumb scroll_thumb(float height, std::int32_t n, std::int32_t p) noexcept {
  // In 64 bits: a bar height near the 32-bit minimum must not overflow.
  const std::int64_t L = std::int64_t{kvq_base::saturating_cast<std::int32_t>(std::trunc(height))} - 26;
  const std::int64_t left = L - n;
  const std::int32_t T = left >= 17 ? static_cast<std::int32_t>(left) : 16;
  std::int32_t offset = 0;
  // With n at 0 there is nothing to scroll and the offset stays 0, which also avoids a division by
  // zero.
  if (n != 0) {
    // 32-bit arithmetic, wrapping as the thumb drag's does.
    const auto prod = static_cast<std::int32_t>(static_cast<std::uint32_t>(p) * static_cast<std::uint32_t>(L - T));
    // INT32_MIN / -1 does not fit in 32 bits and is undefined in C++, so that one pair bypasses
    // the division.
    offset = (n == -1 && prod == INT32_MIN) ? prod : prod / n;
  }
  return {T, offset};
}

void draw_list_scrollbar(const Screen& screen, std::vector<Sprite>& out, float aspect, float x, float y, float H,
                         std::int32_t n, std::int32_t p) {
  push_flat_rect(screen, out, aspect, {x, y, 16, H}, byte_colour(254, 221, 129, 128));
  primitives::push_outline_box(screen, out, aspect, {x, y, 16, H});
  if (screen.picker_arrows) {
    const auto& arrows = *screen.picker_arrows;
    const std::uint32_t s = screen.scrollbar_press.button, q = screen.scrollbar_press.part;
    // Each arrow has three consecutive entries, 0 to 2 for up and 3 to 5 for down. The first is
    // used unless the press state names that arrow; then button 0 picks the second and button 1
    // the third. Button 2 leaves both arrows on their first entry.
    const std::uint64_t up = arrows[(s != 2 && q == 1) ? 1 + std::min<std::uint32_t>(s, 1) : 0];
    const std::uint64_t down = arrows[(s != 2 && q == 2) ? 4 + std::min<std::uint32_t>(s, 1) : 3];
    const auto draw = [&](std::uint64_t entry, float ay) {
      // An arrow whose picture is not in the cache is left out without affecting the rest of the
      // bar.
      if (const records::Picture* p = pictures::cached_picture(screen, entry))
        primitives::push_picture(out, aspect, p->image, x, ay, p->width, p->height, kOpaqueWhite);
    };
    draw(up, y);
    draw(down, y + H - 13);
  }
  const ScrollThumb th = scroll_thumb(H, n, p);
  const float T = static_cast<float>(th.length);
  const float a = y + 13 + static_cast<float>(th.offset), b = a + T;
  // One flat row per unit of length makes the vertical colour ramp. t is taken at the middle of
  // each row, so a 16-unit thumb runs from 1/32 to 31/32 and does not quite reach either end
  // colour.
  for (std::int32_t i = 0; i < th.length; ++i) {
    const float t = (static_cast<float>(i) + 0.5f) / T;
    push_flat_rect(screen, out, aspect, {x + 1, a + static_cast<float>(i), 14, 1},
                   {(156 + 98 * t) / 255.0f, (209 + 12 * t) / 255.0f, (255 - 126 * t) / 255.0f, 1.0f});
  }
  const auto w = [](float al) { return Rgba{1, 1, 1, al}; };
  const auto k = [](float al) { return Rgba{0, 0, 0, al}; };
  const auto grey = [](float v, float al) { return Rgba{v / 255.0f, v / 255.0f, v / 255.0f, al}; };
  const float a229 = 229 / 255.0f, a128 = 128 / 255.0f;
  using P = primitives::LayoutPoint;
  // Four shaded quads, one per side, fade in towards the middle of the thumb to give it a bevel.
  // The top and bottom ones repeat their inner point, which makes them triangles.
  primitives::push_quad_pair(screen, out, aspect, {{P{x + 1, a}, P{x + 15, a}, P{x + 8, a + 7}, P{x + 8, a + 7}}},
                             {w(a229), grey(128, a128), w(0), w(0)});
  primitives::push_quad_pair(screen, out, aspect, {{P{x + 1, a}, P{x + 1, b}, P{x + 8, a + 7}, P{x + 8, b - 7}}},
                             {w(a229), w(a128), w(0), w(0)});
  primitives::push_quad_pair(screen, out, aspect, {{P{x + 15, a}, P{x + 15, b}, P{x + 8, a + 7}, P{x + 8, b - 7}}},
                             {k(0.4f), k(80 / 255.0f), k(0), k(0)});
  primitives::push_quad_pair(screen, out, aspect, {{P{x + 1, b}, P{x + 15, b}, P{x + 8, b - 7}, P{x + 8, b - 7}}},
                             {grey(12, a128), k(a229), grey(128, 0), k(12 / 255.0f)});
  constexpr float kF[3] = {1.0f / 6.0f, 0.5f, 5.0f / 6.0f};
  // The soft lines just outside the thumb are dropped where they would run over the arrow areas.
  // At offset 0 the three upper lines would fall at y + 10 to y + 12, so none of them is drawn.
  const auto line = [&](float ly, const Rgba& c) {
    if (y + 13 <= ly && ly < y + H - 13) push_flat_rect(screen, out, aspect, {x + 1, ly, 14, 1}, c);
  };
  for (int i = 0; i < 3; ++i) line(a - 3 + static_cast<float>(i), w(1 - (1 - 25 / 255.0f) * kF[i]));
  for (int i = 0; i < 3; ++i) line(b + static_cast<float>(i), k(25 / 255.0f + (0.8f - 25 / 255.0f) * kF[i]));
}

// Until the latch is set, the first settled call returns true whatever the pointer or focus does;
// from then on only hover, selection or focus does. Being disabled sets the latch too, so an
// element that is enabled later does not get that one-time true.
bool glint_condition(const GlintFlags& f, bool& latch) {
  if (f.disabled) {
    latch = true;
    return false;
  }
  if (!latch) {
    if (!f.settled) return false;
    latch = true;
    return true;
  }
  return f.hovered || f.selected || f.focused;
}

void draw_glinty_box(const Screen& screen, const ElementDrawContext& c, std::vector<Sprite>& out,
                     const GlintDrawer& glint) {
  if (c.element == nullptr) return;
  const LcElement& e = *c.element;
  const auto gv = props::element_prop_number(screen, e, "glintybox");
  if (!gv) return;
  // NaN is replaced by 0 before the cast. A value of 0 still draws the outline, -1 draws nothing,
  // and only 1 to 5 go on to the glint.
  const std::int32_t g = std::isnan(*gv) ? 0 : kvq_base::saturating_cast<std::int32_t>(*gv);
  if (g == -1) return;
  const bool tab = e.id == "KVQ5.TABBUTTON" || e.id == "KVQ5.GRAPHICTABBUTTON";
  const float width = static_cast<float>(props::element_prop_number(screen, e, "width").value_or(0.0));
  const float height = tab ? 18.0f : static_cast<float>(props::element_prop_number(screen, e, "height").value_or(0.0));
  // Written as negated comparisons so that a NaN size is rejected along with sizes below 1.
  if (!(width >= 1.0f) || !(height >= 1.0f)) return;
  push_outline_rect(screen, c.aspect, out, c.x, c.y, width, height, kOpaqueBlack);
  if (g < 1 || g > 5) return;
  const std::string_view state = lc::lc_element_str(e, "state").value_or("");
  GlintFlags f;
  bool template_disabled = false;
  // When the whole screen is disabled, only elements whose template defines a "disabled" state
  // count as disabled.
  if (screen.all_disabled && screen.templates) {
    if (const auto* t = lc::lc_find_template(*screen.templates, e.id)) template_disabled = lc::lc_template_has_state(*t, "disabled");
  }
  f.disabled = screen.disabled.contains(c.index) || state == "disabled" || template_disabled;
  f.hovered = c.hovered.on && c.hovered.index == c.index;
  // The unselected set cancels only a "selected" state written on the element itself; the other
  // two sources still select it.
  f.selected = (c.selected.on && c.selected.index == c.index) || screen.selected.contains(c.index) ||
               (state == "selected" && !screen.unselected.contains(c.index));
  const auto always = props::element_prop_number(screen, e, "alwaysfocused");
  f.focused = (always && *always != 0.0) || screen.focus == c.index || screen.active_inputs.contains(c.index);
  f.settled = transition::screen_transition_level(screen).level * 255u / 512u == 0;
  GlintRequest r;
  r.element = c.index;
  r.x = kvq_base::saturating_cast<std::int32_t>(c.x);
  r.y = kvq_base::saturating_cast<std::int32_t>(c.y);
  r.width = kvq_base::saturating_cast<std::int32_t>(width);
  r.height = kvq_base::saturating_cast<std::int32_t>(height);
  r.button = tab || e.id == "KVQ5.GOTOBUTTON";
  r.flags = f;
  r.style = g;
  // Without a drawer the box keeps just its outline.
  if (glint) glint(r, out);
}

}  // namespace kvq_game::layout::widgets
