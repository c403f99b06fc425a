/*
 * Checks the front end animation log, which writes one CSV row per frame and screenshots on a
 * fixed interval. Time is passed into step, so the schedule is tested without waiting. The ending
 * that exits the process needs a child process, which the last test starts and then judges by its
 * exit code and the files it leaves.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "kvq_platform/image/png.hpp"
#include "kvq_testkit/process.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/frame.hpp"
#include "open_driftmoor/guard.hpp"

namespace fe_anim_log_test {

using namespace open_driftmoor::app::frame;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string slurp_anim(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The fixed values reappear in the expected CSV rows, for example 16.6667 as 16.667. The track
// stays unset, which leaves two empty columns.
FeAnimSample anim_sample(const fs::path& folder, std::uint64_t end_ms) {
  FeAnimSample s;
  s.frame_dt_ms = 16.6667f;
  s.fe_ms = 1200;
  s.screen_ticks = 9;
  s.screen = "main/options";
  s.movie_chunks = "0";
  s.cursor_ms = 40;
  s.spin_turns = 0.25f;
  s.transition = -1;
  s.dealer_progress = 0.5f;
  s.idle = 1;
  s.output_folder = folder;
  s.capture_interval_ms = 250;
  s.end_ms = end_ms;
  return s;
}

// 2 x 1 pixels of four bytes make the 8 bytes. The shade marks which frame a capture came from.
FeAnimCapture anim_shot(std::uint8_t shade) { return {0, 2, 1, std::vector<std::uint8_t>(8, shade)}; }

TEST(FeAnimLog, LinesAndTheCaptureSchedule) {
  kvq_testkit::TempDir dir;
  const auto folder = dir.path() / "a" / "b";  // parents made
  FeAnimLog log;
  const auto t0 = FeAnimLog::Clock::now();
  std::size_t frame = 0;
  // With a 250 ms interval, captures fall due at 0, 250, 500 and 750. The frames at 0, 260, 510
  // and 1000 ms serve them, and the last one also ends the log.
  for (auto at : {0ms, 100ms, 260ms, 300ms, 499ms, 510ms, 1000ms}) {
    auto s = anim_sample(folder, 1000);
    s.screenshot = anim_shot(static_cast<std::uint8_t>(frame++));
    if (at == 100ms) s.track = FeAnimTrack{1.5f, 42};
    const bool ended = log.step(std::move(s), t0 + at);
    EXPECT_EQ(ended, at == 1000ms);
    if (at == 0ms) {
      EXPECT_FALSE(fs::exists(folder / "w00000.png")) << "no file before the end";
    }
  }
  ASSERT_EQ(log.captures().size(), 4u);
  EXPECT_EQ(log.captures()[1].due_ms, 250u);
  EXPECT_EQ(log.captures()[1].pixels[0], 2);  // the frame at 260 ms
  EXPECT_EQ(log.captures()[2].pixels[0], 5);  // 510 ms, the first at or after 500
  for (const char* name : {"w00000.png", "w00250.png", "w00500.png", "w00750.png"}) {
    const auto bytes = slurp_anim(folder / name);
    EXPECT_TRUE(kvq_platform::image::read_png_header(std::vector<std::uint8_t>(bytes.begin(), bytes.end())))
        << name;
  }
  const auto csv = slurp_anim(folder / "phases.csv");
  EXPECT_EQ(csv.substr(0, kFeAnimHeader.size()), kFeAnimHeader);
  EXPECT_NE(csv.find("\n0.00,16.667,1200,9,main/options,0,40,0.25000,-1,,,0.5000,1\n"), std::string::npos);
  EXPECT_NE(csv.find("\n100.00,16.667,1200,9,main/options,0,40,0.25000,-1,1.50000,42,0.5000,1\n"),
            std::string::npos);
  EXPECT_EQ(capture_file_name(123456), "w123456.png");
}

TEST(FeAnimLog, AFolderThatCannotBeMadeLeavesTheCallSilent) {
  kvq_testkit::TempDir dir;
  std::ofstream(dir.path() / "file") << "x";
  FeAnimLog log;
  // The end time of 0 would end a working log at once, but a log that could not start must not
  // report an end.
  EXPECT_FALSE(log.step(anim_sample(dir.path() / "file" / "sub", 0), FeAnimLog::Clock::now()));
  EXPECT_FALSE(log.started());
}

// Run as a child by the test below: a guarded start whose log ends at once.
TEST(FeAnimLogChild, EndsTheProcess) {
  const char* folder = std::getenv("KVQ_TEST_ANIM_DIR");
  if (!folder) GTEST_SKIP() << "only run as a helper process";
  // One hour keeps the guard's own thread from removing the marker during the test, so only the
  // orderly end can do it. The empty setter leaves the environment alone.
  open_driftmoor::guard::guard_begin(kvq_platform::env::Environment::process(),
                                     [](std::string_view, std::string_view) {}, std::chrono::hours(1));
  write_fe_anim_log(anim_sample(folder, 0));
  // Aborting gives a failing exit code, so the parent notices if the call above ever returns.
  std::abort();  // not reached
}

TEST(FeAnimLog, EndTimeZeroExitsCleanlyAndEndsTheGuard) {
  kvq_testkit::TempDir dir;
  const auto out = dir.path() / "out";
  // KVQ_GUARD has to be set, because KVQ5_SAVE_DIR alone switches the guard off.
  const auto child = kvq_testkit::run_child(
      KVQ_TESTS_PATH, {"--gtest_filter=FeAnimLogChild.EndsTheProcess"},
      {{"KVQ_TEST_ANIM_DIR", out.string()}, {"KVQ_GUARD", "1"}, {"KVQ5_SAVE_DIR", dir.path().string()}});
  EXPECT_EQ(child.exit_code, 0) << child.err;
  EXPECT_FALSE(fs::exists(dir.path() / open_driftmoor::guard::kMarkerName));
  const auto csv = slurp_anim(out / "phases.csv");
  // Two line ends: the header and a single row.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 2);
  EXPECT_FALSE(fs::exists(out / "w00000.png"));
}

}  // namespace fe_anim_log_test
