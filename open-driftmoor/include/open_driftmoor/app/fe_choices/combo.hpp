#pragma once

// Choosing in list boxes and combo boxes: the picked item becomes the
// selected one by stepping the value behind the accessor by the distance in
// selectable items. A colour list's custom entry opens the colour picker.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "open_driftmoor/app/fe_lists.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::fe_choices {

// The selectable items at positions 0 to x, x first moved forward to the
// next selectable item (the last item when none follows).
std::uint64_t selectable_rank(std::span<const fe_lists::ListItem> items, std::uint64_t x);
std::uint64_t next_selectable(std::span<const fe_lists::ListItem> items, std::uint64_t x);

// The accessor of the element's first combo record that binds one; none
// without a screen, such a record or an accessor.
std::optional<std::string> combo_accessor(const state::AppState& app, std::uint64_t element);

void select_list_value(state::AppState& app, std::string_view path, std::uint64_t position);
// True when the element is a combo box with an accessor.
bool step_combo_box(state::AppState& app, std::uint64_t element, std::uint64_t position);
void advance_combo_box(state::AppState& app, std::uint64_t element);
// Left and right on a combo row: its value steps by the count. True when the
// element is a combo box bound to a value with choices (a colour list, or a
// list with items); false leaves the key to the focus move.
bool step_combo_row(state::AppState& app, std::uint64_t element, std::int32_t step);

}  // namespace open_driftmoor::app::fe_choices
