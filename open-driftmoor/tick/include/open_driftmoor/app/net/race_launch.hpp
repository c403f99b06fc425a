#pragma once

// The network race at launch: the launch barrier before the last loading
// step, and after the first frame the three further barriers, the race link
// reset, the room's go and the switch to the input exchange (with the
// KVQ_NET_DUMP files). Every wait has its deadline and the launch always
// goes on. Main thread only.

#include <functional>
#include <optional>
#include <string_view>

#include "open_driftmoor/app/services/launch_session.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::net::race {

inline constexpr std::chrono::milliseconds kLoadingRedraw{50};

// Before the last loading step: waits at the barrier while the session is
// ready, has other players and an own id; `redraw` draws the loading screen
// again without advancing, at most every 50 ms. The session is out of the
// state only for each barrier step.
void launch_barrier_wait(state::AppState& app, const services::LaunchWait& wait, const std::function<void()>& redraw);

// After the first frame: three whole barriers, then the race link reset and
// the go. A failed barrier ends it: no reset, no go.
void network_race_start(state::AppState& app, const services::LaunchWait& wait);

// The replay bar's pending request and the network notice, cleared for every race.
void clear_race_link_values(state::AppState& app);

// With the session's input exchange on outside positional mode: the remote
// players' cars leave the AI, the dump files are written when `dump_path`
// names one, and the race runs on the room's frames.
void start_input_exchange(state::AppState& app, std::optional<std::string_view> dump_path);

// The steps after the first frame in order: race start, link values, input exchange.
void after_first_frame(state::AppState& app, const services::LaunchWait& wait,
                       std::optional<std::string_view> dump_path);

}  // namespace open_driftmoor::app::net::race
