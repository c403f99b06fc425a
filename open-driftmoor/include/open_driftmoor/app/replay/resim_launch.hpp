#pragma once

// The launch a re-simulation makes from its plan: the other seats race the
// recorded cars (by race index, from their recorded grid slots, colours and
// driver names) instead of drawn opponents, and the race runs on the
// recorded seed.

#include <cstdint>
#include <optional>
#include <vector>

#include "kvq_replay/resim/run.hpp"
#include "open_driftmoor/app/race_start/settings.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::replay::resim_launch {

// One entry per seat of the plan's launch stream, in race-index order; a
// seat without a matched car is left out.
std::vector<race_start::settings::OpponentEntry> resim_opponents(const kvq_game::resim::run::ResimRun& plan);

// The race settings of the launch: the seats' cars as the opponents, their
// count, the recorded seed.
void apply_resim_launch(app::state::AppState& app);

// The seed a launch takes: the recorded one in a re-simulation, else none.
std::optional<std::uint32_t> resim_seed(const app::state::AppState& app);

}  // namespace open_driftmoor::app::replay::resim_launch
