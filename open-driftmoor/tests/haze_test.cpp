/*
 * Checks the haze from its inputs up to the scene block. The first tests pin the numbers: sky
 * darkness, densities by level, and the fade of a lamp with distance. The next ones filter lamps
 * against a view cone and pack the nearest into the block. The last two run the whole phase on a
 * built race, where the enhancement levels decide whether a block exists at all and a missing
 * street lamp list is made once and kept in the scene state.
 */
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kvq_settings/enhanced/settings.hpp"
#include "open_driftmoor/app/haze.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fixture.hpp"

namespace haze_test {
namespace {

namespace haze = open_driftmoor::app::haze;
namespace cd = open_driftmoor::app::car_draw;
namespace ts = open_driftmoor::testing;
using open_driftmoor::app::services::StreetLamp;

// Black gives full darkness, while pure white stops at 0.1 instead of reaching 0.
TEST(Haze, SkyDarkness) {
  EXPECT_NEAR(haze::sky_darkness({0.35, 0.55, 0.85, 1}), 0.456f, 1e-3f);
  EXPECT_EQ(haze::sky_darkness({0, 0, 0, 1}), 1.0f);
  EXPECT_EQ(haze::sky_darkness({1, 1, 1, 1}), 0.1f);
}

TEST(Haze, DensitiesByLevel) {
  haze::HazeInputs in;
  in.fog = 0.001f;
  in.wet = 0.5f;
  in.cover = 1.0f;
  in.dark = 0.5f;
  const auto medium = haze::haze_densities(in, 2);
  const auto subtle = haze::haze_densities(in, 1);
  // base = 0.008 + 0.01; k = 1 (medium) or 0.5 (subtle).
  EXPECT_NEAR(medium.lamp, 0.01f + 0.5f * 0.018f * 0.5f, 1e-6f);
  // Only the first term follows the level: 0.01 halves to 0.005 and the 0.0045 stays, so the lamps
  // get 0.0145 at medium and 0.0095 at subtle.
  EXPECT_NEAR(subtle.lamp, 0.005f + 0.5f * 0.018f * 0.5f, 1e-6f);
  // The sum 0.033 is still under the 0.035 cap, so this case shows the 0.15 factor and not the
  // cap.
  EXPECT_NEAR(medium.beam, std::min(1.0f * (0.018f + 0.015f), 0.035f) * 0.15f, 1e-6f);
  // A thick fog is capped.
  in.fog = 1.0f;
  // With no cover and full darkness nothing scales the beam down, so the result is the cap itself.
  in.cover = 0.0f;
  in.dark = 1.0f;
  EXPECT_NEAR(haze::haze_densities(in, 2).beam, 0.035f, 1e-6f);
}

// Fog and the two densities print five decimals, so 0.0123456 rounds to 0.01235; the other inputs
// print three. The newline is part of the line.
TEST(Haze, LogLine) {
  haze::HazeInputs in{0.00125f, 0.25f, 0.5f, 0.456f, true};
  const haze::HazeDensities d{0.0123456f, 0.001f};
  EXPECT_EQ(haze::haze_log_line(77, in, d),
            "haze tick 77 fog 0.00125 wet 0.250 cover 0.500 dark 0.456 night true -> beam 0.01235 lamp 0.00100\n");
}

TEST(Haze, LampFadeByDistance) {
  EXPECT_EQ(haze::haze_lamp_fade(41.0f, true, 0.0f), 1.0f);
  // The value fits a smoothstep over the last 18 units: t = (60 - 50) / 18 = 0.556, and 3t² - 2t³
  // = 0.583.
  EXPECT_NEAR(haze::haze_lamp_fade(50.0f, true, 0.0f), 0.583f, 1e-3f);
  EXPECT_EQ(haze::haze_lamp_fade(60.0f, true, 0.0f), 0.0f);
  // By day the distance fade, still 1 at 41, is multiplied by 0.35 and the cover: 0.35 x 0.5 =
  // 0.175.
  EXPECT_NEAR(haze::haze_lamp_fade(41.0f, false, 0.5f), 0.175f, 1e-6f);
}

// The eye sits at the origin looking along +z. The far plane at 700 is well past the lamps' 60
// units, so it can't be what rejects a lamp in these tests.
cd::ViewCone ahead() {
  cd::ViewCone c;
  c.valid = true;
  c.eye = {0, 0, 0};
  c.forward = {0, 0, 1};
  c.right = {1, 0, 0};
  c.up = {0, 1, 0};
  c.hslope = 1.0f;
  c.vslope = 0.75f;
  c.far = 700.0f;
  return c;
}

TEST(Haze, LampTest) {
  const auto cone = ahead();
  EXPECT_TRUE(haze::haze_lamp_distance(cone, {0, 0, 30}));
  EXPECT_FALSE(haze::haze_lamp_distance(cone, {0, 0, 61})) << "beyond 60 units";
  EXPECT_TRUE(haze::haze_lamp_distance(cone, {0, 0, -15})) << "just behind the eye";
  EXPECT_FALSE(haze::haze_lamp_distance(cone, {0, 0, -17}));
  // The lamp is about 55.2 units away, inside the 60, so it is the angle that rejects it.
  EXPECT_FALSE(haze::haze_lamp_distance(cone, {55, 0, 5})) << "far off to the side";
  cd::ViewCone invalid;
  EXPECT_TRUE(haze::haze_lamp_distance(invalid, {0, 0, -40})) << "an invalid cone lets near lamps pass";
}

TEST(Haze, SixteenNearestLamps) {
  std::vector<StreetLamp> lamps;
  // 17 night lamps ahead at 10, 12, ..., 42 (listed far to near), one of
  // kind 1 and one beyond 60 that never count.
  for (int i = 16; i >= 0; --i) lamps.push_back({{0, 0, 10.0f + 2.0f * i}, {1, 1, 1}, 5.0f, 0, 0, 0});
  // At 5 units this lamp would take slot 0 if its kind were not filtered out.
  lamps.push_back({{0, 0, 5}, {1, 1, 1}, 0, 0, 0, 1});
  lamps.push_back({{0, 0, 65}, {1, 1, 1}, 0, 0, 0, 0});
  haze::HazeInputs night;
  night.night = true;
  kvq_renderer::scene::Haze block;
  haze::choose_haze_lamps(block, lamps, ahead(), night);
  EXPECT_EQ(block.enable, 16);
  EXPECT_EQ(block.lamps[0].position[2], 10.0f);
  // Slot 15 holds 10 + 2 x 15 = 40; the seventeenth lamp, at 42, is dropped though it is listed
  // first.
  EXPECT_EQ(block.lamps[15].position[2], 40.0f);
  EXPECT_EQ(block.lamps[0].reach, 12.0f);
  EXPECT_EQ(block.lamps[0].colour[0], 1.0f);

  // A day track outside tunnels: no lamps.
  haze::HazeInputs day;
  // The block still holds the night's 16 lamps, so the call has to reset the count.
  haze::choose_haze_lamps(block, lamps, ahead(), day);
  EXPECT_EQ(block.enable, 0);
  // Under a roof only the tunnel lamps.
  lamps[16].tunnel = 1;
  // Index 16 is the last lamp of the loop, the one at 10, because the list was filled from far to
  // near.
  day.cover = 0.5f;
  haze::choose_haze_lamps(block, lamps, ahead(), day);
  EXPECT_EQ(block.enable, 1);
  EXPECT_EQ(block.lamps[0].position[2], 10.0f);
  EXPECT_NEAR(block.lamps[0].colour[0], 0.35f * 0.5f, 1e-6f);
}

TEST(Haze, PhaseNeedsBothEnhancementsAndKeepsTheCoverHold) {
  open_driftmoor::app::state::AppState app;
  ts::build_race(app);
  auto set = [&](std::string_view id, std::uint8_t level) {
    app.enhancements.level[*kvq_game::enhanced::settings::find_enhancement_row(id)] = level;
  };
  set("E36", 2);
  set("E7", 0);
  haze::haze_phase(app);
  EXPECT_FALSE(app.scene_state.scene.haze.has_value());
  set("E7", 1);
  // A black clear colour makes the darkness exactly 1, which is what amounts[3] is compared with.
  app.scene_state.scene.clear_colour = {0, 0, 0, 1};
  haze::haze_phase(app);
  ASSERT_TRUE(app.scene_state.scene.haze.has_value());
  EXPECT_EQ(app.scene_state.scene.haze->amounts[3], 1.0f);
  EXPECT_EQ(app.scene_state.scene.haze->amounts[2], 0.0f) << "no roof over the fixture's track";
}

// The street lamps' list as the effects would place it: one lamp 10 ahead.
class OneLamp final : public open_driftmoor::app::services::NullRaceEffects {
 public:
  // Counts the calls, so the test can tell a kept list from one built again.
  int placed = 0;
  std::vector<StreetLamp> place_street_lamps(const open_driftmoor::app::services::StreetLampSources&) override {
    ++placed;
    return {{{0, 0, 10}, {1, 1, 1}, 5.0f, 0, 1, 0}};
  }
};

TEST(Haze, PhaseMakesTheStreetLampListWhenNothingElseHas) {
  open_driftmoor::app::state::AppState app;
  ts::build_race(app);
  auto fx = std::make_unique<OneLamp>();
  // The plain pointer stays usable after the move because the state owns the effects until the
  // test ends.
  auto* lamps = fx.get();
  app.services.effects = std::move(fx);
  for (const auto& [id, level] : {std::pair{"E36", 2}, {"E7", 1}, {"E23", 0}}) {
    app.enhancements.level[*kvq_game::enhanced::settings::find_enhancement_row(id)] = level;
  }
  app.race.night_track = true;
  app.scene_state.scene.clear_colour = {0, 0, 0, 1};
  app.scene_state.scene.fog = kvq_renderer::scene::Fog{{0.5f, 0.5f, 0.5f}, 0.001f};  // air to light
  // Without this the count at the end would prove nothing: a list already present would never be
  // asked for.
  ASSERT_FALSE(app.scene_state.street_lamps.has_value());
  haze::haze_phase(app);
  ASSERT_TRUE(app.scene_state.scene.haze.has_value());
  EXPECT_EQ(app.scene_state.scene.haze->enable, 1);
  EXPECT_EQ(app.scene_state.scene.haze->lamps[0].position[2], 10.0f);
  haze::haze_phase(app);
  EXPECT_EQ(lamps->placed, 1) << "made once, then kept";
}

}  // namespace
}  // namespace haze_test
