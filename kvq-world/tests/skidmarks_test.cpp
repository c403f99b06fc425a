/*
 * Checks how sliding wheels become strips of coloured vertex pairs on the ground. A vehicle's
 * state is first turned into one input per wheel, and each input is then fed to a store, which
 * writes the strip into a ring from the pool of the ground cell under the wheel. A wheel's slot
 * remembers its ring from tick to tick, so the tests feed successive points and read the slot's
 * ring back. Slots need to exist and have their half width before marks are added. The last test
 * runs the whole-body call and the wheel-by-wheel calls on two copies of one store and compares
 * them after each tick.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "kvq_world/skidmarks.hpp"

namespace skidmarks_test {
namespace {

namespace sk = kvq_game::skidmarks;

// The alpha of a packed colour is its top eight bits; the three colour channels lie below it.
constexpr std::uint32_t kAlpha = 0xFF000000u;

TEST(Skidmarks, FeedZonesIntensityFadeAndSlots) {
  sk::SkidmarkStore store;
  kvq_physics::vehicle::Vehicle body;
  body.ride_height = 0.25f;
  body.travel_dir = {0.0f, 0.0f, 1.0f};
  // Surface 9 gives a fixed intensity of 0.7 whatever the slip, here 0.1. So does wet surface 1 on
  // the next wheel, which also changes its zone to 6.
  body.wheels[0].surface = 9;
  body.wheels[0].slip = 0.1f;
  body.wheels[1].surface = 1;
  body.wheels[1].wet = true;
  body.wheels[2].surface = 2;
  // Below the threshold of 0.5 that surface 2 gets. The input still carries the slip as it is,
  // beside the threshold and the scale.
  body.wheels[2].slip = 0.4f;
  body.wheels[2].world_pos = {1.0f, 2.0f, 3.0f};
  body.wheels[3].surface = 1;
  body.wheels[3].slip = 0.3f;
  const auto s = sk::update_skidmarks(store, 8, body, 200.0f);
  // The first slot 8 and four wheels: the store grows to 12 slots.
  ASSERT_EQ(store.wheels.size(), 12u);
  EXPECT_FLOAT_EQ(store.wheels[8].half_width, 0.15f);
  EXPECT_EQ(store.wheels[0].half_width, 0.0f) << "slots before the body stay cleared";
  EXPECT_FLOAT_EQ(s[0].intensity, 0.7f);
  EXPECT_EQ(s[0].threshold, 0.0f);
  EXPECT_EQ(s[0].scale, 1.0f);
  EXPECT_EQ(s[1].zone, 6u);
  EXPECT_FLOAT_EQ(s[1].intensity, 0.7f);
  EXPECT_FLOAT_EQ(s[2].intensity, 0.4f);
  EXPECT_EQ(s[2].threshold, 0.5f);
  EXPECT_EQ(s[2].scale, 2.0f);
  // The wheel's height less the ride height: 2 - 0.25 = 1.75.
  EXPECT_FLOAT_EQ(s[2].point.y, 1.75f);
  EXPECT_EQ(s[3].zone, 1u);
  EXPECT_EQ(s[3].direction.z, 1.0f);
  sk::update_skidmarks(store, 0, body, 100.0f);
  // A body at lower slots doesn't shrink the store, so the slots of other bodies survive.
  EXPECT_EQ(store.wheels.size(), 12u);
}

// A 400-unit track: 16 cells of 100 units; slot 0 with half width 0.5.
struct Marks : ::testing::Test {
  sk::SkidmarkStore store = sk::new_skidmarks({}, {0, 0, 0}, {400, 10, 400});
  void SetUp() override {
    store.wheels.resize(4);
    // Set by hand because these tests mostly call `add_skidmarks` directly, without the body step
    // that would set it. A mark at x = 50 along z thus has its edges at 49.5 and 50.5.
    for (auto& w : store.wheels) w.half_width = 0.5f;
  }
  // Height, direction, threshold and scale are fixed, so that a test varies only the place, the
  // zone and the intensity.
  static sk::WheelMarkInput at(float x, float z, std::uint64_t zone = 0, float intensity = 1.0f) {
    sk::WheelMarkInput in;
    in.zone = zone;
    in.point = {x, 1.0f, z};
    in.intensity = intensity;
    in.direction = {0.0f, 0.0f, 1.0f};
    in.threshold = 0.0f;
    in.scale = 1.0f;
    return in;
  }
  // Looks up the ring that the slot holds at the time of the call. A reference taken earlier goes
  // on naming the old ring after the slot has moved to another, which is why tests note the old
  // cell and index first.
  const sk::SkidmarkRing& ring(std::uint64_t slot = 0) const {
    const auto& w = store.wheels[slot];
    return sk::skidmark_ring(store, w.ring_cell, w.ring_index);
  }
};

TEST_F(Marks, StoreShapeFromTheTree) {
  // 400 halves to 200 and then to 100; a third halving would give 50, below the 100 units a cell
  // must keep. Two levels of four-way splits give 4 * 4 = 16 cells.
  EXPECT_EQ(store.depth, 2u);
  ASSERT_EQ(store.cells.size(), 16u);
  // Strictly ascending, so no id occurs twice.
  for (std::size_t i = 1; i < store.cells.size(); ++i) EXPECT_LT(store.cells[i - 1].node_id, store.cells[i].node_id);
  EXPECT_EQ(store.ring_limit, 192u);
  const auto wide = sk::new_skidmarks({}, {0, 0, 0}, {1200, 10, 1200});
  // A wider track gets much shorter rings: 12 vertices are six pairs.
  EXPECT_EQ(wide.ring_limit, 12u);
  const auto tiny = sk::new_skidmarks({}, {0, 0, 0}, {150, 10, 150});
  EXPECT_EQ(tiny.depth, 0u) << "level 1 below 100 units";
  EXPECT_EQ(tiny.cells.size(), 1u);
}

// Every cell's pool is made ready at the reset with its rings' full room; a
// cell's first ring moves one over, as fresh as a new pool.
TEST_F(Marks, ReadyPoolsForEveryCellMovedOverByTheFirstRing) {
  // The room counts ready pools and pools in use together, so it is the same 16 after two cells
  // have taken theirs: 2 + 14.
  EXPECT_EQ(sk::skidmark_pool_room(store), 16u);
  ASSERT_EQ(store.ready_pools.size(), 16u);
  for (const auto& ring : store.ready_pools.begin()->second.rings) {
    EXPECT_GE(ring.positions.capacity(), store.ring_limit);
    EXPECT_GE(ring.colours.capacity(), store.ring_limit);
  }
  EXPECT_EQ(sk::new_skidmarks({}, {0, 0, 0}, {0, 0, 0}).ready_pools.size(), 1u) << "no cells: key 0's pool";
  sk::add_skidmarks(store, 0, at(50, 50));
  sk::add_skidmarks(store, 0, at(350, 350));
  EXPECT_EQ(store.pools.size(), 2u);
  EXPECT_EQ(store.ready_pools.size(), 14u);
  EXPECT_EQ(sk::skidmark_pool_room(store), 16u);
  for (const auto& [key, pool] : store.pools) {
    // Just the one ring that the mark took is gone from each pool.
    EXPECT_EQ(pool.free, sk::kPoolRings - 1) << key;
    EXPECT_EQ(pool.cursor, 0u);
  }
}

TEST_F(Marks, NotSlidingLeavesNoMark) {
  // Every ordered comparison with NaN is false, so the check has to let NaN fall on the side
  // without a mark.
  for (const float intensity : {0.0f, std::numeric_limits<float>::quiet_NaN()}) {
    sk::add_skidmarks(store, 0, at(50, 50, 0, intensity));
    EXPECT_EQ(store.wheels[0].state, 2);
    EXPECT_TRUE(store.pools.empty());
  }
  // The fixture has four slots, so 9 is out of range.
  sk::add_skidmarks(store, 9, at(50, 50));
  EXPECT_TRUE(store.pools.empty()) << "a slot past the wheels is ignored";
}

TEST_F(Marks, FreshStripFadesInAndKeepsALiveEnd) {
  sk::add_skidmarks(store, 0, at(50, 50, 3));
  sk::add_skidmarks(store, 0, at(50, 51, 3));
  // Kept across the next mark on purpose: the same ring must show the moved end.
  const auto& r = ring();
  EXPECT_EQ(r.state, sk::kRingPlain);
  ASSERT_EQ(r.positions.size(), 4u);
  const std::uint32_t rgb = (120u << 16) | (92u << 8) | 39u;
  EXPECT_EQ(r.colours[0], rgb) << "first pair transparent";
  // Full intensity gives alpha 254.
  EXPECT_EQ(r.colours[2], (254u << 24) | rgb);
  // The pair lies across the direction of travel, half a width to each side of the point: 50 - 0.5
  // and 50 + 0.5.
  EXPECT_EQ(r.positions[2], (std::array<float, 3>{49.5f, 1.0f, 51.0f}));
  EXPECT_EQ(r.positions[3], (std::array<float, 3>{50.5f, 1.0f, 51.0f}));
  // The cell takes over the height of the mark's point.
  EXPECT_EQ(store.cells[store.wheels[0].cell].ground_y, 1.0f);
  // Straight on and only one unit further, so the end pair is moved from z = 51 to 52 in place
  // instead of a third pair being added.
  sk::add_skidmarks(store, 0, at(50, 52, 3));
  EXPECT_EQ(r.positions.size(), 4u) << "the live end moved, no pair kept";
  EXPECT_EQ(r.positions[3][2], 52.0f);
}

TEST_F(Marks, AOneTickGapStartsANewStrip) {
  sk::add_skidmarks(store, 0, at(50, 50));
  sk::add_skidmarks(store, 0, at(50, 51));
  const auto first = store.wheels[0].ring_index;
  // A single tick without intensity is enough to end the strip, although the next point lies on
  // the same line.
  sk::add_skidmarks(store, 0, at(50, 52, 0, 0.0f));
  sk::add_skidmarks(store, 0, at(50, 53));
  EXPECT_NE(store.wheels[0].ring_index, first);
  ASSERT_EQ(ring().positions.size(), 2u) << "not joined to the old strip";
  EXPECT_EQ(ring().colours[0] & kAlpha, 0u);
}

TEST_F(Marks, ZoneBorderClosesTheOldStripAndCarriesItsEnd) {
  sk::add_skidmarks(store, 0, at(50, 50, 3));
  sk::add_skidmarks(store, 0, at(50, 51, 3));
  const auto old_index = store.wheels[0].ring_index;
  // Noted before the border, because the slot points at its new ring afterwards.
  const auto old_cell = store.wheels[0].ring_cell;
  sk::add_skidmarks(store, 0, at(50, 52, 0));
  const auto& old = sk::skidmark_ring(store, old_cell, old_index);
  // Pairs at z = 50 and 51, and the closing one at 52.
  ASSERT_EQ(old.positions.size(), 6u);
  EXPECT_EQ(old.positions[4][2], 52.0f) << "closed at the border";
  // Clearing the top bit takes 128 off the alpha: 254 becomes 126.
  EXPECT_EQ(old.colours[4], old.colours[2] & 0x7FFFFFFFu);
  const auto& fresh = ring();
  EXPECT_NE(store.wheels[0].ring_index, old_index);
  EXPECT_EQ(fresh.state, sk::kRingPlain);
  ASSERT_EQ(fresh.positions.size(), 4u);
  // The new strip starts at z = 51, so both cover the stretch from 51 to 52. There the old one
  // falls from alpha 254 to 126 while the new one rises from 126 to 254, which leaves no gap at
  // the border.
  EXPECT_EQ(fresh.positions[0], old.positions[2]) << "begins with the old strip's last pair";
  EXPECT_EQ(fresh.colours[0], (254u << 24) & 0x7FFFFFFFu);
  EXPECT_EQ(fresh.colours[2], 254u << 24);
}

TEST_F(Marks, ACellChangeContinuesInTheNewCell) {
  sk::add_skidmarks(store, 0, at(99, 50));
  sk::add_skidmarks(store, 0, at(99.5f, 50));
  const auto old_cell = store.wheels[0].ring_cell;
  // A copy, not a reference, of the last pair's second vertex, since the slot's ring changes with
  // the next mark.
  const auto end = ring().positions[3];
  // Cells are 100 units wide, so going from x = 99.5 to 101 crosses into the next one.
  sk::add_skidmarks(store, 0, at(101, 50));
  EXPECT_NE(store.wheels[0].ring_cell, old_cell);
  EXPECT_EQ(store.wheels[0].cell, store.wheels[0].ring_cell);
  ASSERT_EQ(ring().positions.size(), 4u);
  EXPECT_EQ(ring().positions[1], end) << "begins with the old strip's last pair";
  // A strip carried over goes on visibly; only a fresh strip begins transparent.
  EXPECT_NE(ring().colours[0] & kAlpha, 0u);
}

TEST_F(Marks, RingLimitOnAWideTrack) {
  store = sk::new_skidmarks({}, {0, 0, 0}, {1200, 10, 1200});
  // The new store has no slots of its own, so the fixture's setup has to be repeated for it.
  store.wheels.resize(1);
  store.wheels[0].half_width = 0.5f;
  std::vector<std::uint64_t> rings;
  // The marks run from z = 20 to 31.9 at x = 20 and stay within one cell, so a change of ring can
  // come only from the limit.
  for (int t = 0; t < 120; ++t) {
    sk::add_skidmarks(store, 0, at(20, 20 + 0.1f * static_cast<float>(t)));
    ASSERT_LE(ring().positions.size(), 12u) << t;
    if (rings.empty() || rings.back() != store.wheels[0].ring_index) {
      if (!rings.empty()) {
        const auto& prev = sk::skidmark_ring(store, store.wheels[0].ring_cell, rings.back());
        // The new ring begins with the first vertex of the old one's last pair, so the strip goes
        // on without a gap.
        EXPECT_EQ(ring().positions[0], prev.positions[prev.positions.size() - 2]) << t;
      }
      rings.push_back(store.wheels[0].ring_index);
    }
  }
  EXPECT_GE(rings.size(), 2u);
}

// The race tick feeds marks every tick: a ring's buffers are taken whole on
// its first use, so filling it never reallocates them.
TEST_F(Marks, FillingARingKeepsItsBuffers) {
  sk::add_skidmarks(store, 0, at(20, 20));
  const std::uint64_t first = store.wheels[0].ring_index;
  // The raw addresses of the buffers: a reallocation while the ring fills would show as a changed
  // pointer.
  const auto* positions = ring().positions.data();
  const auto* colours = ring().colours.data();
  std::size_t most = 0;
  // Even the last tick lies at z = 20 + 79.9 = 99.9, inside the first cell, so the ring is left
  // only when it is full.
  for (int t = 1; t < 800 && store.wheels[0].ring_index == first; ++t) {
    sk::add_skidmarks(store, 0, at(20, 20 + 0.1f * static_cast<float>(t)));
    if (store.wheels[0].ring_index != first) break;
    most = std::max(most, ring().positions.size());
    ASSERT_EQ(ring().positions.data(), positions) << t;
    ASSERT_EQ(ring().colours.data(), colours) << t;
  }
  // Within one pair of the limit of 192; without this the pointer checks could pass on a ring that
  // was hardly filled.
  EXPECT_GE(most, 190u) << "the strip filled the ring";
}

TEST_F(Marks, TheTwentyFirstStripRecyclesTheRingAfterTheCursor) {
  // Each round lays a strip of two pairs and ends it with a quiet tick, so each takes a ring of
  // its own. Twenty fill the pool, and the next one comes round to index 0.
  for (int strip = 0; strip < 21; ++strip) {
    sk::add_skidmarks(store, 0, at(50, 50));
    sk::add_skidmarks(store, 0, at(50, 51));
    sk::add_skidmarks(store, 0, at(50, 52, 0, 0.0f));
  }
  EXPECT_EQ(store.pools.size(), 1u);
  EXPECT_EQ(store.wheels[0].ring_index, 0u);
  EXPECT_EQ(ring().positions.size(), 4u) << "the old vertices are gone";
  // Reusing a ring doesn't give any back: the pool stays full.
  EXPECT_EQ(store.pools.begin()->second.free, 0u);
}

TEST_F(Marks, ZoneColoursAndAlpha) {
  struct Case {
    std::uint64_t zone;
    float intensity;
    std::uint32_t colour;  // of the second pair
  };
  const Case cases[] = {
      {12, 1.0f, 0u},  // still takes a ring
      {15, 1.0f, 0u},
      {5, 1.0f, (254u << 24) | (78u << 16) | (51u << 8) | 13u},
      {8, 1.0f, (149u << 24) | (179u << 16) | (179u << 8) | 179u},
      {0, 3.0f, 254u << 24},  // a slip past 1 stays out of the colour bits
  };
  for (const auto& c : cases) {
    // The cases share one fixture object, so pools and slots are put back by hand; otherwise a
    // case would carry on the strip of the one before.
    SetUp();
    store.pools.clear();
    store.wheels.assign(4, {});
    store.wheels[0].half_width = 0.5f;
    sk::add_skidmarks(store, 0, at(50, 50, c.zone, c.intensity));
    sk::add_skidmarks(store, 0, at(50, 51, c.zone, c.intensity));
    ASSERT_EQ(store.wheels[0].has_ring, 1u) << c.zone;
    // The second pair, as the first of a fresh strip is transparent whatever the zone.
    EXPECT_EQ(ring().colours[2], c.colour) << c.zone;
  }
}

TEST_F(Marks, WetRoadMarksAreZoneSix) {
  kvq_physics::vehicle::Vehicle body;
  body.travel_dir = {0.0f, 0.0f, 1.0f};
  body.wheels[1].surface = 1;
  body.wheels[1].wet = true;
  body.wheels[1].world_pos = {50, 1, 50};
  auto in = sk::update_skidmarks(store, 0, body, 200.0f);
  sk::add_skidmarks(store, 1, in[1]);
  // The same input again, without any movement, still gives the strip its second pair.
  sk::add_skidmarks(store, 1, in[1]);
  const auto& r = ring(1);
  EXPECT_EQ(r.state, sk::kRingWet);
  EXPECT_EQ(r.colours[2], (126u << 24) | (89u << 16) | (89u << 8) | 89u);
}

TEST(SkidmarksNoCells, EverythingFilesUnderKeyZero) {
  // Built without bounds, so it has no cells: points far apart share the pool of key 0 instead of
  // being dropped.
  sk::SkidmarkStore store;
  store.wheels.resize(2);
  sk::WheelMarkInput in;
  in.point = {5000, 3, -700};
  in.intensity = 1.0f;
  in.scale = 1.0f;
  sk::add_skidmarks(store, 0, in);
  in.point = {-5000, 3, 700};
  sk::add_skidmarks(store, 1, in);
  ASSERT_EQ(store.pools.size(), 1u);
  EXPECT_EQ(store.pools.begin()->first, 0u);
  // Two of the pool's 20 rings are in use, one for each wheel.
  EXPECT_EQ(store.pools.begin()->second.free, 18u);
}

TEST_F(Marks, DrawOrderIsAscendingKeys) {
  // Four different cells, marked out of order, so that sorted keys can't simply come from the
  // order of marking.
  for (const float x : {350.0f, 50.0f, 250.0f, 150.0f}) {
    // A cleared slot starts a fresh strip instead of continuing the one from the previous cell.
    for (auto& w : store.wheels) w = {};
    sk::add_skidmarks(store, 0, at(x, 350));
  }
  std::vector<std::uint32_t> keys;
  const auto order = sk::skidmark_draw_order(store, {1, 2, 3}, keys);
  ASSERT_EQ(order.keys.size(), 4u);
  EXPECT_TRUE(std::is_sorted(order.keys.begin(), order.keys.end()));
  EXPECT_EQ(order.camera[2], 3.0f);
}

}  // namespace
}  // namespace skidmarks_test

namespace skidmarks_body_test {
namespace {

namespace sk = kvq_game::skidmarks;

// Plain equality would call two NaNs different and 0 and -0 the same; the bits do neither.
bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

// Field by field, floats by their bits (a NaN slip is an input too).
bool same_input(const sk::WheelMarkInput& a, const sk::WheelMarkInput& b) {
  return a.zone == b.zone && same_bits(a.point.x, b.point.x) && same_bits(a.point.y, b.point.y) &&
         same_bits(a.point.z, b.point.z) && same_bits(a.intensity, b.intensity) &&
         same_bits(a.direction.x, b.direction.x) && same_bits(a.direction.y, b.direction.y) &&
         same_bits(a.direction.z, b.direction.z) && same_bits(a.threshold, b.threshold) &&
         same_bits(a.scale, b.scale);
}

// Compares what marking leaves behind: slots, pools, rings and ground heights. Half widths and
// ready pools are left out; a wrong width would show in the vertex positions.
bool same_store(const sk::SkidmarkStore& a, const sk::SkidmarkStore& b) {
  if (a.wheels.size() != b.wheels.size() || a.pools.size() != b.pools.size()) return false;
  for (std::size_t i = 0; i < a.wheels.size(); ++i) {
    const auto& x = a.wheels[i];
    const auto& y = b.wheels[i];
    if (x.has_ring != y.has_ring || x.ring_cell != y.ring_cell || x.ring_index != y.ring_index ||
        x.has_cell != y.has_cell || x.cell != y.cell || x.zone != y.zone || x.counter != y.counter ||
        x.ring_kind != y.ring_kind || x.state != y.state)
      return false;
  }
  // Looking up one store's keys in the other is enough, because the pool counts are already known
  // to be equal.
  for (const auto& [key, pool] : a.pools) {
    const auto it = b.pools.find(key);
    if (it == b.pools.end() || pool.free != it->second.free || pool.cursor != it->second.cursor) return false;
    for (std::size_t r = 0; r < sk::kPoolRings; ++r) {
      const auto& x = pool.rings[r];
      const auto& y = it->second.rings[r];
      if (x.state != y.state || x.active != y.active || x.owner != y.owner || x.positions != y.positions ||
          x.colours != y.colours)
        return false;
    }
  }
  // Indexes both stores by the first one's cells, so it relies on both having the same cells, as
  // copies of one store do.
  for (std::size_t c = 0; c < a.cells.size(); ++c) {
    if (a.cells[c].ground_y != b.cells[c].ground_y) return false;
  }
  return true;
}

// The body path against each wheel's input through add_skidmarks: a body
// whose wheels cross marking and quiet slips, zone 6 and 9 ground, wet road
// and a NaN slip, over cell borders and a full pool's reuse.
TEST(SkidmarksBody, FourWheelsAsTheirInputsOneByOne) {
  sk::SkidmarkStore by_body = sk::new_skidmarks({}, {0, 0, 0}, {400, 10, 400});
  // Copied before any mark, so both start from the same cells and empty pools.
  sk::SkidmarkStore by_wheel = by_body;
  kvq_physics::vehicle::Vehicle body;
  body.ride_height = 0.2f;
  body.travel_dir = {0.6f, 0.0f, 0.8f};
  // Per tick pattern of each wheel: surface, wet, slip.
  struct Wheel {
    std::uint64_t surface;
    bool wet;
    float slip;
  };
  // Surface 2 is tried on its threshold of 0.5 and just past it, at 0.51. The last row is quiet on
  // every wheel and so ends all strips once per round.
  constexpr std::array<std::array<Wheel, 4>, 6> kTicks{{
      {{{0, false, 0.05f}, {0, false, 0.2f}, {2, false, 0.6f}, {2, false, 0.4f}}},
      {{{9, false, 0.0f}, {1, true, 0.0f}, {2, false, 0.5f}, {2, false, 0.51f}}},
      {{{6, false, 0.0f}, {1, false, 0.11f}, {3, false, 0.9f}, {5, false, std::numeric_limits<float>::quiet_NaN()}}},
      {{{1, false, 0.1f}, {1, false, 0.1001f}, {3, false, 1.5f}, {5, false, 0.7f}}},
      {{{0, false, 0.3f}, {6, false, 0.0f}, {8, false, 0.0f}, {9, true, 0.0f}}},
      {{{0, false, 0.0f}, {0, false, 0.0f}, {0, false, 0.0f}, {0, false, 0.0f}}},
  }};
  for (int t = 0; t < 900; ++t) {
    // Each row lasts seven ticks, long enough for strips to grow, and the six rows repeat every 42
    // ticks.
    const auto& pattern = kTicks[static_cast<std::size_t>(t / 7) % kTicks.size()];
    for (std::size_t w = 0; w < 4; ++w) {
      body.wheels[w].surface = pattern[w].surface;
      body.wheels[w].wet = pattern[w].wet;
      body.wheels[w].slip = pattern[w].slip;
      // Round the track's cells: marks cross cell borders and fill pools.
      const float a = 0.011f * static_cast<float>(t) + static_cast<float>(w);
      // A circle of radius 150 about the centre, from 50 to 350 on both axes, so the wheels stay
      // on the track. They ride one radian apart.
      body.wheels[w].world_pos = {200.0f + 150.0f * std::cos(a), 1.0f, 200.0f + 150.0f * std::sin(a)};
    }
    // First slots 0, 4 and 8 in turn, so each group of slots is fed on every third tick.
    const std::uint64_t first = static_cast<std::uint64_t>(t % 3) * 4;  // three bodies' slots
    // Comes before the marks, which need the slots and their half width. On the other store
    // `update_skidmarks` does this itself.
    sk::set_body_wheels(by_body, first, 210.0f);
    sk::add_body_skidmarks(by_body, first, body);
    const auto inputs = sk::update_skidmarks(by_wheel, first, body, 210.0f);
    for (std::uint64_t w = 0; w < 4; ++w) {
      EXPECT_TRUE(same_input(sk::wheel_mark_input(body, w), inputs[w])) << "tick " << t << " wheel " << w;
      sk::add_skidmarks(by_wheel, first + w, inputs[w]);
    }
    // Stops at the first tick that differs, as the ones after it would only repeat the difference.
    ASSERT_TRUE(same_store(by_body, by_wheel)) << "tick " << t;
  }
  std::size_t marked = 0;
  // The rings in use: those of each pool less its free ones. These counts guard against two stores
  // that agree only because hardly anything was marked.
  for (const auto& [key, pool] : by_body.pools) marked += sk::kPoolRings - pool.free;
  EXPECT_GT(by_body.pools.size(), 3u) << "the marks crossed cells";
  EXPECT_GT(marked, 10u);
}

}  // namespace
}  // namespace skidmarks_body_test
