#include <gtest/gtest.h>

#include "kvq_race/race/slices.hpp"
#include "kvq_testkit/race_track.hpp"
#include "track_fixture.hpp"

namespace kvq_game::race {
namespace {

namespace tk = kvq_testkit::race_track;
using testing::load_shape;

Vec3 at(const RaceTrack& t, std::uint64_t k) { return t.slices[k].position; }

TEST(NearestTrackSlice, HintsAndScans) {
  RaceTrack loop = load_shape(tk::closed_loop(200));
  // A hint past the end starts from the last slice and climbs.
  EXPECT_EQ(nearest_track_slice(loop, at(loop, 195), 5000), 195u);
  // The climb wraps both ways across slice 0.
  EXPECT_EQ(nearest_track_slice(loop, at(loop, 197), 2), 197u);
  EXPECT_EQ(nearest_track_slice(loop, at(loop, 3), 198), 3u);
  // More than 128 units from the hint: the scan of every eighth slice first.
  EXPECT_EQ(nearest_track_slice(loop, at(loop, 101), 0), 101u);
  // No slices: the hint comes back.
  EXPECT_EQ(nearest_track_slice(RaceTrack{}, {1, 2, 3}, 42), 42u);
}

TEST(NearestTrackSlice, JunctionAreaRecoversFromAHintOnTheOtherRoad) {
  RaceTrack t = load_shape(tk::side_road(40));
  // Side road slice 125 lies 24 units from main slice 40, where the climb alone stops.
  EXPECT_EQ(nearest_track_slice(t, at(t, 125), 40), 125u);
  EXPECT_EQ(nearest_track_slice(t, at(t, 60), 60), 60u);
}

// The climbs as plainly written: every distance measured where it is read.
std::uint64_t plain_climb(const RaceTrack& t, Vec3 p, std::uint64_t h) {
  const std::uint64_t n = t.slices.size();
  auto dist = [&](std::uint64_t k) { return plan_distance(p, t.slices[k].position); };
  for (std::uint32_t move = 0; move < kMaxClimbMoves; ++move) {
    const std::uint64_t next = h + 1 == n ? 0 : h + 1;
    const std::uint64_t prev = h == 0 ? n - 1 : h - 1;
    if (dist(h) > dist(next) && dist(prev) >= dist(next)) {
      h = next;
    } else if (dist(h) > dist(prev)) {
      h = prev;
    } else {
      break;
    }
  }
  return h;
}
std::uint64_t plain_branch_climb(const RaceTrack& t, Vec3 p, std::uint64_t lo, std::uint64_t hi, std::uint64_t k) {
  auto dist = [&](std::uint64_t i) { return plan_distance(p, t.slices[i].position); };
  for (std::uint64_t move = 0; move < hi - lo + 1; ++move) {
    if (k < hi && dist(k + 1) < dist(k)) {
      ++k;
    } else if (k > lo && dist(k - 1) < dist(k)) {
      --k;
    } else {
      break;
    }
  }
  return k;
}

TEST(NearestTrackSlice, ClimbsAnswerAsThePlainClimbs) {
  // Points on slices, midway between two (equal distances both ways) and off
  // the road, from hints near and far round a loop and along a side road's
  // branches; the loop's hints stay within reach, so only the climb decides.
  const RaceTrack loop = load_shape(tk::closed_loop(60));
  const RaceTrack side = load_shape(tk::side_road(40));
  for (const RaceTrack* t : {&loop, &side}) {
    const std::uint64_t n = t->slices.size();
    for (std::uint64_t k = 0; k < n; k += 3) {
      const Vec3 a = at(*t, k);
      const Vec3 b = at(*t, (k + 1) % n);
      const Vec3 mid{(a.x + b.x) * 0.5f, 0.0f, (a.z + b.z) * 0.5f};
      for (const Vec3 p : {a, mid, Vec3{a.x + 3.0f, 0.0f, a.z - 5.0f}}) {
        for (const std::uint64_t h : {k, (k + 5) % n, (k + n - 9) % n}) {
          if (t == &loop) {
            EXPECT_EQ(nearest_track_slice(*t, p, h), plain_climb(*t, p, h)) << k << " " << h;
          }
          for (std::uint64_t br = 0; br < t->branches.size(); ++br) {
            const TrackBranch& tb = t->branches[br];
            const std::uint64_t lo = tb.first_slice;
            const std::uint64_t hi = std::min(tb.last_slice, n - 1);
            if (h < lo || h > hi) continue;
            const BranchSlice got = nearest_slice_in_branch(*t, br, p, h);
            ASSERT_TRUE(got.found);
            EXPECT_EQ(got.slice, plain_branch_climb(*t, p, lo, hi, h)) << br << " " << k << " " << h;
          }
        }
      }
    }
  }
}

TEST(CarSliceOnRoute, ChosenBranchWinsWhenNearer) {
  RaceTrack t = load_shape(tk::side_road(40));
  const Vec3 p = at(t, 127);
  EXPECT_EQ(car_slice_on_route(t, p, 40, std::uint64_t{1}), 127u);
  // The chosen branch's slice is not nearer than the held branch's: the held one stays.
  EXPECT_EQ(car_slice_on_route(t, at(t, 30), 30, std::uint64_t{1}), 30u);
  // No chosen branch: the nearest-slice search.
  EXPECT_EQ(car_slice_on_route(t, at(t, 70), 70, std::nullopt), 70u);
}

TEST(SliceAheadOnBranch, CrossesJunctionsAndKeepsItsBounds) {
  RaceTrack loop = load_shape(tk::closed_loop(200));
  EXPECT_EQ(slice_ahead_on_branch(loop, 195, 10, false, 0), 5u);
  EXPECT_EQ(slice_ahead(loop, 195, 10), 5u);
  // Back over the line: the same sum lands two slices before the last one.
  EXPECT_EQ(slice_ahead_on_branch(loop, 2, -5, false, 0), 195u);
  EXPECT_EQ(slice_ahead_on_branch(loop, 0, 200 * 10 + 5, false, 0), 5u);
  // After 64 junction hops the position reached, clamped to the slices.
  EXPECT_EQ(slice_ahead_on_branch(loop, 0, 200 * 70 + 5, false, 0), 199u);

  RaceTrack course = load_shape(tk::open_course(100));
  // The end junction has no member leaving forward: the start slice comes back.
  EXPECT_EQ(slice_ahead_on_branch(course, 90, 20, false, 0), 90u);
  // A branch end without a junction gives that end.
  course.slice_junction[99].reset();
  EXPECT_EQ(slice_ahead_on_branch(course, 90, 20, false, 0), 99u);
  // Backwards a positive step runs toward the first slice.
  course.backwards = true;
  EXPECT_EQ(slice_ahead_on_branch(course, 50, 20, false, 0), 30u);
  // Outside every branch: unchanged.
  EXPECT_EQ(slice_ahead_on_branch(course, 500, 1, false, 0), 500u);
}

TEST(SliceAheadOnBranch, MemberChoiceTakesTheSideRoadOnTheFirstHop) {
  RaceTrack t = load_shape(tk::side_road(40));
  const std::uint64_t j = *t.slice_junction[40];
  const auto& members = t.junctions[j].members;
  std::optional<std::uint64_t> side;
  std::optional<std::uint64_t> main;
  for (std::size_t m = 0; m < members.size(); ++m) {
    if (members[m].branch == 2 && members[m].end == 0) main = m;
    if (members[m].branch == 1) side = m;
  }
  ASSERT_TRUE(side && main);
  // One step past slice 40 is the next branch's first slice, 41.
  EXPECT_EQ(slice_ahead_on_branch(t, 38, 5, true, *main), 43u);
  // The side road is joined at its last slice: the overshoot passes its end
  // (131), and the second hop, without the choice, leaves forward by the main road.
  EXPECT_EQ(slice_ahead_on_branch(t, 38, 5, true, *side), 42u);
  EXPECT_EQ(slice_ahead_on_branch(t, 38, 5, false, 0), 43u);
}

TEST(SliceAhead, RouteWithoutBranchesWrapsAndAnEmptyRouteStays) {
  RaceTrack t;
  t.slices.resize(10);
  t.route = {4, 5, 6, 7};
  t.route_order.assign(10, 0);
  for (std::uint32_t i = 0; i < 4; ++i) t.route_order[t.route[i]] = i;
  t.route_length = 4;
  EXPECT_EQ(slice_ahead(t, 6, 3), 5u);
  EXPECT_EQ(slice_ahead(t, 5, -3), 6u);
  EXPECT_EQ(slice_ahead(t, 5, std::numeric_limits<std::int32_t>::max()), 4u);
  EXPECT_EQ(slice_ahead_clamped(t, true, 5, 10), 7u);
  EXPECT_EQ(slice_ahead_clamped(t, true, 5, -10), 4u);
  t.route.clear();
  t.route_length = 1;
  EXPECT_EQ(slice_ahead(t, 6, 3), 6u);
}

TEST(SliceLapFraction, InterpolatesAlongTheBranchAndFoldsBackwards) {
  RaceTrack loop = load_shape(tk::closed_loop(200));
  EXPECT_EQ(slice_lap_fraction(loop, 0), 0.0f);
  EXPECT_EQ(slice_lap_fraction(loop, 100), 0.5f);
  // The branch ends at junction 0 (fraction 0), read as 1.0: just under 1.
  EXPECT_EQ(slice_lap_fraction(loop, 199), 199.0f / 200.0f);
  EXPECT_DOUBLE_EQ(slice_lap_fraction_precise(loop, 199), 0.995);

  RaceTrack back = reverse_race_track(loop);
  EXPECT_EQ(slice_lap_fraction(back, 0), 0.0f);
  back.keep_lap_end = true;
  EXPECT_EQ(slice_lap_fraction(back, 0), 1.0f);
  EXPECT_EQ(slice_lap_fraction(back, 100), 0.5f);

  // Without a junction-bounded branch: the route order over the route length.
  RaceTrack plain;
  plain.slices.resize(4);
  plain.route = {0, 1, 2, 3};
  plain.route_order = {0, 1, 2, 3};
  plain.route_length = 4;
  EXPECT_EQ(slice_lap_fraction(plain, 1), 0.25f);
  plain.backwards = true;
  EXPECT_EQ(slice_lap_fraction(plain, 1), 0.5f);
  EXPECT_EQ(slice_lap_fraction(plain, 3), 0.0f);
  plain.keep_lap_end = true;
  EXPECT_EQ(slice_lap_fraction(plain, 3), 1.0f);
}

TEST(SliceFrameAt, RowsAreTheNearestSlicesAxes) {
  RaceTrack loop = load_shape(tk::closed_loop(200));
  const auto m = slice_frame_at(loop, at(loop, 50), 0);
  const TrackSlice& s = loop.slices[50];
  EXPECT_EQ(m[0][0], s.right.x);
  EXPECT_EQ(m[1][1], s.up.y);
  EXPECT_EQ(m[2][2], s.forward.z);
  auto source = track_frame_source(loop);
  EXPECT_EQ(source(at(loop, 50), 0), m);
  const auto flags = placement_flags(0x10101);
  EXPECT_TRUE(flags.use_given_position && flags.backward && flags.ground);
  EXPECT_FALSE(placement_flags(0x10000).backward);
  EXPECT_EQ(slice_basis_at(RaceTrack{}, {}, 0).up.y, 1.0f);
}

}  // namespace
}  // namespace kvq_game::race
