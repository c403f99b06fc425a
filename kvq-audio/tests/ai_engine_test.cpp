/*
 * Drives the AI engine sound code on a small made-up game folder and checks the mixer commands it
 * sends rather than rendered audio. The tests load an AiFolder into an AiEngineSound, call
 * ai_engine_tick for a car slot's near, far and speed loops or ai_engine_voice_update for its
 * extra voice, then empty the Capture. Tickets count up within one Capture, so the expected texts
 * depend on the exact order of calls, and a pop is needed to drop the commands of earlier steps.
 */
#include "kvq_audio/ai_engine.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "kvq_testkit/level_files.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/race_sound.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "race_capture.hpp"

namespace ai_engine_test {

namespace ai = kvq_audio::ai_engine;
namespace tk = kvq_testkit;
using race_capture::Capture;
using race_capture::rc::StartPatch;
using Texts = std::vector<std::string>;

struct AiFolder {
  tk::TempDir dir;
  explicit AiFolder(bool coll = true) {
    // The three cars cover the bank cases: vxa has a near and a far bank, vxb a near bank only,
    // gone neither.
    const std::vector<tk::AiBankPlan> cars{{"vxa"}, {"vxb", true, false}, {"gone", false, false}};
    dir.write("ZZZWZZZ.viv", tk::ai_engine_archive(cars));
    // These slots feed speed_patch and extra_patch; without the file both stay empty while the
    // near and far loops still play.
    const std::uint32_t slots[] = {10, 16};
    if (coll) dir.write("snd_coll.bnk", tk::pcm_slot_bank(slots, 20));
    std::vector<std::uint32_t> levels(15, 127);
    // The only level that is not 127, so a speed_trim of 70 proves that entry 11 was the one read.
    levels[11] = 70;
    dir.write("game.spl", tk::spl_file(levels));
  }
  ai::AiEngineSound load() { return ai::load_ai_engine_bank(dir.path(), false).value(); }
};

std::uint64_t settings(std::uint8_t quality = 0, bool far = false, std::uint8_t spread = 128,
                       std::uint8_t ambient = 127) {
  ai::AiEngineSettings s;
  s.far_listener = far;
  s.audioquality = quality;
  s.spread = spread;
  s.sfxlevel = 127;
  s.enginelevel = 127;
  s.ambientlevel = ambient;
  return s.pack();
}

// The levels (volume x 127) of the starts among the commands.
std::vector<int> start_levels(const std::vector<race_capture::rc::MixerCommand>& cmds) {
  std::vector<int> out;
  for (const auto& c : cmds) {
    // Rounding undoes the division by 127: a level of 83 stored as a float could otherwise come
    // back as 82. Silent starts are kept as 0, so the list also shows how many voices began.
    if (const auto* s = std::get_if<StartPatch>(&c)) out.push_back(static_cast<int>(std::lround(s->start.volume * 127)));
  }
  return out;
}

// Each byte holds a different value, so two swapped fields would show. The lowest byte is
// far_listener and the highest used one ambientlevel.
TEST(AiEngineSound, SettingsWordRoundTrips) {
  const ai::AiEngineSettings s = ai::AiEngineSettings::unpack(0x0605'0403'0201u);
  EXPECT_TRUE(s.far_listener);
  EXPECT_EQ(s.audioquality, 2);
  EXPECT_EQ(s.spread, 3);
  EXPECT_EQ(s.sfxlevel, 4);
  EXPECT_EQ(s.enginelevel, 5);
  EXPECT_EQ(s.ambientlevel, 6);
  EXPECT_EQ(s.pack(), 0x0605'0403'0201u);
}

TEST(AiEngineSound, CrossfadeByFacingDistanceAndQuality) {
  // Level = w x 127 x 127 x 85 >> 21; f = 128 at distance 14 (near law).
  struct Case {
    const char* what;
    float dist;
    float facing;
    std::uint8_t quality;
    bool far;
    std::vector<int> levels;  // near, far, speed
  };
  // At distance 14 the position alone decides the mix: 64 silences the near loop and -64 the far
  // one. With quality 2 even facing -1 lands at 63, which leaves a trace of the near loop. Its
  // level of 1 needs a weight of at least 2, since 1 x 127 x 127 x 85 >> 21 is still 0.
  const std::vector<Case> cases{
      {"distance 0: both weights capped at 127", 0.0f, 0.0f, 0, false, {83, 83, 0}},
      {"far law at 0: also capped", 0.0f, 0.3f, 0, true, {83, 83, 0}},
      {"quality 2: pos 63", 14.0f, -1.0f, 2, false, {1, 83, 0}},
      {"facing 1: pos 64", 14.0f, 1.0f, 0, false, {0, 83, 0}},
      {"facing -1: pos -64", 14.0f, -1.0f, 0, false, {83, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Capture cap;
    AiFolder f;
    ai::AiEngineSound s = f.load();
    // The last field, the speed, is 0, which is why the third level is 0 in each case; the loop is
    // started all the same.
    ai::AiEngineInput in{0x10000, c.dist, c.facing, 0};
    ai::ai_engine_tick(s, cap.audio, 3, "vxa", in, 0x10000, 0x4000, settings(c.quality, c.far));
    EXPECT_EQ(start_levels(cap.pop_all()), c.levels);
    // Slot 3 is the first one used, so the table has grown to hold slots 0 to 3.
    EXPECT_EQ(s.cars.size(), 4u);
  }
}

TEST(AiEngineSound, VoicesFollowFadeWhenFarAndCutWhenTheSlotChangesCar) {
  tk::LogCapture log;
  kvq_base::log::set_filter(kvq_base::log::Filter::parse("info,kvq_audio::ai_engine=debug"));
  Capture cap;
  AiFolder f;
  ai::AiEngineSound s = f.load();
  // The speed is 16.16 fixed point: 0x280000 is 40, enough to start the speed loop at the same 83
  // / 127 = 0.654 as the others.
  ai::AiEngineInput in{0x10000, 5.0f, 0.0f, 0x280000};
  ai::ai_engine_tick(s, cap.audio, 0, "vxa", in, 0x10000, 0x4000, settings());
  ai::ai_engine_voice_update(s, cap.audio, 0, true, 0.0f, 0x10000, 0x4000, 127);
  const Texts start = cap.pop_texts();
  ASSERT_EQ(start.size(), 4u);
  // Pitch (1 + 0.2) x 80 / 64 of unity; the speed loop bends by the clamped ratio.
  EXPECT_EQ(start[0], "4 t=0 v=0.654 p=6143 a=0x4000 loop=1 b=64 k=127 lp=-1");
  EXPECT_EQ(start[2].substr(0, 34), "4 t=2 v=0.654 p=4096 a=0x4000 loop");
  EXPECT_NE(start[2].find("b=127"), std::string::npos);
  EXPECT_EQ(start[3], "4 t=3 v=0.654 p=4096 a=0x4000 loop=1 b=50 k=127 lp=-1");

  // From the next tick the speed loop uses the ambient level and its own trim.
  s.low_pass = 5000;
  ai::ai_engine_tick(s, cap.audio, 0, "vxa", in, 0x10000, 0x4000, settings(0, false, 128, 100));
  const Texts next = cap.pop_texts();
  // Three commands for each of the three loops, so index 2 closes ticket 0 and index 6 opens
  // ticket 2. The extra voice gets none, as only its own update drives it.
  ASSERT_EQ(next.size(), 9u);
  EXPECT_EQ(next[2], "7 t=0 hz=5000");
  // 100 x 127 x 70 x 85 >> 21 = 36.
  EXPECT_EQ(next[6], "5 t=2 v=0.283 p=4096 b=127");

  // Out of earshot the three loops fade rather than stop dead, and ticket 3, the extra voice, is
  // left alone.
  ai::ai_engine_tick(s, cap.audio, 0, "vxa", {0x10000, 5000.0f, 0.0f, 0}, 0x10000, 0, settings());
  EXPECT_EQ(cap.pop_texts(), (Texts{"6 t=0 n=5 to=-1", "6 t=1 n=5 to=-1", "6 t=2 n=5 to=-1"}));
  // Back in range the loops start afresh as tickets 4 to 6, the ones the change of car has to cut.
  ai::ai_engine_tick(s, cap.audio, 0, "vxa", in, 0x10000, 0x4000, settings());
  cap.pop_all();
  // Another car in the slot: every voice cut at once, then its own bank.
  ai::ai_engine_tick(s, cap.audio, 0, "vxb", in, 0x10000, 0x4000, settings());
  const Texts swap = cap.pop_texts();
  // Four cuts, then two starts: the near loop of vxb and the speed loop.
  ASSERT_EQ(swap.size(), 6u);
  EXPECT_EQ(swap[0], "8 t=4");
  EXPECT_EQ(swap[3], "8 t=3");  // the extra voice too
  EXPECT_EQ(swap[4].substr(0, 6), "4 t=7 ");  // the near bank only
  EXPECT_EQ(s.cars[0].name, "vxb");
  EXPECT_FALSE(s.cars[0].far_voice.active);

  // Three ticks but one log line: the failed lookup is cached too, which makes gone the third
  // entry of bank_cache.
  for (int t = 0; t < 3; ++t) ai::ai_engine_tick(s, cap.audio, 1, "gone", in, 0x10000, 0, settings());
  EXPECT_EQ(log.count({"no AI engine bank in zzzwzzz.viv", "set=\"gone\""}), 1u);
  EXPECT_EQ(log.count({"AI engine bank", "set=\"vxb\"", "near=true", "far=false"}), 1u);
  EXPECT_EQ(s.bank_cache.size(), 3u);
  // The filter would outlast this test, so it is put back for the ones that follow.
  kvq_base::log::set_filter(kvq_base::log::Filter::from_environment());
}

TEST(AiEngineSound, ExtraVoiceFallsWithTheSquareOfTheDistance) {
  // The range ends at 70. Half of it, 35, loses a quarter: 0.75 x 83 = 62.25, expected as 62. Just
  // inside the edge 1 is left, and from 70 on the voice starts silent instead of being skipped.
  struct Case {
    float dist;
    int level;
  };
  // 127 x 127 x 127 x 85 >> 21 = 83 at the base level 127.
  for (const Case& c : {Case{0.0f, 83}, Case{35.0f, 62}, Case{69.9f, 1}, Case{70.0f, 0}, Case{1e9f, 0}}) {
    Capture cap;
    AiFolder f;
    ai::AiEngineSound s = f.load();
    ai::ai_engine_voice_update(s, cap.audio, 2, true, c.dist, 0x10000, 0, 127);
    EXPECT_EQ(start_levels(cap.pop_all()), std::vector<int>{c.level}) << c.dist;
    ai::ai_engine_voice_update(s, cap.audio, 2, false, c.dist, 0x10000, 0, 127);
    EXPECT_EQ(cap.pop_texts(), Texts{"6 t=0 n=5 to=-1"});
  }
}

TEST(AiEngineSound, LoadNeedsTheArchiveButNotTheCollisionBank) {
  tk::TempDir empty;
  EXPECT_FALSE(ai::load_ai_engine_bank(empty.path(), false));
  empty.write("zzzwzzz.viv", std::string_view("junk"));
  EXPECT_FALSE(ai::load_ai_engine_bank(empty.path(), false));
  AiFolder f(false);
  ai::AiEngineSound s = f.load();
  EXPECT_FALSE(s.speed_patch);
  EXPECT_FALSE(s.extra_patch);
  // The trim comes from game.spl, so it is there even without the collision bank.
  EXPECT_EQ(s.speed_trim, 70);
  Capture cap;
  ai::ai_engine_tick(s, cap.audio, 0, "vxa", {0x10000, 0.0f, 0.0f, 0x280000}, 0x10000, 0, settings());
  ai::ai_engine_voice_update(s, cap.audio, 0, true, 0.0f, 0x10000, 0, 127);
  EXPECT_EQ(cap.pop_all().size(), 2u);  // near and far only
  // A name with a directory part matches no archive entry, while one in capitals is found.
  EXPECT_FALSE(ai::load_ai_car_engine(s.archive, "../vxalden.bnk"));
  EXPECT_TRUE(ai::load_ai_car_engine(s.archive, "VXALDEN.BNK"));
}

}  // namespace ai_engine_test
