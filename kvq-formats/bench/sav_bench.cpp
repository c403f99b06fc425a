// Reading and writing a full profile.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "kvq_formats/sav.hpp"
#include "kvq_testkit/sav.hpp"

namespace {

using namespace kvq_formats::sav;

// A career's worth of garage cars: each record is about 1.9 KB.
const std::vector<std::uint8_t>& profile() {
  // Built on the first call and kept for the whole program, so the returned reference stays valid
  // and both benchmarks read the same bytes.
  static const std::vector<std::uint8_t> bytes = kvq_testkit::full_sav_profile(40);
  return bytes;
}

// Aborting ends the whole benchmark program, so a failed parse never shows up as a timing.
[[noreturn]] void die(const kvq_formats::FormatError& e) {
  std::fprintf(stderr, "sav: %s\n", e.message().c_str());
  std::abort();
}

void BM_ParseFullProfile(benchmark::State& state) {
  for (auto _ : state) {
    auto sav = parse_sav(profile());
    if (!sav) die(sav.error());
    benchmark::DoNotOptimize(sav);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * profile().size()));
}
BENCHMARK(BM_ParseFullProfile);

void BM_SerializeFullProfile(benchmark::State& state) {
  // Parsed once before the loop, so only the serializing is timed.
  auto sav = parse_sav(profile());
  if (!sav) die(sav.error());
  for (auto _ : state) {
    auto bytes = serialize_sav(*sav);
    benchmark::DoNotOptimize(bytes);
  }
  // The rate counts the input profile's length, not the size of the output.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * profile().size()));
}
BENCHMARK(BM_SerializeFullProfile);

}  // namespace

BENCHMARK_MAIN();
