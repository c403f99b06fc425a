#pragma once

// The garage cars the front end lists and the selection carried over when
// that list changes: the listed indexes of the last refresh and the room's
// garage order, which never shrinks.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kvq_formats/career/car_db.hpp"

namespace kvq_game::career::record {
struct Career;
}

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::fe_lists {

// The positions (start, start + 1, ...) of the cars of `car_ids` the career
// may see: all with the filter off or an empty database; else those not in
// the database or first offered no later than the career's year.
std::vector<std::size_t> cars_available_by_year(std::span<const std::uint16_t> car_ids, std::size_t start,
                                                bool year_filter, std::span<const kvq_formats::career::CarDbEntry> cars,
                                                const kvq_game::career::record::Career& career);

// Garage indexes in garage order; in career play a car whose model is first
// offered after the career's year is left out. Empty without a career.
std::vector<std::size_t> listed_garage_cars(const state::AppState& app);

struct GarageView {
  std::optional<std::vector<std::size_t>> visible;  // listed at the last refresh
  std::vector<std::size_t> order;                  // the room's garage order
};

// Stores the new list in the view and gives the selection that follows it
// (none: the selection stays). Only with a career and a non-empty list.
std::optional<std::size_t> follow_listed_garage(GarageView& view, std::vector<std::size_t> listed,
                                                std::size_t selected, bool career_loaded);

}  // namespace open_driftmoor::app::fe_lists
