/*
 * Runs the fixture race through the scripted race loop and checks that the printed report is
 * identical in a second run, in a child program and against a pinned hash. Each run builds a fresh
 * AppState, attaches the record to re-simulate and captures standard output while the loop runs.
 */
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kvq_settings/enhanced.hpp"
#include "kvq_platform/env.hpp"
#include "kvq_testkit/process.hpp"
#include "open_driftmoor/app/glue/scripted/race_loop.hpp"
#include "open_driftmoor/app/glue/scripted/run_hooks.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fixture.hpp"

namespace race_run_end_to_end_test {
namespace {

namespace gs = open_driftmoor::app::glue::scripted;
namespace ts = open_driftmoor::testing;
using open_driftmoor::app::state::AppState;

constexpr std::uint64_t kFramesTicks = 11'520;  // 3 minutes
// FNV-1a of the fixture race's report, the same in every build.
constexpr std::uint64_t kPinnedReportHash = 0xdce0f298879b6d06ull;

// Bytes are read as unsigned char so that values above 127 are not sign-extended into the 64-bit
// state; the multiplication wraps modulo 2^64. Padding to 16 digits keeps leading zeros.
std::string text_hash(const std::string& text) {
  std::uint64_t h = 14695981039346656037ull;
  for (const unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  return fmt::format("{:016x}", h);
}

struct RunOutcome {
  std::string report;
  bool complete = false;
  std::size_t finishes = 0;
};

RunOutcome run_fixture_race() {
  AppState app;
  ts::build_race(app, ts::full_field());
  ts::drive_field_by_ai(app);
  app.resim = ts::fixture_resim_record(app, kFramesTicks);
  const auto switches = kvq_game::enhanced::EnvSwitches::from_map({});
  const auto env = kvq_platform::env::Environment::from_map({});
  gs::RaceLoopSeams seams;
  // The seams hold bare pointers to these two locals, so both must outlive the loop call.
  seams.switches = &switches;
  seams.env = &env;
  open_driftmoor::app::race_start::launch_services::LoopContext loop;
  ::testing::internal::CaptureStdout();
  // 11,520 ticks at 64 a second are 180 seconds, so the loop is given 181, one more than the ticks
  // fill.
  const bool ended = gs::run_race_loop(app, static_cast<float>(kFramesTicks) / 64.0f + 1.0f, loop, seams);
  RunOutcome out;
  out.report = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(ended);
  EXPECT_TRUE(loop.exit_requested);
  out.complete = gs::resim_complete(*app.resim);
  out.finishes = app.resim->finishes.size();
  return out;
}

TEST(RaceRunEndToEnd, FixtureRaceCompletesTheSameInProcessChildAndPin) {
  const RunOutcome a = run_fixture_race();
  EXPECT_TRUE(a.complete);
  EXPECT_EQ(a.finishes, 8u);
  EXPECT_NE(a.report.find(R"("status":"ok","complete":true)"), std::string::npos) << a.report;
  // The loop leaves the tick alone: its hash at tick 4096 is the race step's pin.
  EXPECT_NE(a.report.find(R"([4096,"67d66430e67f85bd"])"), std::string::npos);
  // State that the first run left behind in the process and the race reads would show up here as a
  // different report.
  const RunOutcome b = run_fixture_race();
  EXPECT_EQ(a.report, b.report);  // byte for byte: no wall time in it

  const auto child = kvq_testkit::run_child(KVQ_RACE_RUN_PATH, {}, {{"KVQ_LOG", "off"}});
  ASSERT_EQ(child.exit_code, 0) << child.err;
  EXPECT_EQ(child.out, a.report);
  EXPECT_EQ(text_hash(a.report), fmt::format("{:016x}", kPinnedReportHash)) << a.report;
}

}  // namespace
}  // namespace race_run_end_to_end_test
