/*
 * Draws a list box into the sprite list from back to front: a glinting background, the scrollbar
 * if there is one, then the rows that fit from the scroll position on. Geometry is computed for
 * the element at rest and shifted by how far a transition has moved it, and the pointer is shifted
 * back for hit testing. The hover record in the screen is updated before the rows are drawn,
 * because their highlighting reads it. Selection and scroll position are looked up by element
 * index and only read here.
 */
#include <algorithm>
#include <cmath>

#include "kvq_ui/layout/geometry.hpp"
#include "kvq_ui/layout/glint.hpp"
#include "kvq_ui/layout/kinds.hpp"
#include "kvq_ui/layout/lists.hpp"
#include "kvq_ui/layout/parts.hpp"
#include "kvq_ui/layout/pictures.hpp"
#include "kvq_ui/layout/primitives.hpp"
#include "kvq_ui/layout/props.hpp"
#include "kvq_ui/layout/text_draw.hpp"

namespace kvq_game::layout::lists {
namespace lc = kvq_formats::lc;
using kvq_renderer::sprite::Rgba;
using kvq_renderer::sprite::Sprite;
using primitives::push_flat_rect;

namespace {

// Folds ASCII letters alone, independent of locale; other bytes must match exactly.
bool equal_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The element's own text, else the template's data part, as a colour.
std::optional<Rgba> colour_of(const Screen& s, const lc::LcElement& e, std::string_view key) {
  std::optional<std::string_view> v = lc::lc_element_str(e, key);
  if ((!v || v->empty()) && s.templates)
    if (const lc::LcTemplate* t = lc::lc_find_template(*s.templates, e.id)) v = lc::lc_data_part_value(*t, key);
  if (!v) return std::nullopt;
  const auto c = parts::parse_prop_int(*v);
  if (!c) return std::nullopt;
  return primitives::abgr_colour(*c);
}

// The price column of the all-parts list: ID_PRICEPOS's x, the last such
// element first.
std::optional<float> price_column(const Screen& s, const lc::LcElement& e) {
  const auto accessor = lc::lc_element_str(e, "accessor");
  if (!accessor || *accessor != "Parts.AllParts") return std::nullopt;
  // The index is tested and then lowered, so three elements are visited as 2, 1, 0 and an empty
  // list ends at once without the unsigned index wrapping into the body.
  for (std::size_t i = s.elements.size(); i-- > 0;) {
    if (equal_folded(s.elements[i].name, "ID_PRICEPOS")) return geometry::element_pos(s, s.elements[i]).first;
  }
  return std::nullopt;
}

void shifted(Rect& r, float dx, float dy) {
  r.x += dx;
  r.y += dy;
}

}  // namespace

void draw_list_box(Screen& s, const widgets::ElementDrawContext& c, std::vector<Sprite>& out) {
  if (c.element == nullptr) return;
  const lc::LcElement& e = *c.element;
  const text::FeFont* font = text_draw::element_font(s, e);
  const std::vector<ListRow>* rows_p = own_rows(s, c.index);
  // A missing row list draws nothing, but an existing list with no rows still gets its background
  // and scrollbar.
  if (font == nullptr || rows_p == nullptr) return;
  const std::vector<ListRow>& rows = *rows_p;
  const float aspect = c.aspect;
  // The list's place: the element's with the selection-box part's offset,
  // moved with the element by a running transition.
  const auto [ex, ey] = geometry::element_pos(s, e);
  const auto [ox, oy] = selection_box_origin(s, e);
  // The offset from the resting place: an element resting at x 100 and now drawn at 60 gives dx =
  // -40. Everything computed from resting positions needs it added once.
  const float dx = c.x - ex, dy = c.y - ey;
  const float lx = ox + dx, ly = oy + dy;
  const float H = box_height(s, e);
  const auto wv = props::element_prop_number(s, e, "width");
  // An absent or NaN width property falls back to the width in the draw context.
  const float lw = wv && !std::isnan(*wv) ? static_cast<float>(*wv) : c.width;

  const float phase = glint::step_glint_phase();
  // Remembers where the background sprites begin, so that the glint is applied to these alone and
  // not to what other elements pushed earlier.
  const std::size_t bg = out.size();
  push_flat_rect(s, out, aspect, {lx, ly, lw, H}, {1, 1, 1, 16.0f / 255.0f});
  glint::mark_glint(std::span<Sprite>(out).subspan(bg), phase, 0);
  text_draw::set_glint_word({1, 1});

  auto bar = list_scrollbar_rects(s, c.index);
  if (bar) {
    for (Rect* r : {&bar->up, &bar->down, &bar->thumb}) shifted(*r, dx, dy);
    push_flat_rect(s, out, aspect, {lx + lw - 16.0f, ly, 16.0f, H}, primitives::byte_colour(255, 187, 0, 255));
    if (const records::Picture* p = pictures::cached_picture(s, 13))
      primitives::push_picture(out, aspect, p->image, bar->up.x, bar->up.y, p->width, p->height,
                               primitives::kOpaqueWhite);
    if (const records::Picture* p = pictures::cached_picture(s, 14))
      primitives::push_picture(out, aspect, p->image, bar->down.x, bar->down.y, p->width, p->height,
                               primitives::kOpaqueWhite);
    push_flat_rect(s, out, aspect, {bar->thumb.x, bar->thumb.y, bar->thumb.w, bar->thumb.h},
                   {0, 0, 0, 128.0f / 255.0f});
  }

  // The hover record: the row under the pointer; kept for this list while
  // the pointer's press on it lasts; a record of another list is its own.
  const auto p = widgets::drawn_pointer(s);
  // The pointer is moved back by the offset because the rows are tested at rest: with dx = -40, a
  // pointer at 70 is looked up at 110.
  const auto row = p ? list_row_at(s, c.index, p->first - dx, p->second - dy) : std::nullopt;
  if (row) {
    s.list_hover = screen::ListHover{c.index, *row};
  } else if (s.list_hover && s.list_hover->element == c.index) {
    // A button value of 2 counts as no press, so the record is then dropped once the pointer
    // leaves the rows.
    const bool pressed = s.scrollbar_press.button != 2 && s.scrollbar_press.list == c.index;
    if (!pressed) s.list_hover.reset();
  }

  const Rgba text_colour = colour_of(s, e, "textcolor").value_or(Rgba{0, 0, 0, 0});
  const Rgba selected_colour = colour_of(s, e, "highlightcolorselected").value_or(Rgba{188.0f / 255.0f, 0, 0, 1});
  // Unlike the other two colours this one has no default; without it a hovered row looks like an
  // ordinary one.
  const auto hover_colour = colour_of(s, e, "highlightcolorhover");
  const auto sel = s.list_selection.find(c.index);
  const auto price = price_column(s, e);
  const auto sc = s.list_scroll.find(c.index);
  std::uint64_t first = sc == s.list_scroll.end() ? 0 : sc->second;
  // A stored scroll position can lie past the end of a shorter list: 12 with 5 rows becomes 4. The
  // emptiness test keeps size() - 1 from wrapping.
  if (!rows.empty()) first = std::min<std::uint64_t>(first, rows.size() - 1);
  const float row_width = bar ? lw - 16.0f : lw;
  float sum = 0.0f;
  for (std::uint64_t k = first; k < rows.size(); ++k) {
    const float rh = records::row_height(rows[k]);
    // Rows are drawn whole or not at all: with H = 50 and rows 14 high, three take up 42 and the
    // fourth would reach 56, so drawing stops.
    if (sum + rh > H) break;
    const float ry = ly + sum;
    widgets::ListRowPlace place{lx, ry, row_width, 1.0f, text_colour, false};
    // Selection is tested first and wins over hover on the same row. The highlight band is 14 high
    // whatever the row's own height.
    if (sel != s.list_selection.end() && sel->second == k) {
      push_flat_rect(s, out, aspect, {lx, ry, lw, 14}, selected_colour);
      if (lw >= 3.0f) kinds::push_gloss(s, out, aspect, lx, ry, lw, 14);
      place.text_colour = primitives::kOpaqueWhite;
      place.highlighted = true;
    } else if (hover_colour && s.list_hover && s.list_hover->element == c.index && s.list_hover->row == k) {
      push_flat_rect(s, out, aspect, {lx, ry, lw, 14}, *hover_colour);
      place.text_colour = primitives::kOpaqueWhite;
      place.highlighted = true;
    }
    const auto* text_row = std::get_if<records::TextRow>(&rows[k]);
    // The text is split only for a text row in a list that has a price column; otherwise npos
    // sends the row to the general drawing below.
    const std::size_t tab = text_row != nullptr && price ? text_row->text.find('\t') : std::string::npos;
    if (tab != std::string::npos) {
      // A priced row: its price after the tab, in the price column.
      const std::string_view t = text_row->text;
      text_draw::draw_fe_text(out, aspect, *font, t.substr(0, tab), lx + 1.0f, ry + 2.0f, 0.0f, 0, place.text_colour);
      // For "Door\t450" the tab is at 4, so the name is "Door" and the price starts at 5. A tab at
      // the very end gives an empty price. The column comes from another element's resting x,
      // hence the added dx.
      text_draw::draw_fe_text(out, aspect, *font, t.substr(tab + 1), *price + dx, ry + 2.0f, 0.0f, 0,
                              place.text_colour);
    } else {
      widgets::draw_list_row(s, out, aspect, *font, rows[k], place);
    }
    sum += rh;
  }
}

}  // namespace kvq_game::layout::lists
