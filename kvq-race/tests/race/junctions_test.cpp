/*
 * Builds road graphs from small generated tracks and checks how branch ends join into junctions,
 * which branches the route takes, and which slices belong to a junction or its area. Most tests
 * load a shape and read the graph from the track; the weight tests then overwrite the weights of
 * branch ends from packed records, and the lookup test searches for a junction near a slice in
 * both driving directions. The last test calls the builder directly with bare positions.
 */
#include <gtest/gtest.h>

#include "kvq_race/junctions.hpp"
#include "kvq_testkit/race_track.hpp"
#include "track_fixture.hpp"

namespace kvq_game::junctions {
namespace {

namespace tk = kvq_testkit::race_track;
using race::testing::load_shape;

TEST(BuildJunctions, ClosedLoopIsOneJunctionAndNoSearchedRoute) {
  RaceTrack t = load_shape(tk::closed_loop(200));
  ASSERT_EQ(t.junctions.size(), 1u);
  // The two members are the two ends of the same branch, which is why its start and end junction
  // are both 0 below.
  EXPECT_EQ(t.junctions[0].members.size(), 2u);
  EXPECT_EQ(t.route_branches, std::vector<std::uint64_t>{0});
  EXPECT_EQ(t.route_span, 200u);
  EXPECT_EQ(t.junctions[0].lap_fraction, 0.0f);
  EXPECT_EQ(t.finish_slice, 199u);
  EXPECT_EQ(t.branches[0].start_junction, 0u);
  EXPECT_EQ(t.branches[0].end_junction, 0u);
  EXPECT_EQ(t.branches[0].weights[0], 1.0f);
  EXPECT_EQ(t.branches[0].weights[1], 1.0f);
  EXPECT_EQ(t.slice_junction[0], 0u);
  EXPECT_EQ(t.slice_junction[199], 0u);
  // Slices away from a branch end hold an empty optional, not junction 0, so test for a value
  // before using it as an index.
  EXPECT_FALSE(t.slice_junction[100]);
}

TEST(BuildJunctions, OpenCourseRunsFromJunctionZeroToOne) {
  RaceTrack t = load_shape(tk::open_course(100));
  ASSERT_EQ(t.junctions.size(), 2u);
  EXPECT_EQ(t.route_branches, std::vector<std::uint64_t>{0});
  EXPECT_EQ(t.route_span, 100u);
  EXPECT_EQ(t.junctions[1].route_distance, 100);
  EXPECT_EQ(t.junctions[1].lap_fraction, 1.0f);
  EXPECT_EQ(t.finish_slice, 99u);
  // The areas of two-member junctions reach 18 units: slices 0 to 4 at the start.
  ASSERT_EQ(t.junction_areas[0].size(), 5u);
  EXPECT_EQ(t.junction_areas[0][0].slice, 0u);
  EXPECT_EQ(t.junction_areas[0][4].slice, 4u);
  EXPECT_EQ(t.slice_area[4], 0u);
  EXPECT_FALSE(t.slice_area[5]);
}

TEST(BuildJunctions, SideRoadSplitsTheMainRoadAtSliceFortyNotThree) {
  {
    RaceTrack t = load_shape(tk::side_road(40));
    // Splitting adds a branch: the main road keeps index 0 up to slice 40, the side road is 1, and
    // the rest of the main road becomes 2.
    ASSERT_EQ(t.branches.size(), 3u);
    EXPECT_EQ(t.branches[0].first_slice, 0u);
    EXPECT_EQ(t.branches[0].last_slice, 40u);
    EXPECT_EQ(t.branches[2].first_slice, 41u);
    EXPECT_EQ(t.branches[2].last_slice, 99u);
    // Main 40, the side road's end and main 41 meet in one junction.
    const auto j = t.slice_junction[40];
    ASSERT_TRUE(j);
    EXPECT_EQ(t.slice_junction[41], j);
    EXPECT_EQ(t.slice_junction[129], j);
    EXPECT_EQ(t.junctions[*j].members.size(), 3u);
    // The route follows the main road: 0-40 then 41-99.
    EXPECT_EQ(t.route_branches, (std::vector<std::uint64_t>{0, 2}));
    // 41 slices from branch 0 and 59 from branch 2; the side road adds none.
    EXPECT_EQ(t.route.size(), 100u);
    EXPECT_EQ(t.finish_slice, 99u);
  }
  {
    RaceTrack t = load_shape(tk::side_road(3));
    ASSERT_EQ(t.branches.size(), 2u);
    EXPECT_EQ(t.branches[0].last_slice, 99u);
  }
}

TEST(BuildJunctions, NineEndsMakeAJunctionOfEightAndOneOfTheNinth) {
  RaceTrack t = load_shape(tk::nine_ends());
  ASSERT_EQ(t.branches.size(), 9u);
  ASSERT_EQ(t.junctions[0].members.size(), 8u);
  for (std::uint64_t b = 0; b < 8; ++b) {
    EXPECT_EQ(t.junctions[0].members[b].branch, b);
    EXPECT_EQ(t.junctions[0].members[b].end, 0u);
    // Eight members share the weight equally, 1/8 each, while the two-member junction of the
    // closed loop gives each end 1.
    EXPECT_EQ(t.branches[b].weights[0], 0.125f);
  }
  const auto ninth = t.branches[8].start_junction;
  ASSERT_TRUE(ninth);
  EXPECT_NE(*ninth, 0u);
  EXPECT_EQ(t.junctions[*ninth].members.size(), 1u);
  // Eight members: the large area, holding every first slice.
  EXPECT_EQ(t.slice_area[0], 0u);
}

TEST(JunctionWeights, SizeMustBeThirtySixBytesAJunction) {
  RaceTrack t = load_shape(tk::side_road(40));
  const std::size_t count = t.junctions.size();
  std::vector<tk::JncRecord> records;
  // Records are written from the last junction to the first, so the test passes only if each is
  // matched by its junction number and not by its position. The weights 10 * j + m are all
  // distinct: junction 1, member 2 gets 12.
  for (std::size_t j = count; j-- > 0;) {
    tk::JncRecord r;
    r.junction = static_cast<std::uint32_t>(j);
    for (std::size_t m = 0; m < 8; ++m) r.weights[m] = static_cast<float>(10 * j + m);
    records.push_back(r);
  }
  auto bytes = tk::jnc_bytes(records);
  const RaceTrack before = t;
  auto short_file = bytes;
  // One byte too few per junction: the call must fail and leave the weights as they were, since
  // the same track is used again below.
  short_file.resize(35 * count);
  EXPECT_FALSE(apply_junction_weights(t, short_file));
  EXPECT_EQ(t.branches[0].weights, before.branches[0].weights);

  ASSERT_TRUE(apply_junction_weights(t, bytes));
  for (std::size_t j = 0; j < count; ++j) {
    const auto& members = t.junctions[j].members;
    for (std::size_t m = 0; m < members.size(); ++m) {
      // Weight m belongs to member m of the junction and lands on that member's branch, at the end
      // the member names.
      EXPECT_EQ(t.branches[members[m].branch].weights[members[m].end], static_cast<float>(10 * j + m))
          << "junction " << j << " member " << m;
    }
  }
}

TEST(JunctionWeights, RecordOfAMissingJunctionIsSkipped) {
  RaceTrack t = load_shape(tk::open_course(100));
  // The open course has only junctions 0 and 1, so record 7 matches nothing. The call still
  // succeeds and goes on to apply the record after it.
  tk::JncRecord a{7, {5, 5, 5, 5, 5, 5, 5, 5}};
  tk::JncRecord b{1, {0.25f}};
  const std::vector<tk::JncRecord> recs{a, b};
  ASSERT_TRUE(apply_junction_weights(t, tk::jnc_bytes(recs)));
  // No record names junction 0, so the start keeps the weight it was built with.
  EXPECT_EQ(t.branches[0].weights[0], 1.0f);
  EXPECT_EQ(t.branches[0].weights[1], 0.25f);
}

TEST(JunctionAtSlice, StepsWithinTheBranchFindNoneAndBackwardsLooksToTheFirstSlice) {
  RaceTrack t = load_shape(tk::open_course(100));
  // 50 + 10 stays inside the branch 0 to 99, 95 + 10 runs past its end to junction 1, and 5 - 10
  // runs past its start to junction 0.
  EXPECT_FALSE(junction_at_slice(t, 50, 10));
  EXPECT_EQ(junction_at_slice(t, 95, 10), 1u);
  EXPECT_EQ(junction_at_slice(t, 5, -10), 0u);
  // Driving backwards turns the step round: +10 from slice 5 now heads for the first slice.
  t.backwards = true;
  EXPECT_EQ(junction_at_slice(t, 5, 10), 0u);
  EXPECT_FALSE(junction_at_slice(t, 500, 1));
}

TEST(BuildJunctions, SectionsPastThePositionsAreNeverRead) {
  std::vector<Vec3> pos(10);
  for (std::size_t i = 0; i < pos.size(); ++i) pos[i] = {4.0f * static_cast<float>(i), 0.0f, 0.0f};
  // With ten positions, the first section fits, the second starts inside but ends past them, and
  // the third lies wholly outside. The per-slice tables still have one entry per position.
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> sections{{0, 4}, {5, 30}, {40, 50}};
  RoadGraph g = build_junctions(pos, sections);
  EXPECT_EQ(g.slice_junction.size(), 10u);
  EXPECT_EQ(g.slice_area.size(), 10u);
}

}  // namespace
}  // namespace kvq_game::junctions
