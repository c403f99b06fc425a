/*
 * Runs the race audio tick on made-up sound banks and a hand-placed race, and checks the commands
 * it posts. SoundsFolder writes the banks and loads them into components, Race holds the cars and
 * the view that is passed in, and RaceAudioState carries slots, queues and levels from one tick to
 * the next. A Capture takes the place of the audio output: tests pop its commands and mostly judge
 * them by the start of their text, where 4 is a start, 6 a fade and 8 a stop. The same tick also
 * runs with no output, which must change what is posted but not the bookkeeping. Listener, horn
 * and level functions are tested on their own as well.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "kvq_audio/ai_engine.hpp"
#include "kvq_audio/sfx.hpp"
#include "kvq_physics/random.hpp"
#include "kvq_testkit/bigf.hpp"
#include "kvq_testkit/level_files.hpp"
#include "kvq_testkit/music.hpp"
#include "kvq_testkit/sound.hpp"
#include "kvq_testkit/race_sound.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/race_audio/binding.hpp"
#include "open_driftmoor/app/race_audio/listener.hpp"
#include "open_driftmoor/app/race_audio/slotted.hpp"
#include "open_driftmoor/app/race_audio/tick.hpp"
#include "race_capture.hpp"

namespace race_audio_test {

namespace ra = open_driftmoor::app::race_audio;
namespace sl = kvq_audio::slots;
namespace tk = kvq_testkit;
using kvq_physics::Vec3;
using race_capture::Capture;
using Texts = std::vector<std::string>;

// A synthetic Sounds folder: two AI engine sets and the collision bank.
struct SoundsFolder {
  tk::TempDir dir;
  SoundsFolder() {
    // The two engine sets carry the names that the Race cars refer to, so a car's engine name
    // picks one of them.
    const std::vector<tk::AiBankPlan> cars{{"vxa"}, {"vxb"}};
    dir.write("zzzwzzz.viv", tk::ai_engine_archive(cars));
    std::vector<std::uint32_t> coll(130);
    std::iota(coll.begin(), coll.end(), 0u);
    dir.write("SND_coll.bnk", tk::pcm_slot_bank(coll, 130, 32));
    dir.write("game.spl", tk::spl_file(std::vector<std::uint32_t>(15, 100)));
    // The speech archive, two banks of one short sound each.
    std::vector<tk::BigfFile> files;
    const std::vector<std::string> names{"lap.bnk", "go.bnk"};
    for (std::size_t i = 0; i < names.size(); ++i) {
      std::vector<tk::BnkSlot> slots(1);
      // The first sample is 10 in one bank and 11 in the other, so the two sounds differ in their
      // data.
      slots[0].data = tk::pcm16_bytes(std::vector<std::int16_t>{static_cast<std::int16_t>(10 + i), 2, 3, 4});
      // The header is built by a callback because it must hold the offset of the sample data,
      // which is known only when the bank is laid out.
      slots[0].header = [](std::uint32_t at) {
        return tk::pt_patch({.codec_83 = 8, .sample_count = 4, .data_offsets = {at}});
      };
      files.push_back({names[i], tk::bnk_bank(slots)});
    }
    const std::string list = tk::oneshots_txt(names);
    files.push_back({"OneShots.txt", std::vector<std::uint8_t>(list.begin(), list.end())});
    dir.write("Speech/zzzxeng.viv", tk::bigf_archive(files));
    dir.write("Sounds/game.spl", tk::spl_file(std::vector<std::uint32_t>(15, 100)));
  }
  // Every component this module feeds, on the capture's output (or none).
  ra::RaceAudioComponents components(const Capture* cap) {
    // With a null capture the output stays empty while all other parts are loaded as usual, so
    // silent and sounding runs differ in nothing else.
    ra::RaceAudioComponents c;
    if (cap != nullptr) {
      kvq_audio::mixer::output::AudioOutput out;
      out.handle = cap->audio.handle;
      c.output = std::move(out);
    }
    // Calling value() on a failed load ends the setup here instead of letting a test run on with a
    // part that was not loaded.
    c.ai_engine = kvq_audio::ai_engine::load_ai_engine_bank(dir.path(), false).value();
    c.sfx = kvq_audio::sfx::load_collision_bank(dir.path(), false).value();
    c.ambience.emplace();
    c.speech = kvq_audio::speech::load_speech_banks(dir.path() / "Speech", false).value();
    return c;
  }
};

kvq_physics::specs::CarSpecs specs() {
  kvq_physics::specs::CarSpecs s;
  s.redline = 6000.0f;
  s.gear_slots = 8;
  s.ratio_rpm_per_mps = {300, 0, 250, 180, 130, 100, 80, 65};
  // Index 1 has a ratio of 0, which would divide by zero, so it borrows the ratio of index 2: both
  // get 1/250.
  for (std::size_t k = 0; k < 8; ++k) s.mps_per_rpm[k] = 1.0f / s.ratio_rpm_per_mps[k == 1 ? 2 : k];
  s.final_drive = 55.0f;
  return s;
}

// A race: the own car, three race cars, two cops and two traffic cars along z,
// the camera at the origin looking down +z.
struct Race {
  kvq_physics::specs::CarSpecs car_specs = specs();
  kvq_physics::vehicle::Vehicle own_body;
  std::vector<kvq_physics::vehicle::Vehicle> bodies = std::vector<kvq_physics::vehicle::Vehicle>(3);
  std::vector<ra::AudioCar> cars;
  std::vector<ra::AudioCop> cops = std::vector<ra::AudioCop>(2);
  std::vector<kvq_physics::vehicle::Vehicle> cop_bodies = std::vector<kvq_physics::vehicle::Vehicle>(2);
  std::vector<kvq_physics::specs::CarSpecs> cop_specs = std::vector<kvq_physics::specs::CarSpecs>(2, specs());
  std::vector<std::string> cop_names{"vxa", "vxb"};
  ra::PoliceView police;
  std::vector<ra::AudioTrafficCar> traffic_cars = std::vector<ra::AudioTrafficCar>(2);
  std::vector<kvq_physics::vehicle::Vehicle> traffic_bodies = std::vector<kvq_physics::vehicle::Vehicle>(2);
  std::vector<std::string> traffic_names{"vxb", "vxa"};
  ra::TrafficView traffic;
  ra::Lightning lightning;
  ra::RaceAudioView view;
  std::vector<ra::TyreListEntry> tyres;

  // The audio cars and the view point into this object's own members. A Race must therefore stay
  // where it was built, and its vectors must not grow afterwards.
  Race() {
    own_body.position = {0.0f, 0.0f, -5.0f};
    for (std::size_t i = 0; i < 3; ++i) {
      // The race cars stand at z = 20, 50 and 80, so car 0 is the nearest to the camera and to the
      // own car.
      bodies[i].position = {0.0f, 0.0f, 20.0f + 30.0f * static_cast<float>(i)};
      bodies[i].rpm = 3000.0f;
      // The third car has no engine name, and the scripted race later gives it one.
      cars.push_back(ra::AudioCar{&bodies[i], &car_specs, i == 2 ? "" : "vxa"});
    }
    for (std::size_t i = 0; i < 2; ++i) {
      // Cops start inactive and have to be switched on by a test, and traffic cars are switched on
      // through put_traffic.
      cops[i].active = 0;
      cops[i].vehicle = &cop_bodies[i];
      cops[i].forward = {0.0f, 0.0f, 1.0f};
      traffic_cars[i].forward = {0.0f, 0.0f, 1.0f};
    }
    police = ra::PoliceView{cops, cop_specs, cop_names};
    traffic = ra::TrafficView{traffic_cars, traffic_bodies, {}, &car_specs, traffic_names};
    view.own = ra::AudioCar{&own_body, &car_specs, "vxa"};
    view.cars = cars;
    view.police = &police;
    view.traffic = &traffic;
    view.has_track_world = true;
    view.camera = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    view.lightning = &lightning;
    view.tick = 1;
  }
  // A traffic car's position is held both in its audio entry and in its body, so both are set
  // together.
  void put_traffic(std::size_t i, Vec3 p, std::uint32_t flags) {
    traffic_cars[i].active = 1;
    traffic_cars[i].position = p;
    traffic_bodies[i].position = p;
    traffic_cars[i].flags = flags;
  }
  void tick(ra::RaceAudioState& st, ra::RaceAudioComponents& c, std::uint16_t view_kind = 2) {
    ra::race_audio_tick(st, c, view, view_kind, tyres);
    // The view's tick moves on by two for each audio tick: 1, 3, 5 and so on.
    view.tick += 2;
  }
};

std::size_t count_prefix(const Texts& texts, const std::string& prefix) {
  return static_cast<std::size_t>(
      std::count_if(texts.begin(), texts.end(), [&](const std::string& t) { return t.rfind(prefix, 0) == 0; }));
}

TEST(RaceAudioTick, WithoutAnOutputSlotsAndLoopsGoOnAndNothingIsPosted) {
  SoundsFolder folder;
  Capture cap;
  auto c = folder.components(nullptr);
  ra::RaceAudioState st;
  Race race;
  // Slip on wheel 0 should switch on the front loop of car 0, which is looked up below under the
  // queue key {0, 0}.
  race.bodies[0].wheels[0].slip = 3.0f;
  race.tick(st, c);
  sl::collect_held_slots(st.slot_table, st.held_now);
  // Only the three race cars are in play, as cops and traffic are inactive, and each of them holds
  // a slot.
  EXPECT_EQ(st.held_now.size(), 3u);
  EXPECT_EQ(st.queues.at(ra::QueueKey{0, 0}).loops_on, ra::kFrontLoopOn);
  EXPECT_TRUE(st.queues.at(ra::QueueKey{0, 0}).events.empty());
  // Car 0 drives away: its slot is freed, the release goes nowhere.
  race.bodies[0].position = {0.0f, 0.0f, 900.0f};
  race.tick(st, c);
  EXPECT_EQ(st.slot_table[0].state, sl::SlotState::Free);
  EXPECT_EQ(st.releases.size(), 1u);
  EXPECT_TRUE(cap.pop_all().empty());
}

TEST(RaceAudioTick, AmbientLevelZeroFeedsNoSlottedCarButEmptiesTheQueues) {
  SoundsFolder folder;
  Capture cap;
  auto c = folder.components(&cap);
  ra::RaceAudioState st;
  // At level zero waiting events are dropped, not saved, so raising the level later does not set
  // off old hits all at once.
  st.levels.ambientlevel = 0;
  Race race;
  race.cops[0].active = 1;
  race.cops[0].siren = 1;
  race.cops[0].position = {3.0f, 0.0f, 10.0f};
  ra::SfxEvent hit;
  hit.kind = 2;
  hit.value = 40.0f;
  st.queues[ra::QueueKey{0, 1}].events.push_back(hit);
  race.tick(st, c);
  // Only the reverb's first level (not an ambient sound) is posted.
  const Texts quiet = cap.pop_texts();
  EXPECT_EQ(quiet, Texts{"other"});
  for (const auto& [key, q] : st.queues) EXPECT_TRUE(q.events.empty());
  // With the level up the same race sounds.
  st.levels.ambientlevel = 100;
  // The hit has to be queued again because the quiet tick has already thrown the first one away.
  st.queues[ra::QueueKey{0, 1}].events.push_back(hit);
  race.tick(st, c);
  const Texts t = cap.pop_texts();
  EXPECT_GT(count_prefix(t, "4 "), 4u);
}

TEST(RaceAudioTick, TheInCarViewFiltersAndQualityTwoDoesNot) {
  SoundsFolder folder;
  Capture cap;
  auto c = folder.components(&cap);
  ra::RaceAudioState st;
  Race race;
  struct Case {
    std::uint8_t quality;
    std::uint16_t view;
    std::optional<std::uint32_t> cutoff;
  };
  // The same components go through all cases in turn, so each tick must overwrite what the last
  // one set: 65535 replaces 3000 when the view changes, and quality 2 has to clear the value
  // altogether.
  const Case cases[] = {{0, 1, 3000}, {1, 1, 3000}, {0, 2, 65535}, {0, 12, 65535}, {2, 1, std::nullopt}};
  for (const Case& k : cases) {
    st.levels.audioquality = k.quality;
    race.tick(st, c, k.view);
    EXPECT_EQ(c.sfx->low_pass, k.cutoff);
    EXPECT_EQ(c.ai_engine->low_pass, k.cutoff);
    EXPECT_EQ(c.ambience->low_pass, k.cutoff);
  }
}

// Follows one lightning strike through three ticks. It must outlast the two that return early and
// be used up by the third, so a strike is not lost while the race is not ready.
TEST(RaceAudioTick, NoOwnCarOrTrackWorldReturnsAtOnce) {
  SoundsFolder folder;
  Capture cap;
  auto c = folder.components(&cap);
  ra::RaceAudioState st;
  Race race;
  race.lightning.strike = true;
  race.view.own.vehicle = nullptr;
  race.tyres.push_back({1, 0});
  race.tick(st, c);
  // The tyre list is emptied even on the early return, while the strike and the slots are left
  // alone.
  EXPECT_TRUE(race.tyres.empty());
  EXPECT_TRUE(race.lightning.strike);
  EXPECT_EQ(st.slot_table[0].state, sl::SlotState::Free);
  EXPECT_TRUE(cap.pop_all().empty());
  // An own car without a track world: the listener is found, then it returns too.
  race.view.own.vehicle = &race.own_body;
  race.view.has_track_world = false;
  race.tick(st, c);
  EXPECT_TRUE(race.lightning.strike);
  EXPECT_TRUE(cap.pop_all().empty());
  // With both, lightning arms the thunder.
  race.view.has_track_world = true;
  // These values are set just before the tick that uses them. The angle is handed on unchanged as
  // the pan of the thunder.
  race.lightning.random = 13;
  race.lightning.delay = 35;
  race.lightning.angle = 0x4000;
  race.tick(st, c);
  EXPECT_FALSE(race.lightning.strike);
  EXPECT_EQ(c.ambience->thunder_patch, 995);
  EXPECT_EQ(c.ambience->thunder_delay, 99);  // 100, counted down once already
  EXPECT_EQ(c.ambience->thunder_pan, 0x4000);
}

TEST(RaceAudioTick, SpeechPlaysAtTheSpeechLevelOnlyWithAnOutput) {
  SoundsFolder folder;
  Capture cap;
  ra::RaceAudioState st;
  st.levels.speechlevel = 50;
  Race race;
  // With no race cars in the view, speech is the only thing that can start a voice, so the count
  // of one below belongs to it.
  race.view.cars = {};
  auto silent = folder.components(nullptr);
  kvq_audio::speech::queue_speech(*silent.speech, "lap.bnk", false);
  race.tick(st, silent);
  // Without an output the setting of 50 is not applied and the queued line stays queued, so speech
  // still counts as busy.
  EXPECT_EQ(silent.speech->speech_level, 127);
  EXPECT_TRUE(kvq_audio::speech::speech_busy(*silent.speech));

  // Fresh components with an output, but the same audio state, so the speech level of 50 is still
  // set.
  auto c = folder.components(&cap);
  kvq_audio::speech::queue_speech(*c.speech, "lap.bnk", false);
  race.tick(st, c);
  EXPECT_EQ(c.speech->speech_level, 50);
  EXPECT_EQ(count_prefix(cap.pop_texts(), "4 "), 1u);
}

// The volume of the one-shot that a slotted car's queued hit plays.
float drained_hit_volume(std::uint16_t view_kind) {
  SoundsFolder folder;
  Capture cap;
  auto c = folder.components(&cap);
  ra::RaceAudioState st;
  Race race;
  ra::SfxEvent hit;
  hit.kind = 2;
  hit.value = 40.0f;
  // Car 0 is the nearest race car. Its queued hit is played in the same tick in which the car gets
  // its slot.
  st.queues[ra::QueueKey{0, 0}].events.push_back(hit);
  race.tick(st, c, view_kind);
  for (const auto& cmd : cap.pop_all()) {
    // Engine voices loop and a hit does not, so the first start that is not looping is the hit.
    if (const auto* start = std::get_if<race_capture::rc::StartPatch>(&cmd); start && !start->start.looping) {
      return start->start.volume;
    }
  }
  // No hit was found. The negative value makes the caller's check for a volume above zero fail.
  return -1.0f;
}

TEST(RaceAudioTick, SlottedQueuesDrainLouderInTheTvView) {
  // Both runs use the same hit on the same car with fresh state, so only the kind of view can
  // change the volume.
  const float near_law = drained_hit_volume(2);
  const float tv = drained_hit_volume(ra::kViewTvCam);
  EXPECT_GT(near_law, 0.0f);
  EXPECT_GT(tv, near_law);
}

TEST(RaceAudioTick, ReleasedSlotsFadeTheirVoicesAndSirens) {
  SoundsFolder folder;
  Capture cap;
  auto c = folder.components(&cap);
  ra::RaceAudioState st;
  st.levels.audioquality = 1;  // two slots
  Race race;
  race.cops[0].active = 1;
  race.cops[0].siren = 1;
  // The cop is closer to the listener than the race cars, so it and car 0 take the two slots and
  // car 1 has to wait.
  race.cops[0].position = {3.0f, 0.0f, 10.0f};
  race.tick(st, c);
  race.tick(st, c);
  EXPECT_EQ(c.sfx->sirens.entries.size(), 1u);
  // The test does not rely on which of the two slots the cop was given, so it looks that up here.
  const std::uint64_t cop_slot = st.slot_table[0].key.kind == sl::kCopCar ? 0 : 1;
  // Earlier commands are dropped so that the counts below cover only the tick in which the cop
  // leaves.
  cap.pop_all();
  race.cops[0].active = 0;
  race.tick(st, c);
  const Texts t = cap.pop_texts();
  // The cop's near, far and speed voices and its siren fade over 5 blocks.
  EXPECT_EQ(count_prefix(t, "6 "), 4u);
  // Every fade must have the same length and end value, so that none of the voices is left
  // running.
  for (const auto& s : t) {
    if (s.rfind("6 ", 0) == 0) {
      EXPECT_NE(s.find("n=5 to=-1"), std::string::npos) << s;
    }
  }
  EXPECT_TRUE(c.sfx->sirens.entries.empty());
  // The slot went on to the next car, whose voices start afresh.
  EXPECT_EQ(st.slot_table[cop_slot].key, (sl::CarSoundKey{sl::kRaceCar, 1}));
  EXPECT_EQ(count_prefix(t, "4 "), 3u);
  // The new car must not inherit the cop's horn timing. The size is checked first because the
  // timer list may be shorter than the slot number, and a timer that is not there counts as a
  // blank one.
  EXPECT_EQ(c.ai_engine->honk_timers.size() > cop_slot ? c.ai_engine->honk_timers[cop_slot] : kvq_audio::ai_engine::HonkTimer{},
            kvq_audio::ai_engine::HonkTimer{});
}

TEST(RaceAudioTick, ANewlySlottedTrafficCarArmsItsHornFromItsSecondTick) {
  SoundsFolder folder;
  Capture cap;
  auto c = folder.components(&cap);
  ra::RaceAudioState st;
  Race race;
  // With the race cars taken out, the traffic car is the only one to place and gets slot 0, which
  // the checks below look up.
  race.view.cars = {};
  race.put_traffic(0, {0.0f, 0.0f, 8.0f}, kvq_audio::ai_engine::kHornHeldBit);
  race.tick(st, c);
  // The horn bit is already set on the first tick, yet the horn starts only on the second, when
  // the car has held its slot for one tick.
  EXPECT_FALSE(c.ai_engine->cars.at(0).extra_voice.active);
  race.tick(st, c);
  EXPECT_TRUE(c.ai_engine->cars.at(0).extra_voice.active);
  // The bit clears: one stopped tick fades the horn.
  race.traffic_cars[0].flags = 0;
  // Only commands from the tick after the bit clears are counted, so the single fade is the horn
  // and the engine voices play on.
  cap.pop_all();
  race.tick(st, c);
  EXPECT_FALSE(c.ai_engine->cars.at(0).extra_voice.active);
  const Texts t = cap.pop_texts();
  EXPECT_EQ(count_prefix(t, "6 "), 1u);
}

TEST(RaceAudioTick, RaceCarHornsFollowTheNetworkSession) {
  SoundsFolder folder;
  Capture cap;
  auto c = folder.components(&cap);
  ra::RaceAudioState st;
  Race race;
  std::vector<ra::RemoteHorn> horns(3);
  // In lockstep the horn follows the input of the seat tied to a car. Car 0 is tied to seat 2,
  // whose input is 2, while no seat is set for car 1.
  horns[0].seat = 2;
  ra::NetHornView net;
  net.lockstep = true;
  net.seat_inputs[2] = 2;
  net.cars = horns;
  race.tick(st, c);  // no session: no horn
  EXPECT_FALSE(c.ai_engine->cars.at(0).extra_voice.active);
  race.view.network = &net;
  race.tick(st, c);
  EXPECT_TRUE(c.ai_engine->cars.at(0).extra_voice.active);
  EXPECT_FALSE(c.ai_engine->cars.at(1).extra_voice.active);

  // Positional updates: the remote key list and the received state decide.
  net.lockstep = false;
  // Each call builds its own one-car view, so no result depends on the session used above.
  const auto on = [&](ra::RemoteHorn h, std::uint32_t sent) {
    std::vector<ra::RemoteHorn> one{h};
    ra::NetHornView n;
    n.sent_car_flags = sent;
    n.cars = one;
    return ra::remote_horn_on(n, 0);
  };
  // The cases show the order of the decision. A false second field rules the horn out whatever
  // else is set. Otherwise HornOn sounds it even with no flags sent, Removed silences it even with
  // flags 2, and None leaves the sent flags to decide.
  EXPECT_FALSE(on({std::nullopt, false, ra::RemoteRecord::HornOn}, 2));
  EXPECT_TRUE(on({std::nullopt, true, ra::RemoteRecord::HornOn}, 0));
  EXPECT_FALSE(on({std::nullopt, true, ra::RemoteRecord::Removed}, 2));
  EXPECT_TRUE(on({std::nullopt, true, ra::RemoteRecord::None}, 2));
  EXPECT_FALSE(on({std::nullopt, true, ra::RemoteRecord::None}, 0));
}

TEST(RaceAudioListener, FrameAndMirroredPan) {
  // The camera looks along +z from (1, 2, 3), so its right is +x. Mirroring flips only the right
  // axis.
  const ra::AudioCamera cam{{1.0f, 2.0f, 3.0f}, {1.0f, 2.0f, 13.0f}};
  const auto f = ra::listener_frame(cam, false);
  EXPECT_EQ(f.forward.z, 1.0f);
  EXPECT_EQ(f.right.x, 1.0f);
  const auto m = ra::listener_frame(cam, true);
  EXPECT_EQ(m.right.x, -1.0f);
  // A car on the camera's right is panned as one on its left when mirrored.
  EXPECT_EQ(ra::source_at(m, {11.0f, 2.0f, 3.0f}).pan, ra::source_at(f, {-9.0f, 2.0f, 3.0f}).pan);
  // Makes sure the two sides really differ, or the mirrored comparison would also pass with a
  // constant pan.
  EXPECT_NE(ra::source_at(f, {11.0f, 2.0f, 3.0f}).pan, ra::source_at(f, {-9.0f, 2.0f, 3.0f}).pan);
  EXPECT_FLOAT_EQ(ra::source_at(f, {11.0f, 2.0f, 3.0f}).distance, 10.0f);
  // A camera looking at its own eye has no axes.
  const auto z = ra::listener_frame({{1, 1, 1}, {1, 1, 1}}, false);
  EXPECT_EQ(z.forward.x, 0.0f);
  EXPECT_EQ(z.right.z, 0.0f);
  // Looking straight down: no right axis.
  EXPECT_EQ(ra::listener_frame({{0, 10, 0}, {0, 0, 0}}, false).right.x, 0.0f);
}

// Car 1 stands at z = 50. Index 3 is past the three cars, so the own car at z = -5 is heard again.
TEST(RaceAudioListener, TheViewedCarIsHeardElseTheOwnCar) {
  Race race;
  EXPECT_EQ(ra::listener_position(race.view).z, -5.0f);
  race.view.viewed_car = 1;
  EXPECT_EQ(ra::listener_position(race.view).z, 50.0f);
  race.view.viewed_car = 3;
  EXPECT_EQ(ra::listener_position(race.view).z, -5.0f);
}

// A scripted race: cars weave past the camera, one rolls on its roof now and
// then, cops pass with sirens, traffic honks by pattern and when struck.
Texts scripted_race(bool with_output, std::uint32_t& rng_after) {
  // The seed comes first so that each run starts from the same generator state and the end states
  // can be compared.
  kvq_physics::random::seed_random(99);
  SoundsFolder folder;
  Capture cap;
  auto c = folder.components(with_output ? &cap : nullptr);
  ra::RaceAudioState st;
  Race race;
  race.cars[2].engine_name = "vxb";
  Texts out;
  // Everything in the loop is worked out from n alone, so two runs see exactly the same race.
  for (std::uint32_t n = 0; n < 1000; ++n) {
    const float t = static_cast<float>(n);
    for (std::size_t i = 0; i < 3; ++i) {
      auto& b = race.bodies[i];
      // Car i moves 3 + i units sideways a tick between -40 and 39, and 7 units along z between
      // -100 and 499, then jumps back to the start.
      b.position = {static_cast<float>((n * (3 + i)) % 80) - 40.0f, 0.0f,
                    static_cast<float>((n * 7 + i * 200) % 600) - 100.0f};
      b.velocity = {3.0f, 0.0f, 20.0f + static_cast<float>(i)};
      b.rpm = 1000.0f + static_cast<float>((n * 53) % 7000);
      b.v_local.z = 20.0f;
      // Slip is on for 20 ticks out of 60, shifted by 20 from car to car, so skid loops start and
      // stop at different times.
      b.wheels[0].slip = (n / 20 + i) % 3 == 0 ? 4.0f : 0.0f;
      b.wheels[3].slip = (n / 30 + i) % 4 == 0 ? 6.0f : 0.0f;
      // Only car 1 rolls over, during ticks 50 to 99 of each 200.
      b.cos_tilt = i == 1 && (n / 50) % 4 == 1 ? 0.1f : 1.0f;
    }
    for (std::size_t i = 0; i < 2; ++i) {
      // Exactly one cop is active at a time: cop 1 for the first 100 ticks, then cop 0, and so on,
      // so slots keep being taken and given back.
      race.cops[i].active = (n / 100 + i) % 2;
      race.cops[i].siren = (n / 70) % 2;
      race.cops[i].position = {10.0f * static_cast<float>(i), 0.0f, static_cast<float>((n * 5) % 300) - 50.0f};
      race.cops[i].velocity = {0.0f, 0.0f, 25.0f};
      race.cops[i].forward_speed = 25.0f;
      race.cop_bodies[i].position = race.cops[i].position;
      race.cop_bodies[i].velocity = race.cops[i].velocity;
      race.cop_bodies[i].cos_tilt = (n / 40) % 5 == 2 ? 0.0f : 1.0f;
      race.put_traffic(i, {-5.0f, 0.0f, static_cast<float>((n * 3 + i * 50) % 200) - 20.0f},
                       (n / 90) % 3 == 0 ? kvq_audio::ai_engine::kHornHeldBit : kvq_audio::ai_engine::kHornPatternBit);
      race.traffic_cars[i].velocity = {0.0f, 0.0f, 12.0f};
      race.traffic_cars[i].forward_speed = 12.0f;
      race.traffic_cars[i].struck = n % 37 == 0;
      // The strike is always dated one tick back, so it counts as recent however far the race has
      // run.
      race.traffic_cars[i].struck_tick = race.view.tick - 1;
      race.traffic_bodies[i].cos_tilt = (n / 60) % 7 == 3 ? 0.1f : 1.0f;
      race.traffic_bodies[i].velocity = race.traffic_cars[i].velocity;
    }
    // A line is queued every 150 ticks, in turn: lap.bnk at 5, go.bnk at 155, lap.bnk again at
    // 305.
    if (n % 150 == 5) kvq_audio::speech::queue_speech(*c.speech, n % 300 == 5 ? "lap.bnk" : "go.bnk", false);
    if (n % 400 == 7) kvq_audio::speech::say_speech_id(*c.speech, 1);
    race.view.fast_replay = (n / 200) % 3 == 2;
    race.lightning.strike = n % 300 == 10;
    race.lightning.random = n;
    race.view.camera = {{0.0f, 1.0f, t * 0.1f - 50.0f}, {0.0f, 1.0f, t * 0.1f}};
    race.view.mirror = (n / 250) % 2 == 1;
    if (n % 3 == 0) race.tyres = {{1, 0}, {1, 2}};
    ra::SfxEvent scrape;
    scrape.kind = 1;
    scrape.channel = 2;
    scrape.value = 30.0f;
    if (n % 11 == 0) st.queues[ra::QueueKey{0, n % 3}].events.push_back(scrape);
    race.tick(st, c, n % 13 == 0 ? 12 : 2);
    // The test counts this gate down itself, once for each pass of the loop, and stops at zero.
    if (c.sfx->loudness_gate > 0) --c.sfx->loudness_gate;
    for (const auto& cmd : cap.pop_all()) out.push_back(race_capture::command_text(cmd));
    // The mark separates the ticks, so a command that moves to another tick counts as a
    // difference. In a silent run the marks are all that remains.
    out.push_back("tick");
  }
  rng_after = kvq_physics::random::random_state();
  return out;
}

TEST(RaceAudioTick, AScriptedRaceIsRepeatableAndLeavesThePhysicsGeneratorAsSilenceDoes) {
  std::uint32_t rng_a = 0;
  std::uint32_t rng_b = 0;
  std::uint32_t rng_silent = 0;
  const Texts a = scripted_race(true, rng_a);
  const Texts b = scripted_race(true, rng_b);
  const Texts silent = scripted_race(false, rng_silent);
  EXPECT_EQ(a, b);
  EXPECT_EQ(rng_a, rng_b);
  // The generator must end in the same state with and without an output, so that switching sound
  // off cannot change the physics that draws from it.
  EXPECT_EQ(rng_a, rng_silent);
  // Seeding again brings back the starting state for comparison. Without a difference here, equal
  // end states would prove nothing.
  kvq_physics::random::seed_random(99);
  EXPECT_NE(rng_a, kvq_physics::random::random_state());  // the rolling cars drew
  EXPECT_GT(count_prefix(a, "4 "), 20u);
  EXPECT_GT(count_prefix(a, "6 "), 20u);
  EXPECT_EQ(silent.size(), 1000u);  // only the tick marks
}

TEST(RaceAudioBinding, LevelsComeFromTheAudioSettingsHeldTo127) {
  kvq_audio::music::AudioSettings s;
  // Levels above 127 are cut to 127, so both 200 and 128 end there, while 127, 10 and 0 pass
  // unchanged.
  s.music = 200;
  s.sfx = 10;
  s.engine = 127;
  s.speech = 128;
  s.ambient = 0;
  s.quality = 2;
  const ra::AudioLevels l = ra::audio_levels_of(s);
  EXPECT_EQ(l.musiclevel, 127);
  EXPECT_EQ(l.sfxlevel, 10);
  EXPECT_EQ(l.enginelevel, 127);
  EXPECT_EQ(l.speechlevel, 127);
  EXPECT_EQ(l.ambientlevel, 0);
  EXPECT_EQ(l.audioquality, 2);
}

TEST(RaceAudioBinding, ServesEachCallOnItsComponentAndNothingWithout) {
  SoundsFolder folder;
  Capture cap;
  // With no components at all each call must do nothing, and start_patch returns no ticket.
  ra::RaceAudioBinding silent(ra::RaceAudioComponents{});
  EXPECT_FALSE(silent.speech_busy());
  silent.queue_speech("x", false);
  silent.say_speech_id(3);
  silent.set_playlist("win*", 0);
  silent.dump_tick(5);
  EXPECT_FALSE(silent.start_patch({}).has_value());

  ra::RaceAudioBinding bound(folder.components(&cap));
  // The patch comes from the collision bank that the binding itself holds, and goes through that
  // bank's own patch cache.
  auto patch = kvq_audio::mixer::patch::get_or_load_patch(bound.components().sfx->coll.patches, 32,
                                                           bound.components().sfx->coll.bank,
                                                           bound.components().sfx->coll.data);
  ASSERT_TRUE(patch);
  kvq_audio::mixer::rt_cmd::PatchStart start;
  start.patch = patch;
  const auto ticket = bound.start_patch(start);
  ASSERT_TRUE(ticket.has_value());
  // The ticket returned by the start names the voice to stop, and the stop command must carry the
  // same number.
  bound.stop_patch(*ticket);
  const Texts t = cap.pop_texts();
  // Exactly two commands in this order: the start and then the stop, with nothing else posted
  // before the first tick.
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].substr(0, 2), "4 ");
  EXPECT_EQ(t[1], "8 t=" + std::to_string(*ticket));
  Race race;
  bound.tick(race.view, 2, race.tyres);
  EXPECT_GT(cap.pop_all().size(), 0u);
}

}  // namespace race_audio_test
