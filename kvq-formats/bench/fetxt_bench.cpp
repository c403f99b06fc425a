// Parsing a ~100 KB fe.txt: settings, car assignments, bindings and lists.
#include <benchmark/benchmark.h>

#include <string>

#include "kvq_formats/fetxt.hpp"

namespace {

using namespace kvq_formats::fetxt;

// The size is tested between blocks, so the text ends with a whole block at or just past 102400
// bytes. With i % 9 the car index runs from 0 to 8, one past the 0to7 range on the same line.
std::string script() {
  std::string s;
  int i = 0;
  while (s.size() < 100 * 1024) {
    s += "# block " + std::to_string(i) + "\n";
    s += "RACE_TYPE=Pursuit\nNUM_LAPS=" + std::to_string(i % 9) + "\nSKILL = 2\n";
    s += "TRACK_NAME = Long Track Name Here\nPLAYLIST=1,2,3,4,5,6,7,8\n";
    s += "car[0to7].transmission=auto\ncar[" + std::to_string(i % 9) + "].colour=0x1F\n";
    s += "car[1].camera=BumperCam,TailCam1,HeliCam2\nC1_GAS=SC_UP,UP\nI_PAUSE=SC_ESC,START\n";
    s += "Unknown_Setting=whatever value\n";
    ++i;
  }
  return s;
}

void BM_ParseFeTxt(benchmark::State& state) {
  const std::string text = script();
  // Only a view of text, which must therefore live as long as the loop.
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                            text.size());
  const ImportLoader none;
  for (auto _ : state) {
    auto table = parse_fetxt(bytes, {}, none);
    benchmark::DoNotOptimize(table);
  }
  // Counts input bytes, so the speed is script text parsed per second.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseFeTxt)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
