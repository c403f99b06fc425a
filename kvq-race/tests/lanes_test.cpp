#include "kvq_race/lanes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cfenv>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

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

TEST(Lanes, RoundEvenIsTheSharedRoundingForEveryKindOfFloat) {
  const auto shared = [](float v) { return kvq_base::saturating_cast<std::int32_t>(kvq_base::round_ties_even(v)); };
  const float inf = std::numeric_limits<float>::infinity();
  // Halves, the ulps beside them, the 2^23 and 2^31 edges, NaN and infinities.
  const float values[] = {0.0f, -0.0f, 0.5f, -0.5f, 1.5f, -1.5f, 2.5f, -2.5f, std::nextafter(0.5f, 0.0f),
                          std::nextafter(0.5f, 1.0f), std::nextafter(-0.5f, 0.0f), std::nextafter(-0.5f, -1.0f),
                          std::nextafter(2.5f, 3.0f), std::nextafter(-2.5f, -3.0f), 4194303.5f, -4194303.5f,
                          4194304.5f, -4194304.5f, 8388607.5f, -8388607.5f, 8388607.0f, 8388608.0f, -8388608.0f,
                          8388609.0f, 16777217.0f, 2147483520.0f, 2147483648.0f, -2147483648.0f, -2147483904.0f,
                          3e9f, -3e9f, 1e30f, -1e30f, inf, -inf, std::numeric_limits<float>::quiet_NaN(),
                          -std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min(),
                          -std::numeric_limits<float>::denorm_min(), 1e-30f, -1e-30f};
  for (const float v : values) EXPECT_EQ(round_even_i32(v), shared(v)) << v;
  // A sweep of bit patterns over every exponent and sign.
  for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFull; bits += 4099) {
    const float v = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
    ASSERT_EQ(round_even_i32(v), shared(v)) << std::hexfloat << v;
  }
  // Every quarter step from -4096 to 4096: every half and its neighbours.
  for (std::int32_t q = -16384; q <= 16384; ++q) {
    const float v = static_cast<float>(q) * 0.25f;
    for (const float w : {std::nextafter(v, -inf), v, std::nextafter(v, inf)}) {
      ASSERT_EQ(round_even_i32(w), shared(w)) << std::hexfloat << w;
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

TEST(Lanes, CoveredMaskHoldsEveryLaneBetweenItsEnds) {
  // Widths that round to no lane width (0, 20) and real ones; centres and
  // half widths that reach past both clamped edges, and a half width below
  // half a unit, whose ends come in the other order.
  for (const float width : {0.3f, 1.0f, 3.5f, 4.0f, 19.6f}) {
    const TrackSlice s = slice_with_widths(width, width);
    for (float centre = -60.0f; centre <= 60.0f; centre += 1.75f) {
      for (const float half : {0.0f, 0.4f, 1.0f, 2.5f, 9.0f, 40.0f}) {
        const std::int32_t a = lane_of_offset(s, centre - half + 0.5f);
        const std::int32_t b = lane_of_offset(s, centre + half - 0.5f);
        std::uint32_t expect = 0;
        for (std::int32_t n = std::min(a, b); n <= std::max(a, b); ++n) expect |= lane_bit(n);
        EXPECT_EQ(lanes_covered_mask(s, centre, half), expect) << width << " " << centre << " " << half;
      }
    }
  }
}

TEST(Lanes, CentreLanesAreTheLaneAndMaskAskedApart) {
  // Each side its own width (rounding to no lane width, or a tie), centres
  // either side of the line and off both edges, NaN.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::pair<float, float> widths[] = {{4.0f, 4.0f}, {0.3f, 3.5f}, {2.5f, 19.6f}, {4.5f, 1.0f}, {nan, 4.0f}};
  for (const auto& [left, right] : widths) {
    const TrackSlice s = slice_with_widths(left, right);
    for (const float centre : {-60.0f, -7.25f, -2.0f, -0.25f, 0.0f, 0.3f, 2.0f, 5.5f, 60.0f, nan}) {
      for (const float half : {0.0f, 0.4f, 1.0f, 2.5f, 40.0f}) {
        const CentreLanes at = centre_lanes(s, centre, half);
        EXPECT_EQ(at.lane, lane_of_offset(s, centre)) << left << " " << right << " " << centre << " " << half;
        EXPECT_EQ(at.mask, lanes_covered_mask(s, centre, half)) << left << " " << right << " " << centre << " " << half;
      }
    }
  }
}

TEST(Lanes, CentreLanesAnswerAsTheLaneRuleAtTiesEdgesAndInEveryRoundingMode) {
  // Widths that round to no lane width, to a tie and past 19; centres on
  // every half lane step (the ties of the lane rounding) and just beside,
  // far off the road, signed zeros and non-finite ones; the three offsets
  // of each body then fall on ties too.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float widths[] = {0.49f, 0.5f, 1.5f, 2.5f, 3.0f, 4.0f, 3.7f, 19.4f, 19.5f, 20.5f, -1.0f, 3e9f, nan, inf};
  std::vector<float> centres = {0.0f, -0.0f, nan, inf, -inf, 1e10f, -1e10f, 8388609.0f, -8388609.0f, 2999.0f};
  for (const float w : {1.0f, 2.0f, 3.0f, 4.0f}) {
    for (int k = -26; k <= 26; ++k) {
      const float tie = static_cast<float>(k) * w * 0.5f;
      centres.insert(centres.end(), {tie, std::nextafter(tie, inf), std::nextafter(tie, -inf)});
    }
  }
  const int modes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
  for (const int mode : modes) {
    ASSERT_EQ(std::fesetround(mode), 0);
    for (const float left : widths) {
      for (const float right : {4.0f, left}) {
        const TrackSlice s = slice_with_widths(left, right);
        for (const float centre : centres) {
          for (const float half : {0.0f, 0.5f, 1.0f, 2.25f, 6.0f, 1e10f, inf, nan}) {
            const CentreLanes at = centre_lanes(s, centre, half);
            const bool same = at.lane == lane_of_offset(s, centre) && at.mask == lanes_covered_mask(s, centre, half);
            EXPECT_TRUE(same) << mode << " " << left << " " << right << " " << centre << " " << half;
            if (!same) {
              std::fesetround(FE_TONEAREST);
              return;
            }
          }
        }
      }
    }
  }
  std::fesetround(FE_TONEAREST);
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

TEST_F(LaneChoice, PlacesOrderTheScanWhateverTheListOrder) {
  // Without keys the occupants go by their place: slice order, then the
  // distance along it. Two cars a slice, one a unit behind its slice and one
  // a unit past it; the nearest ahead (slice 12, a unit behind: 11 ahead of
  // the driver) leads the keep lane however the list is laid out, for the
  // short list's sort and the long one's.
  std::vector<LaneOccupant> cars;
  std::vector<Vec3> where;
  for (std::uint64_t k = 12; k < 24; ++k) {
    for (const float along : {1.0f, -1.0f}) {
      cars.push_back(car(k, 6.0f, static_cast<float>(k) + along * 0.25f));  // the speed tags the car
      where.push_back({6.0f * static_cast<float>(k) + along, 0.0f, -6.0f});
    }
  }
  const float leader = 12.0f - 0.25f;
  context.has_positions = true;
  for (const std::size_t count : {std::size_t{8}, cars.size()}) {
    for (std::size_t turn = 0; turn < 2 * count; ++turn) {
      std::vector<LaneOccupant> occ(cars.begin(), cars.begin() + static_cast<std::ptrdiff_t>(count));
      std::vector<Vec3> pos(where.begin(), where.begin() + static_cast<std::ptrdiff_t>(count));
      std::rotate(occ.begin(), occ.begin() + static_cast<std::ptrdiff_t>(turn % count), occ.end());
      std::rotate(pos.begin(), pos.begin() + static_cast<std::ptrdiff_t>(turn % count), pos.end());
      if (turn >= count) {
        std::reverse(occ.begin(), occ.end());
        std::reverse(pos.begin(), pos.end());
      }
      context.positions = pos;
      scan_lane_leaders(scores, scratch, track, driver, occ, context, row);
      ASSERT_EQ(scores.found[kKeep], 1u) << count << " cars, turn " << turn;
      ASSERT_LT(scores.occupant[kKeep], occ.size());
      EXPECT_EQ(occ[scores.occupant[kKeep]].speed, leader) << count << " cars, turn " << turn;
      EXPECT_FLOAT_EQ(scores.gap[kKeep], 11.0f);
    }
  }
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
