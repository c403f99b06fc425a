#pragma once

// The blocking race loop of automated runs and re-simulations: a fixed
// budget of ticks back to back in one call, the player driven by a fixed
// scripted input, frames only where a check or a picture needs one, the
// lockstep wait of a network race, and the session's end when the budget is
// spent or a hook stops the run. Main thread only; it sleeps only in the
// lockstep wait and the pacing.

#include <chrono>
#include <cstdint>

#include "kvq_settings/enhanced.hpp"
#include "kvq_platform/env.hpp"
#include "open_driftmoor/app/race_start/launch_services.hpp"
#include "open_driftmoor/app/session.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::glue::scripted {

using race_start::launch_services::LoopContext;

// The monotonic clock and the sleeper of the loop's deadlines and pacing.
class LoopClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~LoopClock() = default;
  virtual time_point now() = 0;
  virtual void sleep_for(std::chrono::nanoseconds duration) = 0;
};
// The steady clock and the thread's own sleep.
LoopClock& steady_loop_clock();

// The race launch of the program: launch_race over the state's front and
// window, blocking when the session mode asks for it.
class LaunchRaceLauncher final : public session::RaceLauncher {
 public:
  explicit LaunchRaceLauncher(race_start::launch_services::LaunchServices& services) : services_(services) {}
  bool launch_race(state::AppState& app, LoopContext& loop) override;
  void restart_race(state::AppState& app, LoopContext& loop) override;

 private:
  race_start::launch_services::LaunchServices& services_;
};

// What the loop reaches outside the state; each none: the process's own.
struct RaceLoopSeams {
  LoopClock* clock = nullptr;
  session::RaceLauncher* launcher = nullptr;
  const kvq_game::enhanced::EnvSwitches* switches = nullptr;
  const kvq_platform::env::Environment* env = nullptr;
};

inline constexpr std::chrono::seconds kLockstepDeadline{120};
inline constexpr std::chrono::nanoseconds kLockstepSleep{500'000};
inline constexpr std::uint32_t kPausePasses = 64;

// The end of a launch: with the session mode 1 the mode goes back to 0 and
// the race runs blocking for the session's seconds, its next launches
// through `services`. Answers the loop's result; true when nothing ran.
bool run_pending_race_loop(state::AppState& app, LoopContext& loop,
                           race_start::launch_services::LaunchServices& services);

// seconds x 64 with saturation: 0 for a negative or NaN product.
std::uint32_t tick_budget(float seconds) noexcept;
// The pacing target of a pass after the pace start: pass / 64 s exactly.
std::chrono::nanoseconds pace_offset(std::uint32_t pass) noexcept;

// True when the loop ended the session itself (a next race launched, a
// restart, the program asked to end, the replay controls left the race);
// false when the front end was re-entered.
bool run_race_loop(state::AppState& app, float seconds, LoopContext& loop, const RaceLoopSeams& seams = {});

}  // namespace open_driftmoor::app::glue::scripted
