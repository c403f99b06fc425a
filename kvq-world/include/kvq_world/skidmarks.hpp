#pragma once

// The skid marks of a race: strips of vertex pairs (rings) that sliding
// wheels leave, filed by the cells of the track's fitted tree, at most 20 a
// cell, the oldest of a full cell reused. Also the per-wheel feed the race
// tick builds its inputs with, four consecutive slots per body.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "kvq_physics/vehicle.hpp"
#include "kvq_world/fitted_tree.hpp"

namespace kvq_game::skidmarks {

inline constexpr std::size_t kPoolRings = 20;
inline constexpr std::uint8_t kRingFree = 1;
inline constexpr std::uint8_t kRingWet = 4;    // a mark of zone 6
inline constexpr std::uint8_t kRingPlain = 8;  // a mark of any other zone

struct SkidmarkCell {
  std::vector<fitted_tree::FittedTreeCell> items;  // the tree's cover of the cell
  std::uint32_t node_id = 0;
  float x = 0.0f;
  float ground_y = 0.0f;  // set by the cell's first mark
  float z = 0.0f;
  float radius = 0.0f;
};

struct SkidmarkRing {
  std::uint64_t active = 0;
  std::uint64_t owner = 0;  // wheel slot
  std::vector<std::array<float, 3>> positions;  // pairs: left edge, right edge
  std::vector<std::uint32_t> colours;           // 0xAARRGGBB, one per vertex
  std::uint8_t state = kRingFree;
};

struct SkidmarkRingPool {
  std::array<SkidmarkRing, kPoolRings> rings;
  std::uint64_t free = kPoolRings;
  std::uint64_t cursor = 0;
};

struct WheelMarkState {
  std::uint64_t has_ring = 0;
  std::uint32_t ring_cell = 0;
  std::uint64_t ring_index = 0;
  std::uint32_t has_cell = 0;
  std::uint32_t cell = 0;
  std::uint64_t zone = 0;
  float half_width = 0.0f;  // written by the feed before every call
  std::uint32_t counter = 0;
  std::uint8_t ring_kind = 0;
  std::uint8_t state = 0;  // 0 marked last tick, 2 did not
};

// One wheel's input on one tick.
struct WheelMarkInput {
  std::uint64_t zone = 0;
  kvq_physics::Vec3 point;
  float intensity = 0.0f;
  kvq_physics::Vec3 direction;  // the body's travel direction; y unused
  float threshold = 0.0f;
  float scale = 0.0f;
  friend bool operator==(const WheelMarkInput&, const WheelMarkInput&) = default;
};
using SkidSample = WheelMarkInput;

struct SkidmarkStore {
  std::vector<SkidmarkCell> cells;  // ascending node id
  std::shared_ptr<const fitted_tree::FittedTree> tree;
  std::uint32_t depth = 0;
  std::vector<WheelMarkState> wheels;  // only grows: a body's slots keep their index for the race
  std::unordered_map<std::uint32_t, SkidmarkRingPool> pools;
  std::uint64_t ring_limit = 192;  // most vertices a ring holds
  // Pools made ready at the reset, one for every cell that has none yet in
  // `pools`, their rings' lists at full room: a cell's first mark moves one
  // over (keys 0 up, not cell keys), so no mark allocates mid-race.
  std::unordered_map<std::uint32_t, SkidmarkRingPool> ready_pools;
  std::size_t most_cell_items = 0;  // the longest cell item list, for the draw's scratch room
};

// The most pools the store can hold without allocating (a store built by
// hand counts the pools it has).
std::size_t skidmark_pool_room(const SkidmarkStore& store);

struct RingPlace {
  bool found = false;
  std::uint32_t cell = 0;
  std::uint64_t index = 0;
};

// A store over a tree built from the items and the box.
SkidmarkStore new_skidmarks(std::span<const fitted_tree::PointXZ> items, fitted_tree::Point3 min,
                            fitted_tree::Point3 max);
SkidmarkStore reset_skidmarks_for_track(std::shared_ptr<const fitted_tree::FittedTree> tree);

// One wheel on one tick; a slot beyond `wheels` is ignored.
void add_skidmarks(SkidmarkStore& store, std::uint64_t slot, const WheelMarkInput& input);
// add_skidmarks for a body's four wheels with the inputs update_skidmarks
// returns, wheel w in slot first + w; a wheel that does not mark costs
// neither its input nor a call.
void add_body_skidmarks(SkidmarkStore& store, std::uint64_t first, const kvq_physics::vehicle::Vehicle& body);

RingPlace alloc_skidmark_ring(SkidmarkStore& store, std::uint32_t cell, std::uint8_t kind, std::uint64_t slot);
// Only for a place alloc_skidmark_ring handed out.
const SkidmarkRing& skidmark_ring(const SkidmarkStore& store, std::uint32_t cell, std::uint64_t index);
SkidmarkRing& skidmark_ring_mut(SkidmarkStore& store, std::uint32_t cell, std::uint64_t index);

// The index into `cells` of the cell holding the point (0 with no cells).
std::uint32_t skidmark_cell_of(const SkidmarkStore& store, kvq_physics::Vec3 point);

// The pools' keys in ascending order, with the camera for the draw's
// distance filter. `keys` is reused.
struct SkidmarkDrawOrder {
  const SkidmarkStore* store = nullptr;
  std::span<const std::uint32_t> keys;
  std::array<float, 3> camera{};
};
SkidmarkDrawOrder skidmark_draw_order(const SkidmarkStore& store, std::array<float, 3> camera,
                                      std::vector<std::uint32_t>& keys);

// Grows the wheels to first + 4, sets their half widths (width x 0.0005 x
// 1.5) and returns the four wheels' inputs, wheel w for slot first + w.
std::array<WheelMarkInput, 4> update_skidmarks(SkidmarkStore& store, std::uint64_t first,
                                               const kvq_physics::vehicle::Vehicle& body, float width);
// update_skidmarks' two halves: the wheels grown and their half widths set,
// and wheel w's input.
void set_body_wheels(SkidmarkStore& store, std::uint64_t first, float width);
WheelMarkInput wheel_mark_input(const kvq_physics::vehicle::Vehicle& body, std::uint64_t w);

}  // namespace kvq_game::skidmarks
