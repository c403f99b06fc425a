/*
 * Drives the windscreen drop simulation by hand and checks its state after known steps.
 * new_drop_sim warms a state up, step_drop_sim moves it by one time step, and advance_drop_sim
 * follows an outside clock by stepping or by building the state anew. build_drop_instances then
 * turns trails and drops into a list of records plus a grid of instance numbers by cell. Most
 * tests start from a hand-made empty state, so that one effect such as pace, airflow or merging
 * shows without rain adding drops.
 */
#include "kvq_renderer/drops/sim.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>

#include "kvq_testkit/alloc_count.hpp"

namespace drops_sim_tests {

namespace sim = kvq_renderer::drops::sim;

// Gravity points straight down the glass, which is 1.2 wide and 0.6 high, so its middle is at x
// 0.6.
sim::DropStepInput upright(float rain, float cover = 0.0f, float speed = 0.0f) {
  return sim::DropStepInput{{0.0f, -1.0f}, {1.2f, 0.6f}, rain, cover, speed};
}

// A state with nothing on it whose wiper has just run, so a short step does not wipe.
sim::DropSim bare() {
  sim::DropSim s;
  // This state does not come from new_drop_sim, so the per-cell counts have to be sized here
  // before a step uses them.
  s.cell_counts.assign(sim::kGridColumns * sim::kGridRows, 0);
  s.last_wipe = 0.0f;
  return s;
}

sim::Drop drop_at(float x, float y, float r) {
  sim::Drop d;
  d.x = x;
  d.y = y;
  d.radius = r;
  return d;
}

TEST(DropSim, WarmUpLastsByRain) {
  const struct {
    float rain;
    float seconds;
    bool spawns;
  } cases[] = {{1.0f, 8.4f, true}, {0.0f, 19.6f, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rain);
    const auto s = sim::new_drop_sim(100.0, upright(c.rain));
    EXPECT_NEAR(s.time, c.seconds, 0.051f);
    // The clock passed in is stored as it is, while time counts the simulated seconds, so the two
    // differ after the warm-up.
    EXPECT_EQ(s.last_clock, 100.0);
    EXPECT_EQ(s.drops.empty(), !c.spawns);
    EXPECT_EQ(s.rng == sim::kSeed, !c.spawns);  // no draws without spawning
  }
}

TEST(DropSim, RainTimeWipesComeAtTheirIntervalWithoutDrops) {
  const struct {
    float rain;
    // Both rows fit 7 - 4 * rain: 7 - 4 = 3.0 and 7 - 0.08 = 6.92.
    float interval;
  } cases[] = {{1.0f, 3.0f}, {0.02f, 6.92f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rain);
    auto s = bare();
    std::vector<float> starts;
    // Twenty seconds at 60 steps a second leave room for two wipes even at the 6.92 interval.
    for (int i = 0; i < 60 * 20; ++i) {
      const float before = s.last_wipe;
      sim::step_drop_sim(s, sim::kFixedStep, upright(c.rain));
      // last_wipe changes when a wipe starts, so a changed value marks a new start.
      if (s.last_wipe != before) starts.push_back(s.last_wipe);
      if (c.rain == 0.02f) {
        EXPECT_TRUE(s.drops.empty());  // exactly 0.02 spawns nothing
      }
    }
    ASSERT_GE(starts.size(), 2u);
    // Wipes can begin only on a step, and the tolerance of 0.02 is a little over one step of 1/60.
    for (std::size_t i = 1; i < starts.size(); ++i) EXPECT_NEAR(starts[i] - starts[i - 1], c.interval, 0.02f);
  }
}

TEST(DropSim, AdvanceStepsOrRebuilds) {
  const auto in = upright(1.0f);
  auto s = sim::new_drop_sim(10.0, in);
  const auto warm = s.steps;
  // False means the state was stepped, true that it was rebuilt. A gap of exactly 3 seconds is
  // still stepped, as 180 steps; the next call's 3.0001 is too long, and the clock running back to
  // 16.0 rebuilds as well.
  EXPECT_FALSE(sim::advance_drop_sim(s, 13.0, in));
  EXPECT_NEAR(static_cast<double>(s.steps - warm), 180.0, 1.0);
  EXPECT_EQ(s.last_clock, 13.0);
  EXPECT_TRUE(sim::advance_drop_sim(s, 16.0001, in));
  EXPECT_EQ(s.steps, warm);  // a fresh state, warm-up only
  EXPECT_EQ(s.last_clock, 16.0001);
  EXPECT_TRUE(sim::advance_drop_sim(s, 16.0, in));
  EXPECT_EQ(s.steps, warm);
}

TEST(DropSim, PaceOnAnUprightGlassAtRest) {
  const struct {
    float radius;
    // The smallest drop sticks. Pace then grows with radius but is no higher at 0.02 than at
    // 0.009.
    float pace;
  } cases[] = {{0.002f, 0.0f}, {0.003f, 0.0306f}, {0.0045f, 0.119f}, {0.009f, 0.45f}, {0.02f, 0.45f}};
  constexpr float dt = 0.01f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.radius);
    auto s = bare();
    s.drops.push_back(drop_at(0.6f, 0.4f, c.radius));
    sim::step_drop_sim(s, dt, upright(0.0f));
    ASSERT_EQ(s.drops.size(), 1u);
    const auto& d = s.drops[0];
    // The distance is taken along both axes, so sideways drift counts towards the pace. At radius
    // 0.0045 one step of 0.01 covers about 0.00119.
    const float run = std::hypot(d.x - 0.6f, d.y - 0.4f);
    EXPECT_NEAR(run / dt, c.pace, 0.002f);
    EXPECT_EQ(d.moving, c.pace > 0.0f);
    if (c.pace > 0.0f) {
      EXPECT_LT(d.y, 0.4f);
      EXPECT_EQ(d.anchor[0], 0.6f);  // the trail starts where the run began
      EXPECT_EQ(d.anchor[1], 0.4f);
    }
  }
}

TEST(DropSim, AirflowBalancesGravityThenPushesUpAndOut) {
  const struct {
    float radius;
    // The balancing speed grows with the square root of the radius: 19.2 * sqrt(0.005 / 0.003) is
    // about 24.8.
    float balance;
  } cases[] = {{0.003f, 19.2f}, {0.005f, 24.8f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.radius);
    const struct {
      float speed;
      int sign;  // -1 down, 0 rests, +1 up
    } speeds[] = {{0.0f, -1}, {c.balance, 0}, {c.balance * 1.5f, 1}};
    for (const auto& sp : speeds) {
      auto s = bare();
      s.drops.push_back(drop_at(0.9f, 0.3f, c.radius));  // right of the middle
      sim::step_drop_sim(s, 0.01f, upright(0.0f, 0.0f, sp.speed));
      ASSERT_EQ(s.drops.size(), 1u);
      const auto& d = s.drops[0];
      const float dy = d.y - 0.3f;
      // The sign is taken without a tolerance, so at the rounded balance speed the drop has to
      // rest exactly and not creep.
      EXPECT_EQ(dy > 0.0f ? 1 : dy < 0.0f ? -1 : 0, sp.sign) << sp.speed;
      if (sp.sign > 0) {
        EXPECT_GT(d.x, 0.9f) << "outward from the middle";
      }
    }
  }
}

TEST(DropSim, MergingByReachAndCap) {
  const struct {
    float radius;
    float apart;
    bool merges;
    // Two radii of 0.005 add up to 0.01; the drops join at 0.0084 apart but not at 0.009. Volumes
    // add, so equal drops grow by the cube root of 2. For 0.008 that would be 0.0101, which is cut
    // to 0.009.
    float merged;
  } cases[] = {{0.005f, 0.0084f, true, std::cbrt(2.0f) * 0.005f},
               {0.005f, 0.009f, false, 0.0f},
               {0.008f, 0.013f, true, 0.009f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.apart);
    auto s = bare();
    // A third drop far away keeps the sweep honest about stopping.
    s.drops.push_back(drop_at(0.3f + c.apart, 0.30f, c.radius));
    s.drops.push_back(drop_at(0.9f, 0.30f, 0.002f));
    s.drops.push_back(drop_at(0.3f, 0.30f, c.radius));
    // The step is so short that even at pace 0.45 a drop moves less than the tolerances below.
    sim::step_drop_sim(s, 1e-6f, upright(0.0f));
    ASSERT_EQ(s.drops.size(), c.merges ? 2u : 3u);
    if (!c.merges) continue;
    // The leftmost drop absorbs; the kept ones stay in array order.
    EXPECT_NEAR(s.drops[0].x, 0.9f, 1e-6f);
    EXPECT_NEAR(s.drops[1].radius, c.merged, 1e-6f);
    // Equal volumes meet halfway. The absorbing drop was pushed last, and so follows the far one
    // at index 1.
    EXPECT_NEAR(s.drops[1].x, 0.3f + c.apart / 2.0f, 1e-5f);
    EXPECT_LE(s.drops[1].radius, 0.009f);
  }
}

TEST(DropSim, CoverStopsSpawningAndWipesOnceOnEntry) {
  auto s = sim::new_drop_sim(0.0, upright(1.0f));
  ASSERT_FALSE(s.drops.empty());
  // Let any rain-time wipe finish first.
  while (s.wipe_active != 0) sim::step_drop_sim(s, sim::kFixedStep, upright(1.0f));
  int wipes = 0;
  std::size_t after_wipe = 0;
  // Twelve seconds would hold several rain-time wipes at the 3-second interval, so a count of one
  // shows that cover holds these back.
  for (int i = 0; i < 60 * 12; ++i) {
    const float before = s.last_wipe;
    sim::step_drop_sim(s, sim::kFixedStep, upright(1.0f, 1.0f));
    if (s.last_wipe != before) ++wipes;
    // About a second is given to the entry wipe. From then on drops may vanish or merge, but none
    // may be added.
    if (i == 60) after_wipe = s.drops.size();
    if (i > 60) {
      EXPECT_LE(s.drops.size(), after_wipe);
    }
  }
  EXPECT_EQ(wipes, 1);
  EXPECT_TRUE(s.cover_latch);
  // Half covered keeps the latch; open sky clears it.
  sim::step_drop_sim(s, sim::kFixedStep, upright(1.0f, 0.3f));
  EXPECT_TRUE(s.cover_latch);
  sim::step_drop_sim(s, sim::kFixedStep, upright(1.0f, 0.1f));
  EXPECT_FALSE(s.cover_latch);
}

TEST(DropSim, SameInputsGiveTheSameState) {
  const auto run = [] {
    auto s = sim::new_drop_sim(0.0, upright(0.8f, 0.0f, 12.0f));
    for (int i = 1; i <= 300; ++i) {
      // Each call moves the clock by 0.021, or 1.26 fixed steps, so the leftover time carried
      // between calls is exercised too. Cover sets in halfway and speed climbs throughout.
      sim::advance_drop_sim(s, i * 0.021, upright(0.8f, i > 150 ? 0.6f : 0.0f, 12.0f + i * 0.05f));
    }
    return s;
  };
  const auto a = run();
  const auto b = run();
  ASSERT_EQ(a.drops.size(), b.drops.size());
  for (std::size_t i = 0; i < a.drops.size(); ++i) {
    const auto& p = a.drops[i];
    const auto& q = b.drops[i];
    EXPECT_EQ(std::tie(p.x, p.y, p.radius, p.dir, p.anchor, p.phase, p.moving),
              std::tie(q.x, q.y, q.radius, q.dir, q.anchor, q.phase, q.moving));
  }
  ASSERT_EQ(a.trails.size(), b.trails.size());
  for (std::size_t i = 0; i < a.trails.size(); ++i) {
    EXPECT_EQ(std::tie(a.trails[i].from, a.trails[i].to, a.trails[i].width, a.trails[i].born),
              std::tie(b.trails[i].from, b.trails[i].to, b.trails[i].width, b.trails[i].born));
  }
  EXPECT_EQ(std::tie(a.rng, a.time, a.steps, a.last_wipe, a.spawn_carry), std::tie(b.rng, b.time, b.steps, b.last_wipe, b.spawn_carry));
  // Without a trail the comparison loop above would pass with nothing compared.
  EXPECT_GT(a.trails.size(), 0u);
}

TEST(DropSim, StepsAllocateNothingAfterWarmUp) {
  auto s = sim::new_drop_sim(0.0, upright(1.0f, 0.0f, 30.0f));
  std::vector<sim::InstanceRecord> list;
  // Both buffers get their full size before counting starts, so an allocation seen later comes
  // from the stepping or the building.
  list.reserve(sim::kInstanceRecords);
  std::vector<std::uint32_t> grid(sim::kGridEntries);
  const auto before = kvq_testkit::allocation_count();
  for (int i = 1; i <= 240; ++i) {
    sim::advance_drop_sim(s, i / 60.0, upright(1.0f, 0.0f, 30.0f));
    sim::build_drop_instances(s, {1.2f, 0.6f}, list, grid);
  }
  EXPECT_EQ(kvq_testkit::allocation_count(), before);
}

TEST(DropInstances, ShapesAndTheirCells) {
  auto s = bare();
  s.time = 1.2f;
  sim::TrailSegment t;
  t.from = {0.1f, 0.1f};
  t.to = {0.1f, 0.12f};
  t.width = 0.001f;
  t.born = 0.0f;  // half its life gone
  s.trails.push_back(t);
  auto run = drop_at(0.6f, 0.3f, 0.004f);
  run.moving = true;
  s.drops.push_back(run);
  s.drops.push_back(drop_at(1.0f, 0.5f, 0.003f));
  std::vector<sim::InstanceRecord> list;
  std::vector<std::uint32_t> grid;
  ASSERT_EQ(sim::build_drop_instances(s, {1.2f, 0.6f}, list, grid), 3u);
  ASSERT_EQ(grid.size(), sim::kGridEntries);
  // An instance takes two records: list[0] and list[1] are the trail, list[2] and list[3] the
  // running drop, list[4] and list[5] the resting one. The first record holds the two end points,
  // the second the half-width at index 1 and a strength at index 2.
  EXPECT_EQ(list[1][1], 0.8f * 0.001f);
  EXPECT_NEAR(list[1][2], 0.45f * std::sqrt(0.5f), 1e-6f);
  EXPECT_NEAR(list[2][3], 0.3f + 2.2f * 0.004f, 1e-6f);  // a tear behind the running drop
  EXPECT_EQ(list[3][1], 0.55f * 0.004f);
  EXPECT_EQ(list[4][0], list[4][2]);  // a resting drop is round
  const auto slot = [&](std::size_t row, std::size_t col, std::size_t k) {
    // Cells are stored row by row, each with kCellSlots entries in a run. The places checked below
    // fit 48 columns and 24 rows: x 1.0 of 1.2 is column 40, y 0.5 of 0.6 is row 20.
    return grid[row * sim::kGridColumns * sim::kCellSlots + col * sim::kCellSlots + k];
  };
  EXPECT_EQ(slot(12, 24, 0), 1u);          // x 0.6 of 1.2, y 0.3 of 0.6
  EXPECT_EQ(slot(12, 24, 1), sim::kNoInstance);
  EXPECT_EQ(slot(20, 40, 0), 2u);
  EXPECT_EQ(slot(0, 47, 0), sim::kNoInstance);  // an empty cell
}

TEST(DropInstances, LimitsAndOddPositions) {
  auto s = bare();
  for (int i = 0; i < 10; ++i) {
    sim::TrailSegment t;
    t.from = t.to = {0.6f, 0.3f};
    t.width = 0.0005f;
    s.trails.push_back(t);
  }
  for (int i = 0; i < 10; ++i) s.drops.push_back(drop_at(0.6f, 0.3f, 0.001f));
  s.drops.push_back(drop_at(std::numeric_limits<float>::quiet_NaN(), -5.0f, 0.001f));
  std::vector<sim::InstanceRecord> list;
  std::vector<std::uint32_t> grid;
  ASSERT_EQ(sim::build_drop_instances(s, {1.2f, 0.6f}, list, grid), 21u);
  const std::uint32_t* cell = &grid[12 * sim::kGridColumns * sim::kCellSlots + 24 * sim::kCellSlots];
  // Instances 0 to 9 are the trails and 10 to 19 the drops at the same spot, so these sixteen
  // entries hold ten trails and the first six drops.
  for (std::uint32_t k = 0; k < 16; ++k) EXPECT_EQ(cell[k], k);  // trails first, oldest first
  EXPECT_EQ(grid[0], 20u);  // NaN and below the glass land in the first cell
  // The list is filled past its limit on purpose; surplus instances are dropped and it stays at
  // kInstanceRecords.
  for (int i = 0; i < 2100; ++i) {
    sim::push_drop_instance(s, {1.2f, 0.6f}, list, grid, {0.01f, 0.01f}, {0.01f, 0.01f}, 0.001f, 0.001f, 1.0f);
  }
  EXPECT_EQ(list.size(), sim::kInstanceRecords);
}

TEST(DropInstances, TrailRingKeepsTheNewest) {
  sim::TrailRing ring;
  for (int i = 0; i < 700; ++i) {
    sim::TrailSegment t;
    t.born = static_cast<float>(i);
    ring.push_back(t);
  }
  ASSERT_EQ(ring.size(), sim::kTrailLimit);
  // Of 700 segments the first 60 were overwritten, which leaves 640, and index 0 is the oldest one
  // kept.
  EXPECT_EQ(ring[0].born, 60.0f);
  // Removing the even ones from 60 to 699 leaves the 320 odd ones, still in age order from 61 to
  // 699.
  ring.remove_if([](const sim::TrailSegment& t) { return static_cast<int>(t.born) % 2 == 0; });
  ASSERT_EQ(ring.size(), 320u);
  EXPECT_EQ(ring[0].born, 61.0f);
  EXPECT_EQ(ring[319].born, 699.0f);
}

}  // namespace drops_sim_tests
