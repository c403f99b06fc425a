/*
 * Answers the race launch's questions from a script and a fake clock, so a test decides when a
 * barrier round completes or a go stops pending. Queries read the script, which a test may change
 * mid-run through script(), while commands leave counts, lists and messages in public fields. Time
 * moves the barriers on: a round completes once the clock reaches its ready time, so a launch that
 * polls must also sleep. Both classes hold the clock by reference, and the test keeps it alive.
 */
#pragma once

// A scripted network session for the race launch's tests: the script says
// who plays and when the other players arrive; the fake records what the
// launch sent and did. Its clock is the test's fake clock.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kvq_testkit/fake_clock.hpp"
#include "kvq_testkit/launch_script.hpp"
#include "open_driftmoor/app/services/launch_session.hpp"

namespace open_driftmoor::testing {

namespace sv = open_driftmoor::app::services;

class FakeLaunchClock final : public sv::LaunchClock {
 public:
  explicit FakeLaunchClock(kvq_testkit::FakeClock& clock) : clock_(clock) {}
  sv::LaunchInstant now() override { return clock_.now(); }
  // The hook runs after the clock's own sleep, so what it changes is seen by the launch's next
  // poll.
  void sleep(std::chrono::nanoseconds d) override {
    clock_.sleep(d);
    if (on_sleep) on_sleep();
  }
  std::function<void()> on_sleep;  // e.g. a key press after so many sleeps

 private:
  kvq_testkit::FakeClock& clock_;
};

class ScriptedLaunchSession final : public sv::LaunchSession {
 public:
  ScriptedLaunchSession(kvq_testkit::launch::LaunchScript script, kvq_testkit::FakeClock& clock)
      : script_(std::move(script)), clock_(clock) {
    // Reads the member, since the parameter has been moved from. The table is filled once here:
    // later edits to script().players do not reach player_table().
    for (const auto& p : script_.players) table_.push_back({p.name, p.seat});
  }

  // ---- what the launch did ----
  std::vector<std::vector<std::uint8_t>> sent_requests;
  std::vector<std::string> barrier_messages;  // "barrier B round R"
  std::uint32_t barriers_passed = 0;
  std::uint32_t pumps = 0;
  std::uint32_t link_resets = 0;
  std::uint32_t bookkeeping_clears = 0;
  std::vector<std::uint64_t> seat_order;
  std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> seat_files;

  kvq_testkit::launch::LaunchScript& script() { return script_; }

  bool room_mode() const override { return script_.room_mode; }
  bool link_up() const override { return script_.link_up; }
  bool left() const override { return script_.left; }
  std::uint8_t players_mask() const override { return script_.players_mask; }
  std::int32_t own_id() const override { return script_.own_id; }
  std::uint8_t own_seat() const override { return script_.own_seat; }
  bool start_request() const override { return script_.start_request; }
  // With go_at set, the go stops pending once the clock reaches that instant; without it the
  // scripted flag stands.
  bool go_pending() const override {
    return script_.go_pending && !(script_.go_at && clock_.now() >= *script_.go_at);
  }
  bool positional_mode() const override { return script_.positional; }
  void set_positional_mode(bool on) override { script_.positional = on; }
  bool input_exchange_on() const override { return input_exchange_; }
  std::span<const sv::SeatPlayer> player_table() const override { return table_; }
  const std::map<std::string, std::uint32_t>& host_options() const override { return script_.host_options; }
  void set_seat_order(std::vector<std::uint64_t> order) override { seat_order = std::move(order); }
  void clear_race_bookkeeping() override { ++bookkeeping_clears; }

  void pump_session_events() override { ++pumps; }
  // The exchange flag is worked out here alone, so a mode set afterwards shows in
  // input_exchange_on() only after another reset. Positional mode gives false, otherwise true.
  void reset_race_link() override {
    ++link_resets;
    input_exchange_ = !script_.positional;
  }
  std::optional<std::uint32_t> nth_remote_seat(std::uint64_t car) const override {
    const auto it = script_.remote_seats.find(car);
    if (it == script_.remote_seats.end()) return std::nullopt;
    return it->second;
  }
  // Seat 255 stands for having no seat.
  std::optional<std::uint32_t> own_race_seat() const override {
    if (script_.own_seat == 255) return std::nullopt;
    return script_.own_seat;
  }
  // The first bytes stored for a file number win; a repeat is dropped without a record.
  void add_seat_file(std::uint32_t file, std::vector<std::uint8_t> bytes) override {
    for (const auto& f : seat_files)
      if (f.first == file) return;
    seat_files.emplace_back(file, std::move(bytes));
  }
  bool in_lobby_room() const override { return script_.in_lobby_room; }
  bool is_room_host() const override { return script_.is_room_host; }
  bool needs_network_start() const override { return !script_.in_lobby_room; }

 protected:
  // Polled until it returns passed. Each round announces itself once, then waits for the later of
  // the players' scripted arrival and round_ns after the announcement. With arrival 100 and
  // round_ns 10, a round sent at 80 is ready at 100 and one sent at 95 at 105.
  sv::BarrierResult barrier_round(sv::BarrierState& state) override {
    if (!state.sent) {
      state.sent = true;
      round_sent_at_ = clock_.now();
      barrier_messages.push_back("barrier " + std::to_string(barriers_passed) + " round " +
                                 std::to_string(state.round));
    }
    const auto& arr = script_.arrivals;
    // A barrier beyond the script's list, or one with an empty arrival, stays pending for good,
    // which lets a test play a player who never comes.
    if (barriers_passed >= arr.size() || !arr[barriers_passed]) return sv::BarrierResult::pending;
    const std::int64_t ready_at = std::max(*arr[barriers_passed], round_sent_at_ + script_.round_ns);
    if (clock_.now() < ready_at) return sv::BarrierResult::pending;
    // Clearing the flag makes the next call announce the following round; round 3 is the last.
    state.sent = false;
    if (state.round == 3) {
      ++barriers_passed;
      return sv::BarrierResult::passed;
    }
    ++state.round;
    return sv::BarrierResult::pending;
  }
  // Names everyone but this player, whatever the arrivals say: mask 0b0111 with own id 1 gives
  // 0b0101. An id outside 0 to 7 removes nobody, and the check keeps the shift within the byte.
  std::uint8_t barrier_missing() const override {
    const std::uint8_t own = script_.own_id >= 0 && script_.own_id < 8 ? static_cast<std::uint8_t>(1u << script_.own_id) : 0;
    return static_cast<std::uint8_t>(script_.players_mask & ~own);
  }
  // A scripted failure returns before recording, so sent_requests holds just the messages that
  // went out.
  std::expected<void, std::string> send_room_message(std::span<const std::uint8_t> message) override {
    if (script_.send_fails) return std::unexpected(std::string("room link down"));
    sent_requests.emplace_back(message.begin(), message.end());
    return {};
  }

 private:
  kvq_testkit::launch::LaunchScript script_;
  kvq_testkit::FakeClock& clock_;
  std::vector<sv::SeatPlayer> table_;
  bool input_exchange_ = false;
  std::int64_t round_sent_at_ = 0;
};

}  // namespace open_driftmoor::testing
