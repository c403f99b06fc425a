#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "kvq_race/race/lane_records.hpp"

namespace lane_records_test {
namespace {

namespace lr = kvq_game::race::lane_records;
using kvq_game::race::RaceTrack;
using kvq_game::race::TrackSlice;
using kvq_physics::Vec3;

// One slice at the origin, the road running along +z, lanes right along +x.
RaceTrack one_slice(float left, float right, Vec3 lateral = {1.0f, 0.0f, 0.0f}) {
  TrackSlice s;
  s.forward = {0.0f, 0.0f, 1.0f};
  s.up = {0.0f, 1.0f, 0.0f};
  s.right = lateral;
  s.lane_width_left = left;
  s.lane_width_right = right;
  RaceTrack t;
  t.slices.push_back(s);
  return t;
}

std::int32_t lane_at(const RaceTrack& t, float x) {
  return lr::record_at_point(t, 0, {x, 0.0f, 3.0f}, {}).lane;
}

TEST(LaneRule, TableOfOffsetsAndWidths) {
  struct Case {
    float left, right, x;
    std::int32_t lane;
  };
  const Case cases[] = {
      {4.0f, 4.0f, 0.0f, 7},      // on the centre line
      {4.0f, 4.0f, -2.0f, 6},     // half a lane: ties to even
      {4.0f, 4.0f, 2.0f, 7},
      {4.0f, 4.0f, -6.0f, 4},
      {4.0f, 4.0f, 6.0f, 9},
      {4.0f, 4.0f, -500.0f, 2},   // far off the road
      {4.0f, 4.0f, 500.0f, 11},
      {0.4f, 0.4f, -6.0f, 6},     // widths rounding to 0
      {0.4f, 0.4f, 6.0f, 7},
      {19.6f, 19.6f, -60.0f, 6},  // and to 20
      {19.6f, 19.6f, 60.0f, 7},
      {19.4f, 19.4f, 40.0f, 9},   // 19 still counts
      {4.0f, 0.0f, -6.0f, 4},     // each side its own width
      {4.0f, 0.0f, 6.0f, 7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lane_at(one_slice(c.left, c.right), c.x), c.lane) << c.left << " " << c.right << " " << c.x;
  }
}

TEST(LaneRule, LateralAxisIsNormalisedOrDropped) {
  // A long axis measures in units all the same.
  EXPECT_FLOAT_EQ(lr::lateral_offset(one_slice(4, 4, {2.0f, 0.0f, 0.0f}).slices[0], {-6.0f, 0.0f, 0.0f}), -6.0f);
  EXPECT_EQ(lane_at(one_slice(4, 4, {2.0f, 0.0f, 0.0f}), -6.0f), 4);
  // A zero, a non-finite and a huge axis give no offset: lane 7.
  const float inf = std::numeric_limits<float>::infinity();
  for (const Vec3 axis : {Vec3{}, Vec3{inf, 0.0f, 0.0f}, Vec3{1e30f, 0.0f, 0.0f},
                          Vec3{std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f}}) {
    EXPECT_EQ(lr::unit_axis(axis), Vec3{}) << axis.x;
    EXPECT_EQ(lane_at(one_slice(4, 4, axis), -6.0f), 7) << axis.x;
  }
}

TEST(LaneRecords, CarsAndViewEntriesInInputOrder) {
  const RaceTrack t = one_slice(4.0f, 4.0f);
  std::vector<std::pair<std::uint64_t, kvq_physics::vehicle::Vehicle>> cars(2);
  cars[0].second.position = {-6.0f, 0.0f, 1.0f};
  cars[0].second.velocity = {3.0f, 0.0f, 4.0f};
  cars[0].second.v_local = {0.0f, 0.0f, -4.5f};
  cars[0].second.half_extents = {1.0f, 0.7f, 2.25f};
  cars[1].second.position = {5.0f, 0.0f, 0.0f};
  cars[1].first = 7;  // past the last slice: measured on the last

  std::vector<lr::LaneRecord> out;
  out.push_back({});  // what was there stays first
  lr::lane_records_of_cars(cars, t, out, [](const auto& c) {
    return std::pair<std::uint64_t, const kvq_physics::vehicle::Vehicle&>(c.first, c.second);
  });
  ASSERT_EQ(out.size(), 3u);
  const lr::LaneRecord& a = out[1];
  EXPECT_EQ(a.slice, 0u);
  EXPECT_EQ(a.lane, 4);
  EXPECT_EQ(a.lane_mask, kvq_game::lanes::lanes_covered_mask(t.slices[0], -6.0f, 1.0f));
  EXPECT_FLOAT_EQ(a.speed, -4.5f);
  EXPECT_FLOAT_EQ(a.speed_magnitude, 5.0f);
  EXPECT_FLOAT_EQ(a.half_length, 2.25f);
  EXPECT_FLOAT_EQ(a.lateral_offset, -6.0f);
  EXPECT_FLOAT_EQ(a.half_width, 1.0f);
  EXPECT_EQ(a.flag_a, 0);  // other: an opponent
  EXPECT_EQ(a.racer, lr::kPresent);
  EXPECT_EQ(out[2].slice, 7u);
  EXPECT_EQ(out[2].lane, 8);

  std::vector<lr::RacerViewEntry> view(1);
  view[0].slice = 0;
  view[0].position = {2.0f, 0.0f, 0.0f};
  view[0].forward_speed = 12.0f;
  view[0].speed = 13.0f;
  view[0].half_width = 0.9f;
  view[0].half_length = 2.0f;
  out.clear();
  lr::lane_records_of_view(view, t, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].lane, 7);
  EXPECT_FLOAT_EQ(out[0].speed, 12.0f);
  EXPECT_FLOAT_EQ(out[0].speed_magnitude, 13.0f);
  EXPECT_FLOAT_EQ(out[0].half_width, 0.9f);
  EXPECT_EQ(out[0].flag_a, 1);  // other: the traffic's view
  EXPECT_TRUE(lr::has_record(out[0]));
  lr::LaneRecord absent;
  absent.racer = lr::kAbsent;
  EXPECT_FALSE(lr::has_record(absent));
}

}  // namespace
}  // namespace lane_records_test
