/*
 * Checks loading of track data from CRP bytes, and the reversal of a loaded track. Small tracks
 * are built in memory, some cut short or mislabelled, and either the sections, route and slices or
 * the exact error text are compared. Reversal is tested by its effect on the route and the axes,
 * and by reversing twice, which must restore the input.
 */
#include <bit>
#include <cstring>

#include <gtest/gtest.h>

#include "kvq_race/race/track.hpp"
#include "kvq_testkit/crp.hpp"
#include "kvq_testkit/race_track.hpp"
#include "track_fixture.hpp"

namespace kvq_game::race {
namespace {

namespace tk = kvq_testkit::race_track;
using testing::load_bytes;
using testing::load_shape;

TEST(SimData, SectionsFromSimTWordsSkipZeroAndIgnoreTrailingBytes) {
  auto slices = tk::straight(15, {0, 0, 0}, {1, 0});
  // Each word is a slice count and sections follow one another: 10 covers slices 0 to 9, 0 adds no
  // section, and 5 covers 10 to 14.
  auto bytes = tk::track_crp(slices, std::vector<std::uint32_t>{10, 0, 5});
  auto t = load_bytes(bytes);
  ASSERT_TRUE(t) << t.error().message();
  ASSERT_EQ(t->sections.size(), 2u);
  EXPECT_EQ(t->sections[0].first_slice, 0u);
  EXPECT_EQ(t->sections[0].last_slice, 9u);
  EXPECT_EQ(t->sections[1].first_slice, 10u);
  EXPECT_EQ(t->sections[1].last_slice, 14u);
  EXPECT_FLOAT_EQ(t->slices[3].position.x, 12.0f);
}

TEST(SimData, SimDLengthAgainstItsRecordCount) {
  auto slices = tk::straight(3, {0, 0, 0}, {1, 0});
  // A record takes 80 bytes, so 3 slices need 240; one byte less must be refused. The count given
  // to the entry stays 3 while its data is cut.
  for (std::size_t len : {239u, 240u}) {
    auto data = tk::sim_d_bytes(slices);
    data.resize(len);
    kvq_testkit::crp::CrpLayout layout;
    layout.levels.push_back(kvq_testkit::crp::tag_entry("SimD", data, 3));
    auto t = load_bytes(kvq_testkit::crp::write_crp(layout));
    if (len == 239) {
      ASSERT_FALSE(t);
      EXPECT_EQ(t.error().message(), "SimD: 239 bytes for 3 slices");
    } else {
      ASSERT_TRUE(t) << t.error().message();
      EXPECT_EQ(t->slices.size(), 3u);
    }
  }
}

TEST(SimData, RejectedFilesNameTheirFault) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string message;
  };
  auto slices = tk::straight(5, {0, 0, 0}, {1, 0});
  kvq_testkit::crp::CrpLayout none;
  // The same records under another tag: the loader must go by the tag, not the contents.
  none.levels.push_back(kvq_testkit::crp::tag_entry("SimX", tk::sim_d_bytes(slices), 5));
  kvq_testkit::crp::CrpLayout empty;
  // With no records and no SimT the section still counts as 1 slice, hence the 1 against 0 in the
  // expected message.
  empty.levels.push_back(kvq_testkit::crp::tag_entry("SimD", {}, 0));
  const Case cases[] = {
      {"no SimD", kvq_testkit::crp::write_crp(none), "Could not find sim data in data group (no SimD)"},
      {"SimT past SimD", tk::track_crp(slices, std::vector<std::uint32_t>{3, 4}),
       "SimT: sections name 7 slices, SimD holds 5"},
      {"no records", kvq_testkit::crp::write_crp(empty), "SimT: sections name 1 slices, SimD holds 0"},
  };
  for (const Case& c : cases) {
    auto t = load_bytes(c.bytes);
    ASSERT_FALSE(t) << c.name;
    EXPECT_EQ(t.error().message(), c.message) << c.name;
  }
}

TEST(SimData, EntryPastTheFileGivesTheReadersText) {
  auto slices = tk::straight(4, {0, 0, 0}, {1, 0});
  auto bytes = tk::track_crp(slices);
  auto crp = kvq_formats::crp::parse_crp_header(bytes);
  ASSERT_TRUE(crp);
  // The header is read before the cut, so its entries still describe the full length and the data
  // ends 10 bytes early.
  bytes.resize(bytes.size() - 10);
  auto t = load_sim_data(crp->levels, bytes);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().kind, SimDataError::Kind::EntryRange);
  EXPECT_NE(t.error().message().find("CRP entry data"), std::string::npos) << t.error().message();
}

TEST(SimData, LoopWithoutSimTIsOneBranchAndTheRouteListsEverySlice) {
  RaceTrack t = load_shape(tk::closed_loop(200));
  ASSERT_EQ(t.sections.size(), 1u);
  ASSERT_EQ(t.branches.size(), 1u);
  ASSERT_EQ(t.route.size(), 200u);
  // The route maps place to slice and route_order maps slice to place; on a single loop both are
  // the identity.
  for (std::size_t i = 0; i < t.route.size(); ++i) {
    EXPECT_EQ(t.route[i], i);
    EXPECT_EQ(t.route_order[i], i);
  }
  EXPECT_EQ(t.route_length, 200u);
  EXPECT_FLOAT_EQ(t.sections[0].lap_from, 0.0f);
  EXPECT_FLOAT_EQ(t.sections[0].lap_to, 1.0f);
}

TEST(SimData, OffRouteSliceTakesTheEarliestOfEqualNearestRouteSlices) {
  // A one-slice side section beside the main road, halfway between main slices 10 and 11.
  auto shape = tk::open_course(50);
  tk::SliceRecord off;
  off.position = {42.0f, 0.0f, 100.0f};
  shape.slices.push_back(off);
  // The first section holds the 50 main slices, the second the lone slice 50. That slice is not on
  // the route, so it borrows the place of the nearest route slice, and the tie between 10 and 11
  // goes to 10.
  shape.sections = {50, 1};
  RaceTrack t = load_shape(shape);
  ASSERT_EQ(t.route.size(), 50u);
  EXPECT_EQ(t.route_order[50], 10u);
}

void expect_same_bits(const RaceTrack& a, const RaceTrack& b) {
  ASSERT_EQ(a.slices.size(), b.slices.size());
  // Bytes are compared because a NaN is not equal to itself, and float equality would also miss a
  // changed zero sign.
  EXPECT_EQ(std::memcmp(a.slices.data(), b.slices.data(), a.slices.size() * sizeof(TrackSlice)), 0);
  EXPECT_EQ(a.route, b.route);
  EXPECT_EQ(a.route_order, b.route_order);
  EXPECT_EQ(a.backwards, b.backwards);
  EXPECT_EQ(a.keep_lap_end, b.keep_lap_end);
  EXPECT_EQ(a.finish_slice, b.finish_slice);
  EXPECT_EQ(a.route_length, b.route_length);
}

TEST(ReverseRaceTrack, FlipsDirectionAndTwiceGivesTheInputBack) {
  auto shape = tk::side_road(40);
  shape.slices[7].forward[0] = std::bit_cast<float>(0x7FC00001u);  // a NaN keeps its payload
  // Left and right swap when the direction turns, so values set on the left alone must turn up on
  // the right.
  shape.slices[7].lanes_left = 2;
  shape.slices[7].edge_left = 9.0f;
  RaceTrack fwd = load_shape(shape);
  RaceTrack back = reverse_race_track(fwd);
  EXPECT_TRUE(back.backwards);
  ASSERT_EQ(back.route.size(), fwd.route.size());
  for (std::size_t i = 0; i < back.route.size(); ++i) {
    EXPECT_EQ(back.route[i], fwd.route[fwd.route.size() - 1 - i]);
    // The order must be rebuilt with the route: the slice that was last now has place 0.
    EXPECT_EQ(back.route_order[back.route[i]], i);
  }
  for (std::size_t k = 0; k < fwd.slices.size(); ++k) {
    // Negation is tested as a flip of the sign bit alone, which also holds for zeros: 0 becomes
    // -0.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(back.slices[k].forward.z),
              std::bit_cast<std::uint32_t>(fwd.slices[k].forward.z) ^ 0x80000000u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(back.slices[k].right.x),
              std::bit_cast<std::uint32_t>(fwd.slices[k].right.x) ^ 0x80000000u);
  }
  EXPECT_EQ(back.slices[7].lanes_right, 2u);
  EXPECT_EQ(back.slices[7].edge_right, 9.0f);
  // The byte comparison covers the NaN in slice 7, so both reversals must leave its payload alone.
  expect_same_bits(reverse_race_track(back), fwd);
}

}  // namespace
}  // namespace kvq_game::race
