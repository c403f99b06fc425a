/*
 * Drives single cars into walls, bushes, signs, poles and boxes and checks the push, the new
 * velocity and the hit that is reported. A fixture builds the track tree over its walls or knock
 * records, a car is placed with a chosen velocity, and one call of car_wall_hits or car_world_hits
 * does the work. Walls are looked at where a car's probes find no ground, so the wall cases depend
 * on the ground ending just behind the wall. The tree must be rebuilt whenever walls or records
 * are replaced. The last test covers the point-list helpers by themselves.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "kvq_physics/track_tree.hpp"
#include "kvq_physics/vehicle/world_hits.hpp"
#include "kvq_testkit/physics.hpp"
#include "kvq_testkit/props.hpp"

namespace {

using namespace kvq_physics;
using namespace kvq_physics::vehicle;
using namespace kvq_physics::vehicle::world_hits;
namespace tk_props = kvq_testkit::props;
namespace pk = kvq_testkit::physics;

// A cheap horizontal length: the larger part plus a quarter of the smaller, with y ignored. For
// (2, 0, 30) it gives 30 + 0.5 = 30.5, the speed in the scrape effect below.
float octagonal(Vec3 v) {
  return std::max(std::fabs(v.x), std::fabs(v.z)) + 0.25f * std::min(std::fabs(v.x), std::fabs(v.z));
}

// Ground over 0 <= x <= 50.3, 0 <= z <= 100 at y = 0, and a wall at x = 50.2
// facing -x (toward the road).
struct WallFixture {
  // Declaring a copy constructor removes the implicit default one, so it is asked for here.
  WallFixture() = default;
  WallFixture(const WallFixture&) = delete;  // the query borrows the members
  collision::CollisionGrid grid = collision::build_collision_grid(
      {pk::triangle({0, 0, 0}, {50.3f, 0, 0}, {50.3f, 0, 100}), pk::triangle({0, 0, 0}, {50.3f, 0, 100}, {0, 0, 100})},
      20.0f);
  std::vector<walls::WallSegment> walls{tk_props::wall_line(50.2f, 0, 50.2f, 100, -1, 3, 4)};
  // Members are built in the order they are declared, so walls must stand above tree, and grid and
  // ground_height above ground.
  quadtree::TrackTree tree = track_tree::build_track_tree({}, {}, walls, tk_props::all_items(0, 0, 1)).value();
  struct GridHeight {
    const collision::CollisionGrid* grid;
    std::optional<float> operator()(Vec3 p, collision::GroundHint& hint) const {
      return collision::grid_ground_height(*grid, p, hint);
    }
  };
  GridHeight ground_height{&grid};
  GroundQuery ground{ground_height};
};

// Facing +x: lateral -z, up y, forward +x.
constexpr Mat3 kFacingX{{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}};

Vehicle world_car_at(Vec3 p, Vec3 v, const Mat3& m = kIdentity) {
  Vehicle c = init_vehicle(p, m, 2.6f, 1280.0f, 0.8f, 0.35f);
  c.velocity = v;
  // Turns the world velocity into body axes so that both describe the same motion. With kFacingX a
  // velocity of (25, 0, 0) becomes (0, 0, 25), straight ahead.
  c.v_local = mul_transposed(m, v);
  c.ai_driven = true;  // keeps v_local in the body axes through the scrub
  return c;
}

TEST(CarWallHits, ProbesOverRoadNeverTestWalls) {
  WallFixture f;
  Vehicle c = world_car_at({30, 0.5f, 50}, {10, 0, 0});
  // This wall runs right through the car, but the ground reaches x = 50.3, so the probes find road
  // and the wall is not tried. The fixture's tree describes the old wall, hence the new one.
  f.walls[0] = tk_props::wall_line(30.5f, 0, 30.5f, 100);
  const auto tree = track_tree::build_track_tree({}, {}, f.walls, tk_props::all_items(0, 0, 1)).value();
  EXPECT_FALSE(car_wall_hits(c, f.walls, tree, f.ground));
  EXPECT_EQ(c.velocity, (Vec3{10, 0, 0}));
}

TEST(CarWallHits, PushReflectAndDamage) {
  WallFixture f;
  Vehicle c = world_car_at({49.5f, 0.5f, 50}, {10, 0, 0});
  ASSERT_TRUE(car_wall_hits(c, f.walls, f.tree, f.ground));
  EXPECT_NEAR(c.velocity.x, -1.0f * 0.998f, 1e-4f);  // the normal speed reversed, a tenth kept
  EXPECT_NEAR(c.position.x, 49.5f - 1.05f * 1.01f * 0.25f, 1e-4f);
  // The expected value is the bare push, about -0.265: the wheel's x was 0 before, and the wheels
  // must move along with the body.
  EXPECT_NEAR(c.wheels[0].world_pos.x, -1.05f * 1.01f * 0.25f, 1e-4f);
  EXPECT_EQ(c.last_wall_class, 4);
  EXPECT_FALSE(c.last_wall_scrape);
  // Three times the octagonal speed, 3 x 10. A scrape divides this by 12, as the next but one test
  // shows. The impact is the speed into the wall alone: 10 here, 2 for the glancing car.
  EXPECT_FLOAT_EQ(c.last_wall_effect, 30.0f);
  EXPECT_FLOAT_EQ(c.impact, 10.0f);
  EXPECT_EQ(c.contact_kind, ContactKind::Wall);
  EXPECT_GT(c.damage[3], 0.0f);  // the blow along -x
}

TEST(CarWallHits, PushIntoNoGroundStillReflects) {
  WallFixture f;
  f.walls[0] = tk_props::wall_line(50.35f, 0, 50.35f, 100);  // its foot lies off the ground
  const auto tree = track_tree::build_track_tree({}, {}, f.walls, tk_props::all_items(0, 0, 1)).value();
  Vehicle c = world_car_at({49.5f, 0.5f, 50}, {10, 0, 0});
  ASSERT_TRUE(car_wall_hits(c, f.walls, tree, f.ground));
  // The push is given up when it finds no ground, so the position must match exactly while the
  // velocity is still turned round.
  EXPECT_EQ(c.position.x, 49.5f);
  EXPECT_LT(c.velocity.x, 0.0f);
}

TEST(CarWallHits, GlancingScrapeAndTheHeadOnYawException) {
  WallFixture f;
  Vehicle glance = world_car_at({49.5f, 0.5f, 50}, {2, 0, 30});
  ASSERT_TRUE(car_wall_hits(glance, f.walls, f.tree, f.ground));
  EXPECT_TRUE(glance.last_wall_scrape);
  EXPECT_NEAR(glance.last_wall_effect, 3.0f * 30.5f / 12.0f, 1e-4f);
  EXPECT_FLOAT_EQ(glance.impact, 2.0f);

  struct Case {
    float speed;
    float yaw_after;
  };
  // Head on: the kick of a square hit is 0; a hard hit at speed keeps the
  // yaw. The blow's own spin then takes 0.165 from both.
  for (const Case& k : {Case{25, 0.3f - 0.165f}, Case{10, -0.165f}}) {
    // The car now points its longer half at the wall, so it starts 1.3 farther back than the
    // sideways cars.
    Vehicle c = world_car_at({48.2f, 0.5f, 50}, {k.speed, 0, 0}, kFacingX);
    c.angular_velocity.y = 0.3f;
    c.damage_enabled = false;
    ASSERT_TRUE(car_wall_hits(c, f.walls, f.tree, f.ground)) << k.speed;
    EXPECT_NEAR(c.angular_velocity.y, k.yaw_after, 1e-6f) << k.speed;
  }
}

// A car at (50, 0.5, 50) facing +z and the knock records near it.
struct PropFixture {
  std::vector<props::KnockRecord> knocks;
  quadtree::TrackTree tree;
  // Call this after each change to knocks: the tree and the records are passed separately and have
  // to agree.
  void build() {
    tree = track_tree::build_track_tree({}, knocks, {}, tk_props::all_items(0, knocks.size(), 0)).value();
  }
};

TEST(CarWorldHits, BushesAndKnockOvers) {
  PropFixture f;
  f.knocks = {tk_props::bush_prop(50, 50)};
  f.build();
  // The octagonal speed is 1.75, too slow for the bush to count. The faster car reports three
  // times its speed, 3 x 5 = 15.
  Vehicle slow = world_car_at({50, 0.5f, 50}, {1.5f, 0, 1});
  EXPECT_EQ(car_world_hits(slow, f.knocks, f.tree, 3).outcome, WorldOutcome::Nothing);
  EXPECT_EQ(slow.contact_kind, ContactKind::None);
  Vehicle fast = world_car_at({50, 0.5f, 50}, {0, 0, 5});
  const WorldHit h = car_world_hits(fast, f.knocks, f.tree, 3);
  EXPECT_EQ(h.outcome, WorldOutcome::Bush);
  EXPECT_EQ(h.impact, 15.0f);
  EXPECT_EQ(fast.contact_kind, ContactKind::Bush);

  props::KnockRecord sign = tk_props::knock_record({}, {}, {1});
  sign.bounds = {{49.8f, 0, 51}, {50.2f, 2, 51.4f}};
  sign.radius = 0.2f;
  f.knocks = {sign};
  f.build();
  Vehicle c = world_car_at({50, 0.5f, 50}, {0, 0, 12});
  const WorldHit k = car_world_hits(c, f.knocks, f.tree, 40);
  EXPECT_EQ(k.outcome, WorldOutcome::Hit);
  EXPECT_EQ(k.tag, 0u);
  // The flag is kept in the record itself, with the tick passed in as the start. That is why the
  // second car, a tick later, finds nothing to hit.
  EXPECT_TRUE(f.knocks[0].triggered);
  EXPECT_EQ(f.knocks[0].start_tick, 40u);
  // Knocked over once: the car passes through from then on.
  Vehicle again = world_car_at({50, 0.5f, 50}, {0, 0, 12});
  EXPECT_EQ(car_world_hits(again, f.knocks, f.tree, 41).outcome, WorldOutcome::Nothing);
}

TEST(CarWorldHits, PolesNeverSpeedTheCarUp) {
  for (float vx : {5.0f, -5.0f}) {
    PropFixture f;
    f.knocks = {tk_props::pole_prop(51, 50, 0.2f)};
    f.build();
    // The pole's near face is at 51 - 0.2 = 50.8. With vx = -5 the car is already leaving: it is
    // still pushed back by 0.15, but must gain no speed from it.
    Vehicle c = world_car_at({50, 0.5f, 50}, {vx, 0, 0});
    const float before = octagonal(c.velocity);
    const WorldHit h = car_world_hits(c, f.knocks, f.tree, 1);
    EXPECT_EQ(h.outcome, WorldOutcome::Hit) << vx;
    EXPECT_EQ(h.tag, 9u);
    EXPECT_LE(octagonal(c.velocity), before + 1e-4f) << vx;
    EXPECT_NEAR(c.position.x, 49.85f, 1e-4f) << vx;
    EXPECT_EQ(c.last_contact, (Vec3{50.8f, 0, 50}));
  }
}

TEST(CarWorldHits, PoleDamageCapAndDiagonalCrashSound) {
  struct Case {
    Vec3 pole;
    Vec3 velocity;
    std::size_t zone;
    bool crash_sound;
  };
  const std::vector<Case> cases{
      {{50.8f, 0, 50.8f}, {60, 0, 60}, 0, true},  // diagonal: the crash sound
      {{50, 0, 51}, {0, 0, 60}, 1, false},        // straight ahead: none
  };
  for (const Case& k : cases) {
    PropFixture f;
    f.knocks = {tk_props::pole_prop(k.pole.x, k.pole.z, 0.2f)};
    f.build();
    Vehicle c = world_car_at({50, 0.5f, 50}, k.velocity);
    c.derby = true;
    car_world_hits(c, f.knocks, f.tree, 1);
    EXPECT_EQ(c.damage[k.zone], 100.0f) << k.zone;  // capped
    EXPECT_EQ(c.crash_sound, k.crash_sound) << k.zone;
    EXPECT_TRUE(is_finite(c.velocity) && is_finite(c.position));
  }
}

TEST(CarWorldHits, SeveralPropsAndABoxWithoutContact) {
  PropFixture f;
  props::KnockRecord sign = tk_props::knock_record({}, {}, {1});
  sign.bounds = {{49.8f, 0, 51}, {50.2f, 2, 51.4f}};
  sign.radius = 0.2f;
  f.knocks = {sign, tk_props::pole_prop(51, 50, 0.2f)};
  f.build();
  Vehicle c = world_car_at({50, 0.5f, 50}, {2, 0, 0});
  // Two props are hit in one call. The returned hit describes the last one, with an impact of
  // about 4.29, while the car itself keeps the 15 of the knock-over.
  const WorldHit h = car_world_hits(c, f.knocks, f.tree, 1);
  EXPECT_EQ(h.tag, 9u);                 // the last one: the pole
  // 3 x the approach speed, scaled as the push's speed is (2 / 2.8).
  EXPECT_NEAR(h.impact, 6.0f * 2.0f / 2.8f, 1e-4f);
  EXPECT_EQ(c.impact, 15.0f);           // the knock-over's stays

  // A box whose footprint gives a plane counts as hit even when no body
  // point lies near that plane: impact 0.
  f.knocks = {tk_props::box_prop(51.2f, 50, 0.5f, 0.5f)};
  f.build();
  Vehicle b = world_car_at({50, 0.5f, 50}, {1, 0, 0});
  // Both points lie on the side away from the box. A caller must therefore read the outcome, since
  // an impact of 0 does not mean that nothing was hit.
  b.body_points = {{-0.5f, 0, 0}, {-0.5f, 0, 1}};
  const WorldHit bh = car_world_hits(b, f.knocks, f.tree, 1);
  EXPECT_EQ(bh.outcome, WorldOutcome::Hit);
  EXPECT_EQ(bh.tag, 7u);
  EXPECT_EQ(bh.impact, 0.0f);
}

TEST(PointLists, QuaternionOperations) {
  const std::vector<Vec3> pts{{1, 0, 0}, {0, 1, 0}};
  // A quarter turn about y: x goes to -z.
  const Quat q{0, std::sqrt(0.5f), 0, std::sqrt(0.5f)};
  const Vec3 r = rotate(q, {1, 0, 0});
  EXPECT_NEAR(r.x, 0.0f, 1e-6f);
  EXPECT_NEAR(r.z, -1.0f, 1e-6f);

  std::vector<Vec3> out;
  capsule_points(pts, pts, Quat{}, out);
  ASSERT_EQ(out.size(), 4u);
  // The first list is lowered by 0.15 and the second raised by 0.15, with the second following the
  // first in the output.
  EXPECT_EQ(out[0], (Vec3{1, -0.15f, 0}));
  EXPECT_EQ(out[3], (Vec3{0, 1.15f, 0}));
  out.clear();
  scaled_points_rotated(pts, {2, 3, 4}, Quat{}, out);
  EXPECT_EQ(out[1], (Vec3{0, 3, 0}));
  out.clear();
  // The heights replace y rather than add to it: (0, 1, 0) becomes (0, -1, 0) in the lower copy,
  // and index 2 is the first point of the upper copy.
  footprint_points(pts, pts, -1, 5, out);
  EXPECT_EQ(out[1], (Vec3{0, -1, 0}));
  EXPECT_EQ(out[2], (Vec3{1, 5, 0}));
  out.clear();
  body_points_to_world(pts, kFacingX, {10, 0, 0}, out);
  EXPECT_EQ(out[0], (Vec3{10, 0, -1}));
}

}  // namespace
