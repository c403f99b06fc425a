#pragma once

// The career's races from the menus: one event prepared for the launch
// (settings, data, skill-test scene, the car with the event's parts and the
// garage car's set-up), and the three starts that hand it over: the
// selected garage car's tournament event, the next factory mission and the
// era final tournament.

#include <cstddef>
#include <cstdint>

#include "open_driftmoor/app/race_start/fe_start.hpp"
#include "open_driftmoor/career_ui/event_launch.hpp"

namespace open_driftmoor::app::race_start::career {

using fe_start::ActiveLoop;
using fe_start::StartServices;

// True when the data loaded and the player car is ready; false after a
// failed load (the event's garage-car marker and the race's career
// opponents cleared, the event's settings left applied).
bool start_career_event(state::AppState& app, career_ui::CareerEventLaunch event);

// The first mission below the count whose state is not 1 (a number past
// the states counts as not 1); 0 when there is none.
std::size_t next_mission_number(std::size_t mission_count, std::span<const std::int16_t> states);

// Skill, damage (the set-up's choice, on whenever the mission flag is
// false) and the camera cycle of a factory mission.
void apply_career_race_options(state::AppState& app, std::uint8_t skill, bool mission_flag);

// Game type 4: the selected garage car's tournament event. True when launched.
bool start_selected_career_event(state::AppState& app, ActiveLoop* loop,
                                 StartServices& services = fe_start::program_start_services());
// Game type 9.
bool start_factory_mission(state::AppState& app, ActiveLoop* loop,
                           StartServices& services = fe_start::program_start_services());
// Game type 10.
bool start_era_final(state::AppState& app, ActiveLoop* loop,
                     StartServices& services = fe_start::program_start_services());

}  // namespace open_driftmoor::app::race_start::career
