#pragma once

// The race part of the application state: what a launch resets or fills.
// Only the fields the start-up needs are here yet; the race-launch and
// race-tick work adds the rest beside them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kvq_physics/car_specs.hpp"
#include "open_driftmoor/app/race_start/settings.hpp"

namespace open_driftmoor::app::race_start::race_state {

// A car of the race: the player's and each opponent's.
struct OpponentCar {
  kvq_physics::specs::CarSpecs specs;  // a copy of the car's specifications
};

struct RaceState {
  settings::RaceStartSettings settings;
  std::string driver_name;
  std::uint32_t launch_time = 0;        // seconds since 1970 at the launch, 1 before
  std::uint64_t race_tick = 0;
  double race_clock_offset = 0.0;
  std::array<std::uint32_t, 6> cosmetic_random{};
  std::optional<OpponentCar> player_car;
  std::vector<OpponentCar> opponent_cars;
  std::vector<std::string> opponent_names;
  std::vector<settings::Rgb24> opponent_colours;
  std::vector<std::string> opponent_labels;
};

}  // namespace open_driftmoor::app::race_start::race_state
