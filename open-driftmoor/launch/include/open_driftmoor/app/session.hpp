#pragma once

// The end of a blocking race session: the automatic replay, the next race of
// an automated run, the final filing and the way back to the front end or
// out of the program; and the pause outcomes the blocking loop meets
// (network pause, restart, quit). Each returns the blocking loop's answer:
// true when the session was ended here, false when the front end was
// re-entered and the caller goes on normally.

#include <cstdint>
#include <string_view>

#include "kvq_settings/enhanced.hpp"
#include "kvq_platform/env.hpp"
#include "open_driftmoor/app/race_start/launch_services.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::session {

using race_start::launch_services::LoopContext;

// The scripted actions the blocking loop holds: the C1_RIGHT and C1_GAS bits.
inline constexpr std::uint64_t kScriptedRight = std::uint64_t{1} << 1;
inline constexpr std::uint64_t kScriptedGas = std::uint64_t{1} << 2;

// The race launch as the session's end re-enters it. A launch made while the
// session mode is 1 runs blocking and answers what its loop answered.
class RaceLauncher {
 public:
  virtual ~RaceLauncher() = default;
  // Launches the race the state holds (settings and window slots filled).
  virtual bool launch_race(state::AppState& app, LoopContext& loop) = 0;
  // Stops the race audio and launches the same race again.
  virtual void restart_race(state::AppState& app, LoopContext& loop) = 0;
};

// What the session's end reads beside the state.
struct SessionInputs {
  RaceLauncher& launcher;
  const kvq_game::enhanced::EnvSwitches& switches;
  const kvq_platform::env::Environment& env;
  float seconds = 0.0f;  // the run's length, for the next launch
};

// The end of the tick budget, and the stops that end like it.
bool end_race_session(state::AppState& app, LoopContext& loop, const SessionInputs& in);

// A scripted pause press in a network race: the race is left, the program ends.
bool leave_network_race(state::AppState& app, LoopContext& loop);
// After 64 paused passes with restart requested.
bool restart_after_pause(state::AppState& app, LoopContext& loop, RaceLauncher& launcher);
// After 64 paused passes with quit requested.
bool quit_after_pause(state::AppState& app, LoopContext& loop, const SessionInputs& in);

// A stop signal (SIGINT, SIGTERM) ends the race as a window close does,
// with its recording finished and saved where a race's end saves it; the
// caller then leaves its loop. `signal_name` goes to the log.
void end_race_for_stop(state::AppState& app, std::string_view signal_name);
// The blocking loop's stop: the race ended as above, the program asked to end.
bool stop_race_session(state::AppState& app, LoopContext& loop, std::string_view signal_name);

// The next race's key schedule: the race counter grows by 1 and the
// schedule of that race replaces the race's list.
void load_next_race_actions(state::AppState& app, const SessionInputs& in);

// An automated run (`--autotest` SECONDS) that entered the front end and
// launched no race yet: true once the menus' clock has run the run's length
// (a length of 0, negative or NaN at once). The caller then ends the program
// as the run's end does, rather than waiting in the menus to be killed.
bool menus_outlived_run(const state::AppState& app);

// Files a finished career tournament race (nothing without one) and logs
// "career event recorded".
void file_career_event(state::AppState& app);

}  // namespace open_driftmoor::app::session
