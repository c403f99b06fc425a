/*
 * Writes small engine sound sets to a temporary folder, loads them, and drives the engine and horn
 * updates tick by tick. A Capture receives the commands sent to the audio side, and popping it
 * returns what was sent since the last pop, so the tests pop between ticks to tell them apart. The
 * order of ticks matters: the first only starts the run sound or counts the engine as running, the
 * A voices of the layers follow on the second, and the B voices one tick later. Pedal, layer
 * levels and voices live in the EngineSound and carry over from tick to tick, so table cases load
 * a fresh one each.
 */
#include "kvq_audio/engine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "kvq_testkit/level_files.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/race_sound.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "race_capture.hpp"

namespace engine_test {

namespace en = kvq_audio::engine;
namespace tk = kvq_testkit;
using race_capture::Capture;
using Texts = std::vector<std::string>;

// Builds a level file of 15 values, all 100 except index 6, which loads as game_trim, and index 8,
// which loads as horn_level.
std::vector<std::uint8_t> levels_file(std::uint32_t trim, std::uint32_t horn) {
  std::vector<std::uint32_t> v(15, 100);
  v[6] = trim;
  v[8] = horn;
  return tk::spl_file(v);
}

// A sound folder with set "car": layers 0 (slot 20) and 1 (slot 70) in ect,
// 16 (slot 21) and 17 (slot 71) in cct, full curves of 200.
struct EngineFolder {
  tk::TempDir dir;
  // The files stand in the order ect, elt, cct, clt. A nullopt leaves the file out of the archive,
  // while an empty vector writes a file without entries, and only the first is logged as missing.
  // A layer can sound only if its slot is also in the bank, which is how tests silence layers by
  // passing fewer slots.
  explicit EngineFolder(std::vector<std::uint32_t> slots = {2, 3, 4, 5, 20, 21, 70, 71},
                        std::array<std::optional<std::vector<tk::EngineLayerPlan>>, 4> files = {
                            std::vector<tk::EngineLayerPlan>{tk::engine_layer(20, 0, 512, 200),
                                                             tk::engine_layer(70, 0, 512, 200)},
                            std::nullopt,
                            std::vector<tk::EngineLayerPlan>{tk::engine_layer(21, 0, 512, 200),
                                                             tk::engine_layer(71, 0, 512, 200)},
                            std::nullopt}) {
    tk::EngineSetPlan plan;
    plan.bank = tk::pcm_slot_bank(slots, 80);
    plan.layer_files = std::move(files);
    // Written as Car.VIV but loaded as car, so every load also depends on the lookup ignoring
    // letter case.
    dir.write("Car.VIV", tk::engine_sound_set(plan));
    dir.write("game.spl", levels_file(127, 100));
  }
  // The tuning file would be carsim.spl. Unless a test writes it before calling this, the set
  // loads with default tuning.
  en::EngineSound load() { return en::load_engine_sound(dir.path(), "car", "carsim", false).value(); }
};

// An engine running at half its redline, with zero distance and no pedal unless the test sets
// them. The mode picks the view and with it the layer files that are heard.
en::EngineTickInput cruising(std::uint8_t mode) {
  en::EngineTickInput in;
  in.rpm = 3000.0f;
  in.redline = 6000.0f;
  in.engine_alive = true;
  in.mode = mode;
  in.enginelevel = 127;
  return in;
}

// Collects the layer indexes whose voice is sounding, for comparison as a set.
std::set<std::size_t> active(const std::array<en::VoiceState, en::kEngineLayers>& v) {
  std::set<std::size_t> out;
  for (std::size_t k = 0; k < v.size(); ++k) {
    if (v[k].active) out.insert(k);
  }
  return out;
}

TEST(EngineSound, LoadsLayersTrimsAndSoundsAndWarnsPerLayerFile) {
  tk::LogCapture log;
  // The arguments of engine_layer are slot, first bin, end bin and curve value. Slot 21 comes
  // after the 0xFF entry and must not load; the cct file is present but empty.
  EngineFolder f({2, 3, 6, 9, 20}, {std::vector<tk::EngineLayerPlan>{tk::engine_layer(20, 5, 9, 3),
                                                                    tk::engine_layer(255, 0, 512, 9),
                                                                    tk::engine_layer(21, 0, 512, 9)},
                                    std::nullopt, std::vector<tk::EngineLayerPlan>{}, std::nullopt});
  const en::EngineSound s = f.load();
  ASSERT_TRUE(s.layers[0]);
  EXPECT_EQ(s.layers[0]->first_bin, 5u);
  EXPECT_EQ(s.layers[0]->end_bin, 9u);
  // The end bin is exclusive: bins 5 to 8 give four curve values.
  EXPECT_EQ(s.layers[0]->curve, (std::vector<std::uint8_t>{3, 3, 3, 3}));
  // An id of 0xFF ends the file's entries: nothing after it is a layer.
  EXPECT_FALSE(s.layers[1]);
  EXPECT_FALSE(s.layers[2]);
  EXPECT_TRUE(s.layer_patches[0]);
  EXPECT_EQ(s.spl, en::EngineSpl{});  // no tuning file
  EXPECT_EQ(s.game_trim, 127);
  EXPECT_EQ(s.horn_level, 100);
  EXPECT_TRUE(s.gear_change_patch && s.gear_change_patch->loops());
  EXPECT_TRUE(s.horn_patches[0] && s.horn_patches[0]->loops());
  // The second horn patch comes from slot 4, which this bank leaves out; the load still succeeds
  // with that patch empty.
  EXPECT_FALSE(s.horn_patches[1]);
  EXPECT_TRUE(s.run_patches[0] && !s.run_patches[0]->loops());
  EXPECT_TRUE(s.stop_patches[0]);
  EXPECT_EQ(log.count({"engine layer file missing", "file=\"elt\""}), 1u);
  EXPECT_EQ(log.count({"engine layer file missing", "file=\"clt\""}), 1u);
  EXPECT_EQ(log.count({"engine layer file unreadable"}), 0u);
  EXPECT_EQ(log.count({"engine sound loaded", "layers=1"}), 1u);
}

// A set name that steps out of the folder is reported exactly like a missing one, with the joined
// path in the message.
TEST(EngineSound, LoadFailuresAndNamesThatLeaveTheFolder) {
  tk::LogCapture log;
  EngineFolder f;
  // A valid archive without its bank, so the failure comes after the archive has been opened.
  tk::EngineSetPlan no_bank;
  no_bank.set = "nob";
  f.dir.write("nob.viv", tk::engine_sound_set(no_bank));
  f.dir.write("bad.viv", std::string_view("not an archive"));
  // This also creates the folder sub, so sub/../car leads back to where the car set lies and must
  // be refused for its form alone.
  f.dir.write("sub/x.viv", tk::engine_sound_set(no_bank));
  const std::string folder = f.dir.path().string();
  struct Case {
    std::string set;
    std::string message;
  };
  const std::vector<Case> cases{
      {"none", (f.dir.path() / "none.viv").string() + ": not found"},
      {"../x", (f.dir.path() / "../x.viv").string() + ": not found"},
      {"/x", (f.dir.path() / "/x.viv").string() + ": not found"},
      {"sub/../car", (f.dir.path() / "sub/../car.viv").string() + ": not found"},
      {"nob", "nob.bnk missing in " + (f.dir.path() / "nob.viv").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    auto r = en::load_engine_sound(f.dir.path(), c.set, "carsim", false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
  }
  EXPECT_FALSE(en::load_engine_sound(f.dir.path(), "bad", "carsim", false));
  // A tuning name that leaves the folder gives the defaults.
  const std::array<std::uint32_t, 13> spl{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  f.dir.write("carsim.spl", tk::engine_spl_file(spl));
  f.dir.write("short.spl", tk::engine_spl_file(spl, 12));
  // CARSIM finds carsim.spl, and the 13 values come back in file order. A file of 12 values gives
  // the defaults as a whole, not a partly filled tuning.
  EXPECT_EQ(en::engine_spl_values(en::load_engine_sound(f.dir.path(), "car", "CARSIM", false)->spl), spl);
  EXPECT_EQ(en::load_engine_sound(f.dir.path(), "car", "short", false)->spl, en::EngineSpl{});
  EXPECT_EQ(en::load_engine_sound(f.dir.path(), "car", "../carsim", false)->spl, en::EngineSpl{});
}

// The expected rise closes half of the gap each tick, rounded down but at least 1: 0 + 127 = 127,
// then 127 + 64 = 191, and at the end 254 + 1 = 255. Without that minimum it would stick at 254.
TEST(EngineSound, PedalRisesInNineTicksAndFallsWithATail) {
  Capture cap;
  EngineFolder f;
  en::EngineSound s = f.load();
  en::EngineTickInput in = cruising(2);
  in.throttle_raw = 255;
  std::vector<std::int32_t> rise;
  for (int t = 0; t < 9; ++t) {
    en::engine_sound_tick(s, cap.audio, in);
    rise.push_back(s.pedal_level);
  }
  EXPECT_EQ(rise, (std::vector<std::int32_t>{127, 191, 223, 239, 247, 251, 253, 254, 255}));
  in.throttle_raw = 0;
  std::vector<std::int32_t> fall;
  // The fall closes an eighth of the gap, at least 1: 255 - 31 = 224. By that rule 0 is reached
  // after 38 ticks, so the limit of 40 only guards against a level that never gets there.
  for (int t = 0; t < 40 && s.pedal_level > 0; ++t) {
    en::engine_sound_tick(s, cap.audio, in);
    fall.push_back(s.pedal_level);
  }
  EXPECT_EQ(fall.front(), 224);
  // Below a gap of 16 each tick closes 1.
  EXPECT_EQ(std::vector<std::int32_t>(fall.end() - 3, fall.end()), (std::vector<std::int32_t>{2, 1, 0}));
  // Reverse follows the brake.
  in.reverse = true;
  in.brake_raw = 10;
  en::engine_sound_tick(s, cap.audio, in);
  // Half of the gap from 0 to the brake's 10.
  EXPECT_EQ(s.pedal_level, 5);
}

// The near and far listener have different attenuation at distance 0, 1024 against 2666, and the
// near one is halved at distance 2.
TEST(EngineSound, DistanceLawsAndShiftLength) {
  struct Case {
    bool far;
    float dist;
    std::int32_t att;
  };
  for (const Case& c : {Case{false, 0.0f, 1024}, Case{false, 2.0f, 512}, Case{true, 0.0f, 2666}}) {
    Capture cap;
    EngineFolder f;
    en::EngineSound s = f.load();
    en::EngineTickInput in = cruising(2);
    in.rpm = 0.0f;  // m = 40: a equals the attenuation
    in.far_listener = c.far;
    in.dist = c.dist;
    en::engine_sound_tick(s, cap.audio, in);
    EXPECT_EQ(s.trace_a, c.att) << c.far << " " << c.dist;
    // A shift length of 0 counts as 1.
    in.upshifting = true;
    in.shift_timer = 7;
    in.shift_ticks = 0;
    en::engine_sound_tick(s, cap.audio, in);
    // The gain before the shift is read after the tick because the same tick computes it. With a
    // timer of 7 and a length counted as 1, the result is (u + 7u) / 2, four times u; a length
    // left at 0 would not give this divisor.
    const std::int32_t u = s.trace_gain_before_shift;
    EXPECT_EQ(s.trace_gain, (u + 7 * u) / 2);
  }
}

// Each case names the layers expected in the A and B voices. In the default folder, layers 0 and
// 16 use low slots and 1 and 17 use slots 70 and 71, so quality 2 keeps just the latter two.
TEST(EngineSound, LayersOfTheViewQualityAndSpread) {
  struct Case {
    std::uint8_t mode;
    std::uint8_t quality;
    std::uint8_t spread;
    std::set<std::size_t> a;
    std::set<std::size_t> b;
  };
  const std::vector<Case> cases{
      {0, 0, 0, {16, 17}, {}},  // the inside view: cct and clt layers
      {2, 0, 0, {0, 1}, {}},
      {3, 2, 0, {1}, {}},       // quality 2: only slots of 64 and up
      {0, 2, 0, {17}, {}},
      // Mode 1 blends fully to the high slot; the spread adds its second voice.
      {1, 0, 128, {1}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.mode) << " q" << int(c.quality));
    Capture cap;
    EngineFolder f;
    en::EngineSound s = f.load();
    en::EngineTickInput in = cruising(c.mode);
    in.audioquality = c.quality;
    in.spread = c.spread;
    // No run sound in this bank: the first tick counts the engine as running.
    en::engine_sound_tick(s, cap.audio, in);
    // With no run sound to start and the layers still silent, the first tick sends nothing.
    EXPECT_EQ(cap.pop_texts(), Texts{});
    en::engine_sound_tick(s, cap.audio, in);
    EXPECT_EQ(active(s.voice_a), c.a);
    EXPECT_TRUE(active(s.voice_b).empty());  // B waits a tick
    // The level after the first sounding tick is the same in every case, whatever the view,
    // quality or blend.
    for (std::size_t k : c.a) EXPECT_EQ(s.levels[k], 8);
    en::engine_sound_tick(s, cap.audio, in);
    EXPECT_EQ(active(s.voice_b), c.b);
    // Drops the B voice's start, so the count below sees a steady tick alone.
    cap.pop_all();
    en::engine_sound_tick(s, cap.audio, in);
    // Every sounding voice gets a volume and a pan each tick.
    EXPECT_EQ(cap.pop_all().size(), 2 * (c.a.size() + c.b.size()));
  }
}

// Each layer covers a single bin, 416 or 511, so the sounding one reveals the bin in use. At 416
// bins per redline, 0.99 gives 411 and hits neither, 1.229 gives 511, and 3.0 would give 1248 but
// is held at the last bin.
TEST(EngineSound, TheRedlineFallsInBin416) {
  struct Case {
    float ratio;
    std::set<std::size_t> sounding;
  };
  const std::vector<Case> cases{{0.99f, {}}, {1.0f, {0}}, {1.229f, {1}}, {3.0f, {1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ratio);
    Capture cap;
    EngineFolder f({20, 21}, {std::vector<tk::EngineLayerPlan>{tk::engine_layer(20, 416, 417, 200),
                                                              tk::engine_layer(21, 511, 512, 200)},
                              std::nullopt, std::nullopt, std::nullopt});
    en::EngineSound s = f.load();
    en::EngineTickInput in = cruising(2);
    in.rpm = in.redline * c.ratio;
    // Two ticks, since the first only counts the engine as running.
    for (int t = 0; t < 2; ++t) en::engine_sound_tick(s, cap.audio, in);
    EXPECT_EQ(active(s.voice_a), c.sounding);
  }
}

TEST(EngineSound, RunAndStopSoundsAroundTheEngine) {
  Capture cap;
  // Of the default layers only slot 20 is in this bank, so a single layer sounds and the command
  // lists stay short.
  EngineFolder f({6, 7, 8, 9, 10, 11, 20});
  en::EngineSound s = f.load();
  en::EngineTickInput in = cruising(2);
  in.pan = 0x2000;
  en::engine_sound_tick(s, cap.audio, in);
  const Texts first = cap.pop_texts();
  ASSERT_EQ(first.size(), 1u);  // the layers are silent on the start tick
  // A text starts with the command's number and its ticket: 4 starts a patch, 5 sets volume, 3
  // sets pan and 8 cuts. Tickets count up by start, so the run sound is 0, the layer 1, the stop
  // sound 2 and the second run sound 3.
  EXPECT_EQ(first[0].substr(0, 4), "4 t=");
  EXPECT_NE(first[0].find("a=0x2000 loop=0"), std::string::npos);
  en::engine_sound_tick(s, cap.audio, in);
  // The run sound's volume and pan; nothing of it played yet, so the layer
  // starts at full fade.
  const Texts second = cap.pop_texts();
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(second[0].substr(0, 4), "5 t=");
  EXPECT_EQ(second[1], "3 t=0 a=0x2000");
  EXPECT_EQ(second[2].substr(0, 8), "4 t=1 v=");
  in.engine_alive = false;
  en::engine_sound_tick(s, cap.audio, in);
  Texts dying = cap.pop_texts();
  // The run sound cut, the stop sound started, the layer silenced.
  ASSERT_EQ(dying.size(), 3u);
  EXPECT_EQ(dying[0], "8 t=0");
  EXPECT_NE(dying[1].find("4 t=2 v="), std::string::npos);
  EXPECT_NE(dying[1].find("loop=0"), std::string::npos);
  EXPECT_EQ(dying[2], "8 t=1");
  in.engine_alive = true;
  en::engine_sound_tick(s, cap.audio, in);
  const Texts alive = cap.pop_texts();
  ASSERT_EQ(alive.size(), 2u);
  // Reviving the engine cuts the stop sound before the run sound starts again, and the layers are
  // silent for that tick as on the first start.
  EXPECT_EQ(alive[0], "8 t=2");
  EXPECT_EQ(alive[1].substr(0, 8), "4 t=3 v=");
}

TEST(EngineSound, HornKeepsItsFirstVolumeWhileHeld) {
  Capture cap;
  EngineFolder f;
  en::EngineSound s = f.load();
  en::update_player_horn(s, cap.audio, true, 1, 0.0f, 0x1000, 127);
  // 127 x 100 x min(1024, 127) x 85 >> 21 = 65.
  EXPECT_EQ(cap.pop_texts(), Texts{"4 t=0 v=0.512 p=4096 a=0x1000 loop=1 b=64 k=127 lp=-1"});
  en::update_player_horn(s, cap.audio, true, 1, 50.0f, 0x3000, 127);
  // Neither the new distance nor the new pan is sent while the horn is held; both were fixed at
  // the press.
  EXPECT_EQ(cap.pop_texts(), Texts{});
  en::update_player_horn(s, cap.audio, false, 1, 0.0f, 0, 127);
  EXPECT_EQ(cap.pop_texts(), Texts{"6 t=0 n=5 to=-1"});
  en::update_player_horn(s, cap.audio, false, 1, 0.0f, 0, 127);
  // Views 0 and 15 use slot 4, which this bank has; view 12 is louder near.
  en::update_player_horn(s, cap.audio, true, 15, 0.0f, 0, 127);
  // One command covers both calls above: releasing a horn that is already silent sends nothing,
  // and the new press sends its start.
  EXPECT_EQ(cap.pop_texts().size(), 1u);
  EXPECT_EQ(s.horn.patch_index, 1u);
}

// One sound goes through all modes and special values, so a NaN or overflow kept in its state by
// one tick would still show in the later ones.
TEST(EngineSound, FileValuesAtTheirLimitsKeepLevelsInRange) {
  Capture cap;
  EngineFolder f;
  std::array<std::uint32_t, 13> spl{};
  spl.fill(0xFFFFFFFFu);
  f.dir.write("carsim.spl", tk::engine_spl_file(spl));
  f.dir.write("game.spl", levels_file(0xFFFFFFFFu, 0xFFFFFFFFu));
  en::EngineSound s = f.load();
  const float specials[] = {0.0f, 1e30f, -1e30f, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity()};
  for (std::uint8_t mode = 0; mode < 4; ++mode) {
    for (float v : specials) {
      en::EngineTickInput in = cruising(mode);
      in.rpm = v;
      in.dist = v;
      in.facing = v;
      in.pitch_factor = v;
      in.throttle_raw = 255;
      in.spread = 128;
      in.upshifting = true;
      // The largest timer value, at which a 32-bit product with a gain of 2 or more would
      // overflow.
      in.shift_timer = INT32_MAX;
      en::engine_sound_tick(s, cap.audio, in);
      for (std::int32_t l : s.levels) {
        EXPECT_GE(l, 0);
        EXPECT_LE(l, 127);
      }
      en::update_player_horn(s, cap.audio, true, 12, v, 0, 255);
    }
  }
  for (const auto& c : cap.pop_all()) {
    if (const auto* st = std::get_if<race_capture::rc::StartPatch>(&c)) {
      // A NaN volume fails both comparisons, so this pair also catches values that are not
      // numbers.
      EXPECT_GE(st->start.volume, 0.0f);
      EXPECT_LE(st->start.volume, 1.0f);
    }
  }
}

}  // namespace engine_test
