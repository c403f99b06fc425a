#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "kvq_physics/car_specs.hpp"
#include "kvq_physics/collision.hpp"
#include "kvq_physics/placement.hpp"
#include "kvq_physics/vehicle.hpp"
#include "open_driftmoor/netplay/race_link_state.hpp"
#include "open_driftmoor/netplay/session.hpp"
#include "open_driftmoor/netplay/trace.hpp"

// Car-state races: every machine simulates its own car and sends its state
// eight times a second (0xBE); the others keep each sender's newest state,
// measure how late the states come and place the car from it every tick.
namespace open_driftmoor::netplay::remote {

using race_link::RemoteCar;
using session::NetSession;

// The 36 bytes a car state carries for the car at `tick`.
kvq_net::car_state::CarStateRecord car_state_record(std::uint64_t tick, const kvq_physics::vehicle::Vehicle& car,
                                                   std::uint8_t car_flags);

// Sends the car's state on ticks 7, 15, 23, ...
void send_car_state(NetSession& s, std::uint64_t tick, const kvq_physics::vehicle::Vehicle& car,
                    std::uint8_t car_flags);

// Takes one 0xBE into the remote cars. `sender` is the player the session
// knows for the datagram's source (the host knows its peers; a client hears
// everyone through its host and passes none): byte 1 must name it.
void receive_car_state(NetSession& s, std::span<const std::uint8_t> message, std::uint64_t local_tick,
                       std::vector<std::string>& lines, std::optional<std::int32_t> sender,
                       trace::TraceWriter& writer = trace::process_writer());

// What placing a car needs of the race.
struct PlaceContext {
  const kvq_physics::collision::CollisionGrid& grid;
  const kvq_physics::specs::CarSpecs& specs;
  std::optional<kvq_physics::Vec3> target;  // the car's slice position, when the track has it
  std::uint64_t tick = 0;
  std::uint32_t race_value = 0;  // shown in the trace
};

// Places the car of `key` from its newest state; none when there is no entry
// with a state. A stale entry only sets its snap mark (Stale): the race
// places the car at the received pose. Values extrapolation refuses leave
// the car as it was (Refused, counted).
std::optional<kvq_physics::placement::RemoteApply> apply_remote_car_state(
    NetSession& s, std::uint64_t key, kvq_physics::vehicle::Vehicle& car, const PlaceContext& context,
    trace::TraceWriter& writer = trace::process_writer());

struct InputsState {
  std::uint8_t brake = 0;
  bool flag0 = false;
  bool flag1 = false;
  std::int32_t steer = 0;
};
struct SnapState {
  bool stale = false;
  std::int32_t last_tick = 0;
  float yaw_rate = 0.0f;
  kvq_physics::Mat3 orientation = kvq_physics::kIdentity;  // rows: lateral, up, forward
  kvq_physics::Vec3 velocity;
  kvq_physics::Vec3 position;
  std::uint8_t height_flag = 0;
};
using RemoteCarState = std::variant<std::monostate, InputsState, SnapState>;

RemoteCarState remote_car_state(const NetSession& s, std::uint64_t key);

// The car keys of the remote cars taking part, into `keys` (cleared first).
void remote_car_keys(NetSession& s, std::vector<std::uint64_t>& keys);

// The entry of a player; null when none.
const RemoteCar* find_remote_car(const NetSession& s, std::uint8_t player);
// The entry of a car; null when none.
const RemoteCar* find_remote_car_by_key(const NetSession& s, std::uint64_t key);

}  // namespace open_driftmoor::netplay::remote
