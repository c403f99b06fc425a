#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kvq_settings/enhanced.hpp"
#include "open_driftmoor/netplay/session.hpp"

// The one place a network session receives: drains the socket through the
// network layer, turns its events into session changes and log lines, hands
// game records to their handlers, steps the network layer at 64 steps a
// second, runs the host's exchange and holds back car states for the test
// switches. Main thread only; never blocks except in wait_pump_session.
namespace open_driftmoor::netplay::pump {

using session::NetSession;

inline constexpr std::int64_t kStepNs = 15'625'000;  // 1/64 s
inline constexpr std::uint32_t kMaxStepsPerPump = 64;
inline constexpr std::int64_t kJoinResendNs = 1'000'000'000;
inline constexpr std::int64_t kWaitLimitNs = 30'000'000'000;
// A host frees the slot of a joiner whose greeting has not come within the
// peer deadline it was admitted with: the hello goes out with the join's
// answer, and its first retransmission (3 s) still arrives in time.
inline constexpr std::int64_t kGreetingDeadlineNs = kvq_net::session::kPeerDeadlineNs;
// Descriptions nobody asked for are counted and reported this often.
inline constexpr std::int64_t kUnsolicitedReportNs = 1'000'000'000;

// The test switches, parsed on every use.
struct PumpSwitches {
  std::optional<std::uint32_t> lag_ms;    // KVQ_NET_LAG_MS
  std::optional<std::uint32_t> lockstep;  // KVQ_NET_LOCKSTEP

  static PumpSwitches from(const kvq_game::enhanced::EnvSwitches& switches);
};

// `tick` is the race tick whose car states may be applied now (0 outside a race).
std::vector<std::string> pump_session(NetSession& s, std::uint64_t tick, const PumpSwitches& switches);
std::vector<std::string> pump_session(NetSession& s, std::uint64_t tick);

// pump_session with tick 0, its lines logged; returns and clears `changed`.
bool pump_session_events(NetSession& s);

// Waits 1 ms between pumps; the default sleeps the thread.
using Sleep = std::function<void()>;
// The blocking race loop's pump: at tick 0 a client waits (at most 30 s on the
// session's clock) until it is in a running room; with KVQ_NET_LOCKSTEP = N
// it waits until a car state of lockstep_wanted_tick or later has come.
void wait_pump_session(NetSession& s, std::uint64_t tick, const PumpSwitches& switches, const Sleep& sleep = {});

// The oldest car-state tick the blocking loop waits for before tick `tick`
// with KVQ_NET_LOCKSTEP = n: tick - n + 1, but never past the last tick
// below `tick` on which a state goes out (every eighth); none when nothing
// is waited for. The host's tick 0 waits for any state (0).
std::optional<std::uint64_t> lockstep_wanted_tick(std::uint64_t tick, std::uint64_t n, bool host);

}  // namespace open_driftmoor::netplay::pump
