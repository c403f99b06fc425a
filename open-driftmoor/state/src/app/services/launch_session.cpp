/*
 * Holds a network race start until the session lets it go on or the wait ends early.
 * launch_barrier_passed repeats barrier rounds, and wait_room_go waits for a pending go to clear.
 * Both pump session events, sleep between tries and give up at a deadline or on a request to
 * abandon. Time comes from the LaunchClock in LaunchWait, which both loops dereference without a
 * test.
 */
#include "open_driftmoor/app/services/launch_session.hpp"

#include <thread>

#include "kvq_base/log.hpp"

namespace open_driftmoor::app::services {
namespace {

KVQ_LOG_TARGET("netplay");

// steady_clock does not jump when the system time is set, so a deadline computed from it holds.
class SteadyLaunchClock final : public LaunchClock {
 public:
  LaunchInstant now() override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void sleep(std::chrono::nanoseconds d) override { std::this_thread::sleep_for(d); }
};

constexpr LaunchInstant kLimitNs = std::chrono::duration_cast<std::chrono::nanoseconds>(kLaunchWaitLimit).count();

void log_abandoned(WaitAbandon why) {
  KVQ_INFO("launch barrier: ESC (0x48CE6F\u2026) \u2014 the wait is abandoned",
           field("cause", why == WaitAbandon::escape ? "escape" : "close request"));
}

}  // namespace

LaunchClock& real_launch_clock() {
  static SteadyLaunchClock clock;
  return clock;
}

// The deadline and a departure are tested first, then the abandon request; a round is played only
// when none of them applies.
BarrierResult LaunchSession::run_launch_barrier(BarrierState& state, LaunchInstant now, WaitAbandon abandon) {
  if (now >= state.deadline || left()) {
    KVQ_WARN("launch barrier: left without the other players", field("lost", barrier_missing()),
             field("link", link_up()));
    return BarrierResult::failed;
  }
  if (abandon != WaitAbandon::none) {
    log_abandoned(abandon);
    return BarrierResult::failed;
  }
  return barrier_round(state);
}

bool LaunchSession::launch_barrier_passed(const LaunchWait& wait) {
  // A negative own id passes at once, before the clock is used.
  if (own_id() < 0) return true;
  BarrierState state;
  state.deadline = wait.clock->now() + kLimitNs;
  for (;;) {
    const BarrierResult r = run_launch_barrier(state, wait.clock->now(), wait.check());
    pump_session_events();
    if (r == BarrierResult::passed) {
      KVQ_INFO("launch barrier passed (0xBD \u00d74)");
      return true;
    }
    if (r == BarrierResult::failed) return false;
    wait.clock->sleep(kLaunchPoll);
  }
}

void LaunchSession::send_room_request(std::span<const std::uint8_t> message) {
  if (auto sent = send_room_message(message); !sent) KVQ_WARN("room request not sent", field("error", sent.error()));
}

// Returns nothing, so the caller cannot tell a go from a timeout or an abandoned wait.
void LaunchSession::wait_room_go(const LaunchWait& wait) {
  const LaunchInstant deadline = wait.clock->now() + kLimitNs;
  while (go_pending()) {
    if (wait.clock->now() >= deadline) {
      KVQ_WARN("race start: no 0xC5 came");
      return;
    }
    if (const WaitAbandon why = wait.check(); why != WaitAbandon::none) {
      log_abandoned(why);
      return;
    }
    pump_session_events();
    // Tested again after the pump to leave without one more sleep.
    if (!go_pending()) return;
    wait.clock->sleep(kLaunchPoll);
  }
}

}  // namespace open_driftmoor::app::services
