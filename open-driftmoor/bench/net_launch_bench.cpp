// The network launch: the launch barrier's wait on the real clock (goal: the
// main thread's CPU time at most 5 % of the wall time, since it sleeps
// between polls) and the seats' catalogue match of the race stages for 8
// seats over a 300-car catalogue (goal 1 ms).

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "kvq_base/log.hpp"
#include "kvq_testkit/fake_clock.hpp"
#include "kvq_testkit/launch_script.hpp"
#include "launch_session_fake.hpp"
#include "open_driftmoor/app/net/race_launch.hpp"
#include "open_driftmoor/app/race_stages/net_seats.hpp"
#include "open_driftmoor/app/state.hpp"

namespace {

namespace sv = open_driftmoor::app::services;
namespace ns = open_driftmoor::app::race_stages::net_seats;

// The real clock and sleep, keeping the fake session's clock in step.
class RealTimeClock final : public sv::LaunchClock {
 public:
  explicit RealTimeClock(kvq_testkit::FakeClock& mirror) : mirror_(mirror) {}
  sv::LaunchInstant now() override {
    mirror_.now_ns = sv::real_launch_clock().now();
    return mirror_.now_ns;
  }
  void sleep(std::chrono::nanoseconds d) override {
    sv::real_launch_clock().sleep(d);
    now();
  }

 private:
  kvq_testkit::FakeClock& mirror_;
};

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_LaunchBarrierWaitOneSecond(benchmark::State& state) {
  kvq_base::log::set_filter(*kvq_base::log::Filter::try_parse("off"));
  double cpu = 0.0, wall = 0.0;
  for (auto _ : state) {
    kvq_testkit::FakeClock mirror;
    RealTimeClock clock(mirror);
    kvq_testkit::launch::LaunchScript script;
    script.players_mask = 0b11;
    script.own_id = 0;
    const sv::LaunchInstant start = clock.now();
    script.arrivals = {start + 1'000'000'000};
    open_driftmoor::app::state::AppState app;
    app.launch_session = std::make_unique<open_driftmoor::testing::ScriptedLaunchSession>(script, mirror);
    sv::LaunchWait wait;
    wait.clock = &clock;
    std::uint32_t redraws = 0;
    const double c0 = thread_cpu_seconds();
    open_driftmoor::app::net::race::launch_barrier_wait(app, wait, [&] { ++redraws; });
    cpu += thread_cpu_seconds() - c0;
    wall += static_cast<double>(clock.now() - start) * 1e-9;
    benchmark::DoNotOptimize(redraws);
  }
  state.counters["cpu_share_percent"] = wall > 0.0 ? 100.0 * cpu / wall : 0.0;
}
BENCHMARK(BM_LaunchBarrierWaitOneSecond)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SeatCatalogueMatch8Of300(benchmark::State& state) {
  kvq_base::log::set_filter(*kvq_base::log::Filter::try_parse("off"));
  std::vector<kvq_formats::career::CarDbEntry> catalogue(300);
  for (std::size_t i = 0; i < catalogue.size(); ++i) {
    catalogue[i].car_id = static_cast<std::uint16_t>(i);
    catalogue[i].name = "car " + std::to_string(i);
    catalogue[i].model_code = "model" + std::to_string(i % 150);
    catalogue[i].variant_key = "variant" + std::to_string(i);
  }
  std::vector<ns::SeatMap> maps;
  for (std::size_t s = 0; s < 8; ++s) {
    // Late entries of the catalogue; half the seats fall through to pass (c).
    const std::size_t i = 292 + s;
    maps.push_back(kvq_testkit::launch::SeatMapBuilder()
                       .text(317, catalogue[i].model_code)
                       .text(318, s % 2 == 0 ? catalogue[i].variant_key : std::string("nosuch"))
                       .text(316, "PLATE")
                       .colour(549, 1, 2, 3)
                       .build());
  }
  const std::vector<std::string> names(8, "player");
  for (auto _ : state) {
    std::vector<ns::OpponentEntry> entries(8);
    auto records = ns::apply_seat_records(entries, {maps, names, {}, catalogue, {}});
    benchmark::DoNotOptimize(records.data());
    benchmark::DoNotOptimize(entries.data());
  }
}
BENCHMARK(BM_SeatCatalogueMatch8Of300)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
