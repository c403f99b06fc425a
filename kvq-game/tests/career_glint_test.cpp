#include "kvq_game/career/glint.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace career_glint_test {

namespace gl = kvq_game::career::glint;

// The seeds whose first two draws pick (speed, side): 6 gives speed 4
// moving +1, 2 gives speed 3 moving -1.
constexpr std::uint32_t kPlusFour = 6;
constexpr std::uint32_t kMinusThree = 2;

TEST(CareerGlint, SweepRunsOnceAcrossAndPauses) {
  gl::set_glint_seed(kPlusFour);
  gl::GlintSweep s;
  s.width = 100;
  EXPECT_EQ(gl::glint_sweep_step(s, 10, 7), std::make_pair(true, std::int64_t{-20}));
  EXPECT_EQ(s.margin, 20);
  EXPECT_EQ(s.speed, 4);
  EXPECT_EQ(gl::glint_sweep_step(s, 20, 7), std::make_pair(true, std::int64_t{20}));
  EXPECT_EQ(gl::glint_sweep_step(s, 45, 7), std::make_pair(true, std::int64_t{120}));  // at the far edge
  EXPECT_EQ(gl::glint_sweep_step(s, 46, 7), std::make_pair(false, std::int64_t{124}));
  EXPECT_FALSE(s.active);
  EXPECT_LT(s.delay, 128);
  // While it pauses the idle value shows.
  EXPECT_EQ(gl::glint_sweep_step(s, 46 + s.delay, 7), std::make_pair(false, std::int64_t{7}));
  gl::set_glint_seed(1);
}

TEST(CareerGlint, SweepBackwardsStartsBeyondTheFarEdge) {
  gl::set_glint_seed(kMinusThree);
  gl::GlintSweep s;
  s.width = 50;
  EXPECT_EQ(gl::glint_sweep_step(s, 1, 0), std::make_pair(true, std::int64_t{60}));
  EXPECT_EQ(s.direction, -1);
  EXPECT_EQ(gl::glint_sweep_step(s, 24, 0), std::make_pair(true, std::int64_t{-9}));
  EXPECT_EQ(gl::glint_sweep_step(s, 25, 0), std::make_pair(false, std::int64_t{-12}));
  gl::set_glint_seed(1);
}

TEST(CareerGlint, RampRisesPausesAndRepeats) {
  gl::set_glint_seed(1);
  {
    gl::GlintRamp r;
    EXPECT_EQ(gl::glint_ramp_step(r, 0, 0, 255, 100, 0, 0), 0);  // not later than start + delay
    EXPECT_EQ(gl::glint_ramp_step(r, 1, 0, 255, 100, 0, 0), 0);
    EXPECT_EQ(gl::glint_ramp_step(r, 51, 0, 255, 100, 0, 0), 127);
    EXPECT_EQ(gl::glint_ramp_step(r, 101, 0, 255, 100, 0, 0), 255);
    // hi = 0: starts over at once.
    EXPECT_EQ(gl::glint_ramp_step(r, 102, 0, 255, 100, 0, 0), 0);
    EXPECT_TRUE(r.active);
    EXPECT_EQ(gl::glint_ramp_step(r, 152, 0, 255, 100, 0, 0), 127);
  }
  {
    gl::GlintRamp r;
    gl::glint_ramp_step(r, 1, 10, 20, 5, 30, 40);
    EXPECT_EQ(gl::glint_ramp_step(r, 7, 10, 20, 5, 30, 40), 10);  // the end: a pause of 30..39
    EXPECT_FALSE(r.active);
    EXPECT_GE(r.delay, 30);
    EXPECT_LT(r.delay, 40);
    EXPECT_EQ(gl::glint_ramp_step(r, 7 + r.delay, 10, 20, 5, 30, 40), 10);
  }
  {
    gl::GlintRamp r;  // lo >= hi: the pause is lo
    gl::glint_ramp_step(r, 1, 0, 9, 2, 8, 3);
    gl::glint_ramp_step(r, 4, 0, 9, 2, 8, 3);
    EXPECT_EQ(r.delay, 8);
  }
}

TEST(CareerGlint, RampOfNoDurationIsAtItsEnd) {
  gl::GlintRamp r;
  EXPECT_EQ(gl::glint_ramp_step(r, 5, 3, 40, 0, 0, 0), 40);
  EXPECT_EQ(gl::glint_ramp_step(r, 6, 3, 40, 0, 0, 0), 40);
}

TEST(CareerGlint, TwoHundredSkyPoints) {
  std::vector<gl::SkyPoint> points(5);
  auto random = kvq_game::race::seed_game_random(77);
  gl::scatter_sky_points(points, {}, random);
  ASSERT_EQ(points.size(), gl::kSkyPointCount);
  for (const auto& p : points) {
    EXPECT_EQ(p.row, -1);
    EXPECT_GE(p.size, 1);
    EXPECT_GE(p.column, 0);
    EXPECT_LE(p.column, 255);
    EXPECT_EQ(p.r & p.g & p.b & p.a, 255u);
  }
  // 400 draws, two a point.
  auto expected = kvq_game::race::seed_game_random(77);
  for (int i = 0; i < 400; ++i) kvq_game::race::game_random(expected);
  EXPECT_EQ(random, expected);
}

TEST(CareerGlint, NarrowSpreadSizesPointsByTheirColumn) {
  // s below 2 divides by 2: q = x, so a point's size is its column (at least 1).
  std::vector<gl::SkyPoint> points;
  auto random = kvq_game::race::seed_game_random(5);
  gl::scatter_sky_points(points, {255, 0.0f, 90}, random);
  for (const auto& p : points) EXPECT_EQ(p.size, std::max(p.column, 1)) << p.column;
}

}  // namespace career_glint_test
