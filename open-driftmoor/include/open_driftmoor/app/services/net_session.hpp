#pragma once

// What the race tick asks of the network session. Absent (no session)
// until the network race is built; the network phases add their calls.

#include <cstdint>
#include <optional>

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

class NetRaceSession {
 public:
  virtual ~NetRaceSession() = default;
  // This machine's race seat; none when the session does not know it.
  virtual std::optional<std::uint32_t> own_race_seat() const = 0;
  // The race seat of the n-th other player (n a racer index); none when that
  // racer is no remote player's.
  virtual std::optional<std::uint32_t> nth_remote_seat(std::uint64_t n) const = 0;
  virtual RemoteCarState remote_car_state(std::uint64_t car_key) const = 0;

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
  // The link-state flag; while set the link state tells why.
  virtual bool link_state_flag() const = 0;
  // The reason code of the link state's variant that carries one; none otherwise.
  virtual std::optional<std::uint8_t> link_reason_code() const = 0;
  virtual bool torn_down() const = 0;
  // Clears the session's two in-race bytes after a race.
  virtual void clear_in_race_bytes() = 0;
};

}  // namespace open_driftmoor::app::services
