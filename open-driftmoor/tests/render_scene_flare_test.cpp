/*
 * Checks how the sun's lens flare decides what to sample, how returned samples become a visibility
 * count, and where the flare's elements are drawn. The first tests call the helpers directly with
 * made-up times and texels. The later ones build a race with a sun in view and run the whole
 * phase, which leaves its request in the scene and the request time in the flare state. That state
 * carries over between calls, so the order of steps within a test matters.
 */
#include <bit>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "open_driftmoor/app/render_scene/flare.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fixture.hpp"

namespace render_scene_flare_test {
namespace {

namespace fl = open_driftmoor::app::render_scene::flare;
namespace fx = open_driftmoor::app::effects;
namespace ts = open_driftmoor::testing;
using State = open_driftmoor::app::race_stages::visuals::LensFlareState;
using std::chrono::milliseconds;

kvq_renderer::front::LensSample sample(bool reference, std::uint8_t fill, std::size_t differing) {
  kvq_renderer::front::LensSample s;
  s.reference = reference ? 1 : 0;
  for (std::size_t i = 0; i < 16; ++i) s.texels[i] = {fill, fill, fill, 255};
  // The first texels get a red value one higher, so each of them fails to match by the smallest
  // possible step. The count must not exceed 16, and a fill of 255 would wrap to 0.
  for (std::size_t i = 0; i < differing; ++i) s.texels[i][0] = static_cast<std::uint8_t>(fill + 1);
  return s;
}

TEST(RenderSceneFlare, ReferenceEveryHalfSecondUntilOneArrives) {
  State st;
  struct Step {
    int ms;
    std::uint8_t reference;
    std::uint8_t test;
  };
  // The half second runs from the last reference request: 499 is too early, 500 is due, and 999 is
  // again 499 after that one. The test value is 0 beside a reference request and 2 when nothing is
  // due.
  const Step steps[] = {{0, 1, 0}, {100, 0, 2}, {499, 0, 2}, {500, 1, 0}, {999, 0, 2}, {1000, 1, 0}};
  for (const auto& s : steps) {
    EXPECT_EQ(fl::decide_requests(st, false, true, milliseconds(s.ms)), (fl::Requests{s.reference, s.test})) << s.ms;
  }
  // The reference arrives: only tests from then on, every half second.
  const std::vector<kvq_renderer::front::LensSample> back{sample(true, 10, 0)};
  fl::take_results(st, back);
  EXPECT_TRUE(st.sun_block_stored);
  EXPECT_FALSE(st.last_reference_request.has_value());
  // The first test is due at once, as none was asked before. 1200 is only 100 later and gets 2,
  // while 1600 is a full 500 after 1100.
  EXPECT_EQ(fl::decide_requests(st, false, true, milliseconds(1100)), (fl::Requests{0, 1}));
  EXPECT_EQ(fl::decide_requests(st, false, true, milliseconds(1200)), (fl::Requests{0, 2}));
  EXPECT_EQ(fl::decide_requests(st, false, true, milliseconds(1600)), (fl::Requests{0, 1}));
  // Without the sky's flare the stored block asks for nothing new.
  EXPECT_EQ(fl::decide_requests(st, false, false, milliseconds(5000)), (fl::Requests{0, 2}));
  // Off screen: no reference.
  State fresh;
  EXPECT_EQ(fl::decide_requests(fresh, true, true, milliseconds(0)), (fl::Requests{0, 2}));
}

TEST(RenderSceneFlare, MatchesGiveTheVisibility) {
  State st;
  fl::count_block_matches(st, fl::texels_of(sample(false, 10, 0)));
  EXPECT_EQ(st.matches, 0) << "no reference held yet";
  // The reference comes first in the batch and is already held when the test sample is counted: 16
  // texels less 8 changed ones leave 8 matches.
  std::vector<kvq_renderer::front::LensSample> back{sample(true, 10, 0), sample(false, 10, 8)};
  fl::take_results(st, back);
  EXPECT_EQ(st.matches, 8);
  // The test sample is measured against the stored fill of 10 and matches in full. Had the
  // reference of 50 replaced it first, no texel would match.
  back = {sample(false, 10, 0), sample(true, 50, 0)};
  fl::take_results(st, back);
  EXPECT_EQ(st.matches, 16);
  EXPECT_EQ(st.reference_texels, fl::texels_of(sample(true, 10, 0))) << "the first reference stays";
}

TEST(RenderSceneFlare, SunOnAndOffScreen) {
  struct Case {
    float x, y, depth;
    bool off;
  };
  // The screen is 640 by 480 with the low edges inside and the high edges outside: x of 0 and
  // 639.9 count, 640 does not. The depth must lie strictly between 0 and 700.
  const Case cases[] = {{640.0f, 100.0f, 10.0f, true},  {639.9f, 100.0f, 10.0f, false}, {0.0f, 0.0f, 10.0f, false},
                        {-0.1f, 10.0f, 10.0f, true},    {10.0f, 480.0f, 10.0f, true},   {10.0f, 10.0f, 0.0f, true},
                        {10.0f, 10.0f, 700.0f, true},   {10.0f, 10.0f, 699.0f, false}};
  for (const auto& c : cases) {
    fx::SunScreen s;
    s.screen = {c.x, c.y};
    s.depth = c.depth;
    EXPECT_EQ(fl::sun_off_screen(s), c.off) << c.x << " " << c.y << " " << c.depth;
  }
}

TEST(RenderSceneFlare, BlinkAndPlace) {
  fx::EffectSpriteDef d;
  d.on = 10;
  d.off = 10;
  // The cycle is on + off = 20 ticks. Remainders 0 to 10 are lit, the tick equal to on included,
  // and 11 to 19 are dark.
  for (std::uint64_t t = 0; t < 40; ++t) EXPECT_EQ(fl::element_dark(d, t), t % 20 > 10) << t;
  // Both at zero means no blinking; a cycle of zero ticks could not be divided by.
  d.on = d.off = 0;
  EXPECT_FALSE(fl::element_dark(d, 15));
  // Elements lie on the line through the screen's centre and the sun: 0 is the centre, 1 the sun,
  // -1 its mirror image. For -1, x is 320 - (100 - 320) = 540 and y is 240 - (100 - 240) = 380.
  EXPECT_EQ(fl::element_screen(0.0f, {100, 100}), (std::array<float, 2>{320, 240}));
  EXPECT_EQ(fl::element_screen(1.0f, {100, 100}), (std::array<float, 2>{100, 100}));
  EXPECT_EQ(fl::element_screen(-1.0f, {100, 100}), (std::array<float, 2>{540, 380}));
}

// The sky's own sun: its two ground components.
void set_sky_sun(open_driftmoor::app::state::AppState& app, float a, float b) {
  // The sky keeps these floats as raw words, so their bits are stored and not converted numbers.
  app.race.sky->tail_words = {std::bit_cast<std::uint32_t>(a), std::bit_cast<std::uint32_t>(b)};
}

// A race with a sky, the sun 100 ahead of a camera looking along +z.
void flare_race(open_driftmoor::app::state::AppState& app, bool headless, bool sky) {
  ts::build_race(app);
  app.race.visuals.lens_flare.enabled = true;
  app.front = kvq_renderer::front::new_headless_front(640, 480);
  // The front is created without a GPU and the flag then overwritten, so the phase can take it for
  // a drawing front.
  app.front->headless = headless;
  fx::EffectSpriteDef sun;
  sun.tag = fx::kSunTag;
  sun.layers[0] = {std::string("glow"), 0xFFFFFFFFu, 10.0f};
  app.effects.definitions.push_back(sun);
  app.effects.sun = fx::SunValues{0.0f, 100.0f, 0.0f, 0.0f, 0.0f, 1.0f};
  app.scene_state.camera = {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 1.5707964f, 0.5f, 5000.0f};
  // The sky must exist before its sun is set, since the helper writes through it.
  app.race.sky = kvq_formats::sky::SkyBin{};
  set_sky_sun(app, 0.0f, 100.0f);
  if (sky) app.race.sky_model = kvq_game::sky::SkyModel{};
  // A clock fixed at 0 makes the run repeatable. A request made at time 0 still differs from none,
  // because the request time is optional.
  app.scene_state.monotonic_clock = [] { return std::chrono::nanoseconds(0); };
}

TEST(RenderSceneFlare, SunOverheadRequestsNothing) {
  open_driftmoor::app::state::AppState app;
  flare_race(app, false, true);
  // Ground components this close to zero leave the sun with no usable direction, so it counts as
  // overhead.
  set_sky_sun(app, 0.01f, -0.01f);
  // The frame shaded from the side (a data sun) gives the sky no sun either.
  app.scene_state.scene.sun_dir = {0.6f, 0.8f, 0.0f};
  fl::lens_flare_phase(app, true);
  EXPECT_FALSE(app.scene_state.scene.lens_probe.has_value());
  EXPECT_FALSE(app.race.visuals.lens_flare.last_reference_request.has_value());
}

// The installed phase: a race with a sky asks for the sun's reference on a
// drawing front; headless, or without a sky, it asks for nothing.
TEST(RenderSceneFlare, TheInstalledPassAsksOnlyWhenItCanDraw) {
  struct Case {
    const char* what;
    bool headless;
    bool sky;
    bool asks;
  };
  const Case cases[] = {{"drawing front", false, true, true}, {"headless", true, true, false},
                        {"no sky model", false, false, false}};
  for (const auto& c : cases) {
    open_driftmoor::app::state::AppState app;
    flare_race(app, c.headless, c.sky);
    fl::lens_flare_pass(app);
    const auto& probe = app.scene_state.scene.lens_probe;
    EXPECT_EQ(probe.has_value(), c.asks) << c.what;
    EXPECT_EQ(app.race.visuals.lens_flare.last_reference_request.has_value(), c.asks) << c.what;
    if (c.asks && probe) {
      // The sun is straight ahead of the camera and lands in the middle of the 640 wide screen. A
      // fresh flare state holds no reference, so the first request is for one.
      EXPECT_FLOAT_EQ(probe->x, 320.0f) << c.what;
      EXPECT_EQ(probe->reference, 1) << c.what;
    }
  }
}

}  // namespace
}  // namespace render_scene_flare_test
