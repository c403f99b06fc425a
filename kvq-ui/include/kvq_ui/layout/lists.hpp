#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kvq_ui/layout/records.hpp"
#include "kvq_ui/layout/screen.hpp"
#include "kvq_ui/layout/widgets.hpp"

// The rows of list, combo and colour elements, the scroll limit and the
// scroll setters, the collectors of list-like elements with their bindings,
// and the selection box of a list box: the row under a point, its scroll
// bar, the knockout list's rows and the label test. The drop-down box of a
// combo is a different geometry (combo.hpp). Layout units throughout.
namespace kvq_game::layout::lists {

using records::ListRow;
using screen::Screen;

inline constexpr float kDefaultBoxHeight = 160.0f;
inline constexpr std::size_t kMaxTextRows = 100;

// `selectionboxmaxheight`, 160 without one.
float box_height(const Screen& s, const kvq_formats::lc::LcElement& e);
float rows_total(std::span<const ListRow> rows) noexcept;
// Two past the row at which the sum from the end first exceeds H; 1 when
// every row fits. A scroll bar has limit + 1 steps.
std::uint64_t scroll_limit(std::span<const ListRow> rows, float box_height) noexcept;
// The stored rows of own element i; none without a list state.
const std::vector<ListRow>* own_rows(const Screen& s, std::uint64_t i);

// Own index only: the texts word-wrapped into text rows, the last 100 kept.
void set_list_entries(Screen& s, std::uint64_t own, std::span<const std::string> texts);
void build_list_rows(Screen& s, std::uint64_t global, std::vector<ListRow> rows, std::optional<std::uint64_t> row_hint);

void set_list_scroll(Screen& s, std::uint64_t global, std::int32_t value);
// As set_list_scroll, then ends the thumb drag of the owning screen.
void place_list_scroll(Screen& s, std::uint64_t global, std::int32_t value);
// 1 back, 2 forward; true when the position changed.
bool step_list_scroll(Screen& s, std::uint64_t global, std::uint32_t direction);
// The new position; none for an element without rows.
std::optional<std::uint64_t> scroll_list_by(Screen& s, std::uint64_t global, std::int32_t step);
// `thumb_y` in the top screen's units.
void set_scroll_thumb_drag(Screen& s, std::uint64_t global, bool dragging, float thumb_y);

using AccessorEntries = std::vector<std::pair<std::optional<std::string>, std::uint64_t>>;
// Own elements, then each panel (hidden ones too), by global index.
AccessorEntries collect_listbox_accessors(const Screen& s);
AccessorEntries collect_combo_accessors(const Screen& s);

// The key's ".type" on the class template's data part is "int".
bool template_key_is_int(const Screen& s, std::uint64_t global, std::string_view key);
// Whether the first own ColorBox bound to the name allows custom colours;
// true when none is.
bool accessor_allows_custom(const Screen& s, std::string_view accessor);

// ---- the selection box of a list box ----

// The element's `pos` plus the template's `selectionbox` part `pos`.
std::pair<float, float> selection_box_origin(const Screen& s, const kvq_formats::lc::LcElement& e);

// The point in the top screen's units.
std::optional<std::uint64_t> list_row_at(const Screen& s, std::uint64_t global, float x, float y);

struct Rect {
  float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
  friend bool operator==(const Rect&, const Rect&) = default;
};
struct ScrollbarRects {
  Rect up, down, thumb;
  std::uint64_t steps = 0;
  std::uint64_t scroll = 0;
  float track_top = 0.0f;
  float track_length = 0.0f;
  friend bool operator==(const ScrollbarRects&, const ScrollbarRects&) = default;
};
// In the top screen's units; none while every row fits.
std::optional<ScrollbarRects> list_scrollbar_rects(const Screen& s, std::uint64_t global);

// Seven rows over the element's height; x is not tested.
std::optional<std::uint32_t> knockout_track_row_at(const Screen& s, std::uint64_t global, float x, float y);
// The point lies on the element and left of the end of its label.
bool element_point_test(const Screen& s, std::uint64_t global, float x, float y);

// ---- drawing a list box ----

// The faint background, the scroll bar of list_scrollbar_rects when the
// rows do not fit, the visible rows with the selected and hovered ones
// highlighted. Writes the screen's list hover record for the pointer.
void draw_list_box(Screen& s, const widgets::ElementDrawContext& c, std::vector<kvq_renderer::sprite::Sprite>& out);

}  // namespace kvq_game::layout::lists
