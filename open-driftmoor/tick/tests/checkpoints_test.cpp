/*
 * Checks the checkpoints phase of the tick on a small fixture race. Each case places mission
 * targets around or far from the player, sets the race tick, calls the phase, and reads the queue,
 * the mission, the player's progress and the stored previous position. A sound double catches the
 * chime. The last case covers the two helpers, the finish-value parser and the chime level.
 */
#include <gtest/gtest.h>

#include "open_driftmoor/app/simulate/car_rules.hpp"
#include "open_driftmoor/app/simulate/phases.hpp"
#include "race_fakes.hpp"
#include "race_fixture.hpp"

namespace checkpoints_test {

namespace sim = open_driftmoor::app::simulate;
namespace missions = kvq_game::race::missions;
using open_driftmoor::app::state::AppState;

// Reports a working audio output and full effect levels, so that the phase does start its chime.
// It keeps the volume of each start and checks the other arguments on the spot.
class ChimeSound final : public open_driftmoor::app::services::RaceSound {
 public:
  void race_audio_tick(std::uint64_t) override {}
  bool has_audio_dump() const override { return false; }
  void dump_audio_tick() override {}
  bool has_audio_output() const override { return true; }
  bool has_speech_player() const override { return false; }
  bool has_music_player() const override { return false; }
  bool speech_busy() const override { return false; }
  void say_speech_id(std::uint32_t) override {}
  void music_set_playlist(std::string_view) override {}
  void stop_race_audio() override {}
  std::vector<float> volumes;
  std::optional<std::pair<std::uint8_t, std::uint32_t>> effect_levels() const override {
    return std::pair<std::uint8_t, std::uint32_t>{127, 65536};
  }
  void start_effect_patch(std::uint32_t patch, float volume, std::uint16_t pitch, std::uint8_t pan,
                          std::uint8_t last) override {
    EXPECT_EQ(patch, 2u);
    EXPECT_EQ(pitch, 4096);
    EXPECT_EQ(pan, 64);
    EXPECT_EQ(last, 127);
    volumes.push_back(volume);
  }
};

// The radius of 50 means that a target centred on the player is reached at once, without moving
// the car.
missions::MissionTarget sphere_at(kvq_physics::Vec3 c, std::uint32_t number, std::uint8_t role, std::uint8_t tag) {
  missions::MissionTarget t;
  t.centre = c;
  t.radius = 50.0f;
  t.number = number;
  t.role = role;
  t.tag = tag;
  t.shape = 0;
  return t;
}

TEST(Checkpoints, FinishTimesAndChime) {
  // Both rounds finish the same way but at different ticks: 500 must give a mission time of 52,
  // and 400 a time of 0.
  for (const std::uint64_t tick : {500u, 400u}) {
    AppState app;
    open_driftmoor::testing::build_race(app, {});
    auto& race = app.race;
    auto* sound = open_driftmoor::testing::install<ChimeSound>(app.services.sound);
    const auto at = race.player_car->vehicle.position;
    auto cp = sphere_at(at, 1, 0, 1);
    cp.reward = 77;
    auto quiet = sphere_at(at, 2, 0, 0);
    // All three targets lie on the player, yet each call deals with one of them. The first two
    // calls queue an entry each, and the third reaches the role 1 target and finishes.
    race.mission = missions::new_mission_state({cp, quiet, sphere_at(at, 3, 1, 0)});
    race.event_props = {5, 6};
    sim::TickContext ctx;
    race.race_tick = tick - 4;
    sim::checkpoints(app, ctx);
    ASSERT_EQ(race.checkpoint_queue.size(), 1u);
    EXPECT_EQ(race.checkpoint_queue[0].props, (std::vector<std::uint64_t>{5, 6}));
    // The reward of 77 set above comes back in the entry. The second target is given no reward,
    // and its entry has an empty list.
    EXPECT_EQ(race.checkpoint_queue[0].reached, (std::vector<std::uint64_t>{77}));
    ASSERT_EQ(sound->volumes.size(), 1u);
    EXPECT_FLOAT_EQ(sound->volumes[0], static_cast<float>((127ull * 65536 * 10795) >> 21) / 127.0f);
    race.race_tick = tick - 2;
    sim::checkpoints(app, ctx);  // no chime flag: queued, silent
    ASSERT_EQ(race.checkpoint_queue.size(), 2u);
    EXPECT_TRUE(race.checkpoint_queue[1].reached.empty());
    EXPECT_EQ(sound->volumes.size(), 1u);
    race.race_tick = tick;
    sim::checkpoints(app, ctx);
    EXPECT_EQ(race.mission->time, tick == 500 ? 52u : 0u);
    EXPECT_TRUE(race.player_car->progress->finished);
    // On a finish by reaching the target, this field takes the tick of the finish.
    EXPECT_EQ(race.player_car->progress->slice_changed_tick, tick);
    EXPECT_EQ(race.player_previous_position, at);
  }
}

TEST(Checkpoints, GiveUpAndNoEvent) {
  AppState app;
  open_driftmoor::testing::build_race(app, {});
  auto& race = app.race;
  sim::TickContext ctx;
  race.race_tick = 1000;
  race.player_car->vehicle.position = {1.0f, 2.0f, 3.0f};
  sim::checkpoints(app, ctx);  // no event: only the previous position
  EXPECT_EQ(race.player_previous_position, (kvq_physics::Vec3{1.0f, 2.0f, 3.0f}));
  EXPECT_TRUE(race.checkpoint_queue.empty());

  // The target is about 1e5 units off on both axes, far beyond its radius, so the finish below can
  // come only from the dead engine and the reset countdown.
  race.mission = missions::new_mission_state({sphere_at({1e5f, 0, 1e5f}, 1, 1, 0)});
  race.player_car->vehicle.engine_alive = 0;
  race.player_car->vehicle.reset_countdown = 3;
  // Read before the call, because giving up must leave this tick alone, unlike a finish at a
  // target.
  const auto finish_tick = race.player_car->progress->slice_changed_tick;
  sim::checkpoints(app, ctx);
  EXPECT_TRUE(race.mission->gave_up);
  EXPECT_TRUE(race.player_car->progress->finished);
  EXPECT_EQ(race.player_car->progress->slice_changed_tick, finish_tick);
}

// A value is a plain number, optionally followed by a colon and a second number that does not
// change the result. Empty text, trailing letters, a bare colon and a sign are refused as a whole.
TEST(Checkpoints, PaFinishValuesAndChimeVolume) {
  EXPECT_EQ(sim::parse_pa_finish("600"), 600u);
  EXPECT_EQ(sim::parse_pa_finish("600:3"), 600u);
  EXPECT_EQ(sim::parse_pa_finish(""), std::nullopt);
  EXPECT_EQ(sim::parse_pa_finish("60x"), std::nullopt);
  EXPECT_EQ(sim::parse_pa_finish("600:"), std::nullopt);
  EXPECT_EQ(sim::parse_pa_finish("-1"), std::nullopt);
  // A full volume word would wrap a 32-bit product.
  EXPECT_EQ(sim::chime_level(127, 65536), static_cast<std::uint32_t>((127ull * 65536 * 10795) >> 21));
  // 100 * 1000 * 10795 is 1079500000, which still fits 32 bits; shifted down by 21 it gives 514.
  EXPECT_EQ(sim::chime_level(100, 1000), (100u * 1000u * 10795u) >> 21);
}

}  // namespace checkpoints_test
