/*
 * Works out where an opened list box and its scrollbar lie, and which row or scrollbar part a
 * point falls on. Point queries go through focused_or_panels, which hands back a global element
 * index; list_scrollbar_thumb and scroll_drag_anchor take such an index and find the owning screen
 * again through owner_at. Both directions rest on box_shape or list_scroll_state, so hit areas and
 * drag distances share one geometry. No screen is changed here.
 */
#include "kvq_ui/layout/combo.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_ui/layout/geometry.hpp"
#include "kvq_ui/layout/panels.hpp"
#include "kvq_ui/layout/widgets.hpp"
#include "widget_walk.hpp"

namespace kvq_game::layout::combo {
namespace {
namespace lc = kvq_formats::lc;
using widget_walk::owner_at;
using widget_walk::prop_f32;

struct BoxShape {
  float extra = 0.0f;  // how much wider than the element
  float left = 0.0f;
};
// The extra width is never negative: width 100 with selectionboxwidth 160 gives 60, a narrower
// value gives 0. A slide direction of exactly -1 moves the left edge out by that amount, which
// keeps the right edges of box and element aligned; a missing or other value lets the box grow to
// the right.
BoxShape box_shape(const Screen& s, const lc::LcElement& e, float x) {
  const float width = prop_f32(s, e, "width", 0.0f);
  const float extra = std::max(prop_f32(s, e, "selectionboxwidth", 0.0f) - width, 0.0f);
  const auto dir = props::element_prop_number(s, e, "selectionboxslidedirection");
  return {extra, dir && *dir == -1.0 ? x - extra : x};
}

// Capped before narrowing, so a huge count cannot turn negative.
std::int32_t i32_of(std::uint64_t v) noexcept { return static_cast<std::int32_t>(std::min<std::uint64_t>(v, INT32_MAX)); }

// The focused own element's answer, else the shown panels' with the point
// made panel-local and the index made global.
template <class R, class F>
std::optional<R> focused_or_panels(const Screen& s, float x, float y, const F& own) {
  // A focused element's answer is final, even an empty one, so no panel is tried while focus is
  // set. Each panel applies the same rule to its own focus when the recursion reaches it.
  if (s.focus) return own(s, *s.focus, x, y);
  std::uint64_t base = s.elements.size();
  for (const auto& [key, panel] : s.panels) {
    if (!s.hidden_panels.contains(key)) {
      const auto [px, py] = widget_walk::panel_offset(s, key);
      if (auto r = focused_or_panels<R>(*panel, x - px, y - py, own)) {
        r->element += base;
        return r;
      }
    }
    // Hidden panels still count, so global indices do not shift when a panel is hidden. With 10
    // own elements and a hidden panel of 4, element 2 of the next panel is 16.
    base += panels::screen_element_count(*panel);
  }
  return std::nullopt;
}

}  // namespace

// x and y are the element's position; the box hangs from its bottom edge. Once rows plus portpad
// reach the limit H, the box gives up 16 units of width for the scrollbar and its height stops at
// H.
std::optional<Rect> list_selection_box_rect(const Screen& s, const lc::LcElement& e, std::uint64_t own, float x,
                                            float y) {
  const std::vector<lists::ListRow>* rows = lists::own_rows(s, own);
  if (rows == nullptr) return std::nullopt;
  const float H = lists::box_height(s, e);
  const float T = lists::rows_total(*rows);
  const float portpad = prop_f32(s, e, "portpad", 0.0f);
  const BoxShape b = box_shape(s, e, x);
  float w = prop_f32(s, e, "width", 0.0f) + b.extra;
  if (T + portpad >= H) w -= 16.0f;
  return Rect{b.left, y + prop_f32(s, e, "height", 0.0f), w, std::min(H, T + portpad)};
}

std::optional<ListScrollState> list_scroll_state(const Screen& s, std::uint64_t own) {
  const std::vector<lists::ListRow>* rows = lists::own_rows(s, own);
  if (rows == nullptr) return std::nullopt;
  const lc::LcElement& e = s.elements[own];
  const float H = lists::box_height(s, e);
  // Rows that exactly fill the box still give a bar; only a shorter list returns nothing.
  if (H > lists::rows_total(*rows)) return std::nullopt;
  const auto [x, y] = geometry::element_pos(s, e);
  const BoxShape b = box_shape(s, e, x);
  ListScrollState st;
  // Counts positions, not the last position: a limit of 7 gives 8 steps, 0 to 7.
  st.steps = lists::scroll_limit(*rows, H) + 1;
  // The bar takes the last 16 units of the widened box: left 40, width 100 and extra 60 put it at
  // 184.
  st.bar_x = b.left + prop_f32(s, e, "width", 0.0f) + b.extra - 16.0f;
  st.box_top = y + prop_f32(s, e, "height", 0.0f);
  st.box_height = H;
  const auto it = s.list_scroll.find(own);
  st.scroll = it == s.list_scroll.end() ? 0 : it->second;
  return st;
}

// The order of the tests matters: arrows win over the thumb, and the track is what remains of the
// column. With y 100 and h 200 the arrows cover 100 to 113 and 287 to 300. The thumb is one unit
// narrower than the column on each side, so a point on that rim counts as track.
ScrollbarPart scrollbar_part_at(float x, float y, float h, std::int32_t n, std::int32_t f, float px,
                                float py) noexcept {
  if (px < x) return ScrollbarPart::None;
  const bool column = px <= x + 16.0f;
  if (column && y <= py && py <= y + 13.0f) return ScrollbarPart::Up;
  if (column && y + h - 13.0f <= py && py <= y + h) return ScrollbarPart::Down;
  const widgets::ScrollThumb th = widgets::scroll_thumb(h, n, f);
  const float top = y + 13.0f + static_cast<float>(th.offset);
  if (x + 1.0f <= px && px <= x + 15.0f && top <= py && py <= top + static_cast<float>(th.length)) {
    return ScrollbarPart::Thumb;
  }
  if (column && y <= py && py <= y + h) return ScrollbarPart::Track;
  return ScrollbarPart::None;
}

std::optional<ThumbTravel> list_scrollbar_thumb(const Screen& top, std::uint64_t global) {
  const auto at = owner_at(top, global);
  if (!at) return std::nullopt;
  const auto st = list_scroll_state(*at->screen, at->index);
  if (!st) return std::nullopt;
  // Only the thumb's length is used, so the scroll position passed is 0. The 26 taken off the
  // height is the two 13-unit arrows: a box of 200 with a thumb of 40 leaves a travel of 134.
  const widgets::ScrollThumb th = widgets::scroll_thumb(st->box_height, i32_of(st->steps), 0);
  const std::int64_t track = std::int64_t{kvq_base::saturating_cast<std::int32_t>(std::trunc(st->box_height))} - 26;
  return ThumbTravel{static_cast<std::int32_t>(std::max<std::int64_t>(track - th.length, INT32_MIN)), st->steps};
}

std::optional<ScrollDragAnchor> scroll_drag_anchor(const Screen& top, std::uint64_t global, ScrollbarPart pressed,
                                                   float pointer_y) {
  const auto at = owner_at(top, global);
  if (!at) return std::nullopt;
  const auto st = list_scroll_state(*at->screen, at->index);
  if (!st) return std::nullopt;
  float anchor = pointer_y;
  // A press on the track anchors the drag at the thumb's top edge instead of at the pointer. The
  // box is in the owning screen's coordinates, so dy is added to match pointer_y.
  if (pressed == ScrollbarPart::Track) {
    const widgets::ScrollThumb th = widgets::scroll_thumb(st->box_height, i32_of(st->steps), i32_of(st->scroll));
    anchor = st->box_top + 13.0f + static_cast<float>(th.offset) + at->dy;
  }
  return ScrollDragAnchor{global, anchor, st->scroll};
}

std::optional<PartHit> list_scrollbar_part_at(const Screen& s, float x, float y) {
  return focused_or_panels<PartHit>(s, x, y, [](const Screen& sc, std::uint64_t i, float px, float py) -> std::optional<PartHit> {
    const auto st = list_scroll_state(sc, i);
    if (!st) return std::nullopt;
    const ScrollbarPart part =
        scrollbar_part_at(st->bar_x, st->box_top, st->box_height, i32_of(st->steps), i32_of(st->scroll), px, py);
    // Turned into an empty result so that the walk goes on to later panels; a hit carrying None
    // would end it.
    if (part == ScrollbarPart::None) return std::nullopt;
    return PartHit{i, part};
  });
}

std::optional<RowHit> list_part_at(const Screen& s, float x, float y) {
  return focused_or_panels<RowHit>(s, x, y, [](const Screen& sc, std::uint64_t i, float px, float py) -> std::optional<RowHit> {
    if (i >= sc.elements.size()) return std::nullopt;
    const lc::LcElement& e = sc.elements[i];
    const auto [ex, ey] = geometry::element_pos(sc, e);
    const auto box = list_selection_box_rect(sc, e, i, ex, ey);
    if (!box || !(box->x <= px && px < box->x + box->w && box->y <= py && py < box->y + box->h)) return std::nullopt;
    // The pointer cannot be null here, because a box was returned and that needs rows.
    const std::vector<lists::ListRow>& rows = *lists::own_rows(sc, i);
    const auto it = sc.list_scroll.find(i);
    const std::uint64_t first = it == sc.list_scroll.end() ? 0 : it->second;
    // A stored scroll position may lie past the end of the rows; nothing is hit then.
    if (first >= rows.size()) return std::nullopt;
    float top = box->y;
    for (std::uint64_t k = first; k < rows.size(); ++k) {
      top += records::row_height(rows[k]);
      // The first row whose bottom edge is below the point wins. With the box at 100, rows 20 high
      // and first 3, a point at 125 passes row 3 (bottom 120) and hits row 4 (bottom 140). A point
      // in the space under the last row hits nothing.
      if (top > py) return RowHit{i, k};
    }
    return std::nullopt;
  });
}

}  // namespace kvq_game::layout::combo
