#pragma once

// The list widgets of the screen shown, refilled from the game's state: the
// list boxes, the combo and colour boxes and the chat display boxes; and
// before them the garage cars the front end lists, with the selected car
// carried over to the same place when that list changes. Runs any number of
// times; main thread only.

#include <vector>

#include "kvq_ui/layout/records.hpp"
#include "open_driftmoor/app/fe_lists.hpp"

namespace open_driftmoor::app::fe_rows {

// One row per item, so a list's selected position is its row too: texts and
// car names as text rows, the headings as bars, swatches and the colour
// list's custom entry as themselves, rows of columns as one text line.
std::vector<kvq_game::layout::records::ListRow> list_rows_of(const fe_lists::ListValue& value);

void refresh_fe_lists(state::AppState& app);

}  // namespace open_driftmoor::app::fe_rows
