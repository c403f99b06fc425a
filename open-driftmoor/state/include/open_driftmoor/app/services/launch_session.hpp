#pragma once

// What the race launch asks of the network session: the session's flags and
// tables it reads, the launch barrier, the race link reset, the room's go,
// the seats of the race and the seat car records' option queries. The
// network layer implements it over its session; tests script it. Separate
// from NetRaceSession, which the race tick uses. Main thread only.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kvq_net/options.hpp"

namespace open_driftmoor::app::services {

// Monotonic nanoseconds.
using LaunchInstant = std::int64_t;

// The launch waits' clock and sleep; tests pass a fake one so that a 120 s
// deadline passes in microseconds.
class LaunchClock {
 public:
  virtual ~LaunchClock() = default;
  virtual LaunchInstant now() = 0;
  virtual void sleep(std::chrono::nanoseconds d) = 0;
};
// The steady clock and the thread's sleep.
LaunchClock& real_launch_clock();

// Why the player stops a wait: ESC (outside no-focus mode) or a close
// request of the window, which stays queued for the event loop.
enum class WaitAbandon : std::uint8_t { none, escape, close_request };

// What every launch wait polls.
struct LaunchWait {
  LaunchClock* clock = &real_launch_clock();
  std::function<WaitAbandon()> abandon;  // empty: never abandoned
  WaitAbandon check() const { return abandon ? abandon() : WaitAbandon::none; }
};

inline constexpr std::chrono::seconds kLaunchWaitLimit{120};
inline constexpr std::chrono::milliseconds kLaunchPoll{2};

enum class BarrierResult : std::uint8_t { pending, passed, failed };

// One launch barrier: four rounds, each one 0xBD message.
struct BarrierState {
  LaunchInstant deadline = 0;
  std::uint8_t round = 0;  // 0 to 3
  bool sent = false;       // this round's message went out
};

// A player of the session's table: the name as sent (Windows-1252) and the seat.
struct SeatPlayer {
  std::vector<std::uint8_t> name;
  std::uint32_t seat = 0;
};

using SeatMap = kvq_net::options::OptionMap;

class LaunchSession {
 public:
  virtual ~LaunchSession() = default;

  // ---- fields ----
  virtual bool room_mode() const = 0;  // over the lobby link
  virtual bool link_up() const = 0;    // the lobby link connected and racing
  virtual bool left() const = 0;       // ended, or the other players are gone
  virtual std::uint8_t players_mask() const = 0;  // zero: no other players
  virtual std::int32_t own_id() const = 0;        // negative: none given
  virtual std::uint8_t own_seat() const = 0;      // 255: none
  virtual bool start_request() const = 0;         // this machine asked for the start
  virtual bool go_pending() const = 0;            // the room's go (0xC5) is awaited
  virtual bool positional_mode() const = 0;
  virtual void set_positional_mode(bool on) = 0;
  virtual bool input_exchange_on() const = 0;     // set by the race link reset
  virtual std::span<const SeatPlayer> player_table() const = 0;
  // The host's option values ("rand_seed", "time", ...).
  virtual const std::map<std::string, std::uint32_t>& host_options() const = 0;
  // The race bookkeeping the stages write: the seat order, then the four
  // values they clear.
  virtual void set_seat_order(std::vector<std::uint64_t> order) = 0;
  virtual void clear_race_bookkeeping() = 0;

  // A session outside room mode, or in room mode with its link up and not left.
  bool ready() const { return !room_mode() || (link_up() && !left()); }

  // ---- operations ----
  // One barrier step: failed at the deadline or once the session left
  // (WARN "launch barrier: left without the other players") or when the
  // player abandons the wait (INFO); else the round's work.
  BarrierResult run_launch_barrier(BarrierState& state, LaunchInstant now, WaitAbandon abandon);
  virtual void pump_session_events() = 0;
  // One whole barrier with its own 120 s deadline, polling every 2 ms;
  // passes at once without an own id.
  virtual bool launch_barrier_passed(const LaunchWait& wait);
  virtual void reset_race_link() = 0;
  // A failed send is logged as WARN "room request not sent".
  void send_room_request(std::span<const std::uint8_t> message);
  // While the go is pending, polls every 2 ms up to 120 s.
  virtual void wait_room_go(const LaunchWait& wait);
  // The race seat of the player who drives opponent car `car` (own seat skipped).
  virtual std::optional<std::uint32_t> nth_remote_seat(std::uint64_t car) const = 0;
  virtual std::optional<std::uint32_t> own_race_seat() const = 0;
  // Adds the bytes as file `file` of the own seat unless it holds that id.
  virtual void add_seat_file(std::uint32_t file, std::vector<std::uint8_t> bytes) = 0;
  virtual bool in_lobby_room() const = 0;
  virtual bool is_room_host() const = 0;
  virtual bool needs_network_start() const = 0;

  // ---- a seat car record's option queries ----
  // The option records the session holds for a seat; none when it holds none.
  virtual const SeatMap* seat_options(std::uint32_t /*seat*/) const { return nullptr; }
  virtual std::vector<std::uint32_t> option_part_ids(const SeatMap& map) const {
    return kvq_net::options::option_part_ids(map);
  }
  virtual std::optional<kvq_net::options::CarSetup> option_car_setup(const SeatMap& map) const {
    return kvq_net::options::option_car_setup(map);
  }
  virtual std::optional<std::uint32_t> option_int(const SeatMap& map, std::uint32_t id) const {
    return kvq_net::options::option_int(map, id);
  }

 protected:
  // The round's work: sends its 0xBD message once (marking `sent`), then
  // moves to the next round when the players' marks are in; passed after
  // round 3.
  virtual BarrierResult barrier_round(BarrierState& state) = 0;
  // The players whose barrier marks are missing, for the warning.
  virtual std::uint8_t barrier_missing() const = 0;
  virtual std::expected<void, std::string> send_room_message(std::span<const std::uint8_t> message) = 0;
};

}  // namespace open_driftmoor::app::services
