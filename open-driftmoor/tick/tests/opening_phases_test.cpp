/*
 * Steps a built race and checks what the opening phases leave in app.race: started track effects,
 * weather, the HUD progress list and the copies made for drawing. Inputs are planted in app.race
 * or in the fake front end before sim::step_race runs. The recording effects write down the calls
 * they receive, so a test can check their order as well as the results. Two tests also call a
 * single phase directly, after taking a record or a car away. The quaternion test stands apart and
 * uses no race.
 */
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "kvq_physics/vehicle/world_hits.hpp"
#include "open_driftmoor/app/simulate.hpp"
#include "open_driftmoor/app/simulate/drawing.hpp"
#include "open_driftmoor/app/simulate/phases.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fakes.hpp"
#include "race_fixture.hpp"

namespace opening_phases_test {
namespace {

namespace sim = open_driftmoor::app::simulate;
namespace ts = open_driftmoor::testing;
namespace sv = open_driftmoor::app::services;
using open_driftmoor::app::state::AppState;

// Gives the effects something to start: two particle definitions and one pending flare. fx and fe
// point at the fakes installed in app.services; tests set options through fe before a step and
// read the records of fx after it.
struct EffectsRace {
  AppState app;
  ts::RecordingEffects* fx = nullptr;
  ts::RecordingFrontEnd* fe = nullptr;
  explicit EffectsRace(std::vector<std::uint32_t> lives = {}) {
    ts::build_race(app, {.opponents = 3});
    fx = ts::install<ts::RecordingEffects>(app.services.effects);
    fx->start_lives = std::move(lives);
    fe = ts::install<ts::RecordingFrontEnd>(app.services.front_end);
    app.race.visuals.particle_records.resize(2);
    app.race.pending_flares = {{{}, 1.0f}};
  }
};

// Both keyframes carry the same values, so interpolating between times 0 and 100 cannot change the
// amounts. The channels store float bits in integers, hence the bit_cast.
kvq_formats::sky::SkyBin weather_sky(float snow, float rain) {
  kvq_formats::sky::SkyBin sky;
  for (std::int32_t t : {0, 100}) {
    kvq_formats::sky::SkyKeyframe k;
    k.time = t;
    k.channels[7] = std::bit_cast<std::uint32_t>(snow);
    k.channels[5] = std::bit_cast<std::uint32_t>(rain);
    sky.keyframes.rows.push_back(k);
  }
  return sky;
}

TEST(TrackEffects, StartOnceThenTickEveryRaceTick) {
  EffectsRace r({3});
  sim::step_race(r.app);
  ASSERT_TRUE(r.app.race.track_effects.has_value());
  // The flare changes hands: the pending list is emptied and the started effects hold the one
  // flare.
  EXPECT_TRUE(r.app.race.pending_flares.empty());
  EXPECT_EQ(r.app.race.track_effects->flares.size(), 1u);
  EXPECT_EQ(r.fx->started_definitions, 2u);
  EXPECT_EQ(r.fx->started_level, 256u);  // no choice counts as 3
  // The start tick: record, weather, then the first advance.
  EXPECT_EQ(r.fx->calls, (std::vector<std::string>{"start", "weather", "update"}));
  sim::step_race(r.app);
  sim::step_race(r.app);
  sim::step_race(r.app);
  EXPECT_EQ(r.fx->starts, 1);
  EXPECT_EQ(r.fx->updates, 4);  // the start tick's and one each tick after
}

TEST(TrackEffects, SpecialFxChoiceGivesLevelAndWeatherIndex) {
  struct Case {
    std::optional<std::uint32_t> choice;
    std::uint32_t level;
    std::uint32_t index;
    std::size_t emitters;
  };
  // A stored 7 gives the same result as no stored option, level 256 and index 3. Choice 0 still
  // creates the track effects, with level 0 and no emitters.
  for (const Case c : {Case{0u, 0, 0, 0}, Case{1u, 100, 1, 1}, Case{2u, 200, 2, 1}, Case{7u, 256, 3, 1},
                       Case{std::nullopt, 256, 3, 1}}) {
    EffectsRace r({5});
    // The option stays unset for the nullopt case, so that case tests the default.
    if (c.choice) r.fe->options["Graphics.SpecialFX"] = *c.choice;
    sim::step_race(r.app);
    ASSERT_TRUE(r.app.race.track_effects.has_value());
    EXPECT_EQ(r.fx->started_level, c.level);
    EXPECT_EQ(r.app.race.track_effects->particles.emitters.size(), c.emitters);  // the fake makes none at 0
    EXPECT_EQ(r.fx->weather_level, c.index);  // the weather is still set up
    EXPECT_TRUE(r.app.race.weather.has_value());
  }
}

// Either lack alone is enough: the first race has a track world but no definitions, the second has
// definitions but no track world.
TEST(TrackEffects, NothingWithoutDefinitionsOrTrackWorld) {
  EffectsRace none;
  none.app.race.visuals.particle_records.clear();
  sim::step_race(none.app);
  EXPECT_FALSE(none.app.race.track_effects.has_value());
  EffectsRace no_world;
  no_world.app.race.track_world.reset();
  sim::step_race(no_world.app);
  EXPECT_FALSE(no_world.app.race.track_effects.has_value());
  EXPECT_EQ(no_world.fx->starts, 0);
}

TEST(Weather, PreparedStateDropCounts) {
  struct Case {
    std::uint32_t level;
    float amount;
    std::size_t drops;
  };
  // amount x density - 0.5: 0.04 x 60 gives 0 (below 3), 2 x 300 is capped at 400.
  for (const Case c : {Case{0, 0.04f, 0}, Case{0, 0.1f, 6}, Case{3, 1.0f, 300}, Case{3, 2.0f, 400}}) {
    // No front-end option is set here, so the density comes from the level in the prepared state:
    // 60 at level 0, 300 at level 3. For example 0.1 x 60 - 0.5 is 5.5 and gives 6 drops, and 1.0
    // x 300 - 0.5 is 299.5 and gives 300.
    EffectsRace r;
    r.app.race.sky = weather_sky(c.amount, c.amount);
    std::uint32_t fx = 1;
    auto random = kvq_game::race::seed_game_random(1);
    auto prepared = kvq_game::weather::new_weather_state(c.level, 0.0f, 0.0f, fx, random);
    // A stamp other than 0 makes the reset visible once the race takes the state over.
    prepared.tick_stamp = 77;
    r.app.race.prepared_weather = std::move(prepared);
    sim::step_race(r.app);
    ASSERT_TRUE(r.app.race.weather.has_value());
    EXPECT_FALSE(r.app.race.prepared_weather.has_value());
    EXPECT_EQ(r.app.race.weather->tick_stamp, 0u);
    EXPECT_EQ(r.app.race.weather->snow.live, c.drops) << c.amount;
    EXPECT_EQ(r.app.race.weather->rain.live, c.drops) << c.amount;
    // There is no "weather" call, because the prepared state is used in place of a new one. The
    // two respawns come even when both drop counts are 0.
    EXPECT_EQ(r.fx->calls, (std::vector<std::string>{"start", "respawn", "respawn", "splashes", "update"}));
  }
}

TEST(Weather, AmountsFromTheSkyOrZero) {
  EffectsRace with_sky;
  with_sky.app.race.sky = weather_sky(0.25f, 0.75f);
  sim::step_race(with_sky.app);
  EXPECT_EQ(with_sky.app.race.weather->snow.amount, 0.25f);  // channel 7
  EXPECT_EQ(with_sky.app.race.weather->rain.amount, 0.75f);  // channel 5
  EffectsRace no_sky;
  sim::step_race(no_sky.app);
  EXPECT_EQ(no_sky.app.race.weather->snow.amount, 0.0f);
  EXPECT_EQ(no_sky.app.race.weather->rain.amount, 0.0f);
}

TEST(HudProgressList, HumanFirstRoundedAndClamped) {
  AppState app;
  ts::build_race(app, {.opponents = 3});
  auto& race = app.race;
  const float L = static_cast<float>(race.track->route_length);
  race.race_tick = 64;
  sim::step_race(app);  // tick 64: no list yet
  EXPECT_TRUE(race.hud_progress.empty());
  // Set after the even tick, whose racers' phases move the progress on.
  race.player_car->progress->progress = 1.25f;
  // The three opponents cover the odd inputs: a value past the end, a NaN and a missing record.
  // The last two must give 0 and still keep their places in the list.
  race.opponent_cars[0].progress->progress = 5.0f;  // past the lap count: held at 3
  race.opponent_cars[1].progress->progress = std::numeric_limits<float>::quiet_NaN();
  race.opponent_cars[2].progress.reset();
  sim::step_race(app);  // tick 65
  // Progress in laps becomes sixths of a route length unit, rounded to the nearest integer: 1.25
  // laps is 7.5 route lengths before rounding.
  const auto expect = [&](float laps) {
    return static_cast<std::int32_t>(std::nearbyint(laps * L * 6.0f));
  };
  EXPECT_EQ(race.hud_progress, (std::vector<std::int32_t>{expect(1.25f), expect(3.0f), 0, 0}));

  race.player_car->progress.reset();
  // The storage address must survive the refill, which shows that the list is rewritten without a
  // new allocation.
  const auto* storage = race.hud_progress.data();
  sim::hud_progress_list(app);
  EXPECT_EQ(race.hud_progress.size(), 4u);
  EXPECT_EQ(race.hud_progress[0], 0);  // no record: 0, still first
  EXPECT_EQ(race.hud_progress.data(), storage);
}

// Axis 2 takes the default branch. The matrices are orthonormal, as a unit quaternion needs.
kvq_physics::Mat3 rotation(int axis, float a) {
  const float c = std::cos(a), s = std::sin(a);
  switch (axis) {
    case 0: return {{{1, 0, 0}, {0, c, -s}, {0, s, c}}};
    case 1: return {{{c, 0, s}, {0, 1, 0}, {-s, 0, c}}};
    default: return {{{c, -s, 0}, {s, c, 0}, {0, 0, 1}}};
  }
}

TEST(PoseConversion, QuaternionRotatesLikeTheMatrixOnEveryBranch) {
  const kvq_physics::Vec3 probe{0.3f, -0.7f, 1.1f};
  std::vector<kvq_physics::Mat3> cases = {kvq_physics::kIdentity};
  for (int axis = 0; axis < 3; ++axis) {
    // The trace is 1 + 2 cos a. 0.4 gives about 2.84, while the other angles give a negative
    // trace, where the largest diagonal element is that of the rotation axis. Three axes therefore
    // reach each of the usual conversion cases.
    for (float a : {0.4f, 2.9f, -2.2f, 3.1f}) cases.push_back(rotation(axis, a));
  }
  cases.push_back(kvq_physics::mul(rotation(0, 2.5f), rotation(1, -1.9f)));
  for (const auto& m : cases) {
    const auto q = sim::matrix_quaternion(m);
    EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-6f);
    // Rotated vectors are compared instead of components, since q and -q stand for the same
    // rotation.
    const auto a = kvq_physics::vehicle::world_hits::rotate(q, probe);
    const auto b = kvq_physics::mul(m, probe);
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
  }
}

TEST(DrawingCopies, RefilledInPlaceEveryTick) {
  AppState app;
  ts::build_race(app, {.opponents = 4, .smackables = 3});
  // A reference into the race, so the checks below read the pose after the step, the same one the
  // copies were made from.
  auto& car = app.race.opponent_cars[2].vehicle;
  car.body_lift = 0.5f;
  car.wheels[0].rotation = 0.25f;
  sim::step_race(app);
  const auto& d = app.race.drawing;
  ASSERT_EQ(d.racer_poses.size(), 4u);
  ASSERT_EQ(d.smackables.size(), 3u);
  EXPECT_EQ(d.human_present, 1);
  EXPECT_EQ(d.camera.eye_present, 1);
  EXPECT_EQ(d.camera.target_present, 1);
  EXPECT_EQ(d.racers[2].wheel0, 0.25f);
  const auto up = kvq_physics::column(car.orientation, 1);
  // The drawn reference point lies below the car position by body_lift along the car's own up
  // axis, here 0.5.
  EXPECT_EQ(d.racer_poses[2].reference, car.position - up * 0.5f);
  const auto* poses = d.racer_poses.data();
  const auto* props = d.smackables.data();
  sim::step_race(app);  // an odd tick too
  sim::step_race(app);
  EXPECT_EQ(d.racer_poses.data(), poses);
  EXPECT_EQ(d.smackables.data(), props);
  // d refers to the live drawing state, so the flag must drop to 0 as soon as the phase runs
  // without a player car.
  app.race.player_car.reset();
  sim::drawing_copies(app);
  EXPECT_EQ(d.human_present, 0);
}

}  // namespace
}  // namespace opening_phases_test
