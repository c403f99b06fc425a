/*
 * Runs the scripted screenshot code, the single still and the frame bench, and checks what they
 * leave behind: files, recorded renderer commands, log lines, marks in the app state and clock
 * counts. The capture tests go through ShotRig, which takes its switches at construction, lets a
 * test alter app state, and then makes one run with shoot(). That run reports failure through
 * loop.fatal, while a still returns its error directly. The bench tests need no app: FakeBench
 * hands out queued records and StepClock advances by itself, so their numbers can be worked out by
 * hand.
 */
#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kvq_platform/image/png.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/recording_core.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/frame/frame_services.hpp"
#include "open_driftmoor/app/glue/scripted.hpp"
#include "open_driftmoor/app/glue/scripted/frames.hpp"
#include "open_driftmoor/app/glue/scripted/perf_bench.hpp"
#include "race_loop_support.hpp"

namespace scripted_frames_test {
namespace {

namespace fs = std::filesystem;
namespace fr = kvq_renderer::front;
namespace sc = open_driftmoor::app::glue::scripted;
using open_driftmoor::testing::loops::LoopRig;

std::optional<kvq_platform::image::RgbaImage> read_png(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration. A file that cannot be opened gives no bytes, so the decoder gets an empty buffer.
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return kvq_platform::image::decode_png_rgba(bytes);
}

// Counts by the alternative that the command variant holds, so T must be one of the variant's own
// types or the call does not compile.
template <class T>
std::size_t executed(const kvq_testkit::RecordingCore& core) {
  std::size_t n = 0;
  for (const auto& e : core.executed) n += std::holds_alternative<T>(e.command) ? 1 : 0;
  return n;
}

// The fixture race on a recording core, its pictures in a scratch folder.
struct ShotRig : LoopRig {
  ShotRig(std::initializer_list<Vars::value_type> vars = {}) : LoopRig(Vars(vars)) {
    auto owned = std::make_unique<kvq_testkit::RecordingCore>();
    // The raw pointer is taken before the move, because the front takes over the unique pointer.
    // Read it only while app.front still holds this core: a test that puts in another front must
    // not use it afterwards.
    core = owned.get();
    app.front = fr::front_with_core(std::move(owned), 64, 48);
  }
  void shoot(const std::string& name, std::uint32_t bench = 0) {
    // The seams replace the clock and the switches for this one call, so sleeps are counted on the
    // rig's clock and the switches are those given to the constructor.
    sc::ScriptedSeams s;
    s.clock = &clock;
    s.switches = &switches;
    s.perf_bench_frames = bench;
    sc::run_scripted_frames(app, (dir.path() / name).string(), loop, s);
  }
  bool has(const std::string& name) const { return fs::exists(dir.path() / name); }
  kvq_testkit::TempDir dir;
  kvq_testkit::RecordingCore* core = nullptr;
};

TEST(ScriptedFrames, PlainRunWritesOneShotAtTheShotSize) {
  ShotRig rig;
  rig.shoot("shot.png");
  EXPECT_TRUE(rig.loop.exit_requested);
  EXPECT_FALSE(rig.loop.fatal);
  EXPECT_EQ(rig.scene->frames, 0);  // no step that draws a frame was switched on
  EXPECT_EQ(rig.clock.sleeps, 0);
  // One entry in the folder means that no sequence file was written beside the shot.
  EXPECT_EQ(std::distance(fs::directory_iterator(rig.dir.path()), fs::directory_iterator()), 1);
  const auto image = read_png(rig.dir.path() / "shot.png");
  ASSERT_TRUE(image);
  // The picture is expected at the size env_shot_size() gives, not at the 64 by 48 the front was
  // made with.
  const auto size = sc::env_shot_size();
  EXPECT_EQ(image->width, size.width);
  EXPECT_EQ(image->height, size.height);
  // The effects mode went to the renderer; an unchanged gamma did not.
  EXPECT_EQ(executed<fr::SpecialFxFull>(*rig.core), 1u);
  EXPECT_EQ(executed<fr::EffectsMode>(*rig.core), 1u);
  EXPECT_EQ(executed<fr::Gamma>(*rig.core), 0u);
}

TEST(ScriptedFrames, SwitchNumbers) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> value;
  };
  // One leading plus is accepted, but no space on either side and no sign without digits.
  // 4294967295 is the largest 32-bit value; one more gives no value instead of wrapping to 0.
  for (const Case c : {Case{"5", 5}, Case{"+5", 5}, Case{" 5", std::nullopt}, Case{"5 ", std::nullopt},
                       Case{"", std::nullopt}, Case{"+", std::nullopt}, Case{"-", std::nullopt},
                       Case{"-1", std::nullopt}, Case{"4294967295", 4294967295u}, Case{"4294967296", std::nullopt},
                       Case{"5x", std::nullopt}, Case{"++5", std::nullopt}})
    EXPECT_EQ(sc::parse_whole_u32(std::string_view(c.text)), c.value) << c.text;
  EXPECT_EQ(sc::parse_whole_u32(std::nullopt), std::nullopt);
  const auto none = sc::scripted_switches(kvq_game::enhanced::EnvSwitches::from_map({}));
  EXPECT_FALSE(none.lens_warmup || none.settle || none.shot_seq || none.temporal_seq || none.race_keys || none.photo);
  EXPECT_EQ(none.temporal_dt, 64.0f / 60.0f);
  EXPECT_FALSE(none.temporal_ticks);
  // The switches differ in how strict they are. The tick switch counts as set even with an empty
  // value, and the settle number is trimmed of tabs and spaces, but " 2" for the shot sequence is
  // refused.
  const auto set = sc::scripted_switches(kvq_game::enhanced::EnvSwitches::from_map(
      {{"KVQ_TEMPORAL_DT", "0.5"}, {"KVQ_TEMPORAL_TICKS", ""}, {"KVQ_SHOT_SETTLE", "\t17 "}, {"KVQ_SHOT_SEQ", " 2"}}));
  EXPECT_EQ(set.temporal_dt, 0.5f);
  EXPECT_TRUE(set.temporal_ticks);
  EXPECT_EQ(set.settle, 17u);
  EXPECT_FALSE(set.shot_seq);
  // A step with a leading space does not parse, so the default of 64/60 stays in force.
  const auto bad_dt = sc::scripted_switches(kvq_game::enhanced::EnvSwitches::from_map({{"KVQ_TEMPORAL_DT", " 0.5"}}));
  EXPECT_EQ(bad_dt.temporal_dt, 64.0f / 60.0f);
}

TEST(ScriptedFrames, LensWarmupCounts) {
  struct Case {
    const char* value;
    int sleeps, frames;
  };
  // A count of n gives n sleeps of 210 ms and n + 1 frames: "+5" sleeps 5 times, 1050 ms in all,
  // and draws 6 frames. "0" is still a valid count and draws one frame, while text that does not
  // parse skips the warm-up altogether.
  for (const Case c : {Case{" 5", 0, 0}, Case{"+5", 5, 6}, Case{"0", 0, 1}, Case{"", 0, 0}, Case{"+", 0, 0}}) {
    ShotRig rig({{"KVQ_LENS_WARMUP", c.value}});
    rig.shoot("shot.png");
    EXPECT_EQ(rig.clock.sleeps, c.sleeps) << c.value;
    EXPECT_EQ(rig.clock.slept, std::chrono::milliseconds(210) * c.sleeps) << c.value;
    EXPECT_EQ(rig.scene->frames, c.frames) << c.value;
  }
}

TEST(ScriptedFrames, SettleStoresItsTicks) {
  ShotRig rig({{"KVQ_SHOT_SETTLE", " 17 "}});
  rig.shoot("shot.png");
  // The ticks are stored as a number for the pose to use; a single frame is drawn however many
  // ticks were asked for.
  EXPECT_EQ(rig.app.scripted_marks.settle_ticks, 17.0);
  EXPECT_EQ(rig.scene->frames, 1);
  EXPECT_EQ(rig.app.race.race_tick, 0u);  // posing moves no tick
}

TEST(ScriptedFrames, ShotSequenceFiles) {
  // Three frames are drawn at phases i / 3, that is 0, 1/3 and 2/3, and go to files numbered from
  // 0. The empty last entry in alphas is the override being taken off again.
  ShotRig png({{"KVQ_SHOT_SEQ", "3"}});
  png.shoot("shot.png");
  EXPECT_FALSE(png.loop.fatal);
  for (const char* f : {"shot.png", "shot.seq0.png", "shot.seq1.png", "shot.seq2.png"}) EXPECT_TRUE(png.has(f)) << f;
  EXPECT_EQ(png.scene->frames, 3);
  // The sequence counter must be back at 0 when the run ends, or later drawing would still count
  // as part of a capture.
  EXPECT_EQ(png.app.scripted_marks.capture_sequence, 0u);
  // Each frame is drawn at its phase; the frames' own interpolation is back after.
  EXPECT_EQ(png.scene->alphas, (std::vector<std::optional<float>>{0.0f, 1.0f / 3.0f, 2.0f / 3.0f, std::nullopt}));

  // Another extension keeps its whole name as the stem, and no other codec
  // exists: the screenshot itself ends the run.
  kvq_testkit::LogCapture log;
  ShotRig bmp({{"KVQ_SHOT_SEQ", "3"}});
  bmp.shoot("shot.bmp");
  ASSERT_TRUE(bmp.loop.fatal);
  EXPECT_EQ(bmp.loop.fatal->full_message(), "write png: unsupported image format");
  EXPECT_TRUE(bmp.loop.exit_requested);
  EXPECT_FALSE(bmp.has("shot.bmp"));
  EXPECT_FALSE(bmp.has("shot.bmp.seq0.png"));
  // Only the .png ending is cut from the name; a folder in front of it stays.
  EXPECT_EQ(sc::sequence_stem("shot.bmp"), "shot.bmp");
  EXPECT_EQ(sc::sequence_stem("a/shot.png"), "a/shot");
}

TEST(ScriptedFrames, TemporalSequenceRestoresTheTick) {
  // Frame i is drawn at phase (i + 1) * 64/60, so two frames use 1.0667 and 2.1333. With the tick
  // switch set the race tick follows the phase, which is why the run has to put 100 back.
  ShotRig rig({{"KVQ_TEMPORAL_SEQ", "2"}, {"KVQ_TEMPORAL_TICKS", ""}});
  rig.app.race.race_tick = 100;
  rig.shoot("shot.png");
  EXPECT_FALSE(rig.loop.fatal);
  EXPECT_TRUE(rig.has("shot.tseq0.png"));
  EXPECT_TRUE(rig.has("shot.tseq1.png"));
  EXPECT_FALSE(rig.has("shot.tseq2.png"));
  EXPECT_EQ(rig.app.race.race_tick, 100u);
  EXPECT_EQ(rig.app.scripted_marks.capture_sequence, 0u);
  // Unlike the sequence counter, the phase keeps the value of the last frame after the run.
  EXPECT_NEAR(rig.app.scripted_marks.capture_phase, 2.1333334f, 1e-6f);
  EXPECT_EQ(rig.scene->alphas,
            (std::vector<std::optional<float>>{64.0f / 60.0f, 2.0f * (64.0f / 60.0f), std::nullopt}));
  // Phases 1.0667 and 2.1333 round to base + 1 and base + 2.
  EXPECT_EQ(sc::temporal_tick(100, 64.0f / 60.0f), 101u);
  EXPECT_EQ(sc::temporal_tick(100, 2.0f * 64.0f / 60.0f), 102u);
  // A half rounds up, so 100.5 becomes 101. The two cases below pin the ends: a negative sum stops
  // at 0 and a sum past the largest tick stays there, with no wrap either way.
  EXPECT_EQ(sc::temporal_tick(100, 0.5f), 101u);
  EXPECT_EQ(sc::temporal_tick(1, -5.0f), 0u);
  EXPECT_EQ(sc::temporal_tick(UINT64_MAX, 3.0f), UINT64_MAX);
}

TEST(ScriptedFrames, GammaFromItsSetting) {
  // The setting is in hundredths, so 150 is 1.5, but 10 is raised to the lower limit of 0.25
  // instead of giving 0.1. A missing setting means 1.0, the value for which no gamma command is
  // sent.
  EXPECT_EQ(sc::gamma_of_setting(10), 0.25f);
  EXPECT_EQ(sc::gamma_of_setting(150), 1.5f);
  EXPECT_EQ(sc::gamma_of_setting(std::nullopt), 1.0f);
  ShotRig rig;
  rig.fe->levels["Graphics.GammaCorrection"] = 150;
  rig.shoot("shot.png");
  ASSERT_EQ(executed<fr::Gamma>(*rig.core), 1u);
  EXPECT_EQ(rig.app.front->gamma, 1.5f);
}

TEST(ScriptedFrames, HeadlessCaptureIsFatal) {
  kvq_testkit::LogCapture log;
  // The switches are read at construction and the front is replaced afterwards, so the run asks
  // for two warm-up rounds from a front that cannot draw.
  ShotRig rig({{"KVQ_LENS_WARMUP", "2"}});
  rig.app.front = fr::new_headless_front(64, 48);
  rig.shoot("shot.png");
  // The warm-up took its failures in its stride; the screenshot did not.
  EXPECT_EQ(rig.clock.sleeps, 2);
  ASSERT_TRUE(rig.loop.fatal);
  EXPECT_EQ(rig.loop.fatal->full_message(), "offscreen render: a headless renderer draws nothing");
  EXPECT_FALSE(rig.has("shot.png"));
  EXPECT_EQ(log.count({"scripted run failed", "headless"}), 1u);
}

TEST(ScriptedFrames, UnwritablePathIsFatal) {
  ShotRig rig;
  rig.shoot("missing/shot.png");
  ASSERT_TRUE(rig.loop.fatal);
  // Only message() is compared, the outer text that says which step failed; full_message() would
  // add the cause.
  EXPECT_EQ(rig.loop.fatal->message(), "write png");
}

TEST(ScriptedFrames, StillAtATickFromTheRun) {
  kvq_testkit::LogCapture log;
  ShotRig rig;
  const auto file = (rig.dir.path() / "race.t5.png").string();
  rig.app.race.race_tick = 5;
  // The result is an error if there is one, so false here means that the still was written.
  EXPECT_FALSE(sc::capture_scripted_still(rig.app, file));
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(log.count({"KVQ_SHOT_TICKS: still written", "race.t5.png", "tick=5"}), 1u);
  // No still without a drawing front: the error says why, nothing is written.
  struct Case {
    std::optional<fr::RendererFront> front;
    const char* error;
  };
  // The array is not const because the loop moves each front out of its case.
  Case cases[] = {{fr::new_headless_front(64, 48), "offscreen render: a headless renderer draws nothing"},
                  {std::nullopt, "offscreen render: no renderer front"}};
  for (auto& c : cases) {
    rig.app.front = std::move(c.front);
    const auto error = sc::capture_scripted_still(rig.app, (rig.dir.path() / "none.png").string());
    ASSERT_TRUE(error) << c.error;
    EXPECT_EQ(error->full_message(), c.error);
    EXPECT_FALSE(fs::exists(rig.dir.path() / "none.png"));
  }
  // The count is still the one from the successful still above, so the failed ones logged no
  // success.
  EXPECT_EQ(log.count("KVQ_SHOT_TICKS: still written"), 1u);
  // A write that fails is the error.
  ShotRig other;
  const auto error = sc::capture_scripted_still(other.app, (other.dir.path() / "no/dir.png").string());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message(), "write png");
}

// Counts the frame-side sky and weather steps.
class CountingFrameServices final : public open_driftmoor::app::frame::FrameServices {
 public:
  // Points at the test's own counter, because the services object itself is handed over to the
  // app.
  int* steps;
  explicit CountingFrameServices(int* n) : steps(n) {}
  void update_sky_and_weather(open_driftmoor::app::state::AppState&) override { ++*steps; }
};

// A tick the loop did not draw steps the sky and the weather before its
// frame (else a run that draws no frames stills no rain); a drawn tick was
// stepped by its own frame.
TEST(ScriptedFrames, StillOfAnUndrawnTickStepsTheWeatherFirst) {
  for (const bool drawn : {false, true}) {
    ShotRig rig;
    int steps = 0;
    rig.app.frame.services = std::make_unique<CountingFrameServices>(&steps);
    rig.app.scripted_marks.tick_drawn = drawn;
    EXPECT_FALSE(sc::capture_scripted_still(rig.app, (rig.dir.path() / "w.png").string()));
    EXPECT_EQ(steps, drawn ? 0 : 1) << drawn;
  }
}

// ---- the bench ----

// Each now() a millisecond later; each record as the test queued it.
class StepClock final : public sc::LoopClock {
 public:
  time_point t{std::chrono::seconds(5)};
  // Advances before it returns, so the first reading is 5.001 s. A measured interval thus depends
  // on how many readings lie between its ends.
  time_point now() override { return t += std::chrono::milliseconds(1); }
  void sleep_for(std::chrono::nanoseconds d) override { t += d; }
};

// Stands in for the device: it counts encodes, arms and disarms, and gives out queued records in
// order. What arm() returns decides whether the result claims GPU timing.
class FakeBench final : public sc::BenchDevice {
 public:
  bool timing = true;
  std::deque<sc::BenchRecord> records;
  int encodes = 0, arms = 0, disarms = 0;
  bool headless() const override { return false; }
  void bring_home() override {}
  void wait_idle() override {}
  void encode_frame(std::uint32_t, std::uint32_t) override { ++encodes; }
  void clear_in_flight() override {}
  void limit_in_flight(std::size_t) override {}
  bool arm() override {
    ++arms;
    return timing;
  }
  sc::BenchInstant reset() override { return {}; }
  sc::BenchRecord read(sc::BenchInstant) override {
    // An empty queue gives a default record, so a test that looks only at the timing flag need not
    // queue any.
    sc::BenchRecord r = records.empty() ? sc::BenchRecord{} : records.front();
    if (!records.empty()) records.pop_front();
    return r;
  }
  void disarm() override { ++disarms; }
};

sc::BenchRecord record(double v, std::optional<double> gpu = std::nullopt,
                       std::vector<std::pair<std::string, double>> stages = {}) {
  sc::BenchRecord r;
  r.gpu = gpu;
  r.stages = std::move(stages);
  r.cpu = r.finish = r.submit = r.wall = v;
  return r;
}

TEST(PerfBench, WarmupCounts) {
  // The warm-up is a fifth of the frames, rounded down and held between 10 and 60: 30 gives 6,
  // raised to 10; 299 gives 59; 400 gives 80, cut to 60.
  for (const auto& [n, w] : {std::pair{1u, 10u}, {30u, 10u}, {100u, 20u}, {400u, 60u}, {299u, 59u}})
    EXPECT_EQ(sc::bench_warmup(n), w) << n;
}

TEST(PerfBench, OneFrameGivesItsOwnValueEverywhere) {
  FakeBench device;
  // The value 99 would show up in the line below if a warm-up record were kept by mistake.
  for (int i = 0; i < 10; ++i) device.records.push_back(record(99.0, 99.0));  // the warm-up's, not kept
  device.records.push_back(record(2.5, 1.25, {{"main", 0.5}}));
  StepClock clock;
  int prepared = 0;
  const auto r = sc::run_bench_passes(device, clock, 1, 640, 360, [&] { ++prepared; });
  EXPECT_EQ(r.warmup, 10u);
  EXPECT_EQ(prepared, 22);  // T = 11 frames in each pass
  EXPECT_EQ(device.encodes, 22);
  EXPECT_EQ(device.disarms, 1);
  ASSERT_EQ(r.records.size(), 1u);
  ASSERT_EQ(r.pace.size(), 1u);
  // With a single sample the median and both percentiles are that sample. Throughput and pace
  // depend on the number of clock readings, so their text is built from the result itself.
  EXPECT_EQ(sc::perf_line(r),
            "PERF size=640x360 frames=1 warmup=10 tput_ms=" + fmt::format("{:.3f}", r.tput) +
                " gpu_med=1.250 gpu_p95=1.250 cpu_med=2.500 cpu_p95=2.500 finish_med=2.500 submit_med=2.500 "
                "wall_med=2.500 wall_p95=2.500 gpu_p99=1.250 cpu_p99=2.500 wall_p99=2.500 pace_med=" +
                fmt::format("{0:.3f} pace_p95={0:.3f} pace_p99={0:.3f}", r.pace[0]));
  EXPECT_EQ(sc::perfstage_line(r.records), "PERFSTAGE main=0.500");
}

TEST(PerfBench, StatisticsByNearestIndexInTotalOrder) {
  EXPECT_EQ(sc::bench_stats({}), (sc::BenchStats{0, 0, 0}));
  std::vector<double> v;
  // Filled from 100 down to 1, so the right answers also need the sort: index 50 of the sorted
  // values holds 51.
  for (int i = 100; i >= 1; --i) v.push_back(i);
  // Indices round(49.5) = 50, round(94.05) = 94, round(98.01) = 98.
  EXPECT_EQ(sc::bench_stats(v), (sc::BenchStats{51, 95, 99}));
  // Sorted in total order, -0.0 comes before 0.0, giving -0.0, -0.0, 0.0. The median is index 1
  // and the 99th percentile index round(1.98) = 2. Only the sign bit can tell them apart, since
  // the two zeros compare equal.
  const auto zeros = sc::bench_stats({0.0, -0.0, -0.0});
  EXPECT_TRUE(std::signbit(zeros.med));
  EXPECT_FALSE(std::signbit(zeros.p99));
}

TEST(PerfBench, LineTexts) {
  sc::BenchResult r;
  r.width = 1280;
  r.height = 800;
  r.frames = 3;
  r.warmup = 10;
  r.gpu_timing = true;
  // Stage "a" is named twice in the third record. Its values are 1, 3 and at least 5, so the
  // median is 3.
  r.records = {record(1, 1.0, {{"a", 1}, {"b", 2}}), record(2, std::nullopt, {{"a", 3}}),
               record(3, 2.0, {{"a", 5}, {"a", 1}})};
  const std::string line = sc::perf_line(r);
  // The record without a GPU time sorts last and shows in the high percentiles.
  EXPECT_NE(line.find(" gpu_med=2.000 gpu_p95=NaN "), std::string::npos) << line;
  EXPECT_NE(line.find(" gpu_p99=NaN "), std::string::npos) << line;
  // A stage in one record of three: its median is a record's -0.0.
  EXPECT_EQ(sc::perfstage_line(r.records), "PERFSTAGE a=3.000 | b=-0.000");
  EXPECT_EQ(sc::perfstage_line({record(1)}), "PERFSTAGE ");

  // A device without timestamps.
  r.gpu_timing = false;
  // The records still hold GPU times, but without device timing the line shows a dash, not a
  // number or NaN.
  const std::string plain = sc::perf_line(r);
  EXPECT_NE(plain.find(" gpu_med=- gpu_p95=- "), std::string::npos) << plain;
  EXPECT_NE(plain.find(" gpu_p99=- "), std::string::npos) << plain;

  FakeBench device;
  device.timing = false;
  StepClock clock;
  EXPECT_FALSE(sc::run_bench_passes(device, clock, 1, 8, 8, [] {}).gpu_timing);
}

TEST(PerfBench, IntervalsInMilliseconds) {
  const sc::BenchInstant t0{std::chrono::seconds(3)};
  EXPECT_EQ(sc::bench_ms(t0, t0 + std::chrono::microseconds(2500)), 2.5);
  // An end before its start counts as 0, never as a negative time.
  EXPECT_EQ(sc::bench_ms(t0 + std::chrono::seconds(1), t0), 0.0);
}

}  // namespace
}  // namespace scripted_frames_test
