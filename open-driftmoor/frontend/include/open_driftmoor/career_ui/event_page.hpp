#pragma once

// The career screen's event page: the era header, the era finale on offer
// or the selected tournament or club event with its progress, next event
// and points, then the CAR and PART rows.

#include "open_driftmoor/career_ui/screen.hpp"

namespace open_driftmoor::career_ui {

void career_event_page(const CareerSession& s, CareerRows rows, TextSink& out);

}  // namespace open_driftmoor::career_ui
