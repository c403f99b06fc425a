#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "kvq_net/car_state.hpp"

// What a session keeps for the race link: the room clock and the input
// ring's flags of an input-exchange race, the remote cars of a car-state
// race and the finish flags. Plain data; the exchange, remote and cars
// modules keep it. Fixed sizes throughout: the per-tick paths never allocate.
namespace open_driftmoor::netplay::race_link {

inline constexpr std::size_t kSeats = 8;

// The room clock: 1/128 s steps since its start instant, the 64 Hz tick
// counters and the samples they make due.
struct RoomClock {
  bool running = false;                 // started by reset_race_link
  std::uint64_t steps = 0;              // 1/128 s steps since `start`
  std::optional<std::int64_t> start;    // the session clock's ns; unset after a reset
  std::uint64_t half_steps = 0;         // B
  std::uint64_t ticks = 0;              // the first 64 Hz counter: the room clock in game ticks
  std::uint64_t ticks_b = 0;            // the second 64 Hz counter
  std::uint64_t samples = 0;            // input samples made due
  std::int64_t accumulator = 0;         // A, thousandths of a step
  std::uint32_t catch_up = 0;           // steps left that run one a period whatever the clock says
};

// One other player's car in a car-state race.
struct RemoteCar {
  std::uint8_t player = 0;       // the sender's player id, 0..7
  std::uint64_t car_key = 0;     // the race's car this player drives
  std::int32_t smoothed_lag = 0;  // ticks
  std::int32_t on_time = 0;
  std::int32_t late = 0;
  std::int32_t last_lag = 0;      // ticks
  kvq_net::car_state::PackedOrientation orientation{};
  std::int32_t last_tick = 0;     // 0: no state yet
  float yaw_rate = 0.0f;          // as received, y of the angular velocity
  std::array<float, 3> velocity{};  // as received (hundredths undone)
  std::array<float, 3> position{};
  std::int8_t steer = 0;
  std::uint8_t brake = 0;
  std::uint8_t car_flags = 0;
  std::uint8_t height_flag = 0;
  bool stale = false;
  bool has_state = false;
  bool snap = false;
  bool stale_episode = false;
  bool fresh = false;  // a state was taken since the race last asked
};

// What nobody may make a session hold more of.
inline constexpr std::size_t kMaxRemoteCars = kSeats;

struct RaceLinkState {
  RoomClock clock;
  bool ring_stopped = false;
  bool overflow_reported = false;
  std::uint32_t ticks_read = 0;
  std::uint32_t received = 0;         // records received (the complete frame count)
  std::uint32_t received_second = 0;  // zeroed by each race's reset
  std::array<std::uint8_t, kSeats> current_codes{};
  // (player id, seat) pairs as a launch fixed them; empty: built from the room.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> seat_list;
  // The seat list rebuilt on every use goes here, reserved once.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> seat_scratch;

  // Remote cars in the order their entries were made (at most one a player).
  std::array<RemoteCar, kMaxRemoteCars> remote_cars{};
  std::size_t remote_count = 0;
  std::array<std::uint64_t, kMaxRemoteCars> remote_order{};  // car keys by first state
  std::size_t remote_order_count = 0;
  std::size_t next_key = 0;  // into seat_car_keys

  // Dropped from peers, by cause: they are counted, never trusted.
  std::uint64_t states_short = 0;
  std::uint64_t states_forged = 0;   // byte 1 is not the sender the session knows
  std::uint64_t states_unseated = 0;  // no car key free
  std::uint64_t states_refused = 0;  // extrapolation refused the values
  std::uint64_t frames_short = 0;
  std::uint64_t frames_ignored = 0;  // ring stopped or not racing
  std::uint64_t requests_unseated = 0;  // a start or go from a player outside the running race
};

}  // namespace open_driftmoor::netplay::race_link
