/*
 * Holds the rules for list contents, scroll positions and pointer hits on a Screen. Most entry
 * points take a global index and resolve it with owner_at to the owning screen, a local index and
 * an offset; pointer positions are made local with that offset, and returned rectangles get it
 * added back. Rows live in `lists` and the first visible row in `list_scroll`, both keyed by local
 * index. Scroll changes are bounded by scroll_limit or by the step count, and the scrollbar
 * rectangles are worked out from the same limit, so the two have to change together.
 */
#include "kvq_ui/layout/lists.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_formats/text.hpp"
#include "kvq_ui/layout/combo.hpp"
#include "kvq_ui/layout/geometry.hpp"
#include "kvq_ui/layout/label.hpp"
#include "kvq_ui/layout/panels.hpp"
#include "kvq_ui/layout/pictures.hpp"
#include "kvq_ui/layout/props.hpp"
#include "kvq_ui/layout/queries.hpp"
#include "widget_walk.hpp"

namespace kvq_game::layout::lists {
namespace {
namespace lc = kvq_formats::lc;
using widget_kind::WidgetKind;
using widget_walk::owner_at;
using widget_walk::prop_f32;

constexpr std::string_view kListFont = "univers8b.ffn";

// Does nothing for an element without rows. A negative value becomes 0 before the cast to
// unsigned, which would otherwise make it huge and land it on the limit.
void store_clamped(Screen& s, std::uint64_t i, std::int64_t value) {
  const std::vector<ListRow>* rows = own_rows(s, i);
  if (rows == nullptr) return;
  const std::uint64_t limit = scroll_limit(*rows, box_height(s, s.elements[i]));
  const std::uint64_t v = value <= 0 ? 0 : std::min<std::uint64_t>(static_cast<std::uint64_t>(value), limit);
  s.list_scroll.insert_or_assign(i, v);
}

// A list with no stored position stands at its first row.
std::uint64_t stored_scroll(const Screen& s, std::uint64_t i) {
  const auto it = s.list_scroll.find(i);
  return it == s.list_scroll.end() ? 0 : it->second;
}

// Numbers elements across nested panels: a screen's own come first, then each panel's block in the
// order of `panels`. With 5 own elements and a first panel that counts 3, that panel starts at 5
// and the next one at 8.
void collect_kinds(const Screen& s, std::span<const WidgetKind> kinds, std::uint64_t base, AccessorEntries& out) {
  for (auto& [accessor, i] : queries::kind_accessor_entries(s, kinds)) out.emplace_back(std::move(accessor), base + i);
  std::uint64_t offset = base + s.elements.size();
  for (const auto& [key, panel] : s.panels) {
    collect_kinds(*panel, kinds, offset, out);
    offset += panels::screen_element_count(*panel);
  }
}

// From the scroll position down from `top`: the first row whose bottom is
// below y.
std::optional<std::uint64_t> row_below(std::span<const ListRow> rows, std::uint64_t first, float top, float y) {
  // The position can lie past the last row, as scroll_limit may return more than the last index.
  if (first >= rows.size()) return std::nullopt;
  for (std::uint64_t k = first; k < rows.size(); ++k) {
    top += records::row_height(rows[k]);
    // The test is strict, so a point on a border belongs to the row below it: with top 100 and
    // rows 14 high, y 114 gives the second row.
    if (top > y) return k;
  }
  return std::nullopt;
}

}  // namespace

float box_height(const Screen& s, const lc::LcElement& e) {
  return prop_f32(s, e, "selectionboxmaxheight", kDefaultBoxHeight);
}

float rows_total(std::span<const ListRow> rows) noexcept {
  float t = 0.0f;
  for (const ListRow& r : rows) t += records::row_height(r);
  return t;
}

// Adds up heights from the last row until they exceed H, then returns one more than the first row
// from which the rest fits. Ten rows of 14 with H 100: rows 3 to 9 make 98, row 2 brings it to
// 112, so the result is 4. If everything fits, or there are no rows, it is 1, so it is never 0 and
// can be divided by.
std::uint64_t scroll_limit(std::span<const ListRow> rows, float H) noexcept {
  float sum = 0.0f;
  for (std::uint64_t j = rows.size(); j-- > 0;) {
    sum += records::row_height(rows[j]);
    if (sum > H) return j + 2;
  }
  return 1;
}

// A non-null result means that the index is in range and there is at least one row; callers rely
// on both. The pointer leads into `lists` and must not be kept after that entry is replaced or
// erased.
const std::vector<ListRow>* own_rows(const Screen& s, std::uint64_t i) {
  if (i >= s.elements.size()) return nullptr;
  const auto it = s.lists.find(i);
  if (it == s.lists.end() || it->second.rows.empty()) return nullptr;
  return &it->second.rows;
}

// Takes an index local to this screen, not a global one. The texts are wrapped to the element's
// width, and if that gives too many lines, the oldest positions at the front are dropped and the
// last kMaxTextRows stay.
void set_list_entries(Screen& s, std::uint64_t own, std::span<const std::string> texts) {
  if (own >= s.elements.size()) return;
  const lc::LcElement& e = s.elements[own];
  const float width = geometry::element_size(s, e, 0).first;
  std::uint64_t visible = 0;
  const auto spacing = props::element_prop_number(s, e, "spacing");
  // A spacing of 0 or less leaves `visible` at 0 and keeps it out of the division. A height of 100
  // with the default of 14 gives 7 visible rows.
  if (!spacing || *spacing > 0.0) {
    const double sp = spacing.value_or(14.0);
    visible = kvq_base::saturating_cast<std::uint64_t>(
        std::floor(props::element_prop_number(s, e, "height").value_or(0.0) / sp));
  }
  const auto font = s.fonts.find(kListFont);
  // Without the font nothing can be wrapped, so the rows already stored stay as they are.
  if (font == s.fonts.end()) return;
  std::vector<std::string> lines = queries::wrap_list_entries(texts, font->second, width);
  const std::size_t drop = lines.size() > kMaxTextRows ? lines.size() - kMaxTextRows : 0;
  if (lines.size() == drop) {
    s.lists.erase(own);
    return;
  }
  records::ListState state;
  state.rows.reserve(lines.size() - drop);
  for (std::size_t k = drop; k < lines.size(); ++k) state.rows.emplace_back(records::TextRow{std::move(lines[k])});
  const std::uint64_t n = state.rows.size();
  // Number of the first row when the end of the text is in view: 20 rows with 7 visible give 13.
  // The test stops the unsigned subtraction from wrapping.
  state.row_hint = n > visible ? n - visible : 0;
  s.lists.insert_or_assign(own, std::move(state));
}

void build_list_rows(Screen& top, std::uint64_t global, std::vector<ListRow> rows,
                     std::optional<std::uint64_t> row_hint) {
  const auto at = owner_at(top, global);
  if (!at || at->index >= at->screen->elements.size()) return;
  Screen& s = *at->screen;
  const std::uint64_t i = at->index;
  // A ColorBox that doesn't allow custom colours loses its first EntryRow, if it has one. This
  // comes before the empty test because it may remove the only row.
  if (i < s.kinds.size() && s.kinds[i] == WidgetKind::ColorBox && !widget_walk::prop_flag(s, s.elements[i], "allowcustom")) {
    const auto custom = std::find_if(rows.begin(), rows.end(), [](const ListRow& r) { return r.index() == 5; });
    if (custom != rows.end()) rows.erase(custom);
  }
  if (rows.empty()) {
    s.lists.erase(i);
    s.list_scroll.erase(i);
    return;
  }
  // Keeps the old scroll position where it can: position 12 in a new list of 8 rows becomes 7. The
  // size has to be read before the rows are moved into the list state.
  const std::uint64_t last = rows.size() - 1;
  const auto old = s.list_scroll.find(i);
  s.list_scroll.insert_or_assign(i, old == s.list_scroll.end() ? 0 : std::min(old->second, last));
  s.lists.insert_or_assign(i, records::ListState{std::move(rows), row_hint});
}

void set_list_scroll(Screen& top, std::uint64_t global, std::int32_t value) {
  if (const auto at = owner_at(top, global)) store_clamped(*at->screen, at->index, value);
}

// Also ends a thumb drag, so list_scrollbar_rects goes back to placing the thumb by the scroll
// position.
void place_list_scroll(Screen& top, std::uint64_t global, std::int32_t value) {
  if (const auto at = owner_at(top, global)) {
    store_clamped(*at->screen, at->index, value);
    at->screen->scroll_thumb_drag.reset();
  }
}

// Direction 1 goes up one row and 2 goes down one; others are refused. True means that the
// position changed, so a step at either end returns false and stores nothing.
bool step_list_scroll(Screen& top, std::uint64_t global, std::uint32_t direction) {
  const auto at = owner_at(top, global);
  if (!at) return false;
  const auto st = combo::list_scroll_state(*at->screen, at->index);
  if (!st) return false;
  std::uint64_t v = st->scroll;
  if (direction == 1) {
    v = st->scroll > 0 ? st->scroll - 1 : 0;
  } else if (direction == 2) {
    v = std::min(st->scroll + 1, st->steps - 1);
  } else {
    return false;
  }
  if (v == st->scroll) return false;
  at->screen->list_scroll.insert_or_assign(at->index, v);
  return true;
}

// Returns the position after clamping, which may differ from the sum asked for, or nothing if the
// list has no rows.
std::optional<std::uint64_t> scroll_list_by(Screen& top, std::uint64_t global, std::int32_t step) {
  const auto at = owner_at(top, global);
  if (!at || own_rows(*at->screen, at->index) == nullptr) return std::nullopt;
  Screen& s = *at->screen;
  // Formed in 64 bits: a large step must not wrap before the clamp.
  const std::uint64_t old = std::min<std::uint64_t>(stored_scroll(s, at->index), std::uint64_t{1} << 62);
  store_clamped(s, at->index, static_cast<std::int64_t>(old) + step);
  return stored_scroll(s, at->index);
}

// The thumb's position is kept relative to the owning screen, and list_scrollbar_rects adds the
// same offset back. A screen holds one drag at a time.
void set_scroll_thumb_drag(Screen& top, std::uint64_t global, bool dragging, float thumb_y) {
  const auto at = owner_at(top, global);
  if (!at) return;
  if (dragging) {
    at->screen->scroll_thumb_drag = screen::ScrollThumbDrag{at->index, thumb_y - at->dy};
  } else {
    at->screen->scroll_thumb_drag.reset();
  }
}

AccessorEntries collect_listbox_accessors(const Screen& s) {
  static constexpr WidgetKind kinds[] = {WidgetKind::ListBox};
  AccessorEntries out;
  collect_kinds(s, kinds, 0, out);
  return out;
}

AccessorEntries collect_combo_accessors(const Screen& s) {
  static constexpr WidgetKind kinds[] = {WidgetKind::ComboBoxSlider, WidgetKind::ColorBox};
  AccessorEntries out;
  collect_kinds(s, kinds, 0, out);
  return out;
}

// The first part of kind 0 decides, even if it lacks the key; later ones aren't looked at.
bool template_key_is_int(const Screen& top, std::uint64_t global, std::string_view key) {
  const auto at = owner_at(top, global);
  if (!at || at->index >= at->screen->elements.size() || !at->screen->templates) return false;
  const lc::LcTemplate* t = lc::lc_find_template(*at->screen->templates, at->screen->elements[at->index].id);
  if (t == nullptr) return false;
  for (const auto& [name, part] : t->part_defs) {
    if (lc::lc_part_kind(part) != 0) continue;
    const auto v = lc::lc_part_str(part, key, ".type");
    return v && v->size() == 3 && kvq_formats::text::equals_ascii_nocase(*v, "int");
  }
  return false;
}

// The first ColorBox bound to the accessor, ignoring ASCII case, decides. An element's own binding
// goes before its template's. With no match the answer is true, and nested panels aren't searched.
bool accessor_allows_custom(const Screen& s, std::string_view accessor) {
  for (std::uint64_t i = 0; i < s.elements.size() && i < s.kinds.size(); ++i) {
    if (s.kinds[i] != WidgetKind::ColorBox) continue;
    const lc::LcElement& e = s.elements[i];
    std::optional<std::string_view> binding = widget_walk::own_text(e, "accessor");
    if (!binding && s.templates) {
      if (const lc::LcTemplate* t = lc::lc_find_template(*s.templates, e.id)) binding = lc::lc_data_part_value(*t, "accessor");
    }
    if (binding && binding->size() == accessor.size() && kvq_formats::text::equals_ascii_nocase(*binding, accessor)) {
      return widget_walk::prop_flag(s, e, "allowcustom");
    }
  }
  return true;
}

// ---- the selection box of a list box ----

std::pair<float, float> selection_box_origin(const Screen& s, const lc::LcElement& e) {
  // Falls back to the element's position alone if the template, the part or its `pos` is missing
  // or can't be evaluated. The result is local to the screen.
  auto [x, y] = geometry::element_pos(s, e);
  if (!s.templates) return {x, y};
  const lc::LcTemplate* t = lc::lc_find_template(*s.templates, e.id);
  if (t == nullptr) return {x, y};
  const lc::LcPart* part = lc::lc_template_part(*t, "selectionbox");
  if (part == nullptr) return {x, y};
  // The part's own value: the element's `pos` is the other term.
  const auto text = lc::lc_part_str(*part, "pos", ".value");
  if (!text) return {x, y};
  if (const auto pair = props::eval_property_expr(s, e, *text, 0)) {
    x += static_cast<float>(pair->first);
    y += static_cast<float>(pair->second);
  }
  return {x, y};
}

std::optional<std::uint64_t> list_row_at(const Screen& top, std::uint64_t global, float px, float py) {
  const auto at = owner_at(top, global);
  if (!at) return std::nullopt;
  const Screen& s = *at->screen;
  const std::vector<ListRow>* rows = own_rows(s, at->index);
  if (rows == nullptr) return std::nullopt;
  const lc::LcElement& e = s.elements[at->index];
  px -= at->dx;
  py -= at->dy;
  const auto [x0, y0] = selection_box_origin(s, e);
  const float H = box_height(s, e);
  const float width = prop_f32(s, e, "width", 0.0f);
  // When the rows fill the box, the right-hand 16 belong to the scrollbar and don't hit a row.
  // Rows that add up to exactly H count as filling it, which matches the test in
  // list_scrollbar_rects.
  const float w = H > rows_total(*rows) ? width : width - 16.0f;
  if (!(x0 <= px && px < x0 + w && y0 <= py && py < y0 + H)) return std::nullopt;
  return row_below(*rows, stored_scroll(s, at->index), y0, py);
}

std::optional<ScrollbarRects> list_scrollbar_rects(const Screen& top, std::uint64_t global) {
  const auto at = owner_at(top, global);
  if (!at) return std::nullopt;
  const Screen& s = *at->screen;
  const std::vector<ListRow>* rows = own_rows(s, at->index);
  if (rows == nullptr) return std::nullopt;
  const lc::LcElement& e = s.elements[at->index];
  const float H = box_height(s, e);
  if (H > rows_total(*rows)) return std::nullopt;
  const auto [x0, y0] = selection_box_origin(s, e);
  // Pictures that aren't cached yet count as 16 by 8, so the scrollbar can be laid out without
  // them.
  const auto size_of = [&s](std::uint64_t entry) {
    const records::Picture* p = pictures::cached_picture(s, entry);
    return p != nullptr ? std::pair{p->width, p->height} : std::pair{16.0f, 8.0f};
  };
  const auto [w13, h13] = size_of(13);
  const auto [w14, h14] = size_of(14);
  const float bar_x = x0 + prop_f32(s, e, "width", 0.0f) - 16.0f;
  const std::uint64_t limit = scroll_limit(*rows, H);
  const std::uint64_t scroll = stored_scroll(s, at->index);
  ScrollbarRects r;
  r.up = {bar_x, y0 + 7.0f, w13, h13};
  r.down = {bar_x, y0 + H - h14, w14, h14};
  r.track_top = y0 + h13;
  r.track_length = std::max(H - 15.0f - h13, 0.0f);
  // Spreads positions 0 to limit over the track. With H 100 and an up arrow 8 high the track is 77
  // long; at position 2 of 4 the thumb sits 38.5 down. At the limit its 15 high rectangle ends
  // exactly at the bottom of the box.
  float thumb_top = r.track_top + static_cast<float>(scroll) * r.track_length / static_cast<float>(limit);
  if (s.scroll_thumb_drag && s.scroll_thumb_drag->element == at->index) thumb_top = s.scroll_thumb_drag->thumb_y;
  r.thumb = {bar_x, thumb_top, w13, 15.0f};
  // Positions run from 0 to the limit inclusive, so a limit of 4 makes 5 steps.
  r.steps = limit + 1;
  r.scroll = scroll;
  for (Rect* rc : {&r.up, &r.down, &r.thumb}) {
    rc->x += at->dx;
    rc->y += at->dy;
  }
  r.track_top += at->dy;
  return r;
}

std::optional<std::uint32_t> knockout_track_row_at(const Screen& top, std::uint64_t global, float, float py) {
  const auto at = owner_at(top, global);
  if (!at || at->index >= at->screen->elements.size()) return std::nullopt;
  const Screen& s = *at->screen;
  const lc::LcElement& e = s.elements[at->index];
  if (e.id != "KVQ5.KNOCKOUTTRACKLIST") return std::nullopt;
  const auto tracks = s.knockout_tracks.find(at->index);
  if (tracks == s.knockout_tracks.end()) return std::nullopt;
  // In 64 bits from values held within 2^53, so the distance times 7 cannot
  // wrap however far the pointer is.
  static constexpr std::int64_t kSpan = std::int64_t{1} << 53;
  const auto whole = [](float v) {
    return std::clamp(kvq_base::saturating_cast<std::int64_t>(v), -kSpan, kSpan);
  };
  const std::int64_t h = whole(geometry::element_size(s, e, 0).second);
  if (h == 0) return std::nullopt;
  // The element's height is divided into 7 rows: 45 below the top of an element 140 high gives 45
  // * 7 / 140, which truncates to row 2. The result must also be below the track count.
  const std::int64_t row = (whole(std::floor(py - at->dy)) - whole(geometry::element_pos(s, e).second)) * 7 / h;
  if (row < 0 || static_cast<std::uint64_t>(row) >= tracks->second.track_count || row > INT32_MAX) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(row);
}

bool element_point_test(const Screen& top, std::uint64_t global, float px, float py) {
  const auto at = owner_at(top, global);
  if (!at || at->index >= at->screen->elements.size()) return false;
  const Screen& s = *at->screen;
  const lc::LcElement& e = s.elements[at->index];
  px -= at->dx;
  py -= at->dy;
  const auto [x, y] = geometry::element_pos(s, e);
  const float w = prop_f32(s, e, "width", 0.0f), h = prop_f32(s, e, "height", 0.0f);
  // The hit area ends at the element's width or the label's, whichever is less: a width of 200
  // with a label of 120 is hit only in the first 120. Left and top edges count as inside, right
  // and bottom ones don't.
  return x <= px && px < x + w && y <= py && py < y + h && px < x + label::label_width(s, e);
}

}  // namespace kvq_game::layout::lists
