#include "kvq_race/lanes.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "kvq_base/numeric.hpp"

#include "police_harness.hpp"

namespace kvq_game::lanes {
namespace {

TrackSlice slice_with_widths(float left, float right) {
  TrackSlice s;
  s.lane_mask = kvq_testkit::police::lane_bits(5, 8);
  s.lanes_left = 2;
  s.lanes_right = 2;
  s.edge_left = 9.0f;
  s.edge_right = 9.0f;
  s.lane_width_left = left;
  s.lane_width_right = right;
  return s;
}

TEST(Lanes, LaneOfOffsetFollowsItsRounding) {
  struct Case {
    float width;
    float offset;
    std::int32_t lane;
  };
  const Case cases[] = {
      {4.0f, -6.0f, 4},    // -1.5 widths
      {4.0f, -2.0f, 6},    // -0.5 widths
      {4.0f, 2.0f, 7},     // +0.5 widths
      {4.0f, 0.0f, 7},
      {4.0f, 6.0f, 9},     // +1.5 widths: ties to even
      {4.0f, 100.0f, 11},  // clamped
      {4.0f, -100.0f, 2},
      {0.4f, -30.0f, 6},   // width rounds to 0
      {0.5f, 30.0f, 7},    // 0.5 rounds to 0
      {19.6f, -30.0f, 6},  // width rounds to 20
      {19.4f, -38.0f, 4},  // 19: -2
      {1.5f, 3.0f, 9},     // 1.5 rounds to 2
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lane_of_offset(slice_with_widths(c.width, c.width), c.offset), c.lane)
        << "width " << c.width << " offset " << c.offset;
  }
  // Each side uses its own width.
  EXPECT_EQ(lane_of_offset(slice_with_widths(0.0f, 4.0f), -30.0f), 6);
  EXPECT_EQ(lane_of_offset(slice_with_widths(0.0f, 4.0f), 6.0f), 9);
}

TEST(Lanes, LaneRoundingMatchesTheSharedRounding) {
  // Offsets on halves, near the limits and beyond.
  const float values[] = {0.5f, 1.5f, 2.5f, -0.5f, -1.5f, -2.5f, 2.4999998f, 19.5f, 20.5f, -19.5f, 1e9f, -1e9f,
                          3e9f, -3e9f, std::numeric_limits<float>::quiet_NaN(), 0.0f, -0.0f, 7.3f, -7.7f};
  for (const float v : values) {
    const auto shared = kvq_base::saturating_cast<std::int32_t>(kvq_base::round_ties_even(v));
    // An offset of v over lanes 1 wide gives 6 or 7 plus round(v), clamped.
    const std::int64_t base = v < 0.0f ? 6 : 7;
    const auto expect = static_cast<std::int32_t>(std::clamp<std::int64_t>(base + shared, 2, 11));
    if (!std::isnan(v)) {
      EXPECT_EQ(lane_of_offset(slice_with_widths(1.0f, 1.0f), v), expect) << v;
    }
  }
}

TEST(Lanes, CoveredMaskSpansBothEnds) {
  const TrackSlice s = slice_with_widths(4.0f, 4.0f);
  EXPECT_EQ(lanes_covered_mask(s, 0.0f, 0.5f), lane_bit(7));
  EXPECT_EQ(lanes_covered_mask(s, 0.0f, 0.4f), lane_bit(6) | lane_bit(7));
  EXPECT_EQ(lanes_covered_mask(s, 0.0f, 3.0f), kvq_testkit::police::lane_bits(5, 8));
  EXPECT_NE(lanes_covered_mask(s, 0.0f, 0.0f), 0u);
  EXPECT_EQ(lane_bit(7), 1u << 15);
  EXPECT_EQ(lane_bit(40), 0u);
}

TEST(Lanes, DistancesOfRoadAndGround) {
  EXPECT_FLOAT_EQ(ground_distance(3.0f, -4.0f), 4.75f);
  EXPECT_FLOAT_EQ(ground_distance(Vec3{1, 9, 1}, Vec3{0, 0, 0}), 1.25f);
  RaceTrack t;
  t.route_length = 240;
  t.route_order.resize(240);
  for (std::uint32_t i = 0; i < 240; ++i) t.route_order[i] = i;
  EXPECT_FLOAT_EQ(road_gap(t, 0, 239), 6.0f);
  EXPECT_FLOAT_EQ(road_gap(t, 239, 0), -6.0f);
  EXPECT_FLOAT_EQ(road_gap(t, 120, 0), 720.0f);   // exactly half a lap stays
  EXPECT_FLOAT_EQ(road_gap(t, 0, 120), -720.0f);
  EXPECT_FLOAT_EQ(road_gap(t, 121, 0), -714.0f);
  EXPECT_FLOAT_EQ(road_gap(t, 500, 10), -60.0f);  // a slice past the order table counts 0
  t.route_length = 241;
  EXPECT_FLOAT_EQ(road_gap(t, 121, 0), -720.0f);
}

class LaneChoice : public ::testing::Test {
 protected:
  LaneChoice() : track(police::testing::track_of(kvq_testkit::police::police_straight(60, 6.0f))) {
    driver.slice = 10;
    driver.lane = 8;
    driver.lateral_offset = 6.0f;
    driver.speed = 16.0f;
    driver.target_speed = 16.5f;
    driver.half_width = 1.0f;
    driver.half_length = 2.3f;
    driver.context_distance = 1000.0f;
    context.position = {60.0f, 0.0f, -6.0f};
  }
  LaneOccupant car(std::uint64_t slice, float lateral, float speed) const {
    const TrackSlice& s = track.slices[slice];
    LaneOccupant o;
    o.slice = slice;
    o.lateral_offset = lateral;
    o.lane = lane_of_offset(s, lateral);
    o.lane_mask = lanes_covered_mask(s, lateral, 1.0f);
    o.speed = speed;
    o.half_width = 1.0f;
    o.half_length = 2.3f;
    return o;
  }
  RaceTrack track;
  LaneDriver driver;
  LaneScanContext context;
  LaneScratch scratch;
  LaneScores scores;
  const LaneTuningRow row{0, 0, 0, 0, 210.0f};
};

TEST_F(LaneChoice, AnEmptyListFindsNoLeader) {
  scan_lane_leaders(scores, scratch, track, driver, {}, context, row);
  for (std::size_t e = 0; e < 3; ++e) {
    EXPECT_EQ(scores.found[e], 0u);
    EXPECT_EQ(scores.limit_near[e], 16.5f);
    EXPECT_EQ(scores.limit_far[e], 16.5f);
  }
}

TEST_F(LaneChoice, ALeaderAheadSetsLimitsByItsGap) {
  const std::vector<LaneOccupant> occ{car(20, 6.0f, 10.0f)};  // 60 units ahead in the keep lane
  scan_lane_leaders(scores, scratch, track, driver, occ, context, row);
  EXPECT_EQ(scores.found[kKeep], 1u);
  EXPECT_EQ(scores.found[kLeft], 0u);
  EXPECT_FLOAT_EQ(scores.gap[kKeep], 60.0f);
  EXPECT_FLOAT_EQ(scores.limit_near[kKeep], 1.25f * 58.0f + 10.0f);
  EXPECT_FLOAT_EQ(scores.limit_far[kKeep], 0.5556f * 58.0f + 10.0f);
  // Behind the driver or beyond the look-ahead: not a leader.
  const std::vector<LaneOccupant> behind{car(5, 6.0f, 10.0f), car(50, 6.0f, 10.0f)};
  scan_lane_leaders(scores, scratch, track, driver, behind, context, row);
  EXPECT_EQ(scores.found[kKeep], 0u);
}

TEST_F(LaneChoice, EqualKeysKeepTheirListOrder) {
  std::vector<LaneOccupant> occ{car(14, 6.0f, 3.0f), car(14, 6.0f, 7.0f)};
  const std::vector<std::uint64_t> keys{100, 100};
  const std::vector<Vec3> positions{{84, 0, -6}, {84, 0, -6}};
  context.has_keys = true;
  context.keys = keys;
  context.key = 50;
  context.has_positions = true;
  context.positions = positions;
  scan_lane_leaders(scores, scratch, track, driver, occ, context, row);
  ASSERT_EQ(scores.found[kKeep], 1u);
  EXPECT_EQ(scores.occupant[kKeep], 0u);
  std::swap(occ[0], occ[1]);
  scan_lane_leaders(scores, scratch, track, driver, occ, context, row);
  EXPECT_EQ(scores.occupant[kKeep], 0u);
  EXPECT_FLOAT_EQ(scores.gap[kKeep], 24.0f);
}

TEST_F(LaneChoice, BeyondTheShoulderCostsAThousand) {
  struct Case {
    std::int32_t lane;
    std::array<float, 3> score;
  };
  // Lanes 5-8 proper, 4 and 9 shoulders (1 unit wide: a car 3 wide does not fit).
  const Case cases[] = {
      {8, {0.0f, 0.0f, -4.9f - 100.0f}},
      {9, {0.0f, -4.9f - 100.0f, -1000.0f}},
      {10, {-4.9f - 100.0f, -1000.0f, -1000.0f}},
      {5, {-4.9f - 100.0f, 0.0f, 0.0f}},
      {3, {-1000.0f, -1000.0f, -4.9f - 100.0f}},
  };
  driver.half_width = 1.5f;
  for (const Case& c : cases) {
    driver.lane = c.lane;
    LaneScores s;
    score_road_edges(s, track, driver, {});
    for (std::size_t e = 0; e < 3; ++e) EXPECT_FLOAT_EQ(s.score[e], c.score[e]) << "lane " << c.lane << " entry " << e;
  }
}

TEST_F(LaneChoice, PresenceCountdown) {
  // Masks ahead equal to the own one: a countdown at 0 stays and nothing is sampled.
  std::int32_t countdown = 0;
  score_lane_presence(scores, track, driver, countdown, 4);
  EXPECT_EQ(countdown, 0);
  EXPECT_EQ(scores.score, (std::array<float, 3>{0.0f, 0.0f, -10.0f}));  // lane 9 is no lane
  countdown = 10;
  scores = {};
  score_lane_presence(scores, track, driver, countdown, 4);
  EXPECT_EQ(countdown, 6);
  EXPECT_EQ(scores.score, (std::array<float, 3>{0.0f, 0.0f, -50.0f}));  // sampled: -40 once
  // A mask change ahead restarts it.
  track.slices[20].lane_mask = kvq_testkit::police::lane_bits(6, 7);  // g = 10 slices ahead
  track.slices[15].lane_mask = kvq_testkit::police::lane_bits(6, 7);  // sampled
  countdown = -3;
  scores = {};
  score_lane_presence(scores, track, driver, countdown, 4);
  EXPECT_EQ(countdown, 69);
  EXPECT_EQ(scores.score, (std::array<float, 3>{0.0f, -40.0f, -50.0f}));
}

TEST_F(LaneChoice, ClosingSpeedsAndTheChoice) {
  const std::vector<LaneOccupant> occ{car(13, 6.0f, 0.0f)};  // 18 ahead, standing
  scan_lane_leaders(scores, scratch, track, driver, occ, context, row);
  ASSERT_EQ(scores.found[kKeep], 1u);
  score_closing_speeds(scores, driver);
  // -14 close; then 1.3 x (16 - 20), 0.5 x (16.5 - 20) are negative: skipped; the far terms apply.
  const float near = 1.25f * 16.0f;
  const float far = 0.5556f * 16.0f;
  float expect = -14.0f;
  if (driver.speed - near >= 0) expect = std::trunc(expect - 1.3f * (driver.speed - near));
  if (driver.target_speed - near >= 0) expect = std::trunc(expect - 0.5f * (driver.target_speed - near));
  expect = std::trunc(expect - 0.5f * (driver.speed - far));
  expect = std::trunc(expect - 0.1f * (driver.target_speed - far));
  EXPECT_FLOAT_EQ(scores.score[kKeep], expect);
  EXPECT_EQ(choose_lane(scores, 8).move, -1);
  LaneScores ties;
  EXPECT_EQ(choose_lane(ties, 8).move, 0);
  EXPECT_EQ(choose_lane(ties, 8).entry, kKeep);
  ties.score = {0.0f, 0.0f, 1.0f};
  EXPECT_EQ(choose_lane(ties, 13).lane, 13);  // clamped to 0..13
}

TEST_F(LaneChoice, TargetOffsets) {
  // A lane's centre, a shoulder line, and the edge clamp.
  EXPECT_FLOAT_EQ(lane_target_offset(scores, track, driver, 8, kKeep, {}), 6.0f);
  EXPECT_FLOAT_EQ(lane_target_offset(scores, track, driver, 5, kKeep, {}), -6.0f);
  EXPECT_FLOAT_EQ(lane_target_offset(scores, track, driver, 9, kRight, {}), 8.0f);  // 9 clamped to 9 - 1
  EXPECT_FLOAT_EQ(lane_target_offset(scores, track, driver, 4, kLeft, {}), -8.0f);
  // A close leader: the larger free space beside it.
  const std::vector<LaneOccupant> occ{car(11, 5.0f, 0.0f)};
  scores.found[kKeep] = 1;
  scores.occupant[kKeep] = 0;
  EXPECT_FLOAT_EQ(lane_target_offset(scores, track, driver, 8, kKeep, occ), 7.0f);  // 2 free right of 6
  const std::vector<LaneOccupant> far{car(14, 5.0f, 0.0f)};                          // 24 ahead: the centre
  EXPECT_FLOAT_EQ(lane_target_offset(scores, track, driver, 8, kKeep, far), 6.0f);
}

TEST_F(LaneChoice, HeldTargetHoldsWhenBothEdgesWin) {
  scores.score = {0.0f, 0.0f, 0.0f};
  EXPECT_TRUE(lane_target_holds(scores, track, driver, 6.0f, 1.0f));
  scores.score = {0.0f, 0.0f, 5.0f};  // the right lane wins without the bonus
  EXPECT_FALSE(lane_target_holds(scores, track, driver, 6.0f, 1.0f));
  EXPECT_TRUE(lane_target_holds(scores, track, driver, 6.0f, 15.0f));
}

}  // namespace
}  // namespace kvq_game::lanes
