// parse_car_db of a 100-car catalogue.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kvq_formats/career.hpp"
#include "kvq_testkit/career.hpp"

namespace {

// Every record starts from the same testkit template and gets its own number and three texts, so
// car 7 is "Synthetic car 7", "sc7" and "variant7".
std::vector<std::uint8_t> catalogue(std::size_t cars) {
  std::vector<kvq_testkit::ByteBuilder> records;
  for (std::size_t i = 0; i < cars; ++i) {
    auto r = kvq_testkit::car_db_record();
    r.poke_u16(0, static_cast<std::uint16_t>(i));
    kvq_testkit::poke_text(r, 2, "Synthetic car " + std::to_string(i));
    kvq_testkit::poke_text(r, 127, "sc" + std::to_string(i));
    kvq_testkit::poke_text(r, 177, "variant" + std::to_string(i));
    r.poke_u16(814, 40).poke_u16(956, 12).poke_u16(998, 8).poke_u16(1320, 4);
    records.push_back(std::move(r));
  }
  return kvq_testkit::db_file(records);
}

void BM_ParseCarDb100(benchmark::State& state) {
  // Static, because the library may call this function several times while it settles on an
  // iteration count; the catalogue is built once, outside the timed loop.
  static const auto data = catalogue(100);
  for (auto _ : state) {
    auto cars = kvq_formats::career::parse_car_db(data);
    // Aborts on an error, so a parser that gives up early is not reported as a fast one.
    if (!cars) {
      std::fprintf(stderr, "%s\n", cars.error().message().c_str());
      std::abort();
    }
    benchmark::DoNotOptimize(cars);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_ParseCarDb100);

}  // namespace

BENCHMARK_MAIN();
