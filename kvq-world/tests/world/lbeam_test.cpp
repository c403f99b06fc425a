/*
 * Checks how beam pieces, given as plain vertex lists, become lighthouse beams: an apex is picked
 * per piece, pieces with apexes close together are merged, and the beam gets an axis, length,
 * radius and spread. Transforms are looked up by part key, and a piece without one is compared by
 * its untransformed apex.
 */
#include "kvq_world/world/lbeam.hpp"

#include <gtest/gtest.h>

#include "kvq_world/world/hd_twins.hpp"

namespace world_lbeam_test {
namespace {

namespace lbeam = kvq_game::world::lbeam;
using lbeam::Vec3;

// A beam piece: its lantern (four coinciding vertices) at `apex`, a ring of
// far points `length` along x with half height `half`, and, when asked, a
// pair of near points 2 along at heights ±0.3.
lbeam::BeamArticle cone(std::uint64_t key, Vec3 apex, float length, float half, bool near) {
  lbeam::BeamArticle a;
  a.part_key = key;
  const auto at = [&](float x, float y, float z) { a.positions.push_back({apex[0] + x, apex[1] + y, apex[2] + z}); };
  // Repeating the vertex makes it the most met one, which is what gets it picked as the apex
  // wherever the piece lies.
  for (int i = 0; i < 4; ++i) at(0, 0, 0);
  at(length, half, 0);
  at(length, -half, 0);
  at(length, 0, 1);
  at(length, 0, -1);
  if (near) {
    at(2, 0.3f, 0);
    at(2, -0.3f, 0);
  }
  return a;
}

// Row-vector layout: the offset sits in the last row, elements 12 to 14.
lbeam::RowMatrix moved(float x, float y, float z) { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}; }

TEST(LighthouseBeams, ApexOfDistinctVerticesIsTheOneNearestTheOrigin) {
  const lbeam::BeamArticle a{9, {{3, 0, 0}, {1, 1, 0}, {0, 2, 0}, {-1, 0.5f, 0}, {1, 1.0f, 0.01f}}};
  // (1, 1, 0) and (1, 1, 0.01) coincide: they are the most met.
  EXPECT_EQ(lbeam::beam_candidate(a, {}).apex, (Vec3{1, 1, 0}));
  // No vertices coincide, so distance decides: (-1, 0.5, 0) is 1.12 from the origin and (1, 1, 0)
  // is 1.41. The apex stays local, while world includes the offset of part 9.
  const lbeam::BeamArticle distinct{9, {{3, 0, 0}, {1, 1, 0}, {0, 2, 0}, {-1, 0.5f, 0}}};
  const auto c = lbeam::beam_candidate(distinct, {{9, moved(10, 0, 0)}});
  EXPECT_EQ(c.apex, (Vec3{-1, 0.5f, 0}));
  EXPECT_EQ(c.world, (Vec3{9, 0.5f, 0}));
}

TEST(LighthouseBeams, ArticlesSharingALanternFormOneBeam) {
  std::vector<lbeam::BeamArticle> articles{cone(1, {0, 0, 0}, 10, 1, false), cone(2, {0, 0, 0}, 10, 1, false),
                                           cone(3, {0, 0, 0}, 10, 1, false), cone(4, {0, 0, 0}, 10, 1, false)};
  // Article 4 is 1 from article 1 but 0.5 from article 2. It still starts its own beam, so being
  // close to a later member is not enough to join.
  const lbeam::Transforms t{{1, moved(100, 0, 0)}, {2, moved(100.5f, 0, 0)}, {3, moved(100, 0.5f, 0)},
                            {4, moved(101, 0, 0)}};
  const auto beams = lbeam::find_lighthouse_beams(articles, t);
  ASSERT_EQ(beams.size(), 2u);
  EXPECT_EQ(beams[0].articles, (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_EQ(beams[1].articles, (std::vector<std::uint64_t>{4}));
  EXPECT_TRUE(beams[0].parts.empty());
}

TEST(LighthouseBeams, UnplacedCandidatesCompareRawApexes) {
  std::vector<lbeam::BeamArticle> articles{cone(1, {0, 0, 0}, 10, 1, false), cone(2, {0.5f, 0, 0}, 10, 1, false)};
  EXPECT_EQ(lbeam::find_lighthouse_beams(articles, {}).size(), 1u);
  // Placing piece 2 moves it to 50.5 while piece 1 stays at 0. The raw apexes are still 0.5 apart
  // but no longer decide.
  EXPECT_EQ(lbeam::find_lighthouse_beams(articles, {{2, moved(50, 0, 0)}}).size(), 2u);
}

TEST(LighthouseBeams, ShapeCases) {
  struct Case {
    const char* what;
    lbeam::BeamArticle article;
    std::size_t beams;
    float length, radius, spread;
  };
  const float r_far = 0.119f, s_far = 0.051f / 10;
  // Near points: H 2, I 0.3, J 0.7 / 8; R takes its floor 0.17 × 0.2 × D.
  const float j = 0.7f / 8, r_near = 0.17f * 0.2f, s_near = 0.17f * j;
  // In the first case the ring points are about 4.8 from the apex, too near to count as far. D
  // measures height alone, so in the second case the ring's reach along z adds nothing. In the
  // last two the beam starts at 0.3 R and the spread makes up the rest, so the radius at length 10
  // is still R + 10 S: without near points, 0.0357 + 0.1343 = 0.17.
  const std::vector<Case> cases{
      {"all within 4.9: none", cone(1, {0, 0, 0}, 4.7f, 0.0f, false), 0, 0, 0, 0},
      {"far points at the apex height: D 0", cone(1, {0, 0, 0}, 10, 0.0f, false), 1, 10, 0, 0},
      {"without near points", cone(1, {0, 0, 0}, 10, 1, false), 1, 10, 0.3f * r_far, (s_far * 10 + 0.7f * r_far) / 10},
      {"with near points: the radius floor, J above 0", cone(1, {0, 0, 0}, 10, 1, true), 1, 10, 0.3f * r_near,
       (s_near * 10 + 0.7f * r_near) / 10},
  };
  for (const auto& c : cases) {
    const std::vector<lbeam::BeamArticle> one{c.article};
    const auto beams = lbeam::find_lighthouse_beams(one, {});
    ASSERT_EQ(beams.size(), c.beams) << c.what;
    if (beams.empty()) continue;
    const auto& b = beams[0];
    EXPECT_EQ(b.apex, (Vec3{0, 0, 0})) << c.what;
    EXPECT_NEAR(b.axis[0], 1.0f, 1e-6f) << c.what;
    EXPECT_NEAR(b.length, c.length, 1e-4f) << c.what;
    EXPECT_NEAR(b.radius, c.radius, 1e-6f) << c.what;
    EXPECT_NEAR(b.spread, c.spread, 1e-6f) << c.what;
  }
}

TEST(LighthouseBeams, TheSceneBuildsServicesAnswer) {
  const std::vector<lbeam::BeamArticle> one{cone(5, {0, 0, 0}, 10, 1, true)};
  // Reaches the search through the default_services() entry instead of a direct call, so a wrongly
  // wired entry fails here.
  const auto beams = kvq_game::world::hd_twins::default_services().find_lighthouse_beams(one, {});
  ASSERT_EQ(beams.size(), 1u);
  EXPECT_EQ(beams[0].articles, (std::vector<std::uint64_t>{5}));
}

}  // namespace

}  // namespace world_lbeam_test
