/*
 * Lays skidmark strips behind wheels and files them by track cell for drawing. Each cell has a
 * pool of rings, and a ring holds one strip as left and right point pairs with matching colours.
 * For every wheel and tick, a vehicle's state becomes a WheelMarkInput, and add_skidmarks extends
 * the wheel's ring or takes a new one through alloc_skidmark_ring. The store must first be reset
 * for the track, and set_body_wheels must have made the wheel slots, since marks for an unknown
 * slot are ignored. Pools and rings are reserved at the reset to keep allocation out of the race.
 */
#include "kvq_world/skidmarks.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "kvq_base/geometry.hpp"

namespace kvq_game::skidmarks {

namespace {

namespace ft = fitted_tree;
using Vertex = kvq_base::geometry::Vec3;

// Per zone (low four bits): alpha scale, red, green, blue.
struct ZoneColour {
  std::uint32_t alpha = 0, red = 0, green = 0, blue = 0;
};
constexpr std::array<ZoneColour, 16> kZoneColours{{
    {255, 0, 0, 0},       {255, 0, 0, 0},       {255, 0, 0, 0},   {255, 120, 92, 39},
    {255, 0, 0, 0},       {255, 78, 51, 13},    {182, 89, 89, 89}, {255, 0, 0, 0},
    {150, 179, 179, 179}, {150, 179, 179, 179}, {255, 0, 0, 0},   {255, 0, 0, 0},
    {0, 0, 0, 0},         {0, 0, 0, 0},         {0, 0, 0, 0},     {0, 0, 0, 0},
}};

constexpr float kMinCellSize = 100.0f;
constexpr std::uint32_t kMaxDepth = 12;
constexpr std::uint32_t kAlphaBits = 0xFF000000u;
// The top bit of the alpha byte. Clearing it takes 128 off an alpha of 128 or more (254 becomes
// 126) and leaves a lower one as it is.
constexpr std::uint32_t kTopBit = 0x80000000u;

// The deepest level, up to kMaxDepth, whose cells are still at least kMinCellSize. Sizes 800, 400,
// 200, 100, 50 give 3. A NaN or too small size at level 0 or 1 gives 0, because the tests are
// negated.
std::uint32_t cell_depth(const ft::FittedTree& tree) {
  if (!(tree.sizes[0] >= kMinCellSize) || !(tree.sizes[1] >= kMinCellSize)) return 0;
  std::uint32_t depth = 1;
  while (depth < kMaxDepth && tree.sizes[depth + 1] >= kMinCellSize) ++depth;
  return depth;
}

// A slip well past 1 would spill into the colour bits: keep it a byte.
std::int64_t mark_alpha(const WheelMarkInput& in) {
  const double a = std::rint(static_cast<double>((in.intensity - in.threshold) * in.scale * 255.0f));
  // Clamping would pass a NaN through, and casting that to an integer is undefined.
  if (std::isnan(a)) return 0;
  return static_cast<std::int64_t>(std::clamp(a, 0.0, 255.0));
}

// The zone's alpha scale is in 256ths, so a full 255 in a zone of scale 255 gives 255 * 255 >> 8 =
// 254, and in zone 6 255 * 182 >> 8 = 181.
std::uint32_t packed_colour(std::uint64_t zone, std::int64_t alpha) {
  const ZoneColour& c = kZoneColours[zone & 15u];
  const auto a = static_cast<std::uint64_t>(alpha) * c.alpha >> 8;
  return static_cast<std::uint32_t>((a << 24) + (c.red << 16) + (c.green << 8) + c.blue);
}

// Counts single points, not pairs, so callers ask for more than 1 before adding a pair. A full or
// overfull ring gives 0 and the subtraction can't wrap.
std::uint64_t room(const SkidmarkStore& store, const SkidmarkRing& ring) {
  const std::uint64_t n = ring.positions.size();
  return n >= store.ring_limit ? 0 : store.ring_limit - n;
}

void append_pair(SkidmarkRing& ring, const Vertex& left, const Vertex& right, std::uint32_t colour) {
  ring.positions.push_back(left);
  ring.positions.push_back(right);
  ring.colours.push_back(colour);
  ring.colours.push_back(colour);
}

}  // namespace

SkidmarkStore new_skidmarks(std::span<const ft::PointXZ> items, ft::Point3 min, ft::Point3 max) {
  return reset_skidmarks_for_track(std::make_shared<const ft::FittedTree>(ft::build_fitted_tree(min, max, items)));
}

SkidmarkStore reset_skidmarks_for_track(std::shared_ptr<const ft::FittedTree> tree) {
  SkidmarkStore store;
  store.tree = std::move(tree);
  if (store.tree) {
    const ft::FittedTree& t = *store.tree;
    store.depth = cell_depth(t);
    std::vector<ft::FittedTreeCellRecord> records;
    ft::build_fitted_tree_cells(t, t.root, store.depth, records);
    store.cells.reserve(records.size());
    for (auto& r : records) {
      store.most_cell_items = std::max(store.most_cell_items, r.cover.size());
      store.cells.push_back({std::move(r.cover), r.id, r.centre[0], 0.0f, r.centre[2], r.radius});
    }
    store.ring_limit = t.side < 1200.0f ? 192 : 12;
  }
  // With no cells every mark is filed under key 0: one pool.
  const std::size_t most_pools = std::max<std::size_t>(store.cells.size(), 1);
  // Buckets for every cell, so a new cell's pool never rehashes mid-race.
  store.pools.reserve(most_pools);
  // One ready pool per cell, its rings already at full room. cell_pool hands these out during the
  // race; their keys here are placeholders, replaced by the cell then.
  store.ready_pools.reserve(most_pools);
  for (std::size_t k = 0; k < most_pools; ++k) {
    SkidmarkRingPool& pool = store.ready_pools[static_cast<std::uint32_t>(k)];
    for (SkidmarkRing& r : pool.rings) {
      r.positions.reserve(store.ring_limit);
      r.colours.reserve(store.ring_limit);
    }
  }
  return store;
}

std::size_t skidmark_pool_room(const SkidmarkStore& store) { return store.pools.size() + store.ready_pools.size(); }

std::uint32_t skidmark_cell_of(const SkidmarkStore& store, kvq_physics::Vec3 point) {
  if (store.cells.empty()) return 0;
  std::uint32_t id = 0;
  if (store.tree) {
    const auto* node = ft::fitted_tree_leaf_at(*store.tree, {point.x, point.y, point.z}, store.depth);
    if (node) id = node->id;
  }
  // Needs the cells sorted by node_id. An id with no cell of its own lands on the next higher one,
  // or on the last cell when there is none, so the index is valid for store.cells.
  const auto it = std::lower_bound(store.cells.begin(), store.cells.end(), id,
                                   [](const SkidmarkCell& c, std::uint32_t v) { return c.node_id < v; });
  const auto index = static_cast<std::size_t>(it - store.cells.begin());
  return static_cast<std::uint32_t>(std::min(index, store.cells.size() - 1));
}

namespace {

// The cell's pool; a new one is a ready pool moved over when one is left.
SkidmarkRingPool& cell_pool(SkidmarkStore& store, std::uint32_t cell) {
  if (const auto it = store.pools.find(cell); it != store.pools.end()) return it->second;
  if (!store.ready_pools.empty()) {
    // Extracting moves the map node itself, so the rings keep the room reserved for them.
    auto node = store.ready_pools.extract(store.ready_pools.begin());
    node.key() = cell;
    return store.pools.insert(std::move(node)).position->second;
  }
  return store.pools[cell];
}

}  // namespace

// Takes a free ring for wheel `slot`, looking from the cursor onwards. With none free it first
// frees one, starting just after the cursor so that the ring taken last is spared: in a pool of
// four with the cursor at 2 it tries 3, 0, 1. Only rings with a bit of 0x0C in their state can be
// freed. The new owner is how the previous wheel learns that its ring is gone.
RingPlace alloc_skidmark_ring(SkidmarkStore& store, std::uint32_t cell, std::uint8_t kind, std::uint64_t slot) {
  SkidmarkRingPool& pool = cell_pool(store, cell);
  auto& rings = pool.rings;
  if (pool.free == 0) {
    for (std::uint64_t k = 1; k < kPoolRings; ++k) {
      SkidmarkRing& r = rings[(pool.cursor + k) % kPoolRings];
      if ((r.state & 0x0Cu) != 0) {
        r.state = kRingFree;
        r.active = 0;
        ++pool.free;
        break;
      }
    }
  }
  const std::uint64_t start = pool.cursor;
  for (std::uint64_t k = 0; k < kPoolRings; ++k) {
    pool.cursor = (start + k) % kPoolRings;
    SkidmarkRing& r = rings[pool.cursor];
    if (r.state != kRingFree) continue;
    r.state = kind;
    r.active = 1;
    r.owner = slot;
    r.positions.clear();
    r.colours.clear();
    // A ring's full room on its first use: later marks in it never grow it.
    if (r.positions.capacity() < store.ring_limit) r.positions.reserve(store.ring_limit);
    if (r.colours.capacity() < store.ring_limit) r.colours.reserve(store.ring_limit);
    if (pool.free > 0) --pool.free;
    return {true, cell, pool.cursor};
  }
  return {};
}

const SkidmarkRing& skidmark_ring(const SkidmarkStore& store, std::uint32_t cell, std::uint64_t index) {
  return store.pools.at(cell).rings[index];
}

SkidmarkRing& skidmark_ring_mut(SkidmarkStore& store, std::uint32_t cell, std::uint64_t index) {
  return store.pools.at(cell).rings[index];
}

// One tick of one wheel. Between calls w.state is 2 for a wheel that left no mark and 0 otherwise;
// within a call, 1 means a new strip and 3 a zone border. The held ring is extended only while the
// zone and cell stay the same, it still belongs to this wheel and it has room. Otherwise a new
// ring is taken, and a strip that was running is carried on from its last pair.
void add_skidmarks(SkidmarkStore& store, std::uint64_t slot, const WheelMarkInput& in) {
  if (slot >= store.wheels.size()) return;
  WheelMarkState& w = store.wheels[slot];
  if (!(in.intensity > in.threshold)) {
    w.state = 2;
    return;
  }
  const std::uint8_t kind = in.zone == 6 ? kRingWet : kRingPlain;

  // The ring to continue, or a fresh one where the wheel was.
  std::uint8_t state = 0;
  std::uint8_t ring_kind = kind;
  std::optional<RingPlace> asked;
  std::uint32_t cell = w.cell;
  if (w.has_cell != 0) {
    if (w.state == 2 || w.has_ring == 0) {
      asked = alloc_skidmark_ring(store, w.cell, kind, slot);
      state = 1;
    } else if (in.zone == w.zone) {
      ring_kind = w.ring_kind;
      state = w.state;
    } else {
      state = 3;
    }
  } else {
    cell = skidmark_cell_of(store, in.point);
    asked = alloc_skidmark_ring(store, cell, kind, slot);
    state = 1;
  }
  if (asked) {
    w.has_ring = asked->found ? 1 : 0;
    w.ring_cell = asked->cell;
    w.ring_index = asked->index;
  }
  w.has_cell = 1;
  w.cell = cell;
  w.zone = in.zone;
  w.counter += 1;
  w.ring_kind = ring_kind;
  w.state = state;

  // A ground_y within 0.001 of zero counts as unset, so the first mark gives the cell its height
  // and later ones leave it.
  if (w.cell < store.cells.size() && std::fabs(store.cells[w.cell].ground_y) < 0.001f) {
    store.cells[w.cell].ground_y = in.point.y;
  }

  const std::uint32_t colour = packed_colour(in.zone, mark_alpha(in));
  const float hw = w.half_width;
  const float tx = in.direction.x, tz = in.direction.z;
  // The travel direction turned a quarter in the ground plane: heading (0, 1) in x and z with hw
  // 0.15 puts left at x - 0.15 and right at x + 0.15.
  const Vertex left{in.point.x - tz * hw, in.point.y, in.point.z + tx * hw};
  const Vertex right{in.point.x + tz * hw, in.point.y, in.point.z - tx * hw};

  // The old strip's end; at a zone border the old strip is closed there.
  bool have_end = false;
  Vertex end_left{}, end_right{};
  // The held ring's pool, looked up once (the pools' nodes stay put when
  // another cell's pool is added).
  SkidmarkRingPool* held = w.has_ring != 0 ? &store.pools.at(w.ring_cell) : nullptr;
  if (held != nullptr && (state == 0 || state == 3)) {
    SkidmarkRing& old = held->rings[w.ring_index];
    const std::size_t n = old.positions.size();
    if (old.active != 0 && old.owner == slot && n >= 2) {
      have_end = true;
      // Copied out, because taking a new ring below may free and clear this very one.
      end_left = old.positions[n - 2];
      end_right = old.positions[n - 1];
      // The old strip runs on to the current point while the new one starts from the old end, so
      // both cover the border stretch, each with its top alpha bit cleared at its outer end.
      if (state == 3 && room(store, old) > 1) append_pair(old, left, right, old.colours[n - 2] & ~kTopBit);
    }
  }

  const std::uint32_t now = skidmark_cell_of(store, in.point);
  const bool moved = now != w.cell;
  if (moved) w.cell = now;

  bool fits = false;
  if (held != nullptr && state != 3 && !moved) {
    const SkidmarkRing& r = held->rings[w.ring_index];
    fits = r.state != kRingFree && r.active != 0 && r.owner == slot && room(store, r) > 1;
  }
  if (!fits) {
    const RingPlace place = alloc_skidmark_ring(store, w.cell, w.ring_kind, slot);
    w.has_ring = place.found ? 1 : 0;
    w.ring_cell = place.cell;
    w.ring_index = place.index;
    // With has_ring at 0 the next marking call asks for a ring again.
    if (!place.found) {
      w.state = 0;
      return;
    }
    if (have_end) {
      SkidmarkRing& fresh = skidmark_ring_mut(store, place.cell, place.index);
      append_pair(fresh, end_left, end_right, state == 3 ? colour & ~kTopBit : colour);
    }
  }

  // One pair kept every 8 ticks; between them the live end follows the wheel.
  SkidmarkRing& ring = fits ? held->rings[w.ring_index] : skidmark_ring_mut(store, w.ring_cell, w.ring_index);
  // A size above 3 means two pairs or more, so a strip's first pair is never dropped. A strip
  // started at counter 1 has two pairs at 2, replaces the second through 7, and adds a third at 8.
  if (w.counter % 8 != 0 && ring.positions.size() > 3) {
    ring.positions.resize(ring.positions.size() - 2);
    ring.colours.resize(ring.colours.size() - 2);
  }
  // A strip that continues nothing starts with alpha 0 and fades in towards its second pair.
  const bool fade_in = ring.positions.empty() && state != 3;
  append_pair(ring, left, right, fade_in ? colour & ~kAlphaBits : colour);
  w.state = 0;
}

SkidmarkDrawOrder skidmark_draw_order(const SkidmarkStore& store, std::array<float, 3> camera,
                                      std::vector<std::uint32_t>& keys) {
  keys.clear();
  // Room for every pool the race can make, so a new cell's pool never grows the list.
  if (keys.capacity() < skidmark_pool_room(store)) keys.reserve(skidmark_pool_room(store));
  for (const auto& [key, pool] : store.pools) keys.push_back(key);
  // The map's own order is unspecified; sorting gives the same draw order for the same set of
  // cells.
  std::sort(keys.begin(), keys.end());
  return {&store, keys, camera};
}

namespace {

// What wheel w's input is made of, short of its point and direction: the
// zone, and the marking thresholds with the slip they are compared with.
struct WheelMarkTerms {
  std::uint64_t zone;
  float intensity;
  float threshold;
  float scale;
};

WheelMarkTerms wheel_mark_terms(const kvq_physics::vehicle::Wheel& wheel, std::uint64_t w) {
  auto k = static_cast<std::uint64_t>(wheel.surface);
  // Wet road marks as zone 6; zones 6 and 9 mark whatever the slip.
  const bool wet_road = k == 1 && wheel.wet;
  const bool always = k == 6 || k == 9 || wet_road;
  if (wet_road) k = 6;
  // The scales bring a slip of 1 to about full alpha: (1 - 0.1) * 1.1104 for wheels 0 and 1, (1 -
  // 0.5) * 2 for the others. Wheels that always mark get a fixed 0.7, which is alpha 178 before
  // the zone's scale.
  return {k, always ? 0.7f : wheel.slip, always ? 0.0f : (w < 2 ? 0.1f : 0.5f),
          always ? 1.0f : (w < 2 ? 1.1104f : 2.0f)};
}

WheelMarkInput input_of(const kvq_physics::vehicle::Vehicle& body, std::uint64_t w, const WheelMarkTerms& t) {
  const auto& p = body.wheels[w].world_pos;
  return {t.zone, {p.x, p.y - body.ride_height, p.z}, t.intensity, body.travel_dir, t.threshold, t.scale};
}

}  // namespace

void set_body_wheels(SkidmarkStore& store, std::uint64_t first, float width) {
  // Only ever grows, and only the width is written, so strips in progress keep their state. A
  // width of 200 gives a half width of 0.15.
  if (store.wheels.size() < first + 4) store.wheels.resize(first + 4);
  const float half_width = width * 0.0005f * 1.5f;
  for (std::uint64_t w = 0; w < 4; ++w) store.wheels[first + w].half_width = half_width;
}

WheelMarkInput wheel_mark_input(const kvq_physics::vehicle::Vehicle& body, std::uint64_t w) {
  return input_of(body, w, wheel_mark_terms(body.wheels[w], w));
}

// Sets the widths and returns the four inputs, but lays no marks: those come from passing each
// input to add_skidmarks.
std::array<WheelMarkInput, 4> update_skidmarks(SkidmarkStore& store, std::uint64_t first,
                                               const kvq_physics::vehicle::Vehicle& body, float width) {
  set_body_wheels(store, first, width);
  return {wheel_mark_input(body, 0), wheel_mark_input(body, 1), wheel_mark_input(body, 2), wheel_mark_input(body, 3)};
}

// Does not set widths or make slots, so set_body_wheels has to come first for this body.
void add_body_skidmarks(SkidmarkStore& store, std::uint64_t first, const kvq_physics::vehicle::Vehicle& body) {
  for (std::uint64_t w = 0; w < 4; ++w) {
    const WheelMarkTerms t = wheel_mark_terms(body.wheels[w], w);
    const std::uint64_t slot = first + w;
    // add_skidmarks' own first answer, without its input or its call.
    if (!(t.intensity > t.threshold)) {
      if (slot < store.wheels.size()) store.wheels[slot].state = 2;
      continue;
    }
    add_skidmarks(store, slot, input_of(body, w, t));
  }
}

}  // namespace kvq_game::skidmarks
