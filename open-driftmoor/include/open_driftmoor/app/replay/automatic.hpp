#pragma once

// The recording's end and the automatic replay: the race just run launched
// again from its kept launch with the stream playing, behind the real
// race's result pages.

#include "open_driftmoor/app/race_start/launch_services.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::replay::automatic {

// Closes the recording (its stop tick, unless the buffer filled first) and
// saves it as the replay path. Marks it finished either way.
void finish_replay_recording(app::state::AppState& app);

// Launches the race just run again with the stream playing. `queued`: the
// congratulation and the result pages run over the replay; otherwise no
// page is pending. Nothing without a kept launch or its services.
void play_automatic_replay(app::state::AppState& app, race_start::launch_services::LoopContext& loop, bool queued);

// The request test of every redraw and blocking-loop pass: a set request is
// cleared and, with a stream recording or full, the automatic replay runs
// (queued). True when it ran.
bool run_auto_replay_request(app::state::AppState& app, race_start::launch_services::LoopContext& loop);

}  // namespace open_driftmoor::app::replay::automatic
