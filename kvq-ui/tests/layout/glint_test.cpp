/*
 * Checks the glint animations by stepping their state tick by tick, by drawing them from a screen,
 * and by comparing one long catch-up with thousands of single steps. An ElementAnimation carries
 * start tick, delay, running flag and sweep values from step to step, and the draw calls find it
 * in the screen's animation map under the element's index. Delays and directions come from one
 * shared random generator, so a test that compares runs or names an exact delay has to seed it
 * first.
 */
#include <gtest/gtest.h>

#include "draw_fixture.hpp"
#include "kvq_base/panic.hpp"
#include "kvq_ui/layout/glint.hpp"
#include "kvq_ui/layout/text_draw.hpp"
#include "kvq_ui/layout/units.hpp"
#include "kvq_ui/layout/wrap_glint.hpp"

namespace layout_glint_test {

namespace {

using namespace draw_fixture;
using namespace kvq_game::layout;
using glint::ElementAnimation;

// Value-initialised state: nothing has started yet, so the first step has to choose the delay
// itself.
ElementAnimation rect() {
  ElementAnimation a{};
  a.variant = records::AnimVariant::RectGlint;
  return a;
}

TEST(RectGlint, FirstPeriodFromStateZeroAndShapes) {
  // With seed 0 the first draw leaves 2531011 as the generator state. Shifted right by 16 that is
  // 38, 38 & 31 is 6, and 64 + 6 gives the delay of 70.
  units::fe_random_seed(0);
  ElementAnimation a = rect();
  EXPECT_TRUE(glint::step_rect_glint(a, 1, true, 3));
  EXPECT_EQ(a.delay, 70) << "64 + ((2531011 >> 16) & 31)";
  EXPECT_EQ(a.parameter, 3);
  struct Case {
    std::int32_t shape;
    bool sweeps;
  };
  // Shape 0 never starts a sweep, while shape 5 stands for a random pick among shapes 1 to 4,
  // hence the range check instead of one value.
  for (const Case c : {Case{0, false}, Case{5, true}}) {
    ElementAnimation b = rect();
    EXPECT_EQ(glint::step_rect_glint(b, 1, true, c.shape), c.sweeps);
    if (c.sweeps) {
      EXPECT_GE(b.parameter, 1);
      EXPECT_LE(b.parameter, 4);
    }
  }
}

screen::Screen glint_screen() { return screen_of({{"KVQ5.LABEL", {}}}); }

// Band and position at a sweep's start and end: a 100 x 20 box.
TEST(RectGlint, BandAndPositionOverASweep) {
  screen::Screen s = glint_screen();
  ElementAnimation a = rect();
  a.initialised = 1;
  a.running = 1;
  a.start_tick = 1000;
  a.delay = 64;
  a.parameter = 1;
  s.animations.borrow_mut()->emplace(0, a);
  // Rounds the milliseconds up, because fe_ticks rounds down at 128 ticks a second: tick 1000 is
  // 7812.5 ms, and only 7813 converts back to 1000. A failing ASSERT leaves this lambda, not the
  // whole test.
  const auto strips_at = [&](std::uint32_t tick, std::int32_t want_pos) {
    s.clock_ms = static_cast<std::uint32_t>((std::uint64_t{tick} * 1000 + 127) / 128);
    ASSERT_EQ(units::fe_ticks(s.clock_ms), tick);
    std::vector<Sprite> out;
    glint::draw_glint(s, {0, 0, 0, 100, 20}, true, [] { return true; }, 1, out, 4.0f / 3.0f);
    const auto strips = wrap_glint::glint_segments(100, 20, want_pos, 19, 1);
    EXPECT_EQ(out.size(), 2 * strips.size()) << tick;
  };
  // The sweep runs from -19 to 120, which is 139 units in 64 ticks. Halfway, at tick 1032, that is
  // -19 + 69.5 = 50.5, cut to 50.
  strips_at(1000, -19);  // band 19, the tail outside at the start
  strips_at(1032, 50);
  strips_at(1064, 120);  // and past the far corner at the end
  // A box one unit high never shows a sweep, though its state still runs.
  std::vector<Sprite> out;
  glint::draw_glint(s, {1, 0, 0, 100, 1}, true, [] { return true; }, 1, out, 4.0f / 3.0f);
  EXPECT_TRUE(out.empty());
}

TEST(RectGlint, CatchUpFromEventToEventMatchesEveryTick) {
  for (const std::int32_t shape : {1, 5, 0}) {
    for (const bool allowed : {true, false}) {
      units::fe_random_seed(77);
      ElementAnimation slow = rect();
      for (std::int64_t t = 1; t < 10000; ++t) glint::step_rect_glint(slow, t, allowed, shape);
      // The next random number serves as a fingerprint of the generator: it matches only if the
      // catch-up drew as many numbers as the single steps did. The loop ends at tick 9999, so the
      // 10000 given to the catch-up is an exclusive bound.
      const std::uint32_t slow_state = units::fe_random_next();
      units::fe_random_seed(77);
      ElementAnimation fast = rect();
      glint::catch_up_rect_glint(fast, 10000, [allowed] { return allowed; }, shape);
      EXPECT_EQ(units::fe_random_next(), slow_state) << shape << allowed;
      EXPECT_EQ(fast.start_tick, slow.start_tick);
      EXPECT_EQ(fast.delay, slow.delay);
      EXPECT_EQ(fast.running, slow.running);
      EXPECT_EQ(fast.parameter, slow.parameter);
    }
  }
}

TEST(LineGlint, StreakOfAFifthStartingOutsideTheLine) {
  for (int trial = 0; trial < 8; ++trial) {
    units::fe_random_seed(static_cast<std::uint32_t>(trial));
    ElementAnimation a = glint::new_line_glint(50);
    glint::step_line_glint(a, a.delay + 1);
    ASSERT_EQ(a.running, 1);
    // A fifth of 50 is 10. Moving forward the streak starts at -10, moving back at 50 + 10 = 60,
    // so it enters from outside at either end.
    EXPECT_EQ(a.band, 10);
    EXPECT_EQ(a.position, a.direction != 0 ? -10 : 60);
    EXPECT_GE(a.speed, 3u);
    EXPECT_LE(a.speed, 5u);
  }
}

TEST(LineGlint, CatchUpFromEventToEventMatchesEveryTick) {
  for (const std::int64_t length : {50, 1, 0, 333}) {
    units::fe_random_seed(9);
    ElementAnimation slow = glint::new_line_glint(length);
    ElementAnimation fast = slow;
    const std::uint32_t seed = units::fe_random_next();
    // Both runs start from a copy of one state and from this same seed; otherwise their random
    // draws would differ from the first delay on.
    units::fe_random_seed(seed);
    for (std::int64_t t = 1; t < 10000; ++t) glint::step_line_glint(slow, t);
    const std::uint32_t slow_state = units::fe_random_next();
    units::fe_random_seed(seed);
    glint::catch_up_line_glint(fast, 10000);
    EXPECT_EQ(units::fe_random_next(), slow_state) << length;
    EXPECT_EQ(fast.position, slow.position) << length;
    EXPECT_EQ(fast.start_tick, slow.start_tick) << length;
    EXPECT_EQ(fast.delay, slow.delay) << length;
    EXPECT_EQ(fast.running, slow.running) << length;
    EXPECT_EQ(fast.direction, slow.direction) << length;
  }
}

TEST(LineGlint, DrawnStreakFadesAlongItsWay) {
  screen::Screen s = glint_screen();
  ElementAnimation a = glint::new_line_glint(50);
  a.initialised = 1;
  a.running = 1;
  a.band = 10;
  a.speed = 3;
  a.direction = 1;
  a.position = 20;
  s.clock_ms = 0;
  s.animations.borrow_mut()->emplace(0, a);
  std::vector<Sprite> out;
  glint::draw_line_glint(s, 0, 100, 200, false, 50, out, 4.0f / 3.0f);
  ASSERT_EQ(out.size(), 2u);
  // The bounds start at the opposite extremes, so the first corner's alpha replaces them.
  float lo = 1, hi = 0;
  for (const auto& sp : out)
    for (const auto& c : sp.corner_colours) {
      lo = std::min(lo, c[3]);
      hi = std::max(hi, c[3]);
    }
  EXPECT_FLOAT_EQ(lo, 0.0f);
  EXPECT_FLOAT_EQ(hi, 221.0f / 255.0f);
}

TEST(RectGlint, TheAnimationMapTakenTwicePanics) {
  screen::Screen s = glint_screen();
  // The named guard keeps the map borrowed until the test ends, so the borrow inside draw_glint is
  // the second one. An unnamed guard would be released at the end of this statement and nothing
  // would throw.
  const auto held = s.animations.borrow_mut();
  std::vector<Sprite> out;
  EXPECT_THROW(glint::draw_glint(s, {0, 0, 0, 10, 10}, true, [] { return true; }, 1, out, 4.0f / 3.0f),
               kvq_base::Panic);
}

TEST(GlintPhase, MarkingCarriesPhaseWordAndChannel) {
  // The phase lives outside the screen and carries over between calls, so it is reset before being
  // compared with its start value.
  text_draw::reset_glint_state();
  const float p = glint::step_glint_phase();
  EXPECT_LT(p, text_draw::kGlintDepthStart);
  std::vector<Sprite> v(2);
  glint::mark_glint(v, p, 1);
  ASSERT_TRUE(v[1].depth);
  EXPECT_EQ(*v[1].depth, (kvq_renderer::sprite::SpriteDepth{p, 1, 10, 1}));
}

}  // namespace

}  // namespace layout_glint_test
