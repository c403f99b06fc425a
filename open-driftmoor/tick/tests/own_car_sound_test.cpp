/*
 * Tests the race sound around the player's car and the world near it: gains, engine input, shift
 * clicks, wrong-way cues, reverb, ambience elements and the car effect emitters. Small rules are
 * called directly with plain numbers, then some are run again through own_car_sounds or
 * race_audio_tick to show that they are wired in. Sound posts go to the output handle of a
 * Capture, which the tests drain as text. Counters and levels that last between ticks live in
 * RaceAudioState, so a fresh one starts each case. The random generator is shared state, and some
 * tests compare it before and after.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "kvq_audio/sfx.hpp"
#include "kvq_physics/collision.hpp"
#include "kvq_physics/random.hpp"
#include "open_driftmoor/app/race_audio/own_car.hpp"
#include "open_driftmoor/app/race_audio/surroundings.hpp"
#include "open_driftmoor/app/race_audio/tick.hpp"
#include "kvq_testkit/level_files.hpp"
#include "kvq_testkit/race_sound.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "race_capture.hpp"

namespace own_car_sound_test {

namespace ra = open_driftmoor::app::race_audio;
namespace sp = kvq_game::world::sound_path;
using kvq_physics::Vec3;
using race_capture::Capture;

// Sets the output and leaves the other components empty; a test adds the engine or sound bank it
// needs. The handle is the one from the Capture, so posts made through these components can be
// read back from it.
ra::RaceAudioComponents output_only(const Capture& cap) {
  ra::RaceAudioComponents c;
  kvq_audio::mixer::output::AudioOutput out;
  out.handle = cap.audio.handle;
  c.output = std::move(out);
  return c;
}

TEST(OwnCarSound, DistanceGains) {
  struct Case {
    float distance;
    std::uint16_t view;
    std::uint32_t gain;
  };
  // View 12 starts from 8192 and fits 8192 / (d + 1): 63 gives 8192 / 64 = 128. View 2 starts from
  // 256 and is down to 128 at distance 2. The negative and NaN distances give the same gain as 0,
  // and infinite or huge ones give 0 instead of overflowing.
  for (const Case& c : std::vector<Case>{{0.0f, 2, 256},
                                         {2.0f, 2, 128},
                                         {0.0f, 12, 8192},
                                         {63.0f, 12, 128},
                                         {-5.0f, 2, 256},
                                         {std::nanf(""), 12, 8192},
                                         {std::numeric_limits<float>::infinity(), 2, 0},
                                         {1e30f, 12, 0}}) {
    EXPECT_EQ(ra::distance_gain(c.distance, c.view), c.gain) << c.distance << " view " << c.view;
  }
  // Distance 1 halves the gain, 12800 / (1 + 1) = 6400.
  EXPECT_EQ(ra::tv_road_call_gain(0.0f), 12800);
  EXPECT_EQ(ra::tv_road_call_gain(1.0f), 6400);
}

TEST(OwnCarSound, ViewClasses) {
  // Pairs of view and class. The numbers are not in order: view 1 alone here has class 0, while 0
  // and 15 share class 1. The engine input test below sees the same classes as its mode, 2 for
  // view 2 and 3 for view 12.
  const std::vector<std::pair<std::uint16_t, std::uint8_t>> cases{{1, 0}, {0, 1}, {15, 1}, {2, 2},
                                                                  {4, 2}, {5, 3}, {11, 3}, {12, 3}};
  for (const auto& [view, cls] : cases) EXPECT_EQ(ra::view_class(view), cls) << view;
}

TEST(OwnCarSound, WrongWayCuesAtTheSixtyFourthNinetySixthAndHundredTwentyEighthTick) {
  std::uint32_t counter = 0;
  std::vector<std::uint32_t> due;
  // The counter is advanced through the reference. Running on to 300 shows that no fourth cue
  // follows the one at 128.
  for (std::uint32_t t = 1; t <= 300; ++t) {
    if (ra::step_wrong_way(counter, 0, true)) due.push_back(t);
  }
  EXPECT_EQ(due, (std::vector<std::uint32_t>{64, 96, 128}));
  // Held in state 1, reset by facing along the slice or by state 2.
  EXPECT_FALSE(ra::step_wrong_way(counter, 1, true));
  // State 1 neither counts nor clears, so the 300 from the loop is still there.
  EXPECT_EQ(counter, 300u);
  ra::step_wrong_way(counter, 0, false);
  EXPECT_EQ(counter, 0u);
  // One tick short of the first cue at 64, so state 2 has to clear a count that was about to fire.
  counter = 63;
  ra::step_wrong_way(counter, 2, true);
  EXPECT_EQ(counter, 0u);
}

// The own car alone, facing +z, 10 units before the camera.
struct OwnRace {
  kvq_physics::specs::CarSpecs specs;
  kvq_physics::vehicle::Vehicle body;
  ra::RaceAudioView view;
  std::vector<ra::TyreListEntry> tyres;
  OwnRace() {
    specs.redline = 6000.0f;
    specs.shift_ticks = 9;
    body.position = {0.0f, 0.0f, 10.0f};
    body.rpm = 3000.0f;
    // The view keeps pointers to body and specs. Tests can therefore change r.body after
    // construction and the view sees it, but a copied or moved OwnRace would still point into the
    // old one.
    view.own = ra::AudioCar{&body, &specs, "vxa"};
    view.has_track_world = true;
    view.camera = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    view.tick = 1;
  }
};

TEST(OwnCarSound, EngineInputFromTheOwnCar) {
  OwnRace r;
  ra::RaceAudioState st;
  // An arbitrary value that must come out again as the spread of the engine input.
  st.engine_duck = 77;
  // Gear 3 to 4 with the shift timer running counts as an upshift. Both gears and the timer have
  // to be set for it.
  r.body.gear = 4;
  r.body.prev_gear = 3;
  r.body.shift_timer = 5;
  r.view.own_race.tiny_cars = true;
  // The frame depends on the camera alone, so it stays valid for both calls while the car and race
  // flags change.
  const ra::ListenerFrame frame = ra::listener_frame(r.view.camera, false);
  const auto in = ra::engine_sound_input(st, r.view, frame, 2);
  EXPECT_TRUE(in.upshifting);
  EXPECT_EQ(in.shift_ticks, 9);
  // The eye is at the origin and the car at z = 10.
  EXPECT_FLOAT_EQ(in.dist, 10.0f);
  EXPECT_FLOAT_EQ(in.facing, 1.0f);  // driving away from the eye
  // tiny_cars doubles the pitch; with it off, the second call gets 1.
  EXPECT_FLOAT_EQ(in.pitch_factor, 2.0f);
  EXPECT_EQ(in.mode, 2);
  EXPECT_EQ(in.spread, 77);
  r.view.own_race.tiny_cars = false;
  r.body.prev_gear = 1;  // leaving neutral is no upshift
  const auto plain = ra::engine_sound_input(st, r.view, frame, 12);
  EXPECT_FLOAT_EQ(plain.pitch_factor, 1.0f);
  EXPECT_FALSE(plain.upshifting);
  EXPECT_FALSE(plain.far_listener);
  EXPECT_EQ(plain.mode, 3);
}

// A default patch is enough, since the tests count the starts and do not listen to the samples.
std::shared_ptr<const kvq_audio::mixer::patch::Patch> click_patch() {
  return std::make_shared<const kvq_audio::mixer::patch::Patch>();
}

TEST(OwnCarSound, ShiftClicksInTheInCarViewOnly) {
  for (const auto& [view, sfxlevel, clicks, volume] :
       std::vector<std::tuple<std::uint16_t, std::uint8_t, int, std::string>>{
           {1, 127, 2, "v=1.000"}, {1, 0, 2, "v=0.000"}, {2, 127, 0, ""}, {12, 127, 0, ""}}) {
    Capture cap;
    auto c = output_only(cap);
    c.engine.emplace();
    c.engine->gear_change_patch = click_patch();
    ra::RaceAudioState st;
    st.levels.sfxlevel = sfxlevel;
    OwnRace r;
    // The timer is not advanced by the calls below, so it reads 1 in both and each call gives a
    // click.
    r.body.shift_timer = 1;
    const ra::ListenerFrame frame = ra::listener_frame(r.view.camera, false);
    for (int i = 0; i < 2; ++i) ra::own_car_sounds(st, c, r.view, frame, view);
    int starts = 0;
    for (const auto& t : cap.pop_texts()) {
      // Texts that begin with "4 " are counted as started sounds; other posts are passed over.
      if (t.rfind("4 ", 0) == 0) {
        ++starts;
        EXPECT_NE(t.find(volume), std::string::npos) << t;
      }
    }
    EXPECT_EQ(starts, clicks) << view;
  }
}

TEST(OwnCarSound, NoSoundStateNoPostsTheSameDraws) {
  // Holds the generator state after each run. Having sound or not must not change how many random
  // numbers are drawn, or whatever draws next from the shared generator would go differently.
  std::vector<std::uint32_t> ends;
  for (const bool sound : {true, false}) {
    Capture cap;
    ra::RaceAudioComponents c = sound ? output_only(cap) : ra::RaceAudioComponents{};
    if (sound) c.engine.emplace();
    ra::RaceAudioState st;
    OwnRace r;
    r.body.cos_tilt = 0.0f;  // rolling on its roof
    r.body.velocity = {10.0f, 0.0f, 0.0f};
    // Both runs need the same seed for their end states to be comparable.
    kvq_physics::random::seed_random(5);
    for (int i = 0; i < 20; ++i) {
      ra::race_audio_tick(st, c, r.view, 2, r.tyres);
      r.view.tick += 2;
    }
    if (!sound) {
      EXPECT_TRUE(cap.pop_all().empty());
    }
    // The own queue must be empty after the ticks in both runs, so events do not pile up when
    // there is no output.
    EXPECT_TRUE(st.own_queue.events.empty());
    ends.push_back(kvq_physics::random::random_state());
  }
  EXPECT_EQ(ends[0], ends[1]);
  // A lockstep network session leaves the own loops (and their draws) out.
  OwnRace r;
  r.body.cos_tilt = 0.0f;
  r.body.velocity = {10.0f, 0.0f, 0.0f};
  ra::NetHornView net;
  net.lockstep = true;
  r.view.network = &net;
  ra::RaceAudioState st;
  ra::RaceAudioComponents none;
  // The state is read right before the tick, without a new seed; equality afterwards means that
  // the tick drew nothing.
  const std::uint32_t before = kvq_physics::random::random_state();
  ra::race_audio_tick(st, none, r.view, 2, r.tyres);
  EXPECT_EQ(kvq_physics::random::random_state(), before);
}

TEST(Surroundings, ReverbRamp) {
  // In the open the level falls by 32 a step and stops at 8: 50 gives 18, and 18 gives 8 rather
  // than going negative. Under cover it jumps to 100 at once. The send is half the level. An empty
  // result means that the level is already at its target and nothing has to be posted.
  const auto step = [](std::int32_t level, bool covered) { return ra::next_reverb(level, covered); };
  EXPECT_EQ(step(40, false)->level, 8);
  EXPECT_EQ(step(50, false)->level, 18);
  EXPECT_EQ(step(50, false)->send, 9);
  EXPECT_EQ(step(18, false)->level, 8);
  EXPECT_EQ(step(100, false)->level, 68);
  // A level below the floor is raised to 8, so the send is 4 and not 0.
  EXPECT_EQ(step(0, false)->send, 4);
  EXPECT_FALSE(step(8, false).has_value());
  EXPECT_EQ(step(8, true)->level, 100);
  EXPECT_EQ(step(8, true)->send, 50);
  EXPECT_FALSE(step(100, true).has_value());
}

// A roof 20 units up over the origin with the given surface word.
kvq_physics::collision::CollisionGrid roof(std::uint32_t material) {
  kvq_physics::collision::CollisionTriangle t;
  t.p0 = {-50.0f, 20.0f, -50.0f};
  t.p1 = {50.0f, 20.0f, -50.0f};
  t.p2 = {0.0f, 20.0f, 50.0f};
  t.not_quads = 1;
  t.material = material;
  // The grid is built from this one triangle, whose area contains the origin seen from above.
  return kvq_physics::collision::build_collision_grid({t}, 20.0f);
}

TEST(Surroundings, CoverNeedsBitFifteen) {
  // 0x8001 has bit 15 set; 0x4001 has bit 14 instead. The geometry is the same, so the difference
  // in the result comes from the surface word.
  const auto covered = roof(0x8001);
  const auto plain = roof(0x4001);
  EXPECT_TRUE(ra::covered_above(&covered, Vec3{0.0f, 0.0f, 0.0f}));
  EXPECT_FALSE(ra::covered_above(&plain, Vec3{0.0f, 0.0f, 0.0f}));
  // Without a grid the point counts as open.
  EXPECT_FALSE(ra::covered_above(nullptr, Vec3{}));

  // Through the tick: the first tick with an output sets 100 under cover.
  Capture cap;
  auto c = output_only(cap);
  ra::RaceAudioState st;
  OwnRace r;
  r.body.position = {0.0f, 0.0f, 0.0f};
  r.view.collision_grid = &covered;
  ra::race_audio_tick(st, c, r.view, 2, r.tyres);
  EXPECT_EQ(st.reverb_level, 100);
  EXPECT_TRUE(st.reverb_changed);
  EXPECT_EQ(cap.audio.handle->reverb_level, 100);
  EXPECT_EQ(cap.audio.handle->reverb_send, 50);
  // The change of reverb is the one post of this tick.
  EXPECT_EQ(cap.pop_texts(), (std::vector<std::string>{"other"}));
  r.view.collision_grid = &plain;
  // The ramp from 100 down: 68, 36, then 36 - 32 = 4 is held at 8, and the last tick leaves it
  // there.
  for (const std::int32_t want : {68, 36, 8, 8}) {
    ra::race_audio_tick(st, c, r.view, 2, r.tyres);
    EXPECT_EQ(st.reverb_level, want);
  }
}

TEST(Surroundings, TriggeredElements) {
  ra::RaceAudioComponents c;
  // The result 2 means that there is no ambience at all. With one, 1 means fired and 0 means that
  // nothing was fired.
  EXPECT_EQ(ra::fire_trigger_element(c, 4), 2);
  c.ambience.emplace();
  auto& list = c.ambience->elements;
  list.resize(3);
  list[0].element = 4;
  list[0].kind = 2;
  list[1].element = 5;
  list[1].kind = 1;
  list[1].patch = 3;
  list[2].element = 6;
  list[2].kind = 1;  // no patch
  // 9 is not in the list, 4 is listed with kind 2, and 6 has the right kind but no patch. These
  // return 0, and element 6 is also checked to have nothing pending.
  EXPECT_EQ(ra::fire_trigger_element(c, 9), 0);
  EXPECT_EQ(ra::fire_trigger_element(c, 4), 0);
  EXPECT_EQ(ra::fire_trigger_element(c, 6), 0);
  EXPECT_EQ(ra::fire_trigger_element(c, 5), 1);
  // Firing marks the element as pending; the call itself needs no audio output, as c has none.
  EXPECT_EQ(list[1].pending, 1);
  EXPECT_EQ(list[2].pending, 0);
}

TEST(Surroundings, MovingElementFollowsThePathAhead) {
  // Two points 10 units apart, covered in one second. A sample half a second ahead is at x = 5
  // with a speed of 10.
  sp::AnimSoundPath path{{{0.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 0.0f}}, 1.0f, false};
  // Half a second in: halfway; its velocity points along the path.
  const ra::MovingElement m = ra::moving_element(path, 0);
  EXPECT_FLOAT_EQ(m.position.x, 5.0f);
  EXPECT_FLOAT_EQ(m.velocity.x, 10.0f);
  // Held at the end: still.
  const ra::MovingElement end = ra::moving_element(path, 640);
  EXPECT_FLOAT_EQ(end.position.x, 10.0f);
  EXPECT_FLOAT_EQ(end.velocity.x, 0.0f);
}

}  // namespace own_car_sound_test

namespace own_car_sound_test {

// Notes the emitter number and the address of the vehicle passed with it, so the test can tell
// which body drove which emitter. The addresses hold as long as the vectors of bodies are not
// resized.
class EmitterLog final : public open_driftmoor::app::services::NullRaceEffects {
 public:
  std::vector<std::pair<std::uint64_t, const kvq_physics::vehicle::Vehicle*>> drives;
  int advances = 0;
  bool has_car_effects() const override { return true; }
  void car_effects_drive(std::uint64_t emitter, const kvq_physics::vehicle::Vehicle& car, Vec3, bool) override {
    drives.emplace_back(emitter, &car);
  }
  void advance_particle_groups() override { ++advances; }
};

TEST(Surroundings, EmitterIndicesWithThreeRaceCarsAndTwoCops) {
  OwnRace r;
  std::vector<kvq_physics::vehicle::Vehicle> bodies(3);
  std::vector<ra::AudioCar> cars;
  for (auto& b : bodies) cars.push_back(ra::AudioCar{&b, &r.specs, ""});
  std::vector<kvq_physics::vehicle::Vehicle> cop_bodies(2);
  std::vector<ra::AudioCop> cops(2);
  cops[0].vehicle = &cop_bodies[0];
  cops[1].vehicle = &cop_bodies[1];
  const ra::PoliceView police{cops, {}, {}};
  std::vector<ra::AudioTrafficCar> traffic_cars(3);
  // Cars 0 and 2 are active, but car 2 has no body, so car 0 is the one traffic car that drives an
  // emitter.
  traffic_cars[0].active = 1;
  traffic_cars[2].active = 1;
  std::vector<kvq_physics::vehicle::Vehicle> traffic_bodies(2);  // the third car has no body
  const ra::TrafficView traffic{traffic_cars, traffic_bodies, {}, nullptr, {}};
  r.view.cars = cars;
  r.view.police = &police;
  r.view.traffic = &traffic;
  EmitterLog log;
  r.view.effects = &log;
  ra::car_effect_emitters(r.view);
  std::vector<std::uint64_t> order;
  for (const auto& d : log.drives) order.push_back(d.first);
  // Emitters are numbered own car 0, race cars 1 to 3, cops 4 and 5, then traffic from 6, and are
  // driven from the highest down. The first traffic car gets 1 + 3 + 2 = 6.
  EXPECT_EQ(order, (std::vector<std::uint64_t>{6, 5, 4, 3, 2, 1, 0}));
  EXPECT_EQ(log.drives.front().second, &traffic_bodies[0]);
  EXPECT_EQ(log.drives[1].second, &cop_bodies[1]);
  EXPECT_EQ(log.drives.back().second, &r.body);
  // The particle groups advance once per call, not once per car.
  EXPECT_EQ(log.advances, 1);
  // A wet sky makes every car drive wet.
  std::vector<bool> wets;
  class WetLog final : public open_driftmoor::app::services::NullRaceEffects {
   public:
    std::vector<bool>* out = nullptr;
    bool has_car_effects() const override { return true; }
    void car_effects_drive(std::uint64_t, const kvq_physics::vehicle::Vehicle&, Vec3, bool wet) override {
      out->push_back(wet);
    }
  } wet_log;
  wet_log.out = &wets;
  kvq_formats::sky::SkyBin sky;
  sky.keyframes.rows.resize(2);
  sky.keyframes.rows[1].time = 100;
  // Both keyframes get the same rain, so the sampled amount does not depend on the time in the
  // sky.
  for (auto& row : sky.keyframes.rows) row.channels[5] = std::bit_cast<std::uint32_t>(0.5f);
  r.view.effects = &wet_log;
  r.view.sky = &sky;
  ra::car_effect_emitters(r.view);
  EXPECT_EQ(wets, std::vector<bool>(7, true));
  EXPECT_TRUE(ra::road_wet(r.view));
  // Rain of 0.1 leaves the road dry while 0.5 made it wet, so the limit lies between them. Without
  // a sky the road is dry as well.
  sky.keyframes.rows[0].channels[5] = sky.keyframes.rows[1].channels[5] = std::bit_cast<std::uint32_t>(0.1f);
  EXPECT_FALSE(ra::road_wet(r.view));
  r.view.sky = nullptr;
  EXPECT_FALSE(ra::road_wet(r.view));
  // The null effects drive nothing.
  open_driftmoor::app::services::NullRaceEffects none;
  r.view.effects = &none;
  ra::car_effect_emitters(r.view);
}

}  // namespace own_car_sound_test

namespace own_car_sound_test {

TEST(OwnCarSound, WrongWayCueThroughTheTickAndItsGates) {
  kvq_testkit::TempDir dir;
  // The bank gets 130 slots filled from a counting sequence, and the level file 15 entries of the
  // same value. Both are written to a temporary directory, because the loader reads from disk.
  std::vector<std::uint32_t> coll(130);
  std::iota(coll.begin(), coll.end(), 0u);
  dir.write("SND_coll.bnk", kvq_testkit::pcm_slot_bank(coll, 130, 32));
  dir.write("game.spl", kvq_testkit::spl_file(std::vector<std::uint32_t>(15, 100)));
  struct Case {
    bool mission;
    bool finished;
    int cues;
  };
  // Facing the wrong way gives the three cues, and an active mission or a finished race alone
  // silences them.
  for (const Case& k : std::vector<Case>{{false, false, 3}, {true, false, 0}, {false, true, 0}}) {
    Capture cap;
    auto c = output_only(cap);
    c.sfx = kvq_audio::sfx::load_collision_bank(dir.path(), false).value();
    ra::RaceAudioState st;
    OwnRace r;
    r.view.own_race.progress_state = 0;
    // Opposite to the heading of the car, which makes the wrong-way count run.
    r.view.own_race.slice_direction = {0.0f, 0.0f, -1.0f};  // the car faces +z: against it
    r.view.own_race.mission_active = k.mission;
    r.view.own_race.finished = k.finished;
    const ra::ListenerFrame frame = ra::listener_frame(r.view.camera, false);
    int cues = 0;
    // 200 calls go past the cues at 64, 96 and 128, so the expected three would show an extra one
    // after the last.
    for (int t = 0; t < 200; ++t) {
      ra::own_car_sounds(st, c, r.view, frame, 2);
      // Draining the capture after each call keeps a post from being counted twice.
      for (const auto& text : cap.pop_texts()) {
        if (text.rfind("4 ", 0) == 0) {
          ++cues;
          EXPECT_NE(text.find("v=0.205"), std::string::npos) << text;
        }
      }
    }
    EXPECT_EQ(cues, k.cues);
  }
}

}  // namespace own_car_sound_test
