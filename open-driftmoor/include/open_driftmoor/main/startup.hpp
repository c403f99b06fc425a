#pragma once

// The main run's middle: from the re-simulation package and the replay to
// the finished application state (the career event, the track, the player
// car, the process flags, the enhancement levels, the race and front-end
// configuration, the network session and the hand-off).

#include <expected>
#include <optional>

#include "kvq_assets/game_data.hpp"
#include "kvq_base/error.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/main.hpp"

namespace open_driftmoor::main::startup {

// The start's fatal failures come back as the error; an unusable
// re-simulation package ends the process with its not-run report. None: the
// start ended early by design (--net-browse printed its listing).
std::expected<std::optional<app::state::AppState>, kvq_base::Error> prepare_app_state(const CommandLineOptions& options,
                                                                       const kvq_assets::GameDataRoot& root,
                                                                       bool headless);

}  // namespace open_driftmoor::main::startup
