/*
 * Checks two lookups: the search for a slice that has ground and is not taken, and the reading of
 * a number that follows a fixed key in a text. The rig builds a ten-slice route and a collision
 * grid with ground only under the chosen slices, so a case is set by two lists: where ground lies
 * and which slices are taken. The number cases are a plain table and do not use the rig.
 */
#include "kvq_race/race/clear_slice.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "kvq_race/race/knockout.hpp"

namespace clear_slice_test {
namespace {

namespace race = kvq_game::race;
using kvq_physics::Vec3;
using kvq_physics::collision::CollisionTriangle;

// Ten slices 10 units apart along z, one closed route; ground (a quad of two
// triangles) under the slices named.
struct ClearSliceRig {
  race::RaceTrack track;
  kvq_physics::collision::CollisionGrid grid;

  explicit ClearSliceRig(const std::vector<int>& ground) {
    std::vector<race::TrackSlice> slices;
    for (int i = 0; i < 10; ++i) {
      race::TrackSlice s;
      s.position = {0.0f, 0.0f, 10.0f * static_cast<float>(i)};
      s.forward = {0.0f, 0.0f, 1.0f};
      s.up = {0.0f, 1.0f, 0.0f};
      s.right = {1.0f, 0.0f, 0.0f};
      slices.push_back(s);
    }
    // Both ends are inclusive: slices 0 to 9 form one branch.
    track = race::build_road_graph(std::move(slices), {{0, 9, 0.0f, 1.0f}});
    std::vector<CollisionTriangle> tris;
    for (int i : ground) {
      // Each quad reaches 3 units either way, less than the 10 between slices, so ground under
      // slice 6 covers z 57 to 63 and leaves slices 5 and 7 bare.
      const float z = 10.0f * static_cast<float>(i);
      CollisionTriangle a;
      a.p0 = {-3.0f, 0.0f, z - 3.0f};
      a.p1 = {3.0f, 0.0f, z - 3.0f};
      a.p2 = {3.0f, 0.0f, z + 3.0f};
      a.material = 1;
      // The copy keeps p0 and the material; the new corners complete the square along the shared
      // diagonal.
      CollisionTriangle b = a;
      b.p1 = {3.0f, 0.0f, z + 3.0f};
      b.p2 = {-3.0f, 0.0f, z + 3.0f};
      tris.push_back(a);
      tris.push_back(b);
    }
    grid = kvq_physics::collision::build_collision_grid(std::move(tris), 8.0f);
  }
};

TEST(FirstClearSlice, FreeGroundTakenSlicesAndNothingWithinReach) {
  const ClearSliceRig all({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  EXPECT_EQ(race::first_clear_slice(all.track, all.grid, 3, {}), 3u);          // its own slice is free
  const std::vector<std::uint64_t> taken{3, 4};
  EXPECT_EQ(race::first_clear_slice(all.track, all.grid, 3, taken), 5u);
  // Both remaining slices are taken, so the start slice 8 comes back although it is taken too. The
  // search does not wrap round to the free slices 0 to 7.
  const std::vector<std::uint64_t> tail{8, 9};
  EXPECT_EQ(race::first_clear_slice(all.track, all.grid, 8, tail), 8u);        // the branch ends at 9

  const ClearSliceRig gaps({6});
  EXPECT_EQ(race::first_clear_slice(gaps.track, gaps.grid, 2, {}), 6u);        // no ground at 2..5
  // Slice 2 is returned without ground under it, so a result equal to the start does not prove
  // that the slice is clear.
  const std::vector<std::uint64_t> six{6};
  EXPECT_EQ(race::first_clear_slice(gaps.track, gaps.grid, 2, six), 2u);       // none: the start slice

  const ClearSliceRig none({});
  EXPECT_EQ(race::first_clear_slice(none.track, none.grid, 7, {}), 7u);
}

TEST(KnockoutTrackNumber, TokensAfterTheKey) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> want;
  };
  // A single plus sign is accepted, and digits must be followed by a comma or the closing bracket.
  // 4294967295 is the largest 32-bit value; one more gives no value instead of wrapping to 0.
  const Case cases[] = {
      {"Knockout.TrackNumber(12)", 12u},
      {"a=Knockout.TrackNumber(+7), b", 7u},
      {"Knockout.TrackNumber(3,4)", 3u},
      {"Knockout.TrackNumber(4294967295)", 4294967295u},
      {"Knockout.TrackNumber(4294967296)", std::nullopt},  // overflow
      {"Knockout.TrackNumber(a)", std::nullopt},
      {"Knockout.TrackNumber(+)", std::nullopt},
      {"Knockout.TrackNumber(-)", std::nullopt},
      {"Knockout.TrackNumber(-3)", std::nullopt},
      {"Knockout.TrackNumber(+-3)", std::nullopt},
      {"Knockout.TrackNumber(12a)", std::nullopt},
      {"Knockout.TrackNumber()", std::nullopt},
      {"Knockout.TrackNumber(", std::nullopt},
      {"knockout.tracknumber(5)", std::nullopt},  // the key is exact
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(race::knockout_track_number(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace clear_slice_test
