/*
 * Draws a list-style widget into two sprite lists: the closed control goes to one, and the box
 * that opens beneath it goes to an overlay. draw_list_widget is the way in: it draws the glint
 * box, works out the element's state, fills the overlay if the element has focus, then draws the
 * closed control. The open box reads its rows and scroll position from the Screen and hands rows
 * one by one to draw_list_row with a place and a colour. Drawing also writes the remembered row
 * and the glint range back to the Screen. Earlier sprites lie beneath later ones, so the order of
 * pushes matters.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "kvq_base/numeric.hpp"
#include "kvq_formats/fe_strings.hpp"
#include "kvq_ui/layout/combo.hpp"
#include "kvq_ui/layout/draw_state.hpp"
#include "kvq_ui/layout/glint.hpp"
#include "kvq_ui/layout/kinds.hpp"
#include "kvq_ui/layout/label.hpp"
#include "kvq_ui/layout/lists.hpp"
#include "kvq_ui/layout/parts.hpp"
#include "kvq_ui/layout/picker.hpp"
#include "kvq_ui/layout/picture_draw.hpp"
#include "kvq_ui/layout/primitives.hpp"
#include "kvq_ui/layout/props.hpp"
#include "kvq_ui/layout/text_draw.hpp"
#include "kvq_ui/layout/units.hpp"
#include "kvq_ui/layout/widgets.hpp"

namespace kvq_game::layout::widgets {
namespace lc = kvq_formats::lc;
using primitives::push_flat_rect;
using records::ListRow;

namespace {

// In bytes this is 255, 187, 0, the values the open box's bottom colour starts from, so a box with
// a fill of 0 comes out in one flat colour.
constexpr Rgba kOrange{1.0f, 187.0f / 255.0f, 0.0f, 1.0f};
constexpr Rgba kDarkRed{188.0f / 255.0f, 0.0f, 0.0f, 1.0f};
constexpr Rgba kDisabledRed{1.0f, 0.0f, 0.0f, 48.0f / 255.0f};
// The same alpha as in kDisabledRed, so the text and bars of a disabled widget fade alike.
constexpr float kDisabledAlpha = 48.0f / 255.0f;

// Kept between frames so a redraw allocates nothing.
thread_local std::vector<parts::RectPart> g_rects;
thread_local std::vector<picture_draw::PicturePart> g_arrows;
// One entry serves the multi-line rows drawn on this thread, so draw_list_row has to set or clear
// the fields it uses; otherwise a row could show the caption of the one before.
thread_local PickerEntry g_picker;
const std::array<std::string, 1> kArrowPart{"arrowbutton"};

// The default stands in only for a property that yields no number; a 0 that is present is kept.
float number_or(const Screen& s, const LcElement& e, std::string_view key, double d) {
  return static_cast<float>(props::element_prop_real(s, e, key).value_or(d));
}
// A missing property counts as off, and a number other than 0, even a negative one, counts as on.
bool flag(const Screen& s, const LcElement& e, std::string_view key) {
  const auto v = props::element_prop_real(s, e, key);
  return v && *v != 0.0;
}

// Null if the screen has no templates or none matches the element's id, so callers test the result
// before use.
const lc::LcTemplate* template_of(const Screen& s, const LcElement& e) {
  return s.templates ? lc::lc_find_template(*s.templates, e.id) : nullptr;
}

// The element's own value, else its template's data part.
std::optional<std::string_view> own_or_data(const LcElement& e, const lc::LcTemplate* t, std::string_view key) {
  // An empty own value counts as missing and lets the template's value through.
  if (const auto v = lc::lc_element_str(e, key); v && !v->empty()) return v;
  if (t != nullptr) return lc::lc_data_part_value(*t, key);
  return std::nullopt;
}

// Flipping swaps texture coordinates and leaves the rectangle where it is: bit 0 mirrors left to
// right, bit 1 top to bottom, and 3 does both.
void list_image(std::vector<Sprite>& out, float aspect, const records::Picture& p, float x, float y,
                std::uint64_t flip) {
  Sprite& s = primitives::emplace_rect(out, p.image, units::layout_mapping(aspect), {x, y, p.width, p.height},
                                       primitives::kOpaqueWhite);
  if (flip & 1u) std::swap(s.uv[0], s.uv[2]);
  if (flip & 2u) std::swap(s.uv[1], s.uv[3]);
}

// Indexes 2 and 3 hold BarRow and SecondBarRow, which draw_list_row draws as framed captions. The
// highlight passes over them.
bool is_heading(const ListRow& r) { return r.index() == 2 || r.index() == 3; }

// Draws the open box and settles which row is highlighted. The element must have rows: the pointer
// from own_rows is dereferenced untested, and draw_list_widget makes that check before calling.
void selection_box(Screen& s, const ElementDrawContext& c, const text::FeFont& font, std::vector<Sprite>& overlay) {
  const LcElement& e = *c.element;
  const lc::LcTemplate* t = template_of(s, e);
  const std::vector<ListRow>& rows = *lists::own_rows(s, c.index);
  const float aspect = c.aspect;
  const float ew = number_or(s, e, "width", 0.0), eh = number_or(s, e, "height", 0.0);
  const float maxh = lists::box_height(s, e);
  const float content = lists::rows_total(rows);
  const float portpad = number_or(s, e, "portpad", 0.0);
  // The box is never narrower than the element. A width of 120 with a selectionboxwidth of 150
  // gives an extra of 30, while a selectionboxwidth of 100 gives 0. With slide direction -1 the
  // extra goes to the left, so the box still ends at the element's right edge.
  const float extra = std::max(number_or(s, e, "selectionboxwidth", 0.0) - ew, 0.0f);
  const float W = ew + extra;
  const auto slide = props::element_prop_real(s, e, "selectionboxslidedirection");
  const float bx = slide && kvq_base::saturating_cast<std::int32_t>(*slide) == -1 ? c.x - extra : c.x;
  const float by = c.y + eh;
  // The pad counts towards the height: rows of 90 and a pad of 10 reach a maximum of 100 and bring
  // up the scrollbar. The bar then takes 16 off the width of the rows, not off the box.
  const float total = content + portpad;
  const bool scrolls = total >= maxh;
  const float bh = scrolls ? maxh : total;
  const float Wr = scrolls ? W - 16.0f : W;
  std::uint32_t fill = 0;
  // Scales the used share of the greatest height to 0..255: 50 of 100 gives 127.5, which rounds to
  // 128. The test keeps a maximum of 0 out of the division.
  if (maxh > 0.0f) fill = static_cast<std::uint32_t>(std::clamp(std::round(bh * 255.0f / maxh), 0.0f, 255.0f));
  const std::size_t start = overlay.size();
  // Whole-number arithmetic: at fill 128 red is 255 - 125 * 128 / 255 = 193, and at 255 it is 130.
  // Because fill stays within 255, the unsigned subtractions can't wrap.
  const Rgba bottom = primitives::byte_colour(255 - 125 * fill / 255, 187 - 19 * fill / 255, 176 * fill / 255,
                                              255 - 77 * fill / 255);
  primitives::push_quad_pair(s, overlay, aspect, {{{bx, by}, {bx + W, by}, {bx, by + bh}, {bx + W, by + bh}}},
                             {kOrange, kOrange, bottom, bottom});
  // Separates the gradient from what lies on top of it. glint_range records both parts by
  // position, so a new sprite has to be pushed on the side it belongs to.
  const std::size_t middle = overlay.size();
  const auto sc = s.list_scroll.find(c.index);
  const std::uint64_t first = sc == s.list_scroll.end() ? 0 : sc->second;
  // The position is held to INT32_MAX so that the cast to a signed 32-bit value can't turn it
  // negative.
  if (scrolls)
    draw_list_scrollbar(s, overlay, aspect, bx + Wr, by, maxh, list_scroll_steps(s, c.index),
                        static_cast<std::int32_t>(std::min<std::uint64_t>(first, INT32_MAX)));
  const float fw = std::max(Wr, 1.0f), fh = std::max(bh, 1.0f);
  push_flat_rect(s, overlay, aspect, {bx, by, fw, 1}, primitives::kOpaqueBlack);
  push_flat_rect(s, overlay, aspect, {bx, by + bh - 1, fw, 1}, primitives::kOpaqueBlack);
  push_flat_rect(s, overlay, aspect, {bx, by, 1, fh}, primitives::kOpaqueBlack);
  push_flat_rect(s, overlay, aspect, {bx + Wr - 1, by, 1, fh}, primitives::kOpaqueBlack);

  Rgba text_colour = primitives::kOpaqueBlack;
  // Only the colour channels of a given text colour count, as alpha is forced to 1. A value that
  // doesn't parse leaves the text black.
  if (const auto v = own_or_data(e, t, "textcolor"))
    if (const auto col = parts::parse_prop_int(*v)) {
      text_colour = primitives::abgr_colour(*col);
      text_colour[3] = 1.0f;
    }
  const std::string_view accessor = own_or_data(e, t, "accessor").value_or("");
  const bool opponent_list = accessor.size() >= 15 && accessor.starts_with("OpponentCar.Car");

  // The highlighted entry: the one under the pointer, else the remembered
  // one while the pointer's press on this list lasts.
  std::optional<std::uint64_t> highlight;
  const auto p = drawn_pointer(s);
  const auto hit = p ? combo::list_part_at(s, p->first, p->second) : std::nullopt;
  // A hit on this list wins and is remembered. Without one, the remembered row is used only while
  // the scrollbar press belongs to this list and its button isn't 2; otherwise it is dropped, so a
  // stale row can't light up later.
  if (hit && hit->element == c.index) {
    highlight = hit->row;
    s.list_remembered = std::pair{c.index, hit->row};
  } else if (s.scrollbar_press.button != 2 && s.scrollbar_press.list == c.index && s.list_remembered &&
             s.list_remembered->first == c.index) {
    highlight = s.list_remembered->second;
  } else {
    s.list_remembered.reset();
  }
  // A heading can't be highlighted, so the highlight moves down to the next ordinary row: with
  // headings at 4 and 5, a highlight on 4 becomes 6. If only headings follow, nothing is
  // highlighted.
  if (highlight && *highlight < rows.size() && is_heading(rows[*highlight])) {
    std::uint64_t k = *highlight + 1;
    while (k < rows.size() && is_heading(rows[k])) ++k;
    highlight = k < rows.size() ? std::optional(k) : std::nullopt;
  }

  float sum = 0.0f;
  // A row is drawn while its top is no lower than maxh. With rows 14 high and a maxh of 100 the
  // tops run from 0 to 98, which makes eight rows. A scroll position past the last row draws none.
  for (std::uint64_t k = first; k < rows.size() && sum <= maxh; ++k) {
    const float rh = records::row_height(rows[k]);
    ListRowPlace place{bx, by + sum, Wr, 3.0f, text_colour, highlight == k};
    // Row kind 7 gets no bar here because the picker layout built in draw_list_row carries its
    // highlight.
    if (place.highlighted && rows[k].index() != 7) {
      push_flat_rect(s, overlay, aspect, {bx + 1, place.y, Wr - 2, rh}, kDarkRed);
      // Lists bound to an accessor that begins with OpponentCar.Car keep their text colour on the
      // red bar.
      if (!opponent_list) place.text_colour = primitives::kOpaqueWhite;
    }
    draw_list_row(s, overlay, aspect, font, rows[k], place);
    sum += rh;
  }
  s.glint_range = std::array<std::size_t, 3>{start, middle, overlay.size()};
}

// Pushes from back to front, ending with the frames. `nolabel` picks the form of the value text: 1
// is white text at the left, 2 is no text, 4 is a separate value box if GraphicsSpecialCaseWidth
// is at least 1, and the rest give black text near the right edge.
void closed_widget(Screen& s, const ElementDrawContext& c, std::string_view state, std::vector<Sprite>& out) {
  const LcElement& e = *c.element;
  const lc::LcTemplate* t = template_of(s, e);
  const float aspect = c.aspect;
  const float x = c.x, y = c.y, w = c.width, h = c.height;
  const float ew = number_or(s, e, "width", 0.0), eh = number_or(s, e, "height", 0.0);
  const bool disabled = state == "disabled";
  const bool focused = s.focus && *s.focus == c.index;
  const bool hovered = c.hovered.on && c.hovered.index == c.index;
  // Disabled is tested first, so neither hover nor focus turns a disabled widget orange.
  const Rgba state_colour = disabled ? kDisabledRed : (hovered || focused) ? kOrange : kDarkRed;
  const double nolabel = props::element_prop_real(s, e, "nolabel").value_or(0.0);
  const double drop = props::element_prop_real(s, e, "dropshadow").value_or(0.0);
  // Label bars.
  parts::template_rect_parts(s, e, state, g_rects);
  for (const parts::RectPart& r : g_rects)
    push_flat_rect(s, out, aspect, {x + r.x, y + r.y, std::max(r.width, 1.0f), std::max(r.height, 1.0f)},
                   state_colour);
  // Drop gradient.
  if (drop == 2.0) {
    const Rgba l = primitives::byte_colour(224, 12, 12, 255), r = primitives::byte_colour(130, 0, 0, 255);
    primitives::push_quad_pair(s, out, aspect, {{{x + 1, y + 1}, {x + w - 1, y + 1}, {x + 1, y + h - 1}, {x + w - 1, y + h - 1}}},
                               {l, r, l, r});
  }
  const float lw = label::label_width(s, e);
  // The pad's focus bar; its record alone is anchored at its left edge.
  if (s.pad_focus_mode && hovered && !disabled && !focused && nolabel != 4.0) {
    primitives::push_flat_rect(s, out, aspect, {x + 1, y + 1, (lw > 0.0f ? lw : w) - 2.0f, h - 2.0f}, kOrange);
    // Must follow the push directly, since back() has to be the focus bar itself.
    out.back().anchor = {0.0f, 0.5f};
  }
  if (nolabel != 4.0) {
    // The outer two lines can run on below the element by their stem heights; the one at the
    // label's edge is eh long.
    push_flat_rect(s, out, aspect, {x, y, 1, eh + number_or(s, e, "stemleftheight", 0.0)}, primitives::kOpaqueBlack);
    push_flat_rect(s, out, aspect, {x + ew, y, 1, eh + number_or(s, e, "stemrightheight", 0.0)},
                   primitives::kOpaqueBlack);
    push_flat_rect(s, out, aspect, {x + lw, y, 1, eh}, primitives::kOpaqueBlack);
  }
  // Arrow button; the value bar of step 11 goes back beneath it.
  const std::size_t before_arrow = out.size();
  const std::size_t n = picture_draw::element_picture_parts(s, e, kArrowPart, false, 0, g_arrows);
  for (std::size_t k = 0; k < n; ++k) {
    const auto& part = g_arrows[k];
    const auto it = s.pictures.find(records::PictureKeyView{part.path, part.entry});
    if (it == s.pictures.end()) continue;
    const records::Picture& pic = it->second;
    float px = x + part.x, py = y + part.y;
    if (nolabel != 4.0) {
      px = x + w - pic.width - 3.0f;
      // Centres the arrow in whole units, then moves it down by 1: a height of 22 and a picture of
      // 15 give (22 - 15) / 2 = 3, so the arrow starts 4 below the top.
      const std::int64_t dy = (kvq_base::saturating_cast<std::int64_t>(h) -
                               kvq_base::saturating_cast<std::int64_t>(pic.height)) / 2;
      py = y + static_cast<float>(dy) + 1.0f;
    }
    list_image(out, aspect, pic, px, py, part.flip);
  }
  // Label.
  const lc::LcPart* labelleft = t != nullptr ? lc::lc_template_part(*t, "labelleft") : nullptr;
  const auto sid = lc::lc_element_int(e, "stringID");
  // The ID has to lie between 1 and UINT32_MAX, so the narrowing cast below keeps its value.
  if (labelleft != nullptr && sid && *sid != 0 && *sid > 0 && *sid <= UINT32_MAX && c.strings != nullptr) {
    const auto text = kvq_formats::fe_strings::fe_text_by_id(*c.strings, static_cast<std::uint32_t>(*sid));
    if (text && !text->empty()) {
      // Starts transparent, so a label without a foreColor fails the alpha test and isn't drawn.
      // That test comes before the disabled alpha is applied, so a label hidden by its colour
      // stays hidden when disabled.
      Rgba colour{0, 0, 0, 0};
      if (const auto v = props::element_attr_value(e, *labelleft, "foreColor")) {
        // The two forms differ in channel order: a plain number is read as ABGR, while the result
        // of an expression is read as ARGB.
        if (const auto p = parts::parse_prop_int(*v)) colour = primitives::abgr_colour(*p);
        else colour = units::argb_tint(static_cast<std::uint32_t>(props::eval_property_int(s, e, *v, 0)));
      }
      if (colour[3] > 0.0f) {
        std::pair<std::int32_t, std::int32_t> off{0, 0};
        if (const auto pos = props::element_attr_value(e, *labelleft, "pos"))
          if (const auto p = props::eval_property_expr(s, e, *pos, 0)) off = *p;
        const text::FeFont* font = nullptr;
        if (flag(s, e, "usesmallfont")) font = text_draw::find_font(s, "univers8b.ffn");
        else if (const auto name = props::element_attr_value(e, *labelleft, "fontPathName"))
          font = text_draw::find_font(s, *name);
        if (font == nullptr) font = text_draw::find_font(s, "univers8b.ffn");
        if (disabled) colour[3] = kDisabledAlpha;
        if (font != nullptr)
          text_draw::draw_fe_text(out, aspect, *font, *text, x + static_cast<float>(off.first),
                                  y + static_cast<float>(off.second), 0.0f, 0, colour);
      }
    }
  }
  // Value.
  bool value_box = false;
  const std::size_t kind = c.index < s.kinds.size() ? static_cast<std::size_t>(s.kinds[c.index]) : 0;
  // A ColorBox without a stored colour still ends in this branch, so its accessor text isn't drawn
  // instead. With `nolabel` 1 it is treated like the other kinds.
  if (kind == static_cast<std::size_t>(widget_kind::WidgetKind::ColorBox) && nolabel != 1.0) {
    if (const auto it = s.color_box_colors.find(c.index); it != s.color_box_colors.end()) {
      push_flat_rect(s, out, aspect, {x + w - 40, y + 4, 20, 10}, units::argb_tint(it->second));
      push_outline_rect(s, aspect, out, x + w - 40, y + 4, 20, 10, primitives::kOpaqueBlack);
    }
  } else if (const auto name = lc::lc_element_str(e, "accessor"); name && !name->empty() && c.accessors != nullptr) {
    if (auto value = c.accessors->accessor_text(*name)) {
      const text::FeFont* font = nullptr;
      const bool small = flag(s, e, "usesmallfont");
      if (small) {
        font = text_draw::find_font(s, "univers8b.ffn");
      } else if (t != nullptr) {
        if (const lc::LcPart* lp = lc::lc_template_part(*t, "label"))
          if (const auto fname = props::element_attr_value(e, *lp, "fontPathName")) font = text_draw::find_font(s, *fname);
      }
      if (font == nullptr) font = text_draw::element_font(s, e);
      // Leaving here also skips the frames, the highlight and the shadow further down.
      if (font == nullptr) return;
      const float a = disabled ? kDisabledAlpha : 1.0f;
      if (disabled) value = c.strings ? kvq_formats::fe_strings::fe_text_by_id(*c.strings, 299).value_or("") : "";
      const double gw = props::element_prop_real(s, e, "GraphicsSpecialCaseWidth").value_or(0.0);
      if (nolabel == 1.0) {
        text_draw::draw_fe_text(out, aspect, *font, *value, x + 5, y + 2, 0.0f, 0, {1, 1, 1, a});
      } else if (nolabel == 4.0 && gw >= 1.0) {
        value_box = true;
        // The value box stands to the right of the element. Its text is drawn twice at the same
        // spot, light here and black together with the bar. A box 25 wide puts cx 12 in from its
        // left edge.
        const float g = static_cast<float>(gw), bx2 = x + ew;
        const float cx = bx2 + std::trunc(g / 2.0f);
        push_flat_rect(s, out, aspect, {bx2, y, g, eh}, primitives::byte_colour(68, 68, 68, 160));
        push_outline_rect(s, aspect, out, bx2, y, g, eh, primitives::kOpaqueBlack);
        text_draw::draw_fe_text(out, aspect, *font, *value, cx, y + 2, 0.0f, 1, {1, 1, 1, 2.0f / 3.0f});
        label::push_rect_outline(s, out, aspect, x, y, ew, eh, primitives::kOpaqueBlack);
        const float phase = glint::step_glint_phase();
        // What is pushed from this index on is later rotated down to before_arrow. With
        // before_arrow at 10, bar at 15 and 18 sprites in the end, 15 to 17 move to 10 to 12 and
        // the old 10 to 14 follow them. Glint marks are set by position, so they have to come
        // before that move.
        const std::size_t bar = out.size();
        const Rgba bar_colour = disabled ? kDisabledRed : (hovered || focused) ? kOrange : kDarkRed;
        push_flat_rect(s, out, aspect, {x + 1, y + 1, ew - 2, eh - 2}, bar_colour);
        glint::mark_glint(std::span<Sprite>(out).subspan(bar), phase, 0);
        const std::size_t second = out.size();
        text_draw::draw_fe_text(out, aspect, *font, *value, cx, y + 2, 0.0f, 1, {0, 0, 0, bar_colour[3]});
        glint::mark_glint(std::span<Sprite>(out).subspan(second), phase + 0.001f, 1);
        // In place: the bar and its text go beneath the arrow button.
        std::rotate(out.begin() + static_cast<std::ptrdiff_t>(before_arrow),
                    out.begin() + static_cast<std::ptrdiff_t>(bar), out.end());
      } else if (nolabel != 2.0) {
        text_draw::draw_fe_text(out, aspect, *font, *value, x + w - 12, y, 0.0f, 2, {0, 0, 0, a});
      }
    }
  }
  // Frames.
  const bool shows = draw_state::element_shows_highlight(s, c.index, c.hovered);
  if (!shows) {
    if (drop == 2.0) push_inner_bevel(s, out, aspect, x, y, w, h);
    else push_input_shading(s, out, aspect, x, y, w, h);
  }
  // The value box has already outlined the element at its own width and height.
  if (!value_box)
    label::push_rect_outline(s, out, aspect, x, y, w, h,
                             drop == 2.0 && hovered ? primitives::kOpaqueWhite : primitives::kOpaqueBlack);
  // With focus and an open list, the highlight outline grows by the list's height and so takes in
  // both.
  float ex = 0.0f;
  if (focused)
    if (const auto box = combo::list_selection_box_rect(s, e, c.index, x, y)) ex = box->h;
  if (shows) primitives::push_outline_box(s, out, aspect, {x, y, w, h + ex});
  else if (drop == 1.0) primitives::push_drop_shadow(s, out, aspect, {x, y, w, h}, 4.0f);
}

}  // namespace

// Four strips, each 3 deep, light on the left and top and dark on the right and bottom. The top
// strip fades from left to right, while the others fade from the outer edge inwards.
void push_inner_bevel(const Screen& s, std::vector<Sprite>& out, float aspect, float x, float y, float w, float h) {
  const Rgba w8{1, 1, 1, 0.8f}, w2{1, 1, 1, 0.2f}, k8{0, 0, 0, 0.8f}, k2{0, 0, 0, 0.2f};
  primitives::push_quad_pair(s, out, aspect, {{{x + 1, y + 1}, {x + 1, y + h - 1}, {x + 4, y + 4}, {x + 4, y + h - 4}}},
                             {w8, w8, w2, w2});
  primitives::push_quad_pair(s, out, aspect, {{{x + 1, y + 1}, {x + w, y + 1}, {x + 4, y + 4}, {x + w - 3, y + 4}}},
                             {w8, w2, w8, w2});
  primitives::push_quad_pair(s, out, aspect,
                             {{{x + w - 1, y + 1}, {x + w - 1, y + h - 1}, {x + w - 4, y + 4}, {x + w - 4, y + h - 4}}},
                             {k8, k8, k2, k2});
  primitives::push_quad_pair(s, out, aspect,
                             {{{x + 1, y + h - 1}, {x + w, y + h - 1}, {x + 4, y + h - 4}, {x + w - 3, y + h - 4}}},
                             {k8, k8, k2, k2});
}

// The variant's index picks the drawing, and std::get throws if index and type disagree.
// Reordering the alternatives of ListRow therefore means changing these cases and is_heading too.
// An index without a case draws nothing, yet the caller still moves down by its height.
void draw_list_row(const Screen& s, std::vector<Sprite>& out, float aspect, const text::FeFont& font, const ListRow& row,
                   const ListRowPlace& p) {
  switch (row.index()) {
    case 0:
      text_draw::draw_fe_text(out, aspect, font, std::get<records::TextRow>(row).text, p.x + p.text_dx, p.y + 2, 0.0f, 0,
                              p.text_colour);
      break;
    case 2:
    case 3: {
      const std::string& text =
          row.index() == 2 ? std::get<records::BarRow>(row).text : std::get<records::SecondBarRow>(row).text;
      push_flat_rect(s, out, aspect, {p.x, p.y, p.width, 1}, primitives::kOpaqueBlack);
      push_flat_rect(s, out, aspect, {p.x, p.y + 13, p.width, 1}, primitives::kOpaqueBlack);
      text_draw::draw_fe_text(out, aspect, font, text, p.x, p.y + 2, p.width, 1, p.text_colour);
      // Both frames end 13 below the row's top; the second kind starts 1 lower and is 1 shorter.
      if (row.index() == 2) primitives::push_button_frame(s, out, aspect, {p.x, p.y, p.width, 13});
      else primitives::push_button_frame(s, out, aspect, {p.x, p.y + 1, p.width, 12});
      break;
    }
    case 4: text_draw::draw_part(s, out, aspect, font, row, p.x, p.y); break;
    case 5:
      // Ignores the place's text colour, so this row stays black when highlighted.
      text_draw::draw_fe_text(out, aspect, font, std::get<records::EntryRow>(row).text, p.x + 3, p.y + 2, 0.0f, 0,
                              primitives::kOpaqueBlack);
      break;
    case 7: {
      // The row carries the picker's shape only: its lines, their size and
      // whether it has a current item.
      const auto& m = std::get<records::MultiLineRow>(row);
      // Bounds the count before it sizes a vector: -3 becomes 0 and 200 becomes 64.
      const auto lines = static_cast<std::size_t>(std::clamp<std::int64_t>(m.line_count, 0, 64));
      g_picker.options.resize(lines);
      g_picker.first_option.reset();
      g_picker.small_lines = m.small_lines ? 1 : 0;
      if (m.extra_line) g_picker.caption.assign(*m.extra_line);
      else g_picker.caption.clear();
      g_picker.value.clear();
      PickerLayout l;
      l.highlight = p.highlighted;
      l.highlight_colour = kDarkRed;
      // The same inset of 1 on each side as the highlight bar of the other rows.
      l.x = p.x + 1;
      l.y = p.y;
      l.width = p.width - 2;
      l.value_colour = p.text_colour;
      draw_picker(s, out, aspect, font, g_picker, l);
      break;
    }
    default: break;
  }
}

void draw_list_widget(Screen& s, const ElementDrawContext& c, std::vector<Sprite>& out, std::vector<Sprite>& overlay) {
  if (c.element == nullptr) return;
  const LcElement& e = *c.element;
  const float aspect = c.aspect;
  draw_glinty_box(s, c, out, [&s, aspect](const GlintRequest& r, std::vector<Sprite>& o) {
    kinds::glinty_box_glint(s, r, o, aspect);
  });
  const std::string_view state = draw_state::element_draw_state(s, e, c.index, c.selected, c.hovered);
  if (s.focus && *s.focus == c.index) {
    // The picker needs engaged focus as well as allowcustom. A ColorBox whose focus isn't engaged
    // shows its rows like other lists.
    if (s.focus_engaged && e.id == "KVQ5.ColorBox" && flag(s, e, "allowcustom")) {
      picker::draw_color_picker(s, c, overlay);
    } else if (const auto* rows = lists::own_rows(s, c.index); rows != nullptr && !rows->empty()) {
      if (const text::FeFont* font = text_draw::element_font(s, e)) selection_box(s, c, *font, overlay);
    }
  }
  closed_widget(s, c, state, out);
}

}  // namespace kvq_game::layout::widgets
