/*
 * Drives the race sound effects against a captured command queue: collision one-shots, sirens, the
 * drive loop, road noise and effect loops. Each test loads a made-up bank, calls the update
 * functions as a race would and compares the commands that come out, as text or as started slots.
 * The RaceSfx object carries state from call to call, such as the loudness gate, the variant
 * memory and the running loops. The order of calls, and the resets between them, therefore decide
 * what is heard. Tickets count up from 0 within one capture.
 */
#include "kvq_audio/sfx.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "kvq_testkit/level_files.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/race_sound.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "race_capture.hpp"

namespace sfx_test {

namespace fx = kvq_audio::sfx;
namespace tk = kvq_testkit;
using race_capture::Capture;
using race_capture::rc::StartPatch;
using Texts = std::vector<std::string>;
using K = fx::CollisionKind;

// A temporary folder with a bank of 130 slot places and a level file whose fifteen entries are all
// 127. Slot 30 is left out so that tests can ask for a slot that does not exist.
struct SfxFolder {
  tk::TempDir dir;
  SfxFolder() {
    std::vector<std::uint32_t> slots(130);
    std::iota(slots.begin(), slots.end(), 0u);
    slots.erase(slots.begin() + 30);  // slot 30 missing
    dir.write("snd_COLL.bnk", tk::pcm_slot_bank(slots, 130, 16));
    dir.write("game.spl", tk::spl_file(std::vector<std::uint32_t>(15, 127)));
  }
  // A failed load makes value() throw, which fails the test at once.
  fx::RaceSfx load() { return fx::load_collision_bank(dir.path(), false).value(); }
};

fx::CollisionEvent ev(K kind, float value, std::uint8_t channel = 0, std::int32_t param = 0,
                      std::uint64_t sample = 0) {
  return fx::CollisionEvent{static_cast<std::uint8_t>(kind), channel, value, param, sample};
}

// The slot a start plays: the bank's samples hold slot + 1.
std::vector<int> started_slots(const std::vector<race_capture::rc::MixerCommand>& cmds) {
  std::vector<int> out;
  for (const auto& c : cmds) {
    // Takes 1 off the first sample to get the slot back; commands other than starts are skipped.
    if (const auto* s = std::get_if<StartPatch>(&c)) out.push_back(s->start.patch->samples.at(0) - 1);
  }
  return out;
}

TEST(RaceSfx, VariantsFromTheSeedNeverRepeatAndBase57IsFree) {
  SfxFolder f;
  fx::RaceSfx s = f.load();
  // These values hold for a freshly loaded object only, because each draw moves the random
  // sequence on. The draws give offsets 2, 0 and 1 from their bases.
  EXPECT_EQ(fx::pick_variant(s, 48), 50u);
  EXPECT_EQ(fx::pick_variant(s, 51), 51u);
  EXPECT_EQ(fx::pick_variant(s, 54), 55u);
  // The memory holds the offset and not the slot: 48 + 2 = 50, the last pick from this base.
  std::uint64_t last = 48 + *s.variant_memory.find(48);
  std::set<std::uint64_t> seen57;
  for (int i = 0; i < 200; ++i) {
    const std::uint64_t v = fx::pick_variant(s, 48);
    EXPECT_NE(v, last);
    last = v;
    // Drawing from base 57 in between must not disturb the rule that base 48 never repeats its
    // last pick.
    seen57.insert(fx::pick_variant(s, 57));
  }
  EXPECT_EQ(seen57, (std::set<std::uint64_t>{57, 58, 59}));
  // No memory is kept for base 57, so nothing stops the same variant from coming twice in a row.
  EXPECT_EQ(s.variant_memory.find(57), nullptr);
}

TEST(RaceSfx, OneShotEventsByKindClassAndGate) {
  struct Case {
    const char* what;
    std::vector<fx::CollisionEvent> events;
    std::int32_t gate_before;
    Texts commands;
    std::int32_t gate_after;
  };
  // First draws give variant 2; level 66 is class 4; volume (142 x 83) / 150 = 78.
  const std::vector<Case> cases{
      {"wall hit at 1.5: nothing", {ev(K::WallHit, 1.5f)}, 0, {}, 0},
      {"wall hit at 2: level 66 with its reverb send",
       {ev(K::WallHit, 2.0f, 1)},
       0,
       {"4 t=0 v=0.614 p=4096 a=0x1234 loop=0 b=64 k=66 lp=-1", "other"},
       4},
      {"a burst of equal hits plays one sample", {ev(K::WallHit, 2.0f), ev(K::WallHit, 2.0f)}, 0,
       {"4 t=0 v=0.614 p=4096 a=0x1234 loop=0 b=64 k=66 lp=-1", "other"}, 4},
      {"prop class 6: nothing", {ev(K::Prop, 9.0f, 0, 6)}, 0, {}, 0},
      {"ground nibble 6: material 6 plays nothing", {ev(K::Ground, 90.0f, 0, 0x76)}, 0, {}, 0},
      {"crash held off by gate 7", {ev(K::Crash, 0.0f)}, 7, {}, 7},
      {"crash at gate 6", {ev(K::Crash, 0.0f)}, 6, {"4 t=0 v=0.654 p=4096 a=0x1234 loop=0 b=64 k=127 lp=-1"}, 7},
      {"an unknown kind is a bush", {fx::CollisionEvent{42, 0, 0.0f, 0, 0}}, 0,
       {"4 t=0 v=0.614 p=4096 a=0x1234 loop=0 b=64 k=75 lp=-1", "other"}, 4},
  };
  // Each case gets a new capture and a newly loaded bank, so the tickets and the random draws
  // start over and the expected texts hold in any order.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Capture cap;
    SfxFolder f;
    fx::RaceSfx s = f.load();
    // An event sounds only if its class is above the gate, and it then raises the gate to its
    // class. A crash at gate 6 plays and leaves 7; at gate 7 it is silent.
    s.loudness_gate = c.gate_before;
    fx::play_collision_sfx(s, cap.audio, c.events, 0x1234);
    EXPECT_EQ(cap.pop_texts(), c.commands);
    EXPECT_EQ(s.loudness_gate, c.gate_after);
  }
}

TEST(RaceSfx, EventsPlayLastFirstAndOtherCarsAtTheirDistance) {
  Capture cap;
  SfxFolder f;
  fx::RaceSfx s = f.load();
  // The wall hit (class 4) first, then the landing (class 7) above it.
  const std::vector<fx::CollisionEvent> list{ev(K::Landing, 20.0f), ev(K::WallHit, 2.0f)};
  fx::play_collision_sfx(s, cap.audio, list, 0);
  // The wall hit plays slot 48 + 2 = 50 and raises the gate to 4, which still lets the landing
  // through. In list order the landing would set the gate to 7 and silence the wall hit.
  EXPECT_EQ(started_slots(cap.pop_all()), (std::vector<int>{50, 64}));
  // The gate stands at 7 after the landing and would hold off both events in the next call.
  s.loudness_gate = 0;
  // 512 / (2 + 2) = 128 capped at 127 as the gain; a far listener 8192 / 3.
  fx::drain_ai_sfx(s, cap.audio, 9, list, 2.0f, false, 0x4000);
  const auto cmds = cap.pop_all();
  ASSERT_EQ(started_slots(cmds).size(), 2u);
  EXPECT_EQ(std::get<StartPatch>(cmds[0]).start.angle, 0x4000);
  // The other car's gain and pan do not stay behind: after the call the gain is 256 and the pan 0.
  EXPECT_EQ(s.gain, 256);
  EXPECT_EQ(s.shot_pan, 0);
  s.loudness_gate = 0;
  s.gain = 0;
  // At distance 1000 the gain is 512 / 1002, less than 1, so a shot that starts has volume 0.
  fx::drain_ai_sfx(s, cap.audio, 9, list, 1000.0f, false, 0);
  for (const auto& c : cap.pop_all()) {
    if (const auto* st = std::get_if<StartPatch>(&c)) {
      EXPECT_EQ(st->start.volume, 0.0f);
    }
  }
}

TEST(RaceSfx, SirensSlotsStartSilentThenFollow) {
  Capture cap;
  SfxFolder f;
  fx::RaceSfx s = f.load();
  // The first update only starts the loop, at volume 0 and angle 0x40, whatever is passed in. The
  // next update sends the real volume, 83/127 = 0.654, and the angle 0x100.
  fx::update_siren(s, cap.audio, 4, true, 0.0f, 0x10000, 0x100, 127);
  fx::update_siren(s, cap.audio, 7, true, 0.0f, 0x10000, 0x100, 127);
  const auto starts = cap.pop_all();
  EXPECT_EQ(started_slots(starts), (std::vector<int>{8, 6}));
  EXPECT_EQ(race_capture::command_text(starts[0]), "4 t=0 v=0.000 p=4096 a=0x40 loop=1 b=32 k=127 lp=-1");
  fx::update_siren(s, cap.audio, 4, true, 0.0f, 0x10000, 0x100, 127);
  EXPECT_EQ(cap.pop_texts(), (Texts{"5 t=0 v=0.654 p=4096 b=64", "3 t=0 a=0x100"}));
  fx::update_siren(s, cap.audio, 4, false, 0.0f, 0x10000, 0, 127);
  // Switching off a siren that is already off sends nothing, so the two calls give one fade.
  fx::update_siren(s, cap.audio, 4, false, 0.0f, 0x10000, 0, 127);
  EXPECT_EQ(cap.pop_texts(), Texts{"6 t=0 n=5 to=-1"});
  // Siren 7 still owns ticket 1 after siren 4 has faded. At distance 80 its volume is 0, yet it
  // keeps being updated and is not stopped.
  fx::update_siren(s, cap.audio, 7, true, 80.0f, 0x20000, 0x100, 127);
  EXPECT_EQ(cap.pop_texts(), (Texts{"5 t=1 v=0.000 p=4096 b=127", "3 t=1 a=0x100"}));
}

TEST(RaceSfx, DriveLoopSoundsOnlyInItsBand) {
  struct Case {
    float ratio;
    bool audible;
  };
  // The band is open at both tested edges: 0.5 and 0.9 are silent, 0.55 and 0.85 are heard.
  for (const Case& c : {Case{0.0f, false}, Case{0.5f, false}, Case{0.55f, true}, Case{0.85f, true},
                        Case{0.9f, false}, Case{1.2f, false}}) {
    Capture cap;
    SfxFolder f;
    fx::RaceSfx s = f.load();
    fx::DriveLoopInput in{1.0f, 6000.0f * c.ratio, 6000.0f, 255, 127, 127, 0x10000, 0};
    fx::update_sfx_loop(s, cap.audio, in);
    const auto cmds = cap.pop_all();
    // The loop is started outside its band as well, just at volume 0.
    ASSERT_EQ(cmds.size(), 1u) << c.ratio;
    const auto& st = std::get<StartPatch>(cmds[0]).start;
    EXPECT_EQ(st.volume > 0.0f, c.audible) << c.ratio;
    EXPECT_EQ(st.patch->samples[0], 16);  // slot 15
    // At ratio 0.55 this is 3300 x 2.5 / 6000 = 1.375; with 0.5 added and scaled by 65536 it is
    // 122880, and shifted right by 4 it gives pitch 7680.
    const double r = static_cast<double>(in.rpm) * 2.5 / static_cast<double>(in.redline);
    EXPECT_EQ(st.pitch, static_cast<std::int64_t>(std::nearbyint(65536.0 * (r + 0.5))) >> 4);
    // A boost of 0.1 makes the next update fade the loop, even where it was inaudible.
    in.boost = 0.1f;
    fx::update_sfx_loop(s, cap.audio, in);
    EXPECT_EQ(cap.pop_texts(), Texts{"6 t=0 n=5 to=-1"});
  }
}

TEST(RaceSfx, RoadCallAndEffectLoops) {
  Capture cap;
  SfxFolder f;
  fx::RaceSfx s = f.load();
  // Speed 5 on surface 0: f = 15, bend 71, level 0.
  fx::play_road_call(s, cap.audio, {5.0f, 0, 128, 0, 0x10000, 0});
  // A level of 0 does not start a voice at all, unlike the sirens and the drive loop.
  EXPECT_EQ(cap.pop_texts(), Texts{});
  fx::play_road_call(s, cap.audio, {20.0f, 14, 128, 0, 0x10000, 0});
  const auto road = cap.pop_all();
  EXPECT_EQ(started_slots(road), std::vector<int>{28});
  EXPECT_EQ(std::get<StartPatch>(road[0]).start.bend, 94);
  // Slowing from 20 to 5 on the same surface fades the running road voice.
  fx::play_road_call(s, cap.audio, {5.0f, 14, 128, 0, 0x10000, 0});
  EXPECT_EQ(cap.pop_texts(), Texts{"6 t=0 n=5 to=-1"});

  // A player loop of 1.0: t = 127, bend 12.
  s.loop_pan = 0x800;
  // The angle comes from loop_pan, 0x800, and not from the last argument, which is 0 here.
  fx::play_collision_sfx(s, cap.audio, std::vector{ev(K::Loop, 1.0f, 18, 0, 40)}, 0);
  EXPECT_EQ(cap.pop_texts(), Texts{"4 t=1 v=0.654 p=4096 a=0x800 loop=1 b=12 k=127 lp=-1"});
  EXPECT_TRUE(s.loop_a.playing);
  // A loop event with value 0 ends the player's loop.
  fx::play_collision_sfx(s, cap.audio, std::vector{ev(K::Loop, 0.0f, 18, 0, 40)}, 0);
  EXPECT_EQ(cap.pop_texts(), Texts{"6 t=1 n=5 to=-1"});

  // Another car's loop: kept by key, the bend it started with kept.
  fx::drain_ai_sfx(s, cap.audio, 5, std::vector{ev(K::Loop, 1.0f, 0, 0, 41)}, 0.0f, false, 0x100);
  fx::drain_ai_sfx(s, cap.audio, 5, std::vector{ev(K::Loop, 5.0f, 0, 0, 41)}, 0.0f, false, 0x100);
  EXPECT_EQ(cap.pop_texts(), (Texts{"4 t=2 v=0.654 p=4096 a=0x100 loop=1 b=12 k=127 lp=-1",
                                    "5 t=2 v=0.654 p=4096 b=12", "3 t=2 a=0x100"}));
  // A missing slot drops the car's loop after fading the old one.
  fx::drain_ai_sfx(s, cap.audio, 5, std::vector{ev(K::Loop, 1.0f, 0, 0, 30)}, 0.0f, false, 0x100);
  // This fade has a length of 25, where the other fades in this test have 5.
  EXPECT_EQ(cap.pop_texts(), Texts{"6 t=2 n=25 to=-1"});
  EXPECT_EQ(s.ai_loops.find(5), nullptr);

  // Starts three voices with tickets 3, 4 and 5: another car's loop, a siren and a player loop.
  fx::drain_ai_sfx(s, cap.audio, 6, std::vector{ev(K::Loop, 1.0f, 0, 0, 41)}, 0.0f, false, 0);
  fx::update_siren(s, cap.audio, 3, true, 0.0f, 0x10000, 0, 127);
  fx::play_collision_sfx(s, cap.audio, std::vector{ev(K::Loop, 1.0f, 2, 0, 42)}, 0);
  // Throws the start commands away, so that only what silencing sends is compared below.
  cap.pop_all();
  fx::silence_race_voices(s, cap.audio);
  // The player's loop goes first, then the siren, then the other car's loop. These are commands of
  // kind 8, not the fades of kind 6, and the voices that faded earlier get none.
  EXPECT_EQ(cap.pop_texts(), (Texts{"8 t=5", "8 t=4", "8 t=3"}));
  EXPECT_TRUE(s.sirens.entries.empty());
  EXPECT_TRUE(s.ai_loops.entries.empty());
  EXPECT_FALSE(s.loop_b.playing);
}

TEST(RaceSfx, MissingBankFailsTheLoad) {
  tk::TempDir empty;
  auto r = fx::load_collision_bank(empty.path(), false);
  ASSERT_FALSE(r);
  // The error uses the loader's own spelling of the name, while the fixture's file, spelled with
  // other capitals, is still found.
  EXPECT_NE(r.error().message().find("SND_coll.bnk: "), std::string::npos);
}

}  // namespace sfx_test
