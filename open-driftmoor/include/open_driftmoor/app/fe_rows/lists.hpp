#pragma once

// The list widgets of the screen shown, refilled from the game's state: the
// list boxes, the combo and colour boxes and the chat display boxes; and
// before them the garage cars the front end lists, with the selected car
// carried over to the same place when that list changes. Runs any number of
// times; main thread only.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "kvq_formats/career/car_db.hpp"
#include "kvq_ui/layout/records.hpp"
#include "open_driftmoor/app/fe_lists.hpp"

namespace kvq_game::career::record {
struct Career;
}

namespace open_driftmoor::app::fe_rows {

// One row per item, so a list's selected position is its row too: texts and
// car names as text rows, the headings as bars, swatches and the colour
// list's custom entry as themselves, rows of columns as one text line.
std::vector<kvq_game::layout::records::ListRow> list_rows_of(const fe_lists::ListValue& value);

// The positions (start, start + 1, ...) of the cars of `car_ids` the career
// may see: all with the filter off or an empty database; else those not in
// the database or first offered no later than the career's year.
std::vector<std::size_t> cars_available_by_year(std::span<const std::uint16_t> car_ids, std::size_t start,
                                                bool year_filter, std::span<const kvq_formats::career::CarDbEntry> cars,
                                                const kvq_game::career::record::Career& career);

void refresh_fe_lists(state::AppState& app);

}  // namespace open_driftmoor::app::fe_rows
