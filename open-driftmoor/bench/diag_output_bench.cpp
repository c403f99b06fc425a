// The diagnostic writers: one animation-log frame without a capture (goal:
// 2 us, it must not disturb the timing it measures), and one row of each
// trace writer with its flush (goal: 5 us a row). Files go to a temporary
// folder.

#include <benchmark/benchmark.h>

#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/frame.hpp"
#include "open_driftmoor/app/glue/pa_trace/trace_files.hpp"

namespace {

using namespace open_driftmoor::app;
namespace tf = glue::pa_trace::trace_files;

void BM_FeAnimLogFrame(benchmark::State& state) {
  kvq_testkit::TempDir dir;
  frame::FeAnimLog log;
  frame::FeAnimSample s;
  s.frame_dt_ms = 16.667f;
  s.screen = "main/options/garage";
  s.movie_chunks = "12";
  s.track = frame::FeAnimTrack{0.125f, 7};
  s.output_folder = dir.path();
  s.capture_interval_ms = 250;
  s.end_ms = UINT64_MAX;
  auto now = frame::FeAnimLog::Clock::now();
  for (auto _ : state) {
    now += std::chrono::microseconds(16667);
    ++s.fe_ms;
    // The sample is copied as the frame would build it anew.
    benchmark::DoNotOptimize(log.step(s, now));
  }
}
BENCHMARK(BM_FeAnimLogFrame);

void BM_DumpRemoteSeat(benchmark::State& state) {
  kvq_testkit::TempDir dir;
  tf::TraceFile file;
  tf::ensure_open(file, tf::kRemoteDump,
                  kvq_platform::env::Environment::from_map({{"KVQ_REMOTE_DUMP", (dir.path() / "r.csv").string()}}));
  kvq_physics::vehicle::Vehicle car;
  car.position = {1234.5f, -20.25f, 987.125f};
  car.speed_est = 45.5f;
  const tf::RemoteSeatTable seats{{2, {1200, 3, 4, 0}}};
  std::uint64_t tick = 0;
  for (auto _ : state) tf::dump_remote_seat(file, ++tick, 2, car, seats);
}
BENCHMARK(BM_DumpRemoteSeat);

void BM_TraceSoundCommands(benchmark::State& state) {
  kvq_testkit::TempDir dir;
  tf::TraceFile file;
  tf::ensure_open(file, tf::kPaLoops,
                  kvq_platform::env::Environment::from_map({{"KVQ_PA_LOOPS", (dir.path() / "l.txt").string()}}));
  const tf::SoundCommandRow cmds[] = {{9, 1, 0.75f, 11, ""}, {9, 2, 0.5f, 12, ""}, {3, 0, 0, 0, "Skid"}};
  const tf::SoundGeometry g{{1, 2, 3}, {4, 5, 6}, {0, 0, 1}, {1, 0, 0}};
  std::uint64_t tick = 0;
  for (auto _ : state) tf::trace_sound_commands(file, ++tick, cmds, g);
}
BENCHMARK(BM_TraceSoundCommands);

}  // namespace

BENCHMARK_MAIN();
