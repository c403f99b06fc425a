/*
 * Runs the player engine, AI engines, collision sounds and track ambience through a scripted race
 * and checks the commands they post to the mixer. RaceSounds writes synthetic banks to a temporary
 * folder, loads the sources from it, and advances them together in tick, whose inputs are computed
 * from the tick number. A Capture holds both ends of the command queue: one test reads each tick's
 * commands back as text and compares two runs, the other applies them and counts allocations.
 * State such as loaded slots and running voices carries over from tick to tick, so ticks must run
 * in order on one RaceSounds.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "kvq_audio/ai_engine.hpp"
#include "kvq_audio/ambience.hpp"
#include "kvq_audio/engine.hpp"
#include "kvq_audio/sfx.hpp"
#include "kvq_physics/random.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "kvq_testkit/level_files.hpp"
#include "kvq_testkit/race_sound.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "race_capture.hpp"

namespace race_run_test {

namespace tk = kvq_testkit;
namespace en = kvq_audio::engine;
namespace ai = kvq_audio::ai_engine;
namespace fx = kvq_audio::sfx;
namespace am = kvq_audio::ambience;
using race_capture::Capture;

// Every race sound source of one race, loaded from a synthetic Sounds folder.
struct RaceSounds {
  // Declared first, so it is constructed before the loaded sources and destroyed after them.
  tk::TempDir dir;
  en::EngineSound engine;
  ai::AiEngineSound ai_cars;
  fx::RaceSfx sfx;
  am::TrackAmbience amb;

  RaceSounds() {
    tk::EngineSetPlan set;
    std::vector<std::uint32_t> slots(80);
    std::iota(slots.begin(), slots.end(), 0u);
    set.bank = tk::pcm_slot_bank(slots, 80, 32);
    for (std::size_t f = 0; f < 4; ++f) {
      std::vector<tk::EngineLayerPlan> layers;
      for (std::uint32_t r = 0; r < 8; ++r) {
        // For f = 0 the first argument runs 20, 61, 22, 63 and so on, odd r being moved up by 40.
        // The second and third start 40 apart but lie 200 apart, so neighbouring layers overlap: r
        // = 0 covers 0 to 200 and r = 1 covers 40 to 240.
        layers.push_back(tk::engine_layer(static_cast<std::uint8_t>(20 + f * 8 + r + (r % 2) * 40), r * 40,
                                          r * 40 + 200, 150));
      }
      set.layer_files[f] = layers;
    }
    dir.write("car.viv", tk::engine_sound_set(set));
    const std::vector<tk::AiBankPlan> cars{{"vxa"}, {"vxb"}, {"vxc", true, false}};
    dir.write("zzzwzzz.viv", tk::ai_engine_archive(cars));
    std::vector<std::uint32_t> coll(130);
    std::iota(coll.begin(), coll.end(), 0u);
    dir.write("SND_coll.bnk", tk::pcm_slot_bank(coll, 130, 48));
    // The numbers tie in with later code: the triggers use 100, 101 and 2, and tick arms 991 for
    // thunder.
    dir.write("track.viv", tk::track_sound_archive(std::vector<tk::TrackBankPlan>{
                               {"amb100.bnk", 100}, {"amb101.bnk", 101, true}, {"amb+02.bnk", 2}, {"thn991.bnk", 991}}));
    dir.write("game.spl", tk::spl_file(std::vector<std::uint32_t>(15, 100)));
    engine = en::load_engine_sound(dir.path(), "car", "car", false).value();
    ai_cars = ai::load_ai_engine_bank(dir.path(), false).value();
    sfx = fx::load_collision_bank(dir.path(), false).value();
    std::vector<am::AmbienceTrigger> triggers;
    for (int i = 0; i < 200; ++i) {
      // Gives 100, 101, 100, 2 for i = 0 to 3 and repeats, so three of the track banks are in use.
      const float patch = static_cast<float>(i % 4 == 3 ? 2 : 100 + i % 2);
      // Z runs from 0 to 597, the same stretch the listener covers in tick, while x is spread
      // between -150 and 149.
      triggers.push_back(am::AmbienceTrigger{"t", {static_cast<float>(i * 7 % 300) - 150.0f, 0.0f, static_cast<float>(i * 3)},
                                             {static_cast<float>(i % 5 == 0 ? 1 : 0), patch, 60, 10,
                                              static_cast<float>(i % 3), static_cast<float>(i % 4), 1, 1, 0, 0, 90}});
    }
    const std::vector<std::vector<am::AmbienceTrigger>> groups{triggers};
    amb = am::load_ambience(dir.path(), groups, 110, false).value();
    // Makes sure the list has an entry, because tick writes to moving_elements[0] without looking
    // at the size.
    amb.moving_elements.push_back(*am::element_from_trigger(
        am::AmbienceTrigger{"train", {0, 0, 0}, {0, 101, 80, 10, 0, 0, 0, 0, 0, 0, 100}}, 999));
    am::preload_track_banks(amb, 0, 0);
  }

  // One scripted race tick: the values move with the tick, nothing random.
  void tick(const kvq_audio::mixer::output::AudioOutput& audio, std::uint32_t t, bool thunder) {
    en::EngineTickInput in;
    in.tick = t;
    // Ranges from 1000 to 6999, so it passes the redline for part of each sweep: t = 149 gives
    // 1000 + 5513 = 6513.
    in.rpm = static_cast<float>(1000 + (t * 37) % 6000);
    in.redline = 6500.0f;
    // False for t = 600 to 749, then true again, so a 1000-tick race has the engine both dying and
    // coming back.
    in.engine_alive = (t / 150) % 5 != 4;
    in.throttle_raw = static_cast<std::uint8_t>((t * 11) % 256);
    in.mode = static_cast<std::uint8_t>((t / 250) % 4);
    in.spread = 64;
    in.enginelevel = 120;
    in.dist = static_cast<float>(t % 9);
    // True for the first 6 of each 97 ticks, while shift_timer counts 0 to 5, below shift_ticks.
    in.upshifting = t % 97 < 6;
    in.shift_timer = static_cast<std::int32_t>(t % 97);
    in.shift_ticks = 6;
    en::engine_sound_tick(engine, audio, in);
    en::update_player_horn(engine, audio, (t / 40) % 3 == 0, 1, 0.0f, 0, 127);

    static const char* const kNames[] = {"vxa", "vxb", "vxc", "nope"};
    for (std::uint32_t car = 0; car < 7; ++car) {
      // Each car moves 4 units a tick and starts 400 units from the next; the distance falls from
      // 2796 back to 0.
      const float d = static_cast<float>((t + car * 100) % 700) * 4.0f;
      ai::AiEngineInput ain{0x8000 + car * 0x1000, d, static_cast<float>(car) / 7.0f - 0.5f, t * 0x1000};
      // The name moves on every 300 ticks, so car 0 goes from vxa to vxb at t = 300 and to "nope"
      // at t = 900. The archive has no car called "nope", which brings the unknown-name path into
      // the race.
      const char* name = kNames[(car + t / 300) % 4];
      // The cast wraps modulo 65536: for car 0, t = 219 gives 65700, passed as 164.
      ai::ai_engine_tick(ai_cars, audio, car, name, ain, 0x10000, static_cast<std::uint16_t>(t * 300 + car), 
                         ai::AiEngineSettings{car == 3, 1, 64, 120, 120, 100}.pack());
      ai::ai_engine_voice_update(ai_cars, audio, car, (t / 50 + car) % 2 == 0, d / 40.0f, 0x10000, 0, 100);
    }

    // Counted down once a tick, before the collision calls, and held at 0.
    if (sfx.loudness_gate > 0) --sfx.loudness_gate;
    const std::array<fx::CollisionEvent, 4> burst{
        fx::CollisionEvent{0, 2, 40.0f, 0, 0}, fx::CollisionEvent{6, 0, 30.0f, static_cast<std::int32_t>(t), 0},
        fx::CollisionEvent{9, 18, (t % 60 < 30) ? 0.7f : 0.0f, 0, 40 + (t / 120) % 3},
        fx::CollisionEvent{static_cast<std::uint8_t>(t % 10), 1, 12.0f, 3, 41}};
    // All four events go in on each 13th tick; on the others just the third does. That one is a
    // lasting contact whose strength switches between 0.7 and 0 every 30 ticks, so it must be fed
    // on each tick.
    fx::play_collision_sfx(sfx, audio, t % 13 == 0 ? std::span(burst) : std::span(burst).subspan(2, 1), 0x1000);
    for (std::uint64_t car = 0; car < 7; ++car) {
      // Cars take turns: one car comes up every 29 ticks, and no two of the seven share a tick.
      if ((t + car) % 29 == 0) fx::drain_ai_sfx(sfx, audio, car, burst, 10.0f, false, 0x3000);
    }
    // The two sirens run on different periods, 200 and 300 ticks, so the race has stretches with
    // neither, one and both on.
    fx::update_siren(sfx, audio, 4, (t / 200) % 2 == 0, static_cast<float>(t % 80), 0x10000, 0x200, 100);
    fx::update_siren(sfx, audio, 7, (t / 300) % 2 == 1, 20.0f, 0x10000, 0x200, 100);
    fx::update_sfx_loop(sfx, audio, {1.0f, in.rpm, in.redline, in.throttle_raw, 100, 100, 0x10000, 0});
    fx::play_road_call(sfx, audio, {static_cast<float>(t % 70), (t / 100) % 16, 200, 0, 0x10000, 0});

    am::Listener l;
    l.position = {0.0f, 0.0f, static_cast<float>(t % 600)};
    l.axis_a = {1, 0, 0};
    l.axis_b = {0, 0, 1};
    // Set again on each tick to stay 30 units ahead of the listener, whatever the velocity below
    // would do to it.
    amb.moving_elements[0].position = {20.0f, 0.0f, static_cast<float>(t % 600) + 30.0f};
    amb.moving_elements[0].velocity = {0.0f, 0.0f, 64.0f};
    am::next_bank_preload(amb.readiness);
    am::ambience_tick_quarter(amb, audio, t, l);
    am::ambience_tick_all(amb, audio, t, l);
    // Arms thunder at t = 100, 500 and 900 of a 1000-tick race; play_thunder is called on each
    // tick so that the delay can run out.
    if (thunder && t % 400 == 100) {
      amb.thunder_patch = 991;
      amb.thunder_delay = 30;
    }
    am::play_thunder(amb, audio);
  }
};

// The commands of a race of `ticks`, as texts, the mixer applying none.
std::vector<std::string> command_stream(std::uint32_t ticks) {
  // Both are built afresh for each call, so no voice, slot or queue state passes from one stream
  // to the next.
  RaceSounds race;
  Capture cap;
  std::vector<std::string> out;
  for (std::uint32_t t = 0; t < ticks; ++t) {
    race.tick(cap.audio, t, true);
    // The queue is emptied on each tick, which keeps it from building up over the race.
    for (const auto& c : cap.pop_all()) out.push_back(race_capture::command_text(c));
    // The marker makes timing part of the comparison: a command that slips to the next tick
    // changes the list even if the order of commands stays the same.
    out.push_back("tick");
  }
  return out;
}

TEST(RaceSounds, AThousandTickRaceIsDeterministicAndLeavesThePhysicsGeneratorAlone) {
  kvq_physics::random::seed_random(4242);
  // Read after seeding, so a later difference can come only from the two races.
  const std::uint32_t before = kvq_physics::random::random_state();
  const auto first = command_stream(1000);
  const auto second = command_stream(1000);
  EXPECT_EQ(kvq_physics::random::random_state(), before);
  EXPECT_EQ(first, second);
  // Guards against two nearly empty streams comparing equal. With 1000 entries being tick markers,
  // this asks for more than 19 commands a tick on average.
  EXPECT_GT(first.size(), 20000u);
  std::size_t starts = 0;
  // Searching from position 0 matches a prefix: texts beginning with "4 " are StartPatch commands.
  for (const auto& s : first) starts += s.rfind("4 ", 0) == 0 ? 1 : 0;
  EXPECT_GT(starts, 100u);
}

TEST(RaceSounds, TicksAllocateNothingOnceBanksAndSlotsAreLoaded) {
  RaceSounds race;
  Capture cap;
  // Every collision slot decoded up front: which variants the second pass
  // draws depends on the generator, and a first decode may allocate.
  for (std::uint64_t slot = 0; slot < 130; ++slot) {
    kvq_audio::mixer::patch::get_or_load_patch(race.sfx.coll.patches, slot, race.sfx.coll.bank, race.sfx.coll.data);
  }
  // The first pass loads every name and decodes every other slot the script uses.
  for (std::uint32_t t = 0; t < 1000; ++t) {
    // Thunder stays off in both passes, so patch 991 is not armed here.
    race.tick(cap.audio, t, false);
    // Unlike the stream test, the commands take effect here, so later ticks meet a mixer with real
    // voices.
    cap.apply();
  }
  // Taken after the warm-up; the second pass feeds the same 1000 ticks to the same objects. The
  // difference covers posting, applying and retiring alike, since all of it runs between the two
  // readings.
  const std::uint64_t before = kvq_testkit::allocation_count();
  for (std::uint32_t t = 0; t < 1000; ++t) {
    race.tick(cap.audio, t, false);
    cap.apply();
  }
  EXPECT_EQ(kvq_testkit::allocation_count() - before, 0u);
}

}  // namespace race_run_test
