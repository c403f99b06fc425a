// The HUD's car markers for a full field of 16 cars, pushed into a list that
// already has room (the HUD keeps its list from frame to frame). Goal: at
// most 0.5 us, no allocation; the HUD asks it several times a frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "kvq_testkit/alloc_count.hpp"
#include "open_driftmoor/app/race_utils/car_markers.hpp"

namespace {

namespace ru = open_driftmoor::app::race_utils;
using kvq_physics::vehicle::Vehicle;

void BM_push_car_markers_16(benchmark::State& state) {
  std::vector<Vehicle> cars(16);
  std::vector<ru::Rgb> colours;
  for (std::size_t i = 0; i < cars.size(); ++i) {
    cars[i].position = {static_cast<float>(i) * 5.0f, 0.5f, 2.0f};
    cars[i].half_extents = {0.9f, 0.7f, 2.2f};
    // Fewer colours than cars, one near-black: every branch of the rule.
    if (i < 12) colours.push_back({static_cast<std::uint8_t>(i * 20), 0, static_cast<std::uint8_t>(i)});
  }
  std::vector<ru::CarMarker> markers;
  markers.reserve(cars.size());
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    markers.clear();
    const std::uint64_t before = kvq_testkit::allocation_count();
    ru::push_car_markers(std::span<const Vehicle>(cars), colours, markers);
    allocations += kvq_testkit::allocation_count() - before;
    benchmark::DoNotOptimize(markers.data());
    benchmark::ClobberMemory();
  }
  state.counters["allocations"] = static_cast<double>(allocations);
}
BENCHMARK(BM_push_car_markers_16);

}  // namespace

BENCHMARK_MAIN();
