/*
 * Checks the sprites that the showcase pair, the glint sweep and the pointer add to a draw list,
 * and the animation state they leave on the Screen. The tests register pictures with distinct
 * texture numbers, set the clocks by hand and read the chosen frame back from the sprite or the
 * return value. Glint and pointer state carries over from call to call, so the rows of a case
 * table have to run in order.
 */
#include <gtest/gtest.h>

#include "draw_fixture.hpp"
#include "kvq_ui/layout/picture_draw.hpp"
#include "kvq_ui/layout/units.hpp"

namespace layout_picture_draw_test {

namespace {

using namespace draw_fixture;
using namespace kvq_game::layout;

TEST(PictureDraw, ShowcasePair) {
  auto s = screen_of();
  add_picture(s, "show.fsh", 1, 11, 100, 50);
  add_picture(s, "show.fsh", 5, 15, 80, 50);
  add_picture(s, "show.fsh", 2, 12, 100, 50);
  // Both opacities are multiplied: 0.5 here times 0.5 in the first call gives the 0.25 checked
  // below. The second picture starts at x 10 plus the first one's width of 100.
  const picture_draw::ShowcaseContext c{&s, 4.0f / 3.0f, 10, 20, 0.5f};
  std::vector<Sprite> out;
  picture_draw::draw_showcase_picture(c, out, 1, 0.5f);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].texture, 15u);
  EXPECT_TRUE(near(out[1].pos[0] * 640, 110));
  EXPECT_EQ(out[1].colour[3], 0.25f);
  // The pair is entry n and entry n + 4. Entry 2 exists, but without its partner neither half is
  // drawn.
  picture_draw::draw_showcase_picture(c, out, 2, 1.0f);  // entry 6 missing
  EXPECT_EQ(out.size(), 2u);
}

// Builds a sweep already under way since the given tick, so that a test can go straight to its
// position and its end.
records::AnimState running_glint(std::int64_t start) {
  records::AnimState a{};
  a.variant = records::AnimVariant::SweepGlint;
  a.initialised = 1;
  a.running = 1;
  a.start_tick = start;
  return a;
}

TEST(PictureDraw, SweepGlint) {
  auto s = screen_of();
  s.glint_icon = 4;
  add_picture(s, "weeicons.fsh", 4, 44, 16, 16);
  s.animations.borrow_mut()->emplace(0, running_glint(500));
  struct Case {
    std::uint32_t ms;
    std::uint32_t panel_level;
    std::size_t want;
    float want_x;
  };
  // At 128 ticks a second, 7812 ms is tick 999 and 7813 ms is tick 1000. The icon moves one unit
  // per tick from start tick 500, giving x 499 and 500. 8907 ms is tick 1140, 640 ticks after the
  // start, where the sweep ends. Panel level 3 hides the icon and level 2 does not.
  const Case cases[] = {{7812, 0, 1, 499}, {7813, 3, 0, 0}, {7813, 2, 1, 500}, {8907, 0, 0, 0}};
  for (const Case& c : cases) {
    s.clock_ms = c.ms;
    s.panel_level = c.panel_level;
    std::vector<Sprite> out;
    picture_draw::draw_glint_sweep(s, 0, 0, out, 4.0f / 3.0f, 30, 1.0f);
    ASSERT_EQ(out.size(), c.want) << c.ms;
    if (c.want) {
      EXPECT_TRUE(near(out[0].pos[0] * 640, c.want_x, 1e-3f)) << c.ms;
    }
  }
  // Tick 1140 stopped it: a fresh delay of 128..255 ticks for a header.
  const auto a = s.animations.borrow()->at(0);
  EXPECT_EQ(a.running, 0);
  EXPECT_EQ(a.start_tick, 1140);
  EXPECT_GE(a.delay, 128);
  EXPECT_LE(a.delay, 255);
}

TEST(PictureDraw, GlintCatchUpStepsByEvents) {
  // The event-to-event catch-up gives the state a tick-by-tick replay gives.
  for (std::uint64_t bound : {0ull, 1ull, 300ull, 5000ull}) {
    // The same seed is set before the draw and before the replay, so both take the same delays as
    // long as they draw random numbers equally often.
    units::fe_random_seed(7);
    auto s = screen_of();
    s.clock_ticks = bound;
    s.clock_ms = 100000;
    std::vector<Sprite> out;
    picture_draw::draw_glint_sweep(s, 3, 1, out, 1.0f, 0, 1);
    const records::AnimState got = s.animations.borrow()->at(3);

    units::fe_random_seed(7);
    records::AnimState a{};
    a.delay = (units::fe_random_next() >> 16) & 127;
    const auto n = static_cast<std::int64_t>(std::min<std::uint64_t>(bound, units::fe_ticks(100000)));
    // Ticks 1 to n - 1 are replayed, at most one start or stop per tick; bounds 0 and 1 leave
    // nothing to replay.
    for (std::int64_t i = 1; n >= 2 && i < n; ++i) {
      if (!a.running && i > a.start_tick + a.delay) {
        a.running = 1;
        a.start_tick = i;
      } else if (a.running && i - a.start_tick >= 640) {
        a.running = 0;
        a.start_tick = i;
        a.delay = (units::fe_random_next() >> 16) & 127;
      }
    }
    // The current tick, 12800, gets its own step after the replay. With bound 0 the first delay is
    // at most 127, so the sweep starts right here.
    const std::int64_t now = static_cast<std::int64_t>(units::fe_ticks(100000));
    if (!a.running && now > a.start_tick + a.delay) {
      a.running = 1;
      a.start_tick = now;
    }
    if (a.running && now - a.start_tick >= 640) {
      a.running = 0;
      a.start_tick = now;
      a.delay = (units::fe_random_next() >> 16) & 127;
    }
    EXPECT_EQ(got.start_tick, a.start_tick) << bound;
    EXPECT_EQ(got.running, a.running) << bound;
    EXPECT_EQ(got.delay, a.delay) << bound;
  }
}

TEST(PictureDraw, PointerFrames) {
  auto s = screen_of({{"KVQ5.3DCar", {{"pos", "0,0"}, {"size", "50,50"}}}, {"KVQ5.LABEL", {}}});
  for (std::uint64_t f = 0; f < 34; ++f) add_picture(s, "Pointer.fsh", f, 1000 + static_cast<std::uint32_t>(f), 8, 8);
  s.pointer = {{20.0f, 30.0f}};
  s.picture_clock = 1000;
  // A locked car view changes the pointer over that element: frame 7 for element 0, frame 0 over
  // no element.
  s.car_views[0].lock = 1;
  std::vector<Sprite> out;
  picture_draw::draw_pointer(s, out, 4.0f / 3.0f, 0);
  picture_draw::draw_pointer(s, out, 4.0f / 3.0f, std::nullopt);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].texture, 1007u);
  EXPECT_EQ(out[1].texture, 1000u);
  EXPECT_TRUE(near(out[1].pos[0] * 640, 20) && near(out[1].pos[1] * 480, 30));
  // Over an element: 5, 4, 3, 2 then 5 again, 125 ms each.
  const std::uint32_t want_hover[] = {5, 4, 3, 2, 5};
  for (std::uint32_t k = 0; k < 5; ++k) {
    s.picture_clock = 2000 + 125 * k;
    EXPECT_EQ(picture_draw::pointer_frame(s, 1), want_hover[k]) << k;
  }
  // Held 100 ms over a pannable picture: 16 + 3; released, back towards 16.
  s.picture_clock = 5000;
  // The frame depends on the state that earlier calls left as well as on the clock. After the
  // release it reads 21 at 5200 ms and 18 at 5300 ms, three frames back in 100 ms.
  picture_draw::pointer_frame(s, 4);
  s.pointer_anim.held = true;
  EXPECT_EQ(picture_draw::pointer_frame(s, 4), 16u);
  s.picture_clock = 5100;
  EXPECT_EQ(picture_draw::pointer_frame(s, 4), 19u);
  s.pointer_anim.held = false;
  s.picture_clock = 5200;
  EXPECT_EQ(picture_draw::pointer_frame(s, 4), 21u);
  s.picture_clock = 5300;
  EXPECT_EQ(picture_draw::pointer_frame(s, 4), 18u);
  // A stopped picture clock or an empty override draws nothing.
  out.clear();
  // The outer optional is set and the inner one is empty, which overrides s.pointer with no
  // pointer at all. The reset below makes s.pointer count again, so the last draw tests the
  // stopped clock alone.
  s.pointer_override = std::optional<std::pair<float, float>>{};
  picture_draw::draw_pointer(s, out, 1.0f, std::nullopt);
  s.pointer_override.reset();
  s.picture_clock = screen::kPictureClockStopped;
  picture_draw::draw_pointer(s, out, 1.0f, std::nullopt);
  EXPECT_TRUE(out.empty());
}

}  // namespace

}  // namespace layout_picture_draw_test
