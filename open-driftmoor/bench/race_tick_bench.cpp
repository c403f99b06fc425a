// The race step over the full field (player, 7 opponents, 4 cops, 4 traffic
// cars, 50 smackables) with null services, every operator new counted,
// beside the peer: one physics tick of the same 16 bodies
// (kvq-physics/bench BM_full_field_tick). Ratio = race step / physics tick.
// BM_race_step_phases times each phase through the phase observer, even and
// odd ticks apart, less the cost of two back-to-back clock reads (clock_ns).
// BM_police_traffic_own_work times phases 17 and 18 (per even tick) and 29
// (per tick) with every cop and traffic car on the road, their modules' own
// budgeted calls (police_update, traffic_update, update_cop_progress,
// traffic_move) swapped for no-ops; goals 500 ns each, no allocation.
// BM_racers_even_tick runs the racers' driving phases (player input,
// opponents, seat cars and the player's step) of the full field on AI
// drivers, even ticks only, beside the same peer; BM_read_player_controls
// reads the pad, then the autopilot's steering.
#include <array>
#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "../../kvq-physics/bench/full_field.hpp"
#include "kvq_race/race/slices.hpp"
#include "kvq_physics/random.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "kvq_race/race/slices.hpp"
#include "open_driftmoor/app/simulate.hpp"
#include "open_driftmoor/app/simulate/movers.hpp"
#include "open_driftmoor/app/simulate/police_step.hpp"
#include "open_driftmoor/app/simulate/traffic_step.hpp"
#include "open_driftmoor/app/simulate/phases.hpp"
#include "open_driftmoor/app/simulate/player_controls.hpp"
#include "open_driftmoor/app/state.hpp"
#include "phase_clock.hpp"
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

void BM_race_step_phases(benchmark::State& state) {
  kvq_physics::random::set_random_trace(false);
  AppState app;
  warm(app);
  auto clock = std::make_unique<open_driftmoor::bench::PhaseClock>(app);
  open_driftmoor::bench::PhaseClock* timing = clock.get();
  app.services.observer = std::move(clock);
  for (auto _ : state) {
    sim::step_race(app);
    benchmark::DoNotOptimize(app.race.race_tick);
  }
  timing->report(state);
}
BENCHMARK(BM_race_step_phases);

void no_police_update(kvq_game::police::PoliceState&, const kvq_game::race::RaceTrack&, std::uint64_t,
                      const kvq_game::police::PoliceReference&, std::span<const kvq_game::lanes::LaneOccupant>,
                      std::optional<std::span<const std::uint64_t>>, kvq_game::ai::DrawSource,
                      const kvq_physics::collision::CollisionGrid*) {}
void no_traffic_update(kvq_game::traffic::TrafficState&, const kvq_game::race::RaceTrack&, std::uint64_t,
                       const kvq_game::traffic::TrafficViewer&, std::span<const kvq_game::lanes::LaneOccupant>,
                       const kvq_physics::collision::CollisionGrid*, kvq_game::ai::DrawSource) {}
void no_cop_progress(kvq_game::police::PoliceState&, const kvq_game::race::RaceTrack&, float, bool, bool,
                     std::uint8_t) {}
void no_traffic_move(kvq_game::traffic::TrafficState&, const kvq_game::race::RaceTrack&, float,
                     const kvq_physics::collision::CollisionGrid*, bool, std::uint8_t) {}

double clock_read_ns() {
  constexpr int kReads = 10000;
  double total = 0;
  for (int i = 0; i < kReads; ++i) {
    const auto a = std::chrono::steady_clock::now();
    const auto b = std::chrono::steady_clock::now();
    total += std::chrono::duration<double, std::nano>(b - a).count();
  }
  return total / kReads;
}

void BM_police_traffic_own_work(benchmark::State& state) {
  kvq_physics::random::set_random_trace(false);
  AppState app;
  warm(app);
  auto& race = app.race;
  // Everything on the road and standing still, so no car drifts off it.
  race.player_car->vehicle.velocity = {};
  for (auto& c : race.opponent_cars) c.vehicle.velocity = {};
  for (auto& c : race.police->cops) {
    c.active = 1;
    c.velocity = {};
  }
  for (auto& c : race.traffic->cars) {
    c.active = 1;
    c.velocity = {};
  }
  auto& ctx = race.tick_context;
  const sim::PoliceCalls police{&no_police_update};
  const sim::TrafficCalls traffic{&no_traffic_update};
  const sim::MoverCalls movers{&no_cop_progress, &no_traffic_move};
  const double clock_ns = clock_read_ns();
  double even_ns = 0;
  double police_ns = 0;
  double move_ns = 0;
  std::uint64_t allocations = 0;
  std::uint64_t iterations = 0;
  race.race_tick &= ~std::uint64_t{1};
  // One even and one odd tick first: the lists take their storage.
  sim::police_step(app, ctx, police);
  sim::traffic_step(app, ctx, traffic);
  sim::police_traffic_movement(app, ctx, movers);
  race.race_tick += 1;
  sim::police_traffic_movement(app, ctx, movers);
  race.race_tick += 1;
  for (auto _ : state) {
    const std::uint64_t before = kvq_testkit::allocation_count();
    const auto a = std::chrono::steady_clock::now();
    sim::police_step(app, ctx, police);
    const auto a2 = std::chrono::steady_clock::now();
    sim::traffic_step(app, ctx, traffic);
    const auto b = std::chrono::steady_clock::now();
    sim::police_traffic_movement(app, ctx, movers);
    race.race_tick += 1;
    const auto c = std::chrono::steady_clock::now();
    sim::police_traffic_movement(app, ctx, movers);
    race.race_tick += 1;
    const auto d = std::chrono::steady_clock::now();
    allocations += kvq_testkit::allocation_count() - before;
    even_ns += std::chrono::duration<double, std::nano>(b - a).count();
    police_ns += std::chrono::duration<double, std::nano>(a2 - a).count();
    move_ns += std::chrono::duration<double, std::nano>(c - b).count() +
               std::chrono::duration<double, std::nano>(d - c).count();
    ++iterations;
  }
  const auto n = static_cast<double>(std::max<std::uint64_t>(iterations, 1));
  // Of phase 29: the physics' bookkeeping of the eight race cars alone.
  constexpr int kReps = 20000;
  auto player = race.player_car->vehicle;
  std::vector<kvq_physics::vehicle::Vehicle> opponents;
  for (const auto& c : race.opponent_cars) opponents.push_back(c.vehicle);
  const auto e = std::chrono::steady_clock::now();
  for (int i = 0; i < kReps; ++i) {
    kvq_physics::vehicle::advance_car_tick(player, race.player_car->specs);
    for (std::size_t k = 0; k < opponents.size(); ++k) {
      kvq_physics::vehicle::advance_car_tick(opponents[k], race.opponent_cars[k].specs);
    }
    benchmark::DoNotOptimize(player.position);
  }
  const auto f = std::chrono::steady_clock::now();
  state.counters["p29_advance_car_tick_ns"] = std::chrono::duration<double, std::nano>(f - e).count() / kReps;
  // Of phases 17 and 18: the other modules' calls they make besides the
  // budgeted ones (targets, slices, the player's slice and ground, distances).
  const auto& track = *race.track;
  const auto& grid = race.track_world->collision_grid;
  auto tracker = race.slice_tracker.tracker;
  const auto g = std::chrono::steady_clock::now();
  for (int i = 0; i < kReps; ++i) {
    kvq_game::police::update_police_targets(*race.police, race.police_traffic_scratch.targets);
    kvq_game::police::update_cop_slices(*race.police, track, &grid);
    kvq_game::traffic::update_traffic_slices(*race.traffic, track, &grid);
    kvq_game::traffic::update_racer_distances(*race.traffic, race.police_traffic_scratch.racer_positions);
    benchmark::DoNotOptimize(kvq_game::race::nearest_track_slice(track, player.position, 4));
    kvq_physics::collision::point_in_triangle(tracker, grid, player.position);
  }
  const auto h = std::chrono::steady_clock::now();
  state.counters["p17_p18_module_calls_ns"] = std::chrono::duration<double, std::nano>(h - g).count() / kReps;
  state.counters["p17_p18_ns_per_even_tick"] = even_ns / n - clock_ns;
  state.counters["p17_ns"] = police_ns / n - clock_ns;
  state.counters["p18_ns"] = (even_ns - police_ns) / n - clock_ns;
  state.counters["p29_ns_per_tick"] = move_ns / (2 * n) - clock_ns;
  state.counters["allocations"] = static_cast<double>(allocations);
}
BENCHMARK(BM_police_traffic_own_work);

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
