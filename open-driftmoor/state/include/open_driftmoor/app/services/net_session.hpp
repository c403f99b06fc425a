#pragma once

// What the race tick asks of the network session. Absent (no session)
// until the network race is built; the network phases add their calls.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kvq_physics/car_specs.hpp"
#include "kvq_physics/collision.hpp"
#include "kvq_physics/vehicle.hpp"

#include "kvq_physics/car_specs.hpp"
#include "kvq_physics/collision.hpp"
#include "kvq_physics/maths.hpp"
#include "kvq_physics/placement.hpp"
#include "kvq_physics/vehicle.hpp"

namespace open_driftmoor::app::services {

// The newest received state of a remote car.
enum class RemoteStateKind : std::uint8_t { none = 0, removed = 1, flags = 2, full = 3 };
// A full record's position sample, which the chase correction follows.
struct RemoteSample {
  std::uint32_t stamp = 0;  // tick; 0 means no target
  kvq_physics::Vec3 position;
  kvq_physics::Vec3 velocity;
};
struct RemoteCarState {
  RemoteStateKind kind = RemoteStateKind::none;
  std::uint8_t horn = 0;  // the flags state's horn byte
  // The flags state's inputs, as the peer sent them (range-checked by the tick).
  std::int32_t steer = 0;
  std::uint32_t brake = 0;
  std::uint32_t flags = 0;
  RemoteSample sample{};  // a full record's
};

// ---- remote cars of the movement phase ----
// How late a seat's states arrive.
enum class SeatLag : std::uint8_t {
  fine = 0,
  late = 1,        // over 0.2 s
  very_late = 2,   // over 0.5 s
  no_seat = 3,     // no such network seat
  not_racing = 4,  // not in a running network race
};

// What a remote car's state is put onto its body with.
struct RemoteApplyInput {
  std::optional<kvq_physics::Vec3> slice_position;  // none: the track lacks the car's slice
  const kvq_physics::specs::CarSpecs& specs;
  const kvq_physics::collision::CollisionGrid& grid;
  std::uint64_t slice = 0;  // the car's current slice
  std::uint64_t tick = 0;   // the race tick
};
// ---- end of the remote cars block ----

// ---- the network exchange, the race pump and the notices ----
struct ExchangeCounters {
  std::uint64_t received = 0;  // frame slots of the ring marked received
  std::uint64_t wall = 0;
  std::uint64_t pending = 0;
};

// The link state's four variants; `since` of variant 1 and `now` are
// nanoseconds of the session's clock.
struct NetLinkState {
  std::uint8_t variant = 0;
  std::int64_t since = 0;               // variant 1: waiting since
  std::optional<std::uint32_t> reason;  // variant 2
  std::uint32_t sub_code = 0;           // variant 3
  friend bool operator==(const NetLinkState&, const NetLinkState&) = default;
};

struct NetRaceClock {
  bool race_running = false;
  bool link_flag = false;         // the link state applies
  bool input_exchange = false;    // an input-exchange race
  bool positional = false;        // Comms.Positional
  std::uint32_t room_clock = 0;   // game ticks
  std::int32_t complete_frames = 0;
  std::int32_t second_frames = 0;
  std::uint8_t second_select = 0;
  NetLinkState link;
  bool torn_down = false;
  std::int64_t now = 0;
};

// The racing link state: variant 2 with reason 14, not torn down.
inline bool is_racing_link(const NetRaceClock& c) {
  return c.link.variant == 2 && c.link.reason == 14u && !c.torn_down;
}

// What applying a remote car's state needs of the race.
struct RemoteApplyContext {
  const kvq_physics::specs::CarSpecs* specs = nullptr;
  const kvq_physics::collision::CollisionGrid* grid = nullptr;
  std::uint64_t slice = 0;
  std::uint64_t tick = 0;
};
// A remote car's entry as the remote-car trace shows it.
struct RemoteCarEntry {
  std::uint32_t block_tick = 0;  // of the last block received
  std::int32_t lag = 0;
  std::int32_t lag_avg = 0;
  std::uint8_t stale = 0;
};
// ---- end of the network race block ----

// The first tick at which the other side's race-state hash differed from
// this machine's, with both hashes and both seats.
struct StateMismatch {
  std::uint64_t tick = 0;
  std::uint64_t own_hash = 0;
  std::uint64_t other_hash = 0;
  std::uint32_t own_seat = 0;
  std::uint32_t other_seat = 0;
};

class NetRaceSession {
 public:
  virtual ~NetRaceSession() = default;
  // This machine's race seat; none when the session does not know it.
  virtual std::optional<std::uint32_t> own_race_seat() const = 0;
  // ---- race rules: a derby racer's end (race time, tick) ----
  virtual void send_own_finish(std::uint64_t /*race_time*/, std::uint64_t /*tick*/) {}
  // ---- end of the race rules block ----
  // The race seat of the n-th other player (n a racer index); none when that
  // racer is no remote player's.
  virtual std::optional<std::uint32_t> nth_remote_seat(std::uint64_t n) const = 0;
  virtual RemoteCarState remote_car_state(std::uint64_t car_key) const = 0;
  // The remote-car map's entry of a car; none when the map has none.
  virtual std::optional<RemoteCarEntry> remote_car_entry(std::uint64_t /*car_key*/) const { return std::nullopt; }

  // ---- remote cars of the movement phase ----
  // The session's race flags: inputs are exchanged (set at launch outside
  // positional mode); the room exchanges car states.
  virtual bool input_exchange_race() const { return false; }
  virtual bool positional_mode() const { return false; }
  virtual SeatLag seat_lag_class(std::uint32_t seat, std::uint64_t tick) const = 0;
  // Puts the newest received state of the car onto its body. A state that
  // kvq_physics::placement::extrapolate_remote_car refuses must leave the
  // body as it was and answer Refused; none: nothing was received.
  virtual std::optional<kvq_physics::placement::RemoteApply> apply_remote_car_state(
      std::uint64_t car, kvq_physics::vehicle::Vehicle& body, const RemoteApplyInput& input) = 0;
  // ---- end of the remote cars block ----
  // ---- The race end's calls ----
  // The seat's final time in ticks once no unfinished player can beat it, else negative.
  virtual std::int32_t seat_final_time(std::uint32_t seat) const = 0;
  // The room's players in table order, each with its finish time from the
  // finishes (0xB7) that came, negative while none; none without a room.
  virtual void player_final_times(std::vector<std::int32_t>& times) const { times.clear(); }
  // The link-state flag; while set the link state tells why.
  virtual bool link_state_flag() const = 0;
  // The reason code of the link state's variant that carries one; none otherwise.
  virtual std::optional<std::uint8_t> link_reason_code() const = 0;
  virtual bool torn_down() const = 0;
  // Clears the session's two in-race bytes after a race.
  virtual void clear_in_race_bytes() = 0;

  // ---- the network exchange, the race pump and the notices ----
  // Receives and advances the session for the tick; its notes of the tick
  // go into `lines` (cleared first).
  virtual void pump_session(std::uint64_t tick, std::vector<std::string>& lines) = 0;
  // The keys of the remote cars taking part, into `keys` (cleared first).
  virtual void remote_car_keys(std::vector<std::uint64_t>& keys) const = 0;
  // Copies exchange frame (frame mod 128) into every seat's current input
  // word; the number of race seats, at most 8.
  virtual std::uint32_t race_seat_count(std::uint64_t frame) = 0;
  // The seat's current input word; seats of 8 or more read 0.
  virtual std::uint32_t current_input_word(std::uint32_t seat) const = 0;
  // The seat's link-gone byte; seats of 8 or more read 0.
  virtual std::uint8_t link_gone(std::uint32_t seat) const = 0;
  // The counters the exchange's clock line prints.
  virtual ExchangeCounters exchange_counters() const = 0;
  // The flags, clocks and link state the race reads.
  virtual NetRaceClock race_clock() const = 0;
  // The session's running-network-race test (it allows room requests).
  virtual bool in_running_race() const = 0;
  virtual bool seat_link_lost(std::uint32_t seat, std::uint64_t tick) const = 0;
  // The indexes of the remote cars whose state is new since the last tick,
  // into `indexes` (cleared first); their marks are cleared.
  virtual void take_new_remote_states(std::vector<std::uint64_t>& indexes) = 0;
  // Applies the newest received state of car `index` to its body; false
  // when the session holds none that it accepts for that car.
  virtual bool apply_remote_car_state(std::uint64_t index, kvq_physics::vehicle::Vehicle& body,
                                      const RemoteApplyContext& context) = 0;
  virtual void mark_own_finish_sent() = 0;
  // One room request (a failed send is the session's to log).
  virtual void send_room_request(std::span<const std::uint8_t> message) = 0;
  // Offers the human car's state; the session sends one every 8th tick.
  virtual void send_car_state(std::uint64_t tick, const kvq_physics::vehicle::Vehicle& car,
                              std::uint8_t send_flag) = 0;
  // Game ticks the room clock made due (the clock advances here).
  virtual std::uint32_t room_ticks_due(bool menu_open) = 0;
  // The session ended itself on the way (it then counts as absent).
  virtual bool vanished() const = 0;
  virtual void send_input_packet(std::uint32_t word) = 0;
  // Leaves the network game; the caller drops the session afterwards.
  virtual void leave_network_session() = 0;
  // ---- the race-state check (input-exchange races) ----
  // This machine's state hash of a tick, for the other side to compare.
  virtual void note_state_hash(std::uint64_t /*tick*/, std::uint64_t /*hash*/) {}
  // The first mismatch, once.
  virtual std::optional<StateMismatch> take_state_mismatch() { return std::nullopt; }
  // ---- end of the network race block ----
};

}  // namespace open_driftmoor::app::services
