#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "kvq_testkit/log_capture.hpp"
#include "kvq_replay/replay/stream.hpp"
#include "kvq_physics/vehicle.hpp"
#include "open_driftmoor/app/glue/scripted/race_record.hpp"
#include "open_driftmoor/app/glue/scripted/run_hooks.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_loop_support.hpp"

namespace race_run_hooks_test {
namespace {

namespace gs = open_driftmoor::app::glue::scripted;
namespace ts = open_driftmoor::testing;
using ts::loops::LoopRig;

std::filesystem::path scratch(const std::string& name) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("race_run_hooks_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::create_directories(dir);
  return dir / name;
}

std::vector<std::vector<std::string>> csv_rows(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, ',')) cells.push_back(cell);
    rows.push_back(std::move(cells));
  }
  return rows;
}

// Only the rows that build on earlier frames lengthen the lead.
TEST(RunHooksParse, StillLeadFramesFollowTheRows) {
  namespace es = kvq_game::enhanced::settings;
  const auto levels = [](std::vector<std::pair<const char*, std::uint8_t>> rows) {
    es::EnhancementLevels l{};
    for (const auto& [id, level] : rows) l.level[*es::find_enhancement_row(id)] = level;
    return l;
  };
  EXPECT_EQ(gs::still_lead_frames(levels({})), 1u);
  EXPECT_EQ(gs::still_lead_frames(levels({{"E27", 1}, {"E40", 1}, {"E8", 1}})), 1u);
  EXPECT_EQ(gs::still_lead_frames(levels({{"E21", 1}, {"E37", 1}})), 1u);  // no HDR scene: neither runs
  EXPECT_EQ(gs::still_lead_frames(levels({{"E7", 1}, {"E21", 1}})), 1u);  // the eye's first frame is settled
  EXPECT_EQ(gs::still_lead_frames(levels({{"E7", 1}, {"E21", 1}, {"E37", 1}})), 8u);
  EXPECT_EQ(gs::still_lead_frames(levels({{"E7", 1}, {"E37", 1}, {"E3", 1}})), 32u);  // half scale
  EXPECT_EQ(gs::still_lead_frames(levels({{"E7", 1}, {"E37", 1}, {"E3", 2}})), 14u);
  EXPECT_EQ(gs::still_lead_frames(levels({{"E7", 1}, {"E37", 1}, {"E3", 4}})), 8u);
}

TEST(RunHooksParse, SwitchTexts) {
  const auto plan = gs::parse_shot_plan(std::string_view("shots@100, x,200,"));
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->prefix, "shots");
  EXPECT_EQ(plan->ticks, (std::vector<std::uint64_t>{100, 200}));
  EXPECT_FALSE(gs::parse_shot_plan(std::string_view("shots")));
  EXPECT_TRUE(gs::shot_tick_ahead(*plan, 200, 4));
  EXPECT_FALSE(gs::shot_tick_ahead(*plan, 201, 4));
  const auto far = gs::parse_shot_plan(std::string_view("p@300"));
  // The lead's ticks, and one frame 16 ticks ahead for the trays.
  for (const auto& [tick, lead, due] : std::vector<std::tuple<std::uint64_t, std::uint32_t, bool>>{
           {300, 0, true}, {299, 0, false}, {296, 4, true}, {295, 4, false}, {284, 4, true}, {283, 4, false},
           {285, 4, false}, {284, 0, true}, {109, 191, true}, {108, 191, false}}) {
    EXPECT_EQ(gs::shot_tick_ahead(*far, tick, lead), due) << tick << " " << lead;
  }

  // No frame after the last still unless the run's end takes a picture,
  // which its last lead + 1 passes lead up to.
  EXPECT_TRUE(gs::window_frame_due(&*far, 500, 298, false, 4));
  EXPECT_FALSE(gs::window_frame_due(&*far, 500, 200, false, 4));
  EXPECT_FALSE(gs::window_frame_due(&*far, 3, 301, false, 4));
  EXPECT_TRUE(gs::window_frame_due(&*far, 5, 301, true, 4));
  EXPECT_FALSE(gs::window_frame_due(&*far, 6, 301, true, 4));
  EXPECT_TRUE(gs::window_frame_due(&*far, 17, 301, true, 4));
  EXPECT_FALSE(gs::window_frame_due(&*far, 17, 301, false, 4));
  EXPECT_TRUE(gs::window_frame_due(nullptr, 2, 301, false, 1));
  EXPECT_FALSE(gs::window_frame_due(nullptr, 3, 301, true, 1));
  EXPECT_TRUE(gs::window_frame_due(nullptr, 17, 301, false, 1));

  EXPECT_TRUE(gs::shot_window_on(false, true, std::nullopt));
  EXPECT_TRUE(gs::shot_window_on(true, false, std::nullopt));
  EXPECT_FALSE(gs::shot_window_on(false, false, std::nullopt));
  EXPECT_TRUE(gs::shot_window_on(false, false, std::string_view("1")));
  EXPECT_FALSE(gs::shot_window_on(true, true, std::string_view("0")));

  EXPECT_EQ(gs::parse_cam_log("log.csv"), (gs::CamLogTarget{"log.csv", 120.0}));
  EXPECT_EQ(gs::parse_cam_log("log.csv:64"), (gs::CamLogTarget{"log.csv", 64.0}));
  EXPECT_EQ(gs::parse_cam_log("c:fast"), (gs::CamLogTarget{"c:fast", 120.0}));
  EXPECT_EQ(gs::parse_cam_log("log:-120"), (gs::CamLogTarget{"log", -120.0}));
  for (std::uint64_t f = 0; f < 2000; ++f) {
    const double s = gs::cam_frame_seconds(-120.0, f) * 120.0;
    ASSERT_GE(s, 0.3 - 1e-12);
    ASSERT_LT(s, 1.1);
  }

  EXPECT_EQ(gs::parse_results_stop(std::string_view("1")), (gs::ResultsStop{1, 96}));
  EXPECT_EQ(gs::parse_results_stop(std::string_view("2:10")), (gs::ResultsStop{2, 10}));
  EXPECT_EQ(gs::parse_results_stop(std::string_view("2:x")), (gs::ResultsStop{2, 96}));
  EXPECT_FALSE(gs::parse_results_stop(std::string_view("256")));
}

TEST(RunHooks, ShotTicksOnlyInTheLastRace) {
  const std::map<std::string, std::string, std::less<>> vars = {{"KVQ_SHOT_TICKS", "shots@100,200"}};
  LoopRig single(vars);
  single.run(4.0f);
  EXPECT_EQ(single.scene->stills, (std::vector<std::string>{"shots.t100.png", "shots.t200.png"}));

  LoopRig two(vars);
  two.app.sessions_left = 2;
  two.allow_next_race();
  std::size_t stills_at_second_launch = 99;
  two.launcher.on_launch = [&] { stills_at_second_launch = two.scene->stills.size(); };
  two.run(4.0f);
  EXPECT_EQ(stills_at_second_launch, 0u);
  EXPECT_EQ(two.scene->stills.size(), 2u);  // the second race's
}

// A run of stills by tick draws the frames ahead of each still and none
// after the last: the run's last passes are not drawn for nothing.
TEST(RunHooks, NoFrameAfterTheLastStill) {
  LoopRig rig({{"KVQ_SHOT_TICKS", "p@40"}, {"KVQ_SHOT_WINDOW", "1"}});
  rig.run(4.0f);
  EXPECT_EQ(rig.scene->stills, std::vector<std::string>{"p.t40.png"});
  EXPECT_EQ(rig.app.race.race_tick, 256u);
  // No row builds on earlier frames: ticks 24 (the trays), 39 and 40. The
  // final end draws no frame: no display shows it and no capture takes it.
  EXPECT_EQ(rig.scene->frames, 3);
}

TEST(RunHooks, LiveDisplayChangesAtAShotTick) {
  kvq_testkit::LogCapture log;
  LoopRig rig({{"KVQ_SHOT_TICKS", "p@10"},
               {"KVQ_DISPLAY_LIVE", "10:enh:0,10:Bloom:3,9:Bloom:1,10:Nope:1,bad,10:Bloom:x,10:Sharp:-2"}});
  rig.fe->enhancement_rows = {"Enh.Bloom", "Enh.Sharp"};
  rig.scene->pixel_answer = open_driftmoor::app::services::RaceScene::Still::failed;
  rig.run(1.0f);
  EXPECT_EQ(rig.fe->toggles, 1);
  EXPECT_EQ(rig.fe->row_changes,
            (std::vector<std::pair<std::string, std::int32_t>>{{"Enh.Bloom", 3}, {"Enh.Sharp", -2}}));
  EXPECT_EQ(rig.scene->pixel_files, (std::vector<std::string>{"p.t10.live.png", "p.t10.live1.png", "p.t10.live2.png"}));
  // Each change applied whole by the loop's one call before its frame.
  EXPECT_EQ(std::count(rig.scene->frame_calls.begin(), rig.scene->frame_calls.end(), "apply"), 3);
  // No live frame could be written: one WARN each, and the run went on.
  EXPECT_EQ(log.count({"could not be written", "p.t10.live2.png"}), 1u);
  EXPECT_EQ(rig.app.race.race_tick, 64u);
}

TEST(RunHooks, AnUnwrittenStillEndsTheRun) {
  // The run's end names the still and keeps why it was not written.
  struct Case {
    std::optional<kvq_base::Error> cause;
    const char* fatal;
  };
  const Case cases[] = {
      {std::nullopt, "write png: p.t10.png: the still could not be written: p.t10.png: cannot be created"},
      {kvq_base::Error("device lost").context("offscreen render"),
       "write png: p.t10.png: the still could not be written: offscreen render: device lost"},
  };
  for (const auto& c : cases) {
    LoopRig rig({{"KVQ_SHOT_TICKS", "p@10,20"}});
    rig.scene->still_answer = open_driftmoor::app::services::RaceScene::Still::failed;
    rig.scene->still_error = c.cause;
    EXPECT_TRUE(rig.run(1.0f));
    EXPECT_EQ(rig.scene->stills, std::vector<std::string>{"p.t10.png"});
    ASSERT_TRUE(rig.loop.fatal);
    EXPECT_EQ(rig.loop.fatal->message(), "write png");
    EXPECT_EQ(rig.loop.fatal->full_message(), c.fatal);
    EXPECT_TRUE(rig.loop.exit_requested);
    EXPECT_EQ(rig.app.race.race_tick, 10u);
  }
}

TEST(RunHooks, CameraLogRates) {
  struct Case {
    const char* rate;
    std::size_t min_lines, max_lines;
  };
  for (const Case c : {Case{"64", 64, 64}, Case{"120", 119, 121}, Case{"-120", 100, 400}}) {
    const auto file = scratch(std::string("cam") + c.rate + ".csv");
    {
      LoopRig rig({{"KVQ_CAM_LOG", file.string() + ":" + c.rate}});
      rig.run(1.0f);
      EXPECT_EQ(rig.scene->alphas.back(), std::nullopt);
    }
    const auto rows = csv_rows(file);
    EXPECT_GE(rows.size(), c.min_lines) << c.rate;
    EXPECT_LE(rows.size(), c.max_lines) << c.rate;
    std::map<std::string, int> per_tick;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      ASSERT_EQ(rows[i].size(), 20u);
      if (i > 0) {
        EXPECT_LT(std::stoull(rows[i - 1][0]), std::stoull(rows[i][0]));
      }
      const float alpha = std::stof(rows[i][2]);
      EXPECT_GE(alpha, 0.0f);
      EXPECT_LE(alpha, 1.0f);  // c - t just below 1 may round to 1 as a float
      if (std::string(c.rate) == "64") {
        EXPECT_EQ(rows[i][2], "0");
      }
      per_tick[rows[i][1]] += 1;
    }
    if (std::string(c.rate) == "120") {
      for (const auto& [tick, n] : per_tick) {
        EXPECT_GE(n, 1) << tick;
        EXPECT_LE(n, 2) << tick;
      }
    }
  }
  // A file that cannot be created: one WARN, the run goes on.
  kvq_testkit::LogCapture log;
  LoopRig rig({{"KVQ_CAM_LOG", "/nonexistent-dir/cam.csv"}});
  rig.run(1.0f);
  EXPECT_EQ(log.count({"could not be written", "/nonexistent-dir/cam.csv"}), 1u);
  EXPECT_EQ(rig.app.race.race_tick, 64u);
}

TEST(RunHooks, ResultsStopAfterTheWait) {
  kvq_testkit::LogCapture log;
  const auto page_one_shown = [](LoopRig& r) {
    auto& end = r.app.race.end;
    end.result.emplace();
    end.held_tick = 10;
    end.pages.shown = 1;
    end.pages.index = 1;
    end.page_timer.index = 1;
    r.app.race.result_stored = true;
  };
  LoopRig rig({{"KVQ_RESULTS_STOP", "1"}, {"KVQ_RESULTS_SHOT", "stop.png"}});
  page_one_shown(rig);
  EXPECT_TRUE(rig.run(10.0f));
  EXPECT_EQ(rig.app.race.race_tick, 106u);
  EXPECT_EQ(log.count({"diagnostic: the scripted run stops on the result page", "tick=106"}), 1u);
  EXPECT_EQ(rig.scene->stills, (std::vector<std::string>{"stop.png"}));
  EXPECT_TRUE(rig.loop.exit_requested);

  // A still that could not be taken is warned of with its cause; the stop holds.
  kvq_testkit::LogCapture failed_log;
  LoopRig failed({{"KVQ_RESULTS_STOP", "1"}, {"KVQ_RESULTS_SHOT", "stop.png"}});
  page_one_shown(failed);
  failed.scene->still_answer = open_driftmoor::app::services::RaceScene::Still::failed;
  failed.scene->still_error = kvq_base::Error("device lost").context("offscreen render");
  EXPECT_TRUE(failed.run(10.0f));
  EXPECT_EQ(failed_log.count({"scripted run: a file could not be written", "stop.png", "offscreen render: device lost"}), 1u);
  EXPECT_FALSE(failed.loop.fatal);
}

// Over the automatic replay the ticks count again from the replay's start:
// the live race's race-over tick is never reached, so the wait runs from
// the page's set-up over the replay.
TEST(RunHooks, ResultsStopOverTheAutomaticReplay) {
  kvq_testkit::LogCapture log;
  LoopRig rig({{"KVQ_RESULTS_STOP", "0:64"}, {"KVQ_RESULTS_SHOT", "replay.png"}});
  rig.replay->mode = 2;
  auto& end = rig.app.race.end;
  end.result.emplace();
  end.result->tick = 0;  // the relaunch's stamp
  end.held_tick = 961;   // the live race ended here
  end.pages.shown = 1;
  end.page_timer = {1, 20, 1, 0};  // set up by the HUD at replay tick 20
  rig.app.race.result_stored = true;
  EXPECT_TRUE(rig.run(10.0f));
  EXPECT_EQ(rig.app.race.race_tick, 84u);
  EXPECT_EQ(log.count({"diagnostic: the scripted run stops on the result page", "tick=84"}), 1u);
  EXPECT_EQ(rig.scene->stills, (std::vector<std::string>{"replay.png"}));

  // Not yet set up over the replay: no stop, however long the replay runs.
  LoopRig unset({{"KVQ_RESULTS_STOP", "0:64"}});
  unset.replay->mode = 2;
  unset.app.race.end.result.emplace();
  unset.app.race.end.held_tick = 961;
  unset.app.race.result_stored = true;
  unset.run(10.0f);
  EXPECT_EQ(unset.app.race.race_tick, 640u);
  EXPECT_TRUE(unset.scene->stills.empty());
}

TEST(RunHooks, AutotestAndAiTraceReports) {
  kvq_testkit::LogCapture log;
  LoopRig rig({{"KVQ_AI_TRACE", "+2"}}, ts::full_field());
  ts::drive_field_by_ai(rig.app);
  rig.run(2.0f);
  EXPECT_EQ(log.count("autotest"), 2u);
  EXPECT_EQ(log.count({"autotest", "t=1", "speed_kmh=", "damage=", "opp=", "violation=0"}), 1u);
  EXPECT_EQ(log.count({"ai trace", "slice="}), 8u);
}

// Past the start the traced driver's pedals, the car's sideways speed and
// slip, and the slice it has reached all move.
TEST(RunHooks, AiTraceFollowsTheDriversRecord) {
  kvq_testkit::LogCapture log;
  LoopRig rig({{"KVQ_AI_TRACE", "2"}}, ts::full_field());
  ts::drive_field_by_ai(rig.app);
  rig.run(12.0f);
  const auto value_of = [](const std::string& line, std::string_view key) {
    const auto at = line.find(" " + std::string(key) + "=");
    if (at == std::string::npos) return std::string();
    const auto from = at + key.size() + 2;
    return line.substr(from, line.find(' ', from) - from);
  };
  std::vector<std::string> thr, brk, v_lat, slip, slice;
  for (const auto& line : log.lines()) {
    if (line.find("ai trace") == std::string::npos) continue;
    thr.push_back(value_of(line, "thr"));
    brk.push_back(value_of(line, "brk"));
    v_lat.push_back(value_of(line, "v_lat"));
    slip.push_back(value_of(line, "slip"));
    slice.push_back(value_of(line, "slice"));
  }
  ASSERT_EQ(thr.size(), 48u);
  const auto moves = [](const std::vector<std::string>& v) {
    return std::any_of(v.begin(), v.end(), [&](const std::string& x) { return x != v.front(); });
  };
  EXPECT_TRUE(std::any_of(thr.begin(), thr.end(), [](const std::string& x) { return x != "0" && !x.empty(); }));
  EXPECT_TRUE(moves(thr));
  EXPECT_TRUE(moves(v_lat));
  EXPECT_TRUE(moves(slip));
  EXPECT_TRUE(moves(slice));
  for (const auto& b : brk) EXPECT_FALSE(b.empty());
  // With police, the police state's code (0 none, 1 speeding, 2 wrong way).
  ASSERT_TRUE(rig.app.race.police);
  std::size_t reports = 0;
  for (const auto& line : log.lines()) {
    if (line.find(" autotest ") == std::string::npos) continue;
    ++reports;
    const auto v = value_of(line, "violation");
    EXPECT_TRUE(v == "0" || v == "1" || v == "2") << line;
  }
  EXPECT_EQ(reports, 12u);
}

TEST(ResimReport, KeyOrderEscapingAndHashes) {
  gs::ResimRun run;
  run.frames_ticks = 130;
  run.local_index = 2;
  run.track = "Moor \"A\"\\\n\x01";
  run.laps = 3;
  run.finishes = {{2, 1000, false}, {4, std::nullopt, true}, {5, std::nullopt, false}};
  run.hashes = {{64, 0x1}, {128, 0xfedcba9876543210ull}};
  run.notes = {"one", "t\"wo"};
  run.standings = {{2, 1, 3200}, {4, 3, std::nullopt}, {5, 2, 3333}};
  EXPECT_EQ(gs::race_report_json(run, true, 131),
            R"({"status":"ok","complete":true,"ticks_run":131,"frames_ticks":130,)"
            R"("local_index":2,"track":"Moor \"A\"\\\n\u0001","laps":3,"finishes":[{"race_index":2,"finish_ticks":1000},)"
            R"({"race_index":4,"left":true},{"race_index":5,"finish_ticks":null}],)"
            R"("cars":[{"race_index":2,"place":1,"best_lap_ticks":3200},{"race_index":4,"place":3,"best_lap_ticks":null},)"
            R"({"race_index":5,"place":2,"best_lap_ticks":3333}],"hash_every":64,)"
            R"("hashes":[[64,"0000000000000001"],[128,"fedcba9876543210"]],"notes":["one","t\"wo"]})"
            "\n");
}

TEST(ResimReport, NobodyExpectedRunsToTheEndOfTheFramesAndAFailedWriteStillPrints) {
  kvq_testkit::LogCapture log;
  LoopRig rig;
  auto& run = rig.app.resim.emplace();
  run.frames_ticks = 128;
  run.roster = {1, 2, std::nullopt};
  rig.app.options.resim_out = "/nonexistent-dir/report.json";
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(rig.run(10.0f));
  const std::string out = ::testing::internal::GetCapturedStdout();
  // The run ends with the frames' last tick.
  EXPECT_EQ(rig.app.race.race_tick, 128u);
  EXPECT_TRUE(rig.loop.exit_requested);
  EXPECT_NE(out.find(R"("complete":false,"ticks_run":128,"frames_ticks":128)"), std::string::npos) << out;
  EXPECT_EQ(run.hashes.size(), 2u);  // ticks 64 and 128: no pass saw tick 0
  EXPECT_EQ(run.hashes[0].tick, 64u);
  EXPECT_EQ(log.count({"could not be written", "/nonexistent-dir/report.json"}), 1u);

  // Tick 0 is hashed when a pass sees it; a paused pass does not hash it twice.
  gs::ResimRun at_zero;
  LoopRig still;
  gs::record_resim_pass(still.app, at_zero);
  gs::record_resim_pass(still.app, at_zero);
  ASSERT_EQ(at_zero.hashes.size(), 1u);
  EXPECT_EQ(at_zero.hashes[0].tick, 0u);
}

}  // namespace
}  // namespace race_run_hooks_test

namespace race_record_test {
namespace {

namespace gs = open_driftmoor::app::glue::scripted;
using kvq_game::replay::ReplaySample;

std::uint64_t word_of(ReplaySample s) {
  return kvq_physics::vehicle::to_pad_word(kvq_game::replay::unpack_replay_sample(s).input);
}

// While a package records, ticks 0 and 1 take the zero sample, a frame's
// entry is taken on its first tick (again when a script replaces that
// tick's word) and serves four ticks; a missed frame start ends the package
// and gives the word back as it came.
TEST(RaceRecord, ThePlayersInputAtThePackagesResolution) {
  open_driftmoor::app::state::AppState app;
  const std::uint64_t raw = kvq_physics::vehicle::to_pad_word({-21, 101, 43, 0, 0});
  EXPECT_EQ(gs::package_pad_word(app, raw, 5), raw);  // no record
  app.race_record.emplace();
  EXPECT_EQ(gs::package_pad_word(app, raw, 5), raw);  // no package asked for
  app.race_record->package_path = "race.json";
  EXPECT_EQ(gs::package_pad_word(app, raw, 0), word_of(ReplaySample{}));
  EXPECT_EQ(gs::package_pad_word(app, raw, 1), word_of(ReplaySample{}));
  const std::uint64_t other = kvq_physics::vehicle::to_pad_word({30, 0, 0, 0, 0});
  (void)gs::package_pad_word(app, other, 2);
  const std::uint64_t first = gs::package_pad_word(app, raw, 2);  // the script's word wins
  ASSERT_EQ(app.race_record->entries.size(), 1u);
  const auto e = app.race_record->entries[0];
  const auto two = kvq_game::resim::run::entry_samples(e[0], e[1], e[2]);
  EXPECT_EQ(first, word_of(two[0]));
  EXPECT_NE(first, raw);
  EXPECT_EQ(gs::package_pad_word(app, other, 3), first);
  EXPECT_EQ(gs::package_pad_word(app, other, 4), word_of(two[1]));
  EXPECT_EQ(gs::package_pad_word(app, other, 5), word_of(two[1]));
  EXPECT_EQ(gs::package_pad_word(app, raw, 10), raw);  // frame 1 was never started
  EXPECT_TRUE(app.race_record->input_lost);
  EXPECT_FALSE(gs::race_record_package(app, *app.race_record));
}

// The report is cut at the last new finish (complete, frames up to it), else
// at the last whole frame.
TEST(RaceRecord, TheReportsCut) {
  gs::RaceRecord r;
  r.run.track = "alps";
  r.run.laps = 1;
  r.run.hashes = {{64, 1}, {128, 2}};
  EXPECT_TRUE(gs::race_record_report(r).starts_with(
      R"({"status":"ok","complete":false,"ticks_run":0,"frames_ticks":2,)"));
  r.at_frame = gs::RaceRecord::Cut{126, {}, {{0, 1, std::nullopt}}, 1};
  EXPECT_EQ(gs::race_record_report(r),
            R"({"status":"ok","complete":false,"ticks_run":126,"frames_ticks":126,"local_index":0,"track":"alps",)"
            R"("laps":1,"finishes":[],"cars":[{"race_index":0,"place":1,"best_lap_ticks":null}],"hash_every":64,)"
            R"("hashes":[[64,"0000000000000001"]],"notes":[]})"
            "\n");
  r.at_finish = gs::RaceRecord::Cut{101, {{0, 50, false}}, {{0, 1, 50}}, 1};
  EXPECT_TRUE(gs::race_record_report(r).starts_with(
      R"({"status":"ok","complete":true,"ticks_run":101,"frames_ticks":102,)"))
      << gs::race_record_report(r);
}

}  // namespace
}  // namespace race_record_test
