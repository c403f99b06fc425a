// The re-simulation run over half an hour of frames (28,800 at 16 a second)
// for eight seats; the goal is under 10 ms a run.
#include <benchmark/benchmark.h>

#include <string>

#include "kvq_replay/resim/package.hpp"
#include "kvq_replay/resim/run.hpp"
#include "kvq_testkit/resim.hpp"

namespace {

namespace tk = kvq_testkit::resim;

// Builds the package as JSON text and passes it through the real reader, so the benchmark runs on
// a setup of the kind the reader produces. value() throws if the reader refuses the text.
kvq_game::resim::package::ResimSetup half_hour_setup() {
  std::vector<tk::Seat> seats(8);
  for (std::uint8_t i = 0; i < 8; ++i) {
    seats[i].pid = i;
    seats[i].driver = "Driver " + std::to_string(i);
    seats[i].starting_pos = i + 1u;
  }
  tk::Package p = tk::package_of(seats);
  // 28,800 frames at 16 a second are 1800 seconds.
  p.frames.resize(28'800);
  std::uint32_t x = 12345;
  for (auto& f : p.frames) {
    for (auto& b : f) {
      // A fixed start value gives the same frames in every run. The product wraps at 32 bits, and
      // the top byte is taken because the low bits of such a generator repeat after few steps.
      x = x * 1103515245u + 12345u;
      b = static_cast<std::uint8_t>(x >> 24);
    }
  }
  const std::string text = tk::package_json(p);
  return kvq_game::resim::package::read_resim_setup(
             std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))
      .value();
}

void BM_ResimulateRace_HalfHourEightSeats(benchmark::State& state) {
  // Setup and catalogue are made once, so only the re-simulation is timed.
  const auto setup = half_hour_setup();
  const auto catalogue = tk::catalogue();
  for (auto _ : state) {
    auto run = kvq_game::resim::run::resimulate_race(setup, catalogue);
    if (!run) state.SkipWithError(run.error().c_str());
    benchmark::DoNotOptimize(run);
  }
}
BENCHMARK(BM_ResimulateRace_HalfHourEightSeats)->Unit(benchmark::kMillisecond);

// The package's reading, for scale: the same half hour as JSON text.
void BM_ReadResimSetup_HalfHourEightSeats(benchmark::State& state) {
  const auto setup = half_hour_setup();
  std::vector<std::uint8_t> frames;
  // Joins the frames into one run of bytes, which the text then holds as hex, two characters a
  // byte.
  for (const auto& f : setup.frames) frames.insert(frames.end(), f.begin(), f.end());
  const std::string text = tk::package_text("\"olresim1\"", "[]", "[]", "\"" + tk::hex(frames) + "\"");
  // A view into text, which must therefore live until the loop is done.
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  for (auto _ : state) {
    auto r = kvq_game::resim::package::read_resim_setup(bytes);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ReadResimSetup_HalfHourEightSeats)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
