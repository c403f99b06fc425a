#include "kvq_ui/layout/picture_anim.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "draw_fixture.hpp"
#include "kvq_ui/layout/kinds.hpp"
#include "kvq_ui/layout/units.hpp"

namespace layout_picture_anim_test {

namespace {

using namespace draw_fixture;
using namespace kvq_game::layout;
using picture_anim::PictureAnimation;
using picture_anim::picture_anim_step;
using records::AnimState;
using records::AnimVariant;
namespace lt = screenload_fixture::lt;

AnimState paused(std::int64_t delay) {
  AnimState a{};
  a.variant = AnimVariant::PictureDelay;
  a.delay = delay;
  return a;
}

// The first millisecond of tick t.
std::uint32_t ms_at(std::int64_t t) { return static_cast<std::uint32_t>((t * 1000 + 127) / 128); }

TEST(PictureAnim, RunsFromTheStartFrameThenPausesOnIt) {
  struct Case {
    std::int64_t tick;
    std::uint64_t forward, backward;
  };
  // Pause of 3 ticks from tick 0: the run starts at tick 4 and lasts 8
  // ticks over four frames; then a 3-tick pause to tick 15, the next run at 16.
  const Case cases[] = {{1, 2, 5},  {3, 2, 5},  {4, 2, 5},  {5, 2, 5},  {6, 3, 4},  {9, 4, 3},
                        {11, 5, 2}, {12, 2, 5}, {15, 2, 5}, {16, 2, 5}, {18, 3, 4}, {23, 5, 2}};
  AnimState fwd = paused(3), back = paused(3);
  for (const Case& c : cases) {
    EXPECT_EQ(picture_anim_step(fwd, c.tick, {2, 5, 8, 3, 3}), c.forward) << c.tick;
    EXPECT_EQ(picture_anim_step(back, c.tick, {5, 2, 8, 3, 3}), c.backward) << c.tick;
  }
  EXPECT_EQ(fwd.start_tick, 16);
  EXPECT_EQ(fwd.running, 1);
}

TEST(PictureAnim, EdgeValues) {
  // No properties: frame 0, one-tick runs, no pauses; nothing ever overflows.
  AnimState a = paused(0);
  for (std::int64_t t = 1; t < 50; ++t) EXPECT_EQ(picture_anim_step(a, t, {}), 0u);
  // Negative frames count 0; a huge run length and frame span stay in range.
  AnimState b = paused(0);
  EXPECT_EQ(picture_anim_step(b, 1, {-4, -9, 5, 0, 0}), 0u);
  AnimState c = paused(0);
  const PictureAnimation huge{0, INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX};
  EXPECT_EQ(picture_anim_step(c, 1, huge), 0u);
  EXPECT_EQ(picture_anim_step(c, 1'000'000'000, huge), 999'999'999u);
  // A pause of INT64_MAX never ends.
  AnimState d = paused(INT64_MAX);
  EXPECT_EQ(picture_anim_step(d, INT64_MAX, {3, 6, 4, 0, 0}), 3u);
  EXPECT_EQ(d.running, 0);
  // A clock gone back steps nothing and shows the start frame.
  AnimState e = paused(0);
  EXPECT_EQ(picture_anim_step(e, 3, {1, 4, 4, 0, 0}), 3u);
  EXPECT_EQ(picture_anim_step(e, 0, {1, 4, 4, 0, 0}), 1u);
  EXPECT_EQ(e.last_tick, 3);
  EXPECT_EQ(picture_anim_step(e, 3, {1, 4, 4, 0, 0}), 3u);
}

TEST(PictureAnim, SteppingFromEventToEventEqualsSteppingEveryTick) {
  const PictureAnimation anim{3, 9, 20, 10, 40};
  units::fe_random_seed(99);
  AnimState each = paused(picture_anim::new_pause(10, 40));
  std::vector<std::uint64_t> frames;
  std::int64_t shortest = INT64_MAX, longest = 0, pause_from = 0;
  for (std::int64_t t = 1; t <= 10'000; ++t) {
    const std::uint8_t was = each.running;
    frames.push_back(picture_anim_step(each, t, anim));
    if (was && !each.running) pause_from = t;
    if (!was && each.running && pause_from > 0) {
      shortest = std::min(shortest, t - pause_from);
      longest = std::max(longest, t - pause_from);
    }
  }
  const std::uint32_t after_each = units::fe_random_next();

  units::fe_random_seed(99);
  AnimState once = paused(picture_anim::new_pause(10, 40));
  EXPECT_EQ(picture_anim_step(once, 10'000, anim), frames.back());
  EXPECT_EQ(units::fe_random_next(), after_each);
  EXPECT_EQ(once.start_tick, each.start_tick);
  EXPECT_EQ(once.delay, each.delay);
  EXPECT_EQ(once.running, each.running);
  // Every frame of the range shows; pauses of 11 to 40 ticks lie between runs.
  for (std::uint64_t f = 3; f <= 9; ++f) EXPECT_NE(std::find(frames.begin(), frames.end(), f), frames.end()) << f;
  EXPECT_GE(shortest, 11);
  EXPECT_LE(longest, 40);
  EXPECT_LT(shortest, longest) << "the pauses are drawn";
}

TEST(PictureAnim, TheDrawAdvancesThePictureFrame) {
  lt::TemplateText t;
  t.id = "KVQ5.AnimatingPicture";
  t.parts = {"picture"};
  t.part_defs = {{"picture", "shape", {{"shapePathName.value", "anim.fsh"}, {"shapeIndex.value", "0"}}}};
  screen::Screen s = screen_of({{"KVQ5.LABEL", {}},
                                {"KVQ5.AnimatingPicture",
                                 {{"pos", "10,20"}, {"start_frame", "1"}, {"end_frame", "4"}, {"numticks", "8"},
                                  {"mindelay", "2"}, {"maxdelay", "2"}}}},
                               screenload_fixture::templates_of({t}));
  for (std::uint64_t f = 0; f <= 4; ++f) add_picture(s, "anim.fsh", f, static_cast<std::uint32_t>(100 + f), 8, 8);
  widgets::ElementDrawContext c;
  c.element = &s.elements[1];
  c.index = 1;
  c.x = 10;
  c.y = 20;
  const auto texture_at = [&](std::int64_t tick) {
    s.clock_ms = ms_at(tick);
    std::vector<Sprite> out;
    kinds::draw_kind(s, c, s.kinds[1], out);
    return out.size() == 1 ? out[0].texture : 0u;
  };
  // No state yet: seeded with the 2-tick pause; the run starts at tick 3.
  EXPECT_EQ(texture_at(1), 101u);
  EXPECT_EQ(texture_at(3), 101u);
  EXPECT_EQ(texture_at(5), 102u);
  EXPECT_EQ(texture_at(7), 103u);
  EXPECT_EQ(texture_at(10), 104u);
  EXPECT_EQ(texture_at(11), 101u);  // the run ended: paused on the start frame
  EXPECT_EQ(s.animations.borrow()->at(1).variant, AnimVariant::PictureDelay);
  // Another timer under the element's index is left alone.
  s.animations.borrow_mut()->at(1).variant = AnimVariant::SweepGlint;
  EXPECT_EQ(texture_at(40), 101u);
}

}  // namespace
}  // namespace layout_picture_anim_test
