#pragma once

// The career screen's keys: LEFT and RIGHT step the selected page's list,
// ENTER acts on the page (the shopping list, a tournament entry or the era
// finale, a dealer car) and may hand back a race to start.

#include <cstdint>
#include <optional>

#include "open_driftmoor/career_ui/event_launch.hpp"
#include "open_driftmoor/career_ui/session.hpp"

namespace open_driftmoor::career_ui {

// Pages: 0 the event or mission row, 1 the CAR row, 2 the PART row. Gives
// the new position in the page's list (it wraps both ways); the status line
// is emptied.
std::int32_t career_screen_change(CareerSession& s, std::int32_t delta);

// A launch to start, or none with the outcome on the session: the status
// line, a notice (notice_text_id with notice_kind), the shopping list, the
// garage or the car row.
std::optional<CareerEventLaunch> career_screen_enter(CareerSession& s);

}  // namespace open_driftmoor::career_ui
