#pragma once

// The launch a re-simulation makes from its plan: the other seats race the
// recorded cars (by race index, from their recorded grid slots, colours and
// driver names, with the set-ups, parts and options of their records)
// instead of drawn opponents, and the race runs on the recorded seed.

#include <cstdint>
#include <optional>
#include <vector>

#include "kvq_net/options.hpp"
#include "kvq_replay/resim/run.hpp"
#include "open_driftmoor/app/race_start/settings.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::replay::resim_launch {

// One entry per seat of the plan's launch stream, in race-index order; a
// seat without a matched car is left out.
std::vector<race_start::settings::OpponentEntry> resim_opponents(const kvq_game::resim::run::ResimRun& plan);

// The race index of every opponent entry the launch hands the stages, in
// entry order: the seats of resim_opponents, else the drawn opponents,
// numbered after the seats.
std::vector<std::uint32_t> entry_race_indices(const kvq_game::resim::run::ResimRun& plan);

// The records the host received for the seats of resim_opponents, in the
// same order (empty outside a re-simulation or when its opponents are
// drawn): the stages build each seat's car from its record as a network
// race does.
std::vector<kvq_net::options::OptionMap> resim_seat_records(const app::state::AppState& app);

// The race settings of the launch: the seats' cars as the opponents, their
// count, the recorded seed.
void apply_resim_launch(app::state::AppState& app);

// After the stages built the opponent cars: each car's race index by the
// entry it was built from, so that a car the stages could not build leaves
// its own index out instead of shifting the cars after it.
void map_resim_cars(app::state::AppState& app);

// The seed a launch takes: the recorded one in a re-simulation, else none.
std::optional<std::uint32_t> resim_seed(const app::state::AppState& app);

}  // namespace open_driftmoor::app::replay::resim_launch
