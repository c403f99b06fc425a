// The race rules' share of a tick (the opponents' driving words, every car's
// slice, progress and order), the nearest-slice search, and the road-graph
// build of a large track.
#include <cmath>
#include <numbers>
#include <vector>

#include <benchmark/benchmark.h>

#include "kvq_formats/crp.hpp"
#include "kvq_race/ai.hpp"
#include "kvq_race/junctions.hpp"
#include "kvq_race/race.hpp"
#include "kvq_race/race_order.hpp"
#include "kvq_physics/random.hpp"
#include "kvq_testkit/physics.hpp"
#include "kvq_testkit/race_track.hpp"

namespace {

namespace tk = kvq_testkit::race_track;
using namespace kvq_game;

// Writes the records out as CRP bytes and reads them back, so the benchmarks run on a track that
// has been through load_sim_data like a real one.
race::RaceTrack load(const std::vector<tk::SliceRecord>& slices, std::optional<std::vector<std::uint32_t>> sections) {
  const auto bytes = tk::track_crp(slices, std::move(sections));
  const auto crp = kvq_formats::crp::parse_crp_header(bytes).value();
  return race::load_sim_data(crp.levels, bytes).value();
}

// The cars never move: only the drivers' state, the progress records, the order and the tick carry
// over between iterations, so the geometry stays the same however long the benchmark runs.
void BM_RaceTickShare(benchmark::State& state) {
  const tk::DrivingLoop loop = tk::driving_loop();
  const race::RaceTrack track = load(loop.slices, std::nullopt);
  const auto specs = kvq_physics::specs::build_car_specs(kvq_testkit::physics::driving_car(0), false).value();
  constexpr int kCars = 8;
  std::vector<kvq_physics::vehicle::Vehicle> cars;
  std::vector<ai::AiCarState> drivers;
  std::vector<race_order::RaceProgress> progress(kCars);
  for (int i = 0; i < kCars; ++i) {
    // Cars start seven slices apart, from slice 10 for car 0 to slice 59 for car 7.
    const auto& s = track.slices[static_cast<std::size_t>(10 + 7 * i)];
    auto car = kvq_physics::vehicle::init_vehicle(s.position, kvq_physics::kIdentity, specs.wheelbase, specs.mass,
                                                  0.8f, 0.35f);
    car.orientation = {{{s.right.x, 0, s.forward.x}, {0, 1, 0}, {s.right.z, 0, s.forward.z}}};
    // velocity in world axes and v_local in the car's own axes describe the same 30 units per
    // second straight ahead, so the driver sees no sideways slip.
    car.velocity = s.forward * 30.0f;
    car.v_local = {0, 0, 30.0f};
    car.gear = 4;
    cars.push_back(car);
    progress[static_cast<std::size_t>(i)].slice = static_cast<std::uint64_t>(10 + 7 * i);
    ai::AiSetup setup;
    // The look-ahead grows from 6 to 29 slices with the speed index, and the target speed below
    // falls from 45 to 6 with the bend index.
    for (std::size_t k = 0; k < 24; ++k) setup.lookahead_by_speed[k] = 6.0f + static_cast<float>(k);
    for (std::size_t k = 0; k < 40; ++k) setup.speed_by_bend[k] = 45.0f - static_cast<float>(k);
    drivers.push_back(ai::new_ai_car_state(setup));
  }
  race_order::RaceOrder order;
  std::vector<float> keys(kCars);
  const ai::AvoidCar avoid[2] = {{0, cars[1].position, 30.0f, 1.5f, 0}, {0, cars[2].position, 30.0f, 1.5f, 0}};
  // ai_drive gets no draw source here and falls back to shared_sim_random(), hence the fixed seed
  // before the loop.
  kvq_physics::random::seed_random(1);
  std::uint64_t tick = 1000;
  for (auto _ : state) {
    // Car 0 gets no driving word, but the loop below still gives it a slice, progress and a place
    // in the order.
    for (int i = 1; i < kCars; ++i) {
      const auto w = ai::ai_drive(drivers[static_cast<std::size_t>(i)], track, {}, progress[static_cast<std::size_t>(i)],
                                  cars[static_cast<std::size_t>(i)], specs, tick, avoid, 0.5f);
      benchmark::DoNotOptimize(w);
    }
    for (int i = 0; i < kCars; ++i) {
      auto& p = progress[static_cast<std::size_t>(i)];
      // The old slice is both the search hint and, after p.slice is overwritten, the starting
      // point for the progress update.
      const std::uint64_t before = p.slice;
      p.slice = race::car_slice_on_route(track, cars[static_cast<std::size_t>(i)].position, before,
                                         drivers[static_cast<std::size_t>(i)].segment);
      race_order::update_car_race_progress(p, track, before, {0, 0, 1}, tick, 3);
      // Negated, so the car furthest along has the smallest key.
      keys[static_cast<std::size_t>(i)] = -p.progress;
    }
    race_order::update_race_order(order, keys);
    ++tick;
  }
}
BENCHMARK(BM_RaceTickShare);

// The radius makes the circumference 4 units per slice: 5000 slices give 20000 / (2 pi), about
// 3183. With several branches the division drops a remainder, so the sections cover every slice
// only if branches divides count.
race::RaceTrack big_loop(std::size_t count, std::size_t branches) {
  const float radius = 4.0f * static_cast<float>(count) / (2.0f * std::numbers::pi_v<float>);
  auto slices = tk::circle(count, radius);
  std::optional<std::vector<std::uint32_t>> sections;
  if (branches > 1) sections = std::vector<std::uint32_t>(branches, static_cast<std::uint32_t>(count / branches));
  return load(slices, sections);
}

void BM_NearestSliceHinted(benchmark::State& state) {
  const race::RaceTrack t = big_loop(5000, 1);
  // Slightly off slice 2500, while the hint 2498 is two slices short of it.
  const race::Vec3 p = t.slices[2500].position + race::Vec3{0.5f, 0.0f, 0.3f};
  for (auto _ : state) benchmark::DoNotOptimize(race::nearest_track_slice(t, p, 2498));
}
BENCHMARK(BM_NearestSliceHinted);

void BM_NearestSliceFar(benchmark::State& state) {
  const race::RaceTrack t = big_loop(5000, 1);
  const race::Vec3 p = t.slices[2500].position;
  // The hint lies 2400 slices from the answer, so a search close around it cannot find the point.
  for (auto _ : state) benchmark::DoNotOptimize(race::nearest_track_slice(t, p, 100));
}
BENCHMARK(BM_NearestSliceFar);

void BM_BuildJunctions(benchmark::State& state) {
  const std::size_t count = 10000;
  const float radius = 4.0f * static_cast<float>(count) / (2.0f * std::numbers::pi_v<float>);
  std::vector<race::Vec3> pos;
  for (const auto& s : tk::circle(count, radius)) pos.push_back({s.position[0], s.position[1], s.position[2]});
  std::vector<std::pair<std::uint64_t, std::uint64_t>> sections;
  // Both ends are inclusive: 40 sections of 250 slices run from 0-249 to 9750-9999 and cover all
  // 10000.
  for (std::uint64_t b = 0; b < 40; ++b) sections.emplace_back(b * 250, b * 250 + 249);
  for (auto _ : state) benchmark::DoNotOptimize(junctions::build_junctions(pos, sections));
}
BENCHMARK(BM_BuildJunctions)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
