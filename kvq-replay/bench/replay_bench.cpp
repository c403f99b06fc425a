// The replay stream's share of a race tick (record or play one tick of nine
// slots), a whole buffer encoded and decoded, and the two replay files of a
// full record written and read back.
#include <vector>

#include <benchmark/benchmark.h>

#include "kvq_replay/replay/prpl.hpp"
#include "kvq_replay/replay/stream.hpp"
#include "kvq_replay/replay/title_rpl.hpp"
#include "kvq_replay/replay/title_rpl_writer.hpp"
#include "kvq_testkit/alloc_count.hpp"

namespace {

using namespace kvq_game::replay;

// A varied input, so that the lanes code as real races do: steering moves,
// pedals mostly held.
ReplaySample sample_at(std::uint64_t slot, std::uint64_t tick) {
  // Runs from -63 to 63, moves one step every three ticks, then jumps back. Slots are 5 steps
  // apart: at tick 0, slot 2 has 10 - 63 = -53.
  const auto x = static_cast<std::int8_t>(static_cast<int>((tick / 3 + slot * 5) % 127) - 63);
  // In each 120 ticks y is 0 and z is 90 for the first 40; for the other 80 y is 126 and z is 0.
  // They are never both above zero.
  const auto y = static_cast<std::uint8_t>((tick / 40) % 3 == 0 ? 0 : 126);
  const auto z = static_cast<std::uint8_t>((tick / 40) % 3 == 0 ? 90 : 0);
  return ReplaySample::pack(0, static_cast<std::uint8_t>((tick / 200) % 6), x, y, z);
}

// The samples of 4096 ticks, computed before the timed loops.
struct SampleTable {
  std::vector<ReplaySample> samples;
  SampleTable() {
    for (std::uint64_t t = 0; t < 4096; ++t) {
      // Slots run fastest, which is the layout that at() counts on.
      for (std::uint64_t slot = 0; slot < kReplaySlots; ++slot) samples.push_back(sample_at(slot, t));
    }
  }
  // The mask wraps the tick because 4096 is a power of two: tick 4097 reads the row of tick 1. The
  // slot must be below kReplaySlots, or the index runs into the next row.
  ReplaySample at(std::uint64_t slot, std::uint64_t tick) const { return samples[(tick & 4095u) * kReplaySlots + slot]; }
};

// Takes the count read before the loop and turns any allocation into a benchmark error, so a
// regression shows as a failure and not just as a slower time.
void report_allocations(benchmark::State& state, std::uint64_t before) {
  const std::uint64_t allocations = kvq_testkit::allocation_count() - before;
  state.counters["allocations"] = static_cast<double>(allocations);
  if (allocations != 0) state.SkipWithError("a tick allocated");
}

void BM_RecordTickNineSlots(benchmark::State& state) {
  const SampleTable table;
  ReplayStream s = new_recording();
  std::uint64_t tick = 0;
  // Read after the table and the stream exist, so their own memory is not counted against the
  // ticks.
  const std::uint64_t before = kvq_testkit::allocation_count();
  for (auto _ : state) {
    for (std::uint64_t slot = 0; slot < kReplaySlots; ++slot) {
      replay_record_sample(s, slot, table.at(slot, tick), 0x000001, tick);
    }
    ++tick;
    // A full buffer starts over, so every tick still codes its blocks.
    if (s.state == StreamState::Full) {
      // Just the state and the write position go back; the same buffer is written again and the
      // tick runs on, so no new stream is needed inside the timed loop.
      s.state = StreamState::Recording;
      s.write_pos = 0;
    }
  }
  report_allocations(state, before);
  benchmark::DoNotOptimize(s.write_pos);
}
BENCHMARK(BM_RecordTickNineSlots);

// Records until the stream itself leaves the Recording state. That is looked at between ticks
// only, so when the buffer fills in the middle of a tick, the remaining slots still make their
// calls.
ReplayStream recorded(std::size_t slots) {
  ReplayStream s = new_recording();
  for (std::uint64_t tick = 0; s.state == StreamState::Recording; ++tick) {
    for (std::uint64_t slot = 0; slot < slots; ++slot) replay_record_sample(s, slot, sample_at(slot, tick), 0, tick);
  }
  return s;
}

void BM_ReadTickNineSlots(benchmark::State& state) {
  ReplayStream s = recorded(kReplaySlots);
  play_recorded(s);
  rewind_for_launch(s);
  std::uint32_t sum = 0;
  const std::uint64_t before = kvq_testkit::allocation_count();
  for (auto _ : state) {
    for (std::uint64_t slot = 0; slot < kReplaySlots; ++slot) sum += replay_read_sample(s, slot).bits;
    // At the end of the recording the stream is set to play and rewound, in the same order as
    // before the loop, so an iteration always has a tick to read.
    if (s.state == StreamState::Ended) {
      s.state = StreamState::Playing;
      rewind_for_launch(s);
    }
  }
  report_allocations(state, before);
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_ReadTickNineSlots);

// Recording until the buffer is full, by one slot or nine.
void BM_EncodeFullBuffer(benchmark::State& state) {
  const auto slots = static_cast<std::size_t>(state.range(0));
  std::uint64_t ticks = 0;
  for (auto _ : state) {
    // The time includes making the stream and computing the samples, since recorded() calls
    // sample_at directly and not the table. The input is the same each time, so the last stop_tick
    // stands for every run.
    ReplayStream s = recorded(slots);
    ticks = s.stop_tick;
    benchmark::DoNotOptimize(s.write_pos);
  }
  state.counters["ticks"] = static_cast<double>(ticks);
}
BENCHMARK(BM_EncodeFullBuffer)->Arg(1)->Arg(9)->Unit(benchmark::kMicrosecond);

void BM_DecodeFullBuffer(benchmark::State& state) {
  const auto slots = static_cast<std::size_t>(state.range(0));
  const ReplayStream full = recorded(slots);
  const auto bytes = recorded_bytes(full);
  for (auto _ : state) {
    // A new playback for each run, because reading moves the stream on to its end. The loop reads
    // as many slots a tick as were recorded.
    ReplayStream s = new_playback(bytes, full.stop_tick);
    std::uint32_t sum = 0;
    while (s.state == StreamState::Playing) {
      for (std::uint64_t slot = 0; slot < slots; ++slot) sum += replay_read_sample(s, slot).bits;
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_DecodeFullBuffer)->Arg(1)->Arg(9)->Unit(benchmark::kMicrosecond);

// The type doubles as the starting position. The driver's name holds bytes above 0x7F, so the text
// is not plain ASCII.
ReplayCarRecord car(std::int16_t type) {
  ReplayCarRecord c;
  c.car_type = type;
  c.driver_name = "Driver name \xc3\xa9";
  c.part_ids = std::vector<std::int16_t>(20, 12);
  c.part_damage = std::vector<std::int32_t>(20, 3);
  c.starting_pos = static_cast<std::uint32_t>(type);
  c.car_setup = std::array<float, 17>{50, 50, 50, 0, 0, 0, 1, 30, 30, -3, 3, 2, 1.5f, 1.2f, 1, 0.9f, 3.7f};
  c.skills = std::array<float, 8>{0.5f, 0.1f, 0.6f, 0.2f, 0.7f, 0.3f, 0.8f, 0.4f};
  c.extra_colours = ExtraColours{};
  return c;
}

// Every field present, eight opponents and a full stream.
ReplayRecord full_record() {
  ReplayRecord r;
  r.track_name = "A track name";
  r.car_file_name = "carfile";
  r.car_spec_name = "carspec";
  r.driver_name = "Driver";
  r.local_car = car(1);
  // The optional must hold a list before the loop can push into it. Types 2 to 9 make eight cars,
  // the number that opponent_count gives below.
  r.opponent_cars = std::vector<ReplayCarRecord>{};
  for (std::int16_t t = 2; t < 10; ++t) r.opponent_cars->push_back(car(t));
  r.opponent_count = 8;
  r.camera_list = std::vector<std::int32_t>{1, 2, 3, 4};
  r.mission = std::array<std::int32_t, 12>{};
  r.setup_half_2200 = 1;
  r.race_type = 1;
  r.fegame_type = 9;
  r.setup_choice_24 = true;
  r.setup_choice_36 = false;
  r.local_transmission = true;
  r.opponent_transmission = false;
  const ReplayStream s = recorded(kReplaySlots);
  // Two calls supply begin and end, which works only because recorded_bytes refers to the storage
  // of s both times. assign copies the bytes, so the record outlives s.
  r.stream.assign(recorded_bytes(s).begin(), recorded_bytes(s).end());
  r.end_tick = s.stop_tick;
  return r;
}

// Has a name for every type, so no car of the record goes without one.
const CarNamesLookup kNames = [](std::int16_t t) -> std::optional<CarNames> {
  return CarNames{"file" + std::to_string(t), "variant"};
};

// Both files are written in each iteration, so the time is their sum; building the record stays
// outside.
void BM_WritePrplAndTitleRpl(benchmark::State& state) {
  const ReplayRecord r = full_record();
  for (auto _ : state) {
    auto own = write_prpl_replay(r);
    auto title = encode_title_rpl(r, r.end_tick, r.stream, 0x010101, 9, kNames);
    benchmark::DoNotOptimize(own.data());
    benchmark::DoNotOptimize(title.data());
  }
}
BENCHMARK(BM_WritePrplAndTitleRpl)->Unit(benchmark::kMicrosecond);

void BM_ReadPrpl(benchmark::State& state) {
  const auto bytes = write_prpl_replay(full_record());
  for (auto _ : state) {
    auto r = read_prpl_replay(bytes);
    if (!r) state.SkipWithError("not read");
    benchmark::DoNotOptimize(r);
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_ReadPrpl)->Unit(benchmark::kMicrosecond);

void BM_ConvertTitleRpl(benchmark::State& state) {
  const ReplayRecord r = full_record();
  // Encoded once before the loop, so only the way back is timed.
  const auto bytes = encode_title_rpl(r, r.end_tick, r.stream, 0, 9, kNames);
  for (auto _ : state) {
    auto back = convert_title_rpl(bytes);
    if (!back) state.SkipWithError("not converted");
    benchmark::DoNotOptimize(back);
  }
}
BENCHMARK(BM_ConvertTitleRpl)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
