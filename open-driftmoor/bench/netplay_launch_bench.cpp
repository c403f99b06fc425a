// The launch over a real session: the launch barrier's wait for a player who
// never marks, on the real clock for 1 s (goal: CPU time at most 5 % of the
// wall time, since it sleeps 2 ms between pumps), and the packing of 200
// launch records into 0xBC messages (goal 50 us).

#include <benchmark/benchmark.h>

#include <ctime>
#include <optional>

#include "kvq_base/log.hpp"
#include "open_driftmoor/netplay/barrier.hpp"
#include "open_driftmoor/netplay/launch.hpp"
#include "open_driftmoor/netplay/session.hpp"

namespace {

namespace sv = open_driftmoor::app::services;
namespace np = open_driftmoor::netplay;

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_NetLaunchBarrierWaitOneSecond(benchmark::State& state) {
  kvq_base::log::set_filter(*kvq_base::log::Filter::try_parse("off"));
  double cpu = 0.0, wall = 0.0;
  for (auto _ : state) {
    auto opened = np::session::open_session({"host:0", {'H'}, "race", 0, "3.5"});
    if (!opened) {
      state.SkipWithError("no socket");
      return;
    }
    std::optional<np::session::NetSession> home(std::move(*opened));
    home->race_mask = 0b11;  // player 1 never marks
    np::barrier::NetLaunchSession launch(home);
    auto& clock = sv::real_launch_clock();
    const sv::LaunchInstant start = clock.now();
    sv::LaunchWait wait;
    wait.abandon = [&] {
      return clock.now() - start >= 1'000'000'000 ? sv::WaitAbandon::escape : sv::WaitAbandon::none;
    };
    const double c0 = thread_cpu_seconds();
    const bool passed = launch.launch_barrier_passed(wait);
    cpu += thread_cpu_seconds() - c0;
    wall += static_cast<double>(clock.now() - start) * 1e-9;
    benchmark::DoNotOptimize(passed);
  }
  state.counters["cpu_share_percent"] = wall > 0.0 ? 100.0 * cpu / wall : 0.0;
}
BENCHMARK(BM_NetLaunchBarrierWaitOneSecond)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PackLaunchRecords200(benchmark::State& state) {
  std::vector<kvq_net::options::OptionRecord> records;
  for (std::uint32_t i = 0; i < 200; ++i) records.push_back({542 + i % 60, i % 8, i, i * 3});
  for (auto _ : state) {
    auto packed = np::launch::pack_launch_records(records);
    benchmark::DoNotOptimize(packed.data());
  }
}
BENCHMARK(BM_PackLaunchRecords200)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
