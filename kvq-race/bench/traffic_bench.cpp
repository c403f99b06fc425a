// The traffic part of a race tick: twelve traffic cars around eight
// scripted race cars on a loop with a flat collision floor, averaged over
// 60 s of ticks; then the whole subsystem's tick: the same with six cops and
// the race rules' share (seven opponents' driving words, every race car's
// slice, progress and order).

#include <benchmark/benchmark.h>

#include <cmath>

#include "../tests/traffic_harness.hpp"
#include "kvq_base/log.hpp"
#include "kvq_race/ai.hpp"
#include "kvq_race/race_order.hpp"
#include "kvq_physics/random.hpp"
#include "kvq_testkit/alloc_count.hpp"

namespace {

using namespace kvq_game;
using namespace kvq_game::traffic;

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

Vec3 unit(Vec3 v) {
  const float n = std::sqrt(kvq_physics::dot(v, v));
  return n > 0.0f ? v * (1.0f / n) : Vec3{};
}

// The race rules' share of a tick for the scripted race cars: car 0 is the
// player, cars 1-7 opponents whose driving words are worked out from their
// scripted poses.
struct RaceShare {
  kvq_physics::specs::CarSpecs specs = police::testing::cop_specs();
  std::vector<kvq_physics::vehicle::Vehicle> cars;
  std::vector<ai::AiCarState> drivers;
  std::vector<race_order::RaceProgress> progress;
  race_order::RaceOrder order;
  std::vector<float> keys;
  std::vector<ai::AvoidCar> avoid;

  explicit RaceShare(std::size_t n) : progress(n), keys(n) {
    ai::AiSetup setup;
    for (std::size_t k = 0; k < 24; ++k) setup.lookahead_by_speed[k] = 6.0f + static_cast<float>(k);
    for (std::size_t k = 0; k < 40; ++k) setup.speed_by_bend[k] = 45.0f - static_cast<float>(k);
    for (std::size_t i = 0; i < n; ++i) {
      cars.push_back(kvq_physics::vehicle::init_vehicle({}, kvq_physics::kIdentity, specs.wheelbase, specs.mass, 0.8f,
                                                        0.35f));
      drivers.push_back(ai::new_ai_car_state(setup));
    }
    avoid.reserve(2);
    // Room for the lap times of the run.
    for (auto& p : progress) p.lap_ticks.reserve(16);
  }

  void tick(const testing::TrafficRun& run, std::uint64_t t, ai::DrawSource random) {
    const RaceTrack& track = run.police.track;
    for (std::size_t i = 0; i < cars.size(); ++i) {
      const auto& p = run.poses[i];
      auto& c = cars[i];
      const race::TrackSlice& s = lanes::slice_clamped(track, run.slices[i]);
      const Vec3 f = unit(s.forward);
      const Vec3 r = unit(s.right);
      c.position = p.position;
      c.velocity = p.velocity;
      c.orientation = {{{r.x, 0.0f, f.x}, {0.0f, 1.0f, 0.0f}, {r.z, 0.0f, f.z}}};
      c.v_local = {0.0f, 0.0f, p.forward_speed};
      c.gear = 4;
    }
    for (std::size_t i = 1; i < cars.size(); ++i) {
      avoid.clear();
      avoid.push_back({0, cars[(i + 1) % cars.size()].position, 30.0f, 1.5f, 0});
      const auto w = ai::ai_drive(drivers[i], track, {}, progress[i], cars[i], specs, t, avoid, 0.5f, random);
      benchmark::DoNotOptimize(w);
    }
    for (std::size_t i = 0; i < cars.size(); ++i) {
      auto& p = progress[i];
      const std::uint64_t before = p.slice;
      p.slice = race::car_slice_on_route(track, cars[i].position, before, drivers[i].segment);
      race_order::update_car_race_progress(p, track, before, {0, 0, 1}, t, 3);
      keys[i] = -p.progress;
    }
    race_order::update_race_order(order, keys);
  }
};

testing::TrafficRun make_bench_run(std::size_t cops, const testing::TrafficRun* poses_from) {
  auto run = testing::make_traffic_run(kvq_testkit::police::police_loop(), true, cops, 12, testing::eight_race_cars());
  run.traffic.scripts = kvq_testkit::traffic::acting_scripts();
  if (poses_from != nullptr) {
    run.pose_table = poses_from->pose_table;
    run.police.poses = poses_from->police.poses;
  } else {
    testing::precompute_poses(run, kTicks);
  }
  return run;
}

void run_bench(benchmark::State& state, std::size_t cops, bool race_share) {
  // The log filter is built on the first event's check; the first spawn
  // comes after the warm-up.
  benchmark::DoNotOptimize(kvq_base::log::enabled(kvq_base::log::Level::Debug, "kvq_game::traffic"));
  const testing::TrafficRun poses = make_bench_run(cops, nullptr);
  std::uint64_t allocations = 0;
  std::uint64_t active = 0;
  std::uint64_t draws = 0;
  for (auto _ : state) {
    state.PauseTiming();
    testing::TrafficRun run = make_bench_run(cops, &poses);
    RaceShare share(run.race_cars.size());
    LocalRandom random;
    // Warm the scratch lists up over the first two seconds, untimed.
    for (std::uint64_t t = 0; t < kWarm; ++t) {
      run.tick(t, ai::draw_source(random));
      if (race_share) share.tick(run, t, ai::draw_source(random));
    }
    const std::uint64_t before = kvq_testkit::allocation_count();
    state.ResumeTiming();
    for (std::uint64_t t = kWarm; t < kTicks; ++t) {
      run.tick(t, ai::draw_source(random));
      if (race_share) share.tick(run, t, ai::draw_source(random));
    }
    state.PauseTiming();
    allocations += kvq_testkit::allocation_count() - before;
    for (const TrafficCarState& c : run.traffic.cars) active += c.active;
    draws += random.draws;
    state.ResumeTiming();
  }
  const auto iters = static_cast<double>(state.iterations());
  state.counters["per_tick"] = benchmark::Counter(static_cast<double>(kTicks - kWarm),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
  state.counters["allocations"] = static_cast<double>(allocations) / iters;
  state.counters["active_at_end"] = static_cast<double>(active) / iters;
  state.counters["draws"] = static_cast<double>(draws) / iters;
  if (allocations != 0) state.SkipWithError("a warmed-up tick allocated");
}

void BM_TrafficTick(benchmark::State& state) { run_bench(state, 0, false); }
BENCHMARK(BM_TrafficTick)->Unit(benchmark::kMillisecond);

void BM_RaceSubsystemTick(benchmark::State& state) { run_bench(state, 6, true); }
BENCHMARK(BM_RaceSubsystemTick)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
