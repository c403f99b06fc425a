#pragma once

// The frame's diagnostics: the in-race panel's frame watch after a row
// change, the once-a-second frame rate (with percentiles under
// KVQ_FRAME_STATS) and, under KVQ_DEMO, the rate and the machine in the
// window's title. Nothing in the game reads them. Main thread only.

#include <string>
#include <string_view>

#include "kvq_settings/enhanced.hpp"
#include "open_driftmoor/app/frame/frame_state.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::frame {

// The GPU's "name · back end" text, which the GPU core records once when
// it is set up (empty before).
std::string gpu_description();

// "OpenDriftmoor — N fps · GPU · OS ARCH".
std::string demo_window_title(std::uint32_t fps, std::string_view gpu, std::string_view os, std::string_view arch);

// Index of the 99th percentile in a sorted list of `count` (> 0) times.
std::size_t p99_index(std::size_t count);

// Only while the in-race panel is shown.
void race_panel_frame_watch(state::AppState& app, FrameInstant now);

void frame_statistics(state::AppState& app, FrameInstant now, const kvq_game::enhanced::EnvSwitches& switches);

}  // namespace open_driftmoor::app::frame
