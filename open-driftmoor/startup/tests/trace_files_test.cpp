#include "open_driftmoor/app/glue/pa_trace/trace_files.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

#include "kvq_testkit/temp_dir.hpp"

namespace trace_files_test {

using namespace open_driftmoor::app::glue::pa_trace::trace_files;
using kvq_platform::env::Environment;
namespace fs = std::filesystem;

std::string slurp_trace(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(TraceFiles, TheRemoteDumpWaitsForItsFirstRow) {
  kvq_testkit::TempDir dir;
  const auto path = dir.path() / "remote.csv";
  TraceFile file;
  ensure_open(file, kRemoteDump, Environment::from_map({{"KVQ_REMOTE_DUMP", path.string()}}));
  ASSERT_TRUE(fs::exists(path));
  EXPECT_EQ(slurp_trace(path), "");
  kvq_physics::vehicle::Vehicle car;
  car.position = {1.0f, 2.0f, 3.0f};
  car.speed_est = 4.5f;
  RemoteSeatTable seats;
  dump_remote_seat(file, 7, 1, car, seats);  // no entry: nothing
  EXPECT_EQ(slurp_trace(path), "");
  seats[1] = {120, -3, 4, 1};
  dump_remote_seat(file, 7, 1, car, seats);
  EXPECT_EQ(slurp_trace(path),
            "tick,seat,x,y,z,speed_est,block_tick,lag,lag_avg,stale\n7,1,1.0000,2.0000,3.0000,4.500,120,-3,4,1\n");
}

TEST(TraceFiles, UnsetOrInvalidSwitchesOpenNothing) {
  kvq_testkit::TempDir dir;
  const auto path = dir.path() / "x.txt";
  for (const auto& env : {Environment::from_map({}),
                          Environment::from_map({{"KVQ_PA_LOOPS", path.string() + "\xC3\x28"}}),
                          Environment::from_map({{"KVQ_PA_LOOPS", (dir.path() / "no" / "such").string()}})}) {
    TraceFile file;
    ensure_open(file, kPaLoops, env);
    EXPECT_FALSE(file.writer);
    trace_sound_commands(file, 1, {}, {});  // does nothing
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
  // Opened once: a later environment changes nothing.
  TraceFile once;
  ensure_open(once, kPaLoops, Environment::from_map({}));
  ensure_open(once, kPaLoops, Environment::from_map({{"KVQ_PA_LOOPS", path.string()}}));
  EXPECT_FALSE(once.writer);
}

TEST(TraceFiles, SoundBlockIsTheGeometryThenTheCommandsLastFirst) {
  kvq_testkit::TempDir dir;
  const auto path = dir.path() / "loops.txt";
  TraceFile file;
  ensure_open(file, kPaLoops, Environment::from_map({{"KVQ_PA_LOOPS", path.string()}}));
  const SoundCommandRow cmds[] = {{kSoundLoopKind, 3, 0.5f, 77, ""}, {2, 0, 0.0f, 0, "Horn { car: 1 }"}};
  SoundGeometry g{{0, 0, 0}, {3, 4, 0}, {0, 0, 1}, {1, 0, 0}};
  trace_sound_commands(file, 12, cmds, g);
  EXPECT_EQ(slurp_trace(path),
            "# 12 listener 0.0000 0.0000 0.0000 car 3.0000 4.0000 0.0000 d 5.000 look 0.0000 0.0000 1.0000 carfwd "
            "1.0000 0.0000 0.0000\n"
            "# 12 oneshot Horn { car: 1 }\n"
            "12 3 77 32767\n");
}

TEST(TraceFiles, LoopLevelsSaturateAndNanIsZero) {
  EXPECT_EQ(loop_level_units(1.0f), 65535);
  EXPECT_EQ(loop_level_units(-0.99999f), -65534);
  EXPECT_EQ(loop_level_units(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(loop_level_units(std::numeric_limits<float>::infinity()), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(loop_level_units(-1e30f), std::numeric_limits<std::int64_t>::min());
}

TEST(TraceFiles, LinesFromManyThreadsStayWholeAndCloseFlushes) {
  kvq_testkit::TempDir dir;
  const auto path = dir.path() / "net.txt";
  {
    TraceFile file;
    ensure_open(file, kNetRemoteDump, Environment::from_map({{"KVQ_NET_REMOTE_DUMP", path.string()}}));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&file, t] {
        std::string line(201, '\n');
        line.replace(0, 200, 200, static_cast<char>('a' + t));
        for (int i = 0; i < 100; ++i) {
          std::lock_guard g(file.lock);
          file.writer->write(line);
        }
      });
    for (auto& th : threads) th.join();
  }  // not flushed by hand: closing does it
  std::istringstream lines(slurp_trace(path));
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    ASSERT_EQ(line.size(), 200u);
    EXPECT_EQ(line.find_first_not_of(line[0]), std::string::npos);
  }
  EXPECT_EQ(count, 400);
}

}  // namespace trace_files_test
