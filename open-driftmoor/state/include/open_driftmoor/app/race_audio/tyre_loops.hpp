#pragma once

// The cars' sound-event queues and the tyre and body-roll loops each car adds
// to its queue every race audio tick, from its wheels' sliding, its tilt and
// the surface under it.

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "kvq_audio/sfx.hpp"
#include "open_driftmoor/app/race_audio/view.hpp"

namespace open_driftmoor::app::race_audio {

using SfxEvent = kvq_audio::sfx::CollisionEvent;

inline constexpr std::size_t kQueueCap = 7;
inline constexpr std::uint8_t kFrontChan = 18;
inline constexpr std::uint8_t kRearChan = 20;
inline constexpr std::uint32_t kFrontLoopOn = 1u << 0;
inline constexpr std::uint32_t kRearLoopOn = 1u << 1;
inline constexpr std::uint32_t kRollLoopOn = 1u << 2;

struct CarSfxQueue {
  std::vector<SfxEvent> events;
  std::uint8_t marker = 255;
  std::uint32_t loops_on = 0;
  CarSfxQueue() { events.reserve(8); }
};

// The other cars' queues, by (kind, index): kind 0 race car, 1 traffic, 2 cop.
struct QueueKey {
  std::uint64_t kind = 0;
  std::uint64_t index = 0;
  friend bool operator==(const QueueKey&, const QueueKey&) = default;
};

// A hash map of the queues: open addressing over a power-of-two index table,
// the entries in creation order. Entries are never removed during a race, so
// once every car has its queue a look-up neither allocates nor follows a
// bucket chain.
class SfxQueueMap {
 public:
  using Entry = std::pair<QueueKey, CarSfxQueue>;
  // The key's queue, created empty on first use.
  CarSfxQueue& operator[](const QueueKey& key);
  CarSfxQueue* find(const QueueKey& key) noexcept;
  const CarSfxQueue& at(const QueueKey& key) const;  // a missing key is a broken invariant
  bool empty() const noexcept { return entries_.empty(); }
  std::size_t size() const noexcept { return entries_.size(); }
  std::vector<Entry>::iterator begin() noexcept { return entries_.begin(); }
  std::vector<Entry>::iterator end() noexcept { return entries_.end(); }
  std::vector<Entry>::const_iterator begin() const noexcept { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const noexcept { return entries_.end(); }
  void clear() noexcept;

 private:
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
  std::size_t slot_of(const QueueKey& key) const noexcept;  // its slot, or the empty slot it would take
  void grow();
  std::vector<Entry> entries_;
  std::vector<std::uint32_t> table_;  // entry indices; kEmpty for none
};

struct TyreLoopInput {
  std::uint64_t car_class = 0;  // handling class, at most 2; 0 for cops and traffic
  std::uint64_t surface = 0;    // surface nibble under the car (rally: 1 and 10 read 2)
  float cos_tilt = 1.0f;
  float body_height = 0.0f;     // units
  float speed = 0.0f;           // octagonal road speed (units/s)
  float slide_a = 0.0f;         // wheels 0 and 1
  float slide_b = 0.0f;         // wheels 2 and 3
  float nearest = 0.0f;         // cops and traffic: distance to the nearest racer
  std::uint8_t open_sky = 0;
  std::uint8_t own = 0;
};

inline constexpr std::array<std::uint8_t, 16> kSurfaceClass{10, 5, 7, 12, 13, 12, 6, 9, 11, 10, 5, 8, 7, 7, 7, 10};

// The loop sound of a surface class for a car class.
std::uint64_t tyre_loop_sound(std::uint8_t surface_class, std::uint64_t car_class, bool open_sky) noexcept;
std::uint64_t body_roll_sound(std::uint8_t surface_class) noexcept;

// Appends the car's loop events (at most kQueueCap events in the queue; the
// flags change all the same). A tilted car rolling on its body draws one
// value of the physics generator, also when the queue is full.
void queue_tyre_loops(CarSfxQueue& queue, const TyreLoopInput& input);

// On the autobahn only: nothing covers the car within 200 units above it.
bool open_sky_above(std::string_view track_name, const kvq_physics::collision::CollisionGrid* grid,
                    Vec3 position);

// A car's input from its body; the slides count only for race cars.
TyreLoopInput tyre_input_of(const Vehicle& car, std::uint64_t car_class, bool with_slides, float nearest,
                            std::string_view track_name, const kvq_physics::collision::CollisionGrid* grid);

}  // namespace open_driftmoor::app::race_audio
