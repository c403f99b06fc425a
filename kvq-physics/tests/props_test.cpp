/*
 * Checks prop footprints and knocks with small hand-worked shapes. Fitted boxes are compared with
 * known rectangles, a table of speeds and part flags drives the knock rules, and line segments are
 * run across a square footprint to check crossing count, point and normal. Knocking changes the
 * record it is given, so the tests look at the trigger, tick and impulse as well as the returned
 * result.
 */
#include "kvq_physics/props.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "kvq_testkit/props.hpp"

namespace {

using namespace kvq_physics;
using namespace kvq_physics::props;
namespace tk_props = kvq_testkit::props;

TEST(FitPropBox, AxisAlignedRectangleComesBackAtHeightZero) {
  // The heights vary from -1 to 7 and must not matter. The fifth point lies inside the rectangle
  // and must not change the fit. Both diagonals are equally long, so the order of the points
  // decides which pair supplies the reference.
  const std::vector<Vec3> pts{{1, 3, 2}, {5, -1, 2}, {5, 2, 4}, {1, 7, 4}, {3, 0, 3}};
  const auto c = fit_prop_box(pts);
  // The reference point is (1, 2): the first of the farthest pair.
  const std::array<Vec3, 4> want{Vec3{1, 0, 2}, Vec3{1, 0, 4}, Vec3{5, 0, 4}, Vec3{5, 0, 2}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(c[i].x, want[i].x, 1e-5f);
    EXPECT_EQ(c[i].y, 0.0f);
    EXPECT_NEAR(c[i].z, want[i].z, 1e-5f);
  }
}

TEST(FitPropBox, NoPointsOnePointAndATurnedSquare) {
  EXPECT_EQ(fit_prop_box({}), (std::array<Vec3, 4>{}));
  const std::vector<Vec3> one{{2, 5, -3}};
  // A single point gives a box of no size: four equal corners, dropped to height 0.
  for (const Vec3& c : fit_prop_box(one)) EXPECT_EQ(c, (Vec3{2, 0, -3}));

  // A square turned by 30 degrees: the fit finds an area of 4, not the
  // axis-aligned box's 7.46.
  std::vector<Vec3> sq;
  for (int i = 0; i < 4; ++i) {
    const double a = 0.5235987755982988 + 1.5707963267948966 * i;
    // The corners lie on a circle of radius sqrt(2), which makes each side 2 long and the area 4.
    sq.push_back({static_cast<float>(std::sqrt(2.0) * std::cos(a)), 0, static_cast<float>(std::sqrt(2.0) * std::sin(a))});
  }
  const auto c = fit_prop_box(sq);
  // Corners 1 and 3 are the neighbours of corner 0, so these two distances are the sides of the
  // box.
  const float w = std::hypot(c[1].x - c[0].x, c[1].z - c[0].z);
  const float h = std::hypot(c[3].x - c[0].x, c[3].z - c[0].z);
  EXPECT_NEAR(w * h, 4.0f, 1e-3f);
}

TEST(KnockProp, BracketsAndFlags) {
  struct Case {
    const char* name;
    std::vector<float> limits;
    // Number of parts that must fly in the bracket of the same index as its limit.
    std::vector<std::uint64_t> counts;
    std::vector<std::uint8_t> flags;
    float speed;
    KnockResult want;
    // Kept apart from the result because a knock can trigger the record and still return Solid:
    // with a count of 3 and flags 1, 1, 0 the first part flies but the third cannot.
    bool triggers;
  };
  const std::vector<Case> cases{
      {"at the first limit: part 0 alone", {10, 20}, {2, 3}, {1, 0, 0}, 10.0f, KnockResult::KnockedNow, true},
      {"first bracket flies", {10, 20}, {2, 3}, {1, 1, 1, 1, 1}, 15.0f, KnockResult::KnockedNow, true},
      {"above every limit: last bracket", {10, 20}, {2, 3}, {1, 1, 1, 1, 1}, 25.0f, KnockResult::KnockedNow, true},
      {"a bracket without counts", {10, 20}, {2}, {1, 1, 1}, 25.0f, KnockResult::Solid, false},
      {"empty bracket", {10}, {0}, {1}, 15.0f, KnockResult::Solid, false},
      {"first part cannot fly", {10}, {2}, {0, 1}, 15.0f, KnockResult::Solid, false},
      {"a later part cannot fly", {10}, {3}, {1, 1, 0}, 15.0f, KnockResult::Solid, true},
      {"parts past the flags", {10}, {3}, {1, 1}, 15.0f, KnockResult::Solid, true},
      {"no limits: part 0", {}, {}, {1}, 99.0f, KnockResult::KnockedNow, true},
  };
  for (const Case& c : cases) {
    KnockRecord r = tk_props::knock_record(c.limits, c.counts, c.flags);
    // The impulse points along z alone, so its length is the speed that picks the bracket. With
    // limits 10 and 20, a speed of 10 frees part 0 alone, 15 uses the first count and 25 the last.
    EXPECT_EQ(knock_prop(r, 77, {0, 0, c.speed}), c.want) << c.name;
    EXPECT_EQ(r.triggered, c.triggers) << c.name;
    if (c.triggers) {
      EXPECT_EQ(r.start_tick, 77u) << c.name;
      EXPECT_EQ(r.impulse, (Vec3{0, 0, c.speed})) << c.name;
    }
  }
}

TEST(KnockProp, TriggeredAndAbsentRecordsAreLeftAlone) {
  KnockRecord r = tk_props::knock_record({10}, {1}, {1});
  ASSERT_EQ(knock_prop(r, 5, {20, 0, 0}), KnockResult::KnockedNow);
  // A second, harder hit must not restart the knock: the first tick and impulse stay.
  EXPECT_EQ(knock_prop(r, 9, {40, 0, 0}), KnockResult::AlreadyKnocked);
  EXPECT_EQ(r.start_tick, 5u);
  EXPECT_EQ(r.impulse, (Vec3{20, 0, 0}));

  KnockRecord absent = tk_props::pole_prop(0, 0, 0.2f);
  EXPECT_EQ(knock_prop(absent, 1, {30, 0, 0}), KnockResult::Solid);
  KnockRecord bush = tk_props::bush_prop(0, 0);
  EXPECT_EQ(knock_prop(bush, 1, {30, 0, 0}), KnockResult::Bush);
  EXPECT_FALSE(absent.triggered || bush.triggered);
}

TEST(FootprintCrossing, EdgesCornersAndInside) {
  const auto box = tk_props::box_prop(0, 0, 1, 1).footprint;  // corners (-1,-1) (-1,1) (1,1) (1,-1)
  // Through the -x edge into the middle: one crossing, the edge's outward normal.
  FootprintHit h = footprint_crossing(box, {-3, 0, 0}, {0, 0, 0});
  EXPECT_EQ(h.count, 1u);
  EXPECT_NEAR(h.point.x, -1.0f, 1e-6f);
  EXPECT_NEAR(h.point.z, 0.0f, 1e-6f);
  EXPECT_EQ(h.normal, (Vec3{-1, 0, 0}));

  // Cutting the (-1, 1) corner: its two edges; the point is the corner and
  // the normal the segment's side normal.
  h = footprint_crossing(box, {-1.5f, 0, 0.1f}, {-0.1f, 0, 1.5f});
  // The segment enters at (-1, 0.6) and leaves at (-0.6, 1), through two edges that share a
  // corner, and neither of those points is reported.
  EXPECT_EQ(h.count, 2u);
  EXPECT_NEAR(h.point.x, -1.0f, 1e-6f);
  EXPECT_NEAR(h.point.z, 1.0f, 1e-6f);
  // The side normal is (dz, -dx) scaled to length 1; the direction (1.4, 1.4) gives (0.707,
  // -0.707).
  EXPECT_NEAR(h.normal.x, std::sqrt(0.5f), 1e-6f);
  EXPECT_NEAR(h.normal.z, -std::sqrt(0.5f), 1e-6f);

  // A segment wholly inside crosses no edge, so the count is 0 and the normal stays zero.
  h = footprint_crossing(box, {-0.5f, 0, 0}, {0.5f, 0, 0});
  EXPECT_EQ(h.count, 0u);
  EXPECT_EQ(h.normal, Vec3{});
  // A segment of no length must count no crossing either.
  EXPECT_EQ(footprint_crossing(box, {3, 0, 3}, {3, 0, 3}).count, 0u);
}

TEST(FootprintCrossing, CameraKeepsTheNearerPoint) {
  const auto box = tk_props::box_prop(0, 0, 1, 1).footprint;
  // The segment passes through two opposite edges, at x = -1 and x = 1, which share no corner, so
  // the crossing nearer its start is kept.
  const FootprintHit h = camera_footprint_crossing(box, {-3, 0, 0.5f}, {3, 0, 0.5f});
  EXPECT_EQ(h.count, 2u);
  EXPECT_NEAR(h.point.x, -1.0f, 1e-6f);  // the -x edge, nearer the camera
  EXPECT_NEAR(h.point.z, 0.5f, 1e-6f);
  EXPECT_NEAR(h.normal.z, -1.0f, 1e-6f);  // the segment's side normal after the first
}

}  // namespace
