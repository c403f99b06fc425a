#pragma once

// The factory driver's missions: a mission's start as a career event.

#include <cstddef>
#include <optional>

#include "open_driftmoor/career_ui/event_launch.hpp"
#include "open_driftmoor/career_ui/session.hpp"

namespace open_driftmoor::career_ui {

// None, with the reason on the status line, when the mission cannot start.
std::optional<CareerEventLaunch> start_mission(CareerSession& s, std::size_t mission_index);

}  // namespace open_driftmoor::career_ui
