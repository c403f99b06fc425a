#pragma once

// The event page's lower rows: the CAR row (a garage car with its market
// state, a dealer car, the loaned finale car), the PART row (a part for the
// selected garage car, its price and state, the list total or the repair
// offer) and the status line.

#include "open_driftmoor/career_ui/screen.hpp"

namespace open_driftmoor::career_ui {

void career_car_and_part_rows(const CareerSession& s, CareerRows rows, TextSink& out);

}  // namespace open_driftmoor::career_ui
