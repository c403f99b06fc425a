#pragma once

// What the race tick asks of the network session. Absent (no session)
// until the network race is built; the network phases add their calls.

#include <cstdint>
#include <optional>

#include "kvq_physics/maths.hpp"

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

class NetRaceSession {
 public:
  virtual ~NetRaceSession() = default;
  // This machine's race seat; none when the session does not know it.
  virtual std::optional<std::uint32_t> own_race_seat() const = 0;
  // The race seat of the n-th other player (n a racer index); none when that
  // racer is no remote player's.
  virtual std::optional<std::uint32_t> nth_remote_seat(std::uint64_t n) const = 0;
  virtual RemoteCarState remote_car_state(std::uint64_t car_key) const = 0;
};

}  // namespace open_driftmoor::app::services
