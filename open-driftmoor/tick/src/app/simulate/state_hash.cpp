/*
 * Condenses a race into one 64-bit number, so that two runs can be compared tick by tick. Each car
 * is written as a fixed byte record, the records are folded one after another into an FNV-1a hash,
 * and the random generator's state goes in last. The fold depends on order: race_state_hash takes
 * cars as they are stored, player first, while race_state_hash_by_index takes them by rising race
 * index, whichever car is the local player.
 */
#include "open_driftmoor/app/simulate/state_hash.hpp"

#include <bit>
#include <cstring>

#include "kvq_physics/random.hpp"
#include "open_driftmoor/app/race_start/race_state.hpp"

namespace open_driftmoor::app::simulate {
namespace {

constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

void put_u32(CarStateRecord& r, std::size_t& at, std::uint32_t v) {
  // Lowest byte first whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
  for (int i = 0; i < 4; ++i) r[at++] = static_cast<std::uint8_t>(v >> (8 * i));
}
// The exact bits count, so 0.0 and -0.0 hash differently.
void put_f32(CarStateRecord& r, std::size_t& at, float v) { put_u32(r, at, std::bit_cast<std::uint32_t>(v)); }
void put_vec(CarStateRecord& r, std::size_t& at, kvq_physics::Vec3 v) {
  put_f32(r, at, v.x);
  put_f32(r, at, v.y);
  put_f32(r, at, v.z);
}

std::uint64_t fnv(std::uint64_t h, const std::uint8_t* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    // Xor before multiply is the FNV-1a order; the product wraps modulo 2^64 by the rules of
    // unsigned arithmetic.
    h ^= bytes[i];
    h *= kFnvPrime;
  }
  return h;
}

std::uint64_t add_car(std::uint64_t h, std::uint32_t race_index, const kvq_physics::vehicle::Vehicle& car) {
  const CarStateRecord r = car_state_record(race_index, car);
  return fnv(h, r.data(), r.size());
}

std::uint64_t add_random(std::uint64_t h, std::uint32_t state) {
  // The same byte order as put_u32, written out because that one fills a car record.
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(state), static_cast<std::uint8_t>(state >> 8),
                             static_cast<std::uint8_t>(state >> 16), static_cast<std::uint8_t>(state >> 24)};
  return fnv(h, b, 4);
}

}  // namespace

// Writes 80 bytes: index 4, position 12, velocity 12, orientation 36, angular velocity 12, rpm 4.
// Changing the order or width of a field changes every hash.
CarStateRecord car_state_record(std::uint32_t race_index, const kvq_physics::vehicle::Vehicle& car) {
  CarStateRecord r{};
  std::size_t at = 0;
  put_u32(r, at, race_index);
  put_vec(r, at, car.position);
  put_vec(r, at, car.velocity);
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) put_f32(r, at, car.orientation[row][col]);
  }
  put_vec(r, at, car.angular_velocity);
  put_f32(r, at, car.rpm);
  // The last 8 bytes stay zero.
  return r;
}

// Gives the same result as the race hashes when fed the same records in the same order with the
// same random state.
std::uint64_t state_hash(std::span<const CarStateRecord> cars, std::uint32_t random_state) {
  std::uint64_t h = kFnvOffset;
  for (const CarStateRecord& r : cars) h = fnv(h, r.data(), r.size());
  return add_random(h, random_state);
}

std::uint64_t race_state_hash(const race_start::race_state::RaceState& race) {
  return race_state_hash(race, 0, std::nullopt);
}

std::uint64_t race_state_hash(const race_start::race_state::RaceState& race, std::uint32_t player_index,
                              std::optional<std::span<const std::optional<std::uint32_t>>> roster) {
  std::uint64_t h = kFnvOffset;
  if (race.player_car) h = add_car(h, player_index, race.player_car->vehicle);
  for (std::size_t i = 0; i < race.opponent_cars.size(); ++i) {
    // Without a roster, opponent 0 has index 1, as the short overload gives the player 0.
    std::uint32_t index = static_cast<std::uint32_t>(i + 1);
    if (roster) {
      // An opponent with no roster entry is left out of the hash altogether.
      if (i >= roster->size() || !(*roster)[i]) continue;
      index = *(*roster)[i];
    }
    h = add_car(h, index, race.opponent_cars[i].vehicle);
  }
  return add_random(h, kvq_physics::random::random_state());
}

// With player index 1 and roster {2, 0} the cars are hashed as 0, 1, 2, where race_state_hash
// would take 1, 2, 0.
std::uint64_t race_state_hash_by_index(const race_start::race_state::RaceState& race, std::uint32_t player_index,
                                       std::span<const std::optional<std::uint32_t>> roster) {
  // The car of a race index: -1 the player, else its opponent slot.
  const auto index_of = [&](std::ptrdiff_t car) -> std::optional<std::uint32_t> {
    if (car < 0) return race.player_car ? std::optional(player_index) : std::nullopt;
    const auto i = static_cast<std::size_t>(car);
    return i < roster.size() ? roster[i] : std::nullopt;
  };
  const auto cars = static_cast<std::ptrdiff_t>(race.opponent_cars.size());
  std::uint64_t h = kFnvOffset;
  std::optional<std::uint32_t> last;
  // A handful of cars: the next index up is searched for each time.
  for (;;) {
    std::optional<std::uint32_t> best;
    std::ptrdiff_t best_car = 0;
    for (std::ptrdiff_t car = -1; car < cars; ++car) {
      const auto index = index_of(car);
      // Looks for the smallest index above the last one hashed. Should two cars share an index,
      // only the first in the scan counts, and the player is scanned before the opponents.
      if (!index || (last && *index <= *last) || (best && *index >= *best)) continue;
      best = index;
      best_car = car;
    }
    if (!best) break;
    const auto& vehicle = best_car < 0 ? race.player_car->vehicle
                                       : race.opponent_cars[static_cast<std::size_t>(best_car)].vehicle;
    h = add_car(h, *best, vehicle);
    last = best;
  }
  return add_random(h, kvq_physics::random::random_state());
}

}  // namespace open_driftmoor::app::simulate
