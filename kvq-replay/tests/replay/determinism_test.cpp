// End-to-end: a recorded eight-car race replays to the same bits from both
// replay files in another process.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kvq_formats/files.hpp"
#include "kvq_replay/replay/prpl.hpp"
#include "kvq_replay/replay/stream.hpp"
#include "kvq_replay/replay/title_rpl.hpp"
#include "kvq_replay/replay/title_rpl_writer.hpp"
#include "kvq_testkit/physics.hpp"
#include "kvq_testkit/process.hpp"
#include "kvq_testkit/temp_dir.hpp"

namespace {

using namespace kvq_game::replay;
namespace physics = kvq_testkit::physics;
using kvq_physics::vehicle::DriveInput;

constexpr int kTicks = 2000;
constexpr int kCars = 8;
// The trace after the last tick. The same in every build (optimised and
// sanitizer builds compute the same bits); changed only with a deliberate
// change to the simulation or the replay codec, said in the commit.
constexpr std::uint64_t kPinnedLastTrace = 0x830d5de91281ad02ull;
constexpr const char* kDirVariable = "KVQ_TEST_REPLAY_DIR";

std::uint8_t horn_at(int car, std::uint64_t tick) { return car == 0 && (tick / 100) % 3 == 1 ? 1 : 0; }
std::uint32_t ramps_at(int car, std::uint64_t tick) {
  return car == 0 ? static_cast<std::uint32_t>((tick / 64) % 2) | static_cast<std::uint32_t>((tick / 96) % 2) << 16 : 0;
}

struct Recorded {
  physics::DrivingRun run;
  ReplayStream stream;
};

// The race driven by its inputs as the replay rebuilds them.
Recorded record_race() {
  Recorded out{{}, new_recording()};
  out.run = physics::run_driving_race(kTicks, [&](int car, std::uint64_t tick) {
    const ReplaySample sample = pack_replay_sample(physics::scripted_input(car, tick), horn_at(car, tick));
    replay_record_sample(out.stream, static_cast<std::uint64_t>(car), sample, ramps_at(car, tick), tick);
    return unpack_replay_sample(sample).input;
  });
  finish_recording(out.stream, kTicks);
  return out;
}

std::vector<std::uint64_t> play_back(const ReplayRecord& record) {
  ReplayStream stream = new_playback(record.stream, record.end_tick);
  const auto run = physics::run_driving_race(kTicks, [&](int car, std::uint64_t) -> DriveInput {
    const UnpackedSample played = unpack_replay_sample(replay_read_sample(stream, static_cast<std::uint64_t>(car)));
    return played.input;
  });
  EXPECT_EQ(stream.state, StreamState::Playing);
  return run.tick_hashes;
}

ReplayRecord race_record(const ReplayStream& stream) {
  ReplayRecord r;
  r.track_name = "driving loop";
  r.driver_name = "Tester";
  r.laps = 3;
  r.opponent_count = kCars - 1;
  r.rand_seed = 42;
  r.local_car_type = 1;
  r.stream.assign(recorded_bytes(stream).begin(), recorded_bytes(stream).end());
  r.end_tick = stream.stop_tick;
  return r;
}

std::filesystem::path self_exe() { return std::filesystem::read_symlink("/proc/self/exe"); }

// Run by the test below in a child process: plays both files back and writes
// the traces, one line per tick.
TEST(ReplayDeterminism, ChildPlaysTheFilesBack) {
  const char* dir = std::getenv(kDirVariable);
  if (dir == nullptr) GTEST_SKIP() << "run as a child by ReplayDeterminism.ARecordedRaceReplaysInAnotherProcess";
  const std::filesystem::path folder = dir;
  const auto own = kvq_formats::files::read_file(folder / "race.prpl", kMaxReplayFileBytes);
  const auto title = kvq_formats::files::read_file(folder / "race.rpl", kMaxReplayFileBytes);
  ASSERT_TRUE(own && title);
  const auto own_record = read_prpl_replay(*own);
  const auto title_record = convert_title_rpl(*title);
  ASSERT_TRUE(own_record && title_record);
  for (const auto& [name, record] : {std::pair{"prpl", &*own_record}, std::pair{"rpl", &*title_record}}) {
    std::ofstream out(folder / (std::string(name) + ".traces"));
    for (std::uint64_t h : play_back(*record)) out << h << "\n";
  }
}

TEST(ReplayDeterminism, ARecordedRaceReplaysInAnotherProcess) {
  if (std::getenv(kDirVariable) != nullptr) GTEST_SKIP();
  const Recorded race = record_race();
  ASSERT_EQ(race.stream.state, StreamState::Recording);
  const ReplayRecord record = race_record(race.stream);
  kvq_testkit::TempDir dir;
  dir.write("race.prpl", write_prpl_replay(record));
  dir.write("race.rpl", encode_title_rpl(record, record.end_tick, record.stream, 0, kCars, {}));

  kvq_testkit::Child process(self_exe(), {"--gtest_filter=ReplayDeterminism.ChildPlaysTheFilesBack"},
                             {{kDirVariable, dir.path().string()}});
  const auto child = process.wait(std::chrono::seconds(60));
  ASSERT_EQ(child.exit_code, 0) << child.out << child.err;
  for (const char* name : {"prpl", "rpl"}) {
    std::ifstream in(dir.path() / (std::string(name) + ".traces"));
    std::vector<std::uint64_t> traces;
    for (std::uint64_t h = 0; in >> h;) traces.push_back(h);
    ASSERT_EQ(traces.size(), race.run.tick_hashes.size()) << name;
    for (std::size_t t = 0; t < traces.size(); ++t) {
      ASSERT_EQ(traces[t], race.run.tick_hashes[t]) << name << " first differs at tick " << t;
    }
  }
  EXPECT_EQ(race.run.tick_hashes.back(), kPinnedLastTrace) << std::hex << race.run.tick_hashes.back();
}

}  // namespace
