// The police part of a race tick: six cops around a scripted reference car
// on a loop with a flat collision floor, averaged over 60 s of ticks; and
// one cop's lane choice on its own.

#include <benchmark/benchmark.h>

#include "../tests/police_harness.hpp"
#include "kvq_physics/random.hpp"
#include "kvq_testkit/alloc_count.hpp"

namespace {

using namespace kvq_game::police;

constexpr std::uint64_t kTicks = 60 * 64;
constexpr std::uint64_t kWarm = 2 * 64;

// The simulation generator on a local word, recording nothing.
struct LocalRandom {
  std::uint32_t state = kvq_physics::random::kStartState;
  std::uint64_t draws = 0;
  std::uint16_t next(const std::source_location&) {
    const auto s = kvq_physics::random::step_random(state);
    state = s.state;
    ++draws;
    return s.value;
  }
};

std::vector<kvq_testkit::police::ReferencePose> bench_poses(const testing::PoliceRun& run) {
  std::vector<kvq_testkit::police::ReferencePose> poses;
  for (std::uint64_t t = 0; t < kTicks; ++t) {
    poses.push_back(kvq_testkit::police::reference_at(run.course.slices, true, 0, run.ref_lateral, t));
  }
  return poses;
}

// Built afresh (a copy would drop the reserved room of the scratch lists).
testing::PoliceRun make_bench_run(const std::vector<kvq_testkit::police::ReferencePose>* poses = nullptr) {
  auto run = testing::make_run(kvq_testkit::police::police_loop(), true,
                               kvq_testkit::police::spaced_cop_records(12, 10, 10), 6, true);
  run.poses = poses != nullptr ? *poses : bench_poses(run);
  return run;
}

void BM_PoliceTick(benchmark::State& state) {
  const auto poses = bench_poses(make_bench_run());
  std::uint64_t allocations = 0;
  std::uint64_t active_ticks = 0;
  std::uint64_t draws = 0;
  for (auto _ : state) {
    state.PauseTiming();
    testing::PoliceRun run = make_bench_run(&poses);
    LocalRandom random;
    // Warm the scratch and the lists up over the first two seconds (the
    // first deployment and lane choice), untimed.
    for (std::uint64_t t = 0; t < kWarm; ++t) run.tick(t, kvq_game::ai::draw_source(random));
    const std::uint64_t before = kvq_testkit::allocation_count();
    state.ResumeTiming();
    for (std::uint64_t t = kWarm; t < kTicks; ++t) run.tick(t, kvq_game::ai::draw_source(random));
    state.PauseTiming();
    allocations += kvq_testkit::allocation_count() - before;
    for (const CopState& c : run.police.cops) active_ticks += c.active;
    draws += random.draws;
    state.ResumeTiming();
  }
  const auto iters = static_cast<double>(state.iterations());
  // Seconds per timed tick (shown with its prefix, e.g. 1.2u).
  state.counters["per_tick"] = benchmark::Counter(static_cast<double>(kTicks - kWarm),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
  state.counters["allocations"] = static_cast<double>(allocations) / iters;
  state.counters["active_at_end"] = static_cast<double>(active_ticks) / iters;
  state.counters["draws"] = static_cast<double>(draws) / iters;
  if (allocations != 0) state.SkipWithError("a warmed-up police tick allocated");
}
BENCHMARK(BM_PoliceTick)->Unit(benchmark::kMillisecond);

void BM_CopLaneChoice(benchmark::State& state) {
  testing::PoliceRun run = make_bench_run();
  LocalRandom random;
  // Ten seconds in: cops deployed and chasing.
  for (std::uint64_t t = 0; t < 30 * 64; ++t) run.tick(t, kvq_game::ai::draw_source(random));
  std::uint64_t cop = 0;
  for (std::size_t i = 0; i < run.police.cops.size(); ++i) {
    if (run.police.cops[i].active != 0) cop = i;
  }
  const CopState saved = run.police.cops[cop];
  for (auto _ : state) {
    choose_cop_lane(run.police, run.track, cop, run.ref_slice, 8, run.occupants, true, 4,
                    kvq_game::ai::draw_source(random));
    benchmark::DoNotOptimize(run.police.cops[cop].lateral_target);
    run.police.cops[cop].lane_countdown = saved.lane_countdown;
    run.police.cops[cop].blocked_ticks = saved.blocked_ticks;
    run.police.cops[cop].target_speed = saved.target_speed;
  }
  state.counters["occupants"] = static_cast<double>(run.police.lane_scratch.occupants.size());
}
BENCHMARK(BM_CopLaneChoice);

}  // namespace

BENCHMARK_MAIN();
