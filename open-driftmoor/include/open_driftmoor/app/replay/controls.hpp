#pragma once

// The playback's control step of every race redraw and blocking-loop pass:
// the end of the playback, the scripted pointer and presses of unattended
// runs, pointer clicks on the bar, the bar's counters and visibility, and
// the scripted name typed into a freshly opened save box.

#include <cstdint>

#include "open_driftmoor/app/race_start/launch_services.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::replay::controls {

using race_start::launch_services::LoopContext;

// Stream ticks after which an Ended stream counts as exhausted.
inline constexpr std::uint64_t kExhaustedAfter = 64;

// The race clock the bar's fade stamps use: ticks of this launch and of
// earlier ones plus the two frame accumulators, saturating (negative and
// NaN give 0).
std::uint64_t bar_clock(const app::state::AppState& app);

// True when the program is to end (the playback ended with no front end).
bool run_replay_controls(app::state::AppState& app, LoopContext& frame);

}  // namespace open_driftmoor::app::replay::controls
