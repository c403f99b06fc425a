// The race step over the full field (player, 7 opponents, 4 cops, 4 traffic
// cars, 50 smackables) with null services, every operator new counted,
// beside the peer: one physics tick of the same 16 bodies
// (kvq-physics/bench BM_full_field_tick). Ratio = race step / physics tick.
// BM_race_step_phases times each phase through the phase observer, even and
// odd ticks apart, less the cost of two back-to-back clock reads (clock_ns).
// BM_racers_even_tick runs the racers' driving phases (player input,
// opponents, seat cars and the player's step) of the full field on AI
// drivers, even ticks only, beside the same peer; BM_read_player_controls
// reads the pad, then the autopilot's steering.
#include <array>
#include <chrono>
#include <string>

#include <benchmark/benchmark.h>

#include "../../kvq-physics/bench/full_field.hpp"
#include "kvq_physics/random.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "kvq_game/race/slices.hpp"
#include "open_driftmoor/app/simulate.hpp"
#include "open_driftmoor/app/simulate/phases.hpp"
#include "open_driftmoor/app/simulate/player_controls.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fixture.hpp"

namespace {

namespace sim = open_driftmoor::app::simulate;
namespace sv = open_driftmoor::app::services;
using open_driftmoor::app::state::AppState;

constexpr int kWarmUpTicks = 64;

void warm(AppState& app) {
  open_driftmoor::testing::build_race(app, open_driftmoor::testing::full_field());
  for (int i = 0; i < kWarmUpTicks; ++i) sim::step_race(app);
}

void BM_full_field_tick(benchmark::State& state) {
  kvq_physics::random::set_random_trace(false);
  full_field::Field f = full_field::field();
  std::uint64_t allocations = 0;
  int ticks = 0;
  for (auto _ : state) {
    if (++ticks == 64) {
      state.PauseTiming();
      f = full_field::field();
      ticks = 0;
      state.ResumeTiming();
    }
    const std::uint64_t before = kvq_testkit::allocation_count();
    full_field::tick(f);
    allocations += kvq_testkit::allocation_count() - before;
    benchmark::DoNotOptimize(f.cars.data());
  }
  state.counters["allocations"] = static_cast<double>(allocations);
  state.counters["bodies"] = 16;
}
BENCHMARK(BM_full_field_tick);

// Even and odd ticks alternate, so the time is their mean.
void BM_race_step(benchmark::State& state) {
  kvq_physics::random::set_random_trace(false);
  AppState app;
  warm(app);
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    const std::uint64_t before = kvq_testkit::allocation_count();
    sim::step_race(app);
    allocations += kvq_testkit::allocation_count() - before;
    benchmark::DoNotOptimize(app.race.race_tick);
  }
  state.counters["allocations"] = static_cast<double>(allocations);
  state.counters["bodies"] = 16;
}
BENCHMARK(BM_race_step);

class PhaseClock final : public sv::PhaseObserver {
 public:
  explicit PhaseClock(const AppState& app) : app_(app) {
    constexpr int kReads = 10000;
    double total = 0;
    for (int i = 0; i < kReads; ++i) {
      const auto a = std::chrono::steady_clock::now();
      const auto b = std::chrono::steady_clock::now();
      total += std::chrono::duration<double, std::nano>(b - a).count();
    }
    clock_ns_ = total / kReads;
  }
  void phase(sim::Phase phase, sv::PhaseEdge edge) override {
    const auto now = std::chrono::steady_clock::now();
    if (edge == sv::PhaseEdge::start) {
      started_ = now;
      return;
    }
    const auto i = static_cast<std::size_t>(phase) - 1;
    const int odd = static_cast<int>(app_.race.race_tick & 1u);
    ns_[odd][i] += std::chrono::duration<double, std::nano>(now - started_).count();
    runs_[odd][i] += 1;
  }
  void report(benchmark::State& state) const {
    state.counters["clock_ns"] = clock_ns_;
    for (int odd = 0; odd < 2; ++odd) {
      for (std::size_t i = 0; i < sim::kPhaseCount; ++i) {
        if (runs_[odd][i] == 0) continue;
        const auto name = std::string(odd ? "odd_" : "even_") + std::to_string(i + 1) + "_" +
                          std::string(sim::phase_name(static_cast<sim::Phase>(i + 1))) + "_ns";
        state.counters[name] = ns_[odd][i] / static_cast<double>(runs_[odd][i]) - clock_ns_;
      }
    }
  }

 private:
  const AppState& app_;
  double clock_ns_ = 0;
  std::chrono::steady_clock::time_point started_;
  std::array<std::array<double, sim::kPhaseCount>, 2> ns_{};
  std::array<std::array<std::uint64_t, sim::kPhaseCount>, 2> runs_{};
};

void BM_race_step_phases(benchmark::State& state) {
  kvq_physics::random::set_random_trace(false);
  AppState app;
  warm(app);
  auto clock = std::make_unique<PhaseClock>(app);
  PhaseClock* timing = clock.get();
  app.services.observer = std::move(clock);
  for (auto _ : state) {
    sim::step_race(app);
    benchmark::DoNotOptimize(app.race.race_tick);
  }
  timing->report(state);
}
BENCHMARK(BM_race_step_phases);

// Phases 15, 16 and 19 on even ticks past the countdown.
void BM_racers_even_tick(benchmark::State& state) {
  kvq_physics::random::set_random_trace(false);
  AppState app;
  warm(app);
  open_driftmoor::testing::drive_field_by_ai(app);
  auto& ctx = app.race.tick_context;
  app.race.race_tick = 1000;
  for (int i = 0; i < kWarmUpTicks; ++i) {
    sim::player_input(app, ctx);
    sim::step_opponents(app, ctx);
    sim::seat_cars_and_player(app, ctx);
    app.race.race_tick += 2;
  }
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    const std::uint64_t before = kvq_testkit::allocation_count();
    sim::player_input(app, ctx);
    sim::step_opponents(app, ctx);
    sim::seat_cars_and_player(app, ctx);
    allocations += kvq_testkit::allocation_count() - before;
    app.race.race_tick += 2;
    benchmark::DoNotOptimize(app.race.racers.player_word);
  }
  state.counters["allocations"] = static_cast<double>(allocations);
  state.counters["cars"] = 8;
}
BENCHMARK(BM_racers_even_tick);

void BM_read_player_controls(benchmark::State& state) {
  const bool autopilot = state.range(0) != 0;
  AppState app;
  open_driftmoor::testing::build_race(app, {});
  auto& player = *app.race.player_car;
  player.vehicle.velocity = {0.0f, 0.0f, 20.0f};
  const sim::ControlsFlags flags{false, autopilot, false};
  for (auto _ : state) {
    app.input.held_actions = std::uint64_t{1} << kvq_input::bindings::action::C1_GAS;
    app.input.pressed_actions = 0x20;
    benchmark::DoNotOptimize(sim::read_player_controls(app.input, flags, &*app.race.track, &*player.progress,
                                                       player.vehicle));
  }
  state.SetLabel(autopilot ? "autopilot" : "pad");
}
BENCHMARK(BM_read_player_controls)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
