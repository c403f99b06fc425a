// The race end's save inside a redraw: save_replay of a full stream buffer
// with its title twin and a 100-car catalogue, into a temporary folder
// (goal: under 2 ms, one frame's CPU budget).
#include <benchmark/benchmark.h>

#include <fstream>

#include "kvq_base/log.hpp"
#include "kvq_replay/replay/stream.hpp"
#include "kvq_testkit/career.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/replay/save.hpp"
#include "open_driftmoor/app/state.hpp"

namespace {

namespace od = open_driftmoor;

void BM_SaveReplayOfAFullBuffer(benchmark::State& state) {
  kvq_base::log::set_filter(*kvq_base::log::Filter::try_parse("off"));
  kvq_testkit::TempDir dir;
  std::vector<kvq_testkit::ByteBuilder> records;
  for (std::uint16_t id = 1; id <= 100; ++id) {
    auto r = kvq_testkit::car_db_record();
    r.poke_u16(0, id);
    records.push_back(std::move(r));
  }
  std::filesystem::create_directories(dir.path() / "FEData" / "Data");
  const auto bytes = kvq_testkit::db_file(std::span<const kvq_testkit::ByteBuilder>(records));
  std::ofstream(dir.path() / "FEData" / "Data" / "kvq5.car", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

  od::app::state::AppState app;
  app.game_data_root = dir.path();
  app.own_replay_path = dir.path() / "saves" / "replay.prpl";
  app.race.recorder = kvq_game::replay::new_recording();
  od::app::race_start::header::RaceHeader header;
  header.track = "alps";
  header.model = "abc";
  header.car_id = 12;
  header.opponents = 7;
  app.race.header = header;
  app.race.settings.race.opponents = 7;
  // Varied input so that the runs stay short and the buffer fills.
  auto& rec = *app.race.recorder;
  for (std::uint64_t t = 0; rec.state == kvq_game::replay::StreamState::Recording; t += 2) {
    kvq_physics::vehicle::DriveInput in;
    in.steer = static_cast<std::int32_t>((t * 37) % 200) - 100;
    in.throttle = static_cast<std::uint8_t>((t * 11) % 255);
    in.brake = static_cast<std::uint8_t>((t * 5) % 255);
    kvq_game::replay::replay_pad_word(rec, in, 0, 0, t);
  }
  for (auto _ : state) {
    od::app::replay::save::save_replay(app, app.own_replay_path);
  }
  state.counters["stream_bytes"] = static_cast<double>(rec.write_pos);
}
BENCHMARK(BM_SaveReplayOfAFullBuffer)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
