// One full-field tick: 8 race cars and 8 traffic or police bodies through
// step_vehicle_on_track on the 50k-triangle ring track, with every operator
// new counted; and vehicle_step alone.
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include "kvq_physics/collision.hpp"
#include "kvq_physics/placement.hpp"
#include "kvq_physics/random.hpp"
#include "kvq_physics/vehicle.hpp"
#include "kvq_physics/vehicle/ground.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "kvq_testkit/physics.hpp"

namespace {

using namespace kvq_physics;
namespace tk = kvq_testkit::physics;

const collision::CollisionGrid& track() {
  static const collision::CollisionGrid grid = collision::build_collision_grid(tk::ring_track(), 20.0f);
  return grid;
}

struct Field {
  std::vector<specs::CarSpecs> specs;
  std::vector<vehicle::Vehicle> cars;
};

// 16 bodies in two rows along the ring's 600-metre radius, moving at speed.
Field field() {
  Field f;
  for (int i = 0; i < 16; ++i) {
    f.specs.push_back(specs::build_car_specs(tk::driving_car(i % 8), false).value());
    const double a = 0.002 * i;
    const float r = 603.0f + 3.0f * static_cast<float>(i % 2);
    const Vec3 base{static_cast<float>(r * std::cos(a)), 2.0f, static_cast<float>(r * std::sin(a))};
    vehicle::Vehicle car = vehicle::init_vehicle(base, kIdentity, f.specs.back().wheelbase, f.specs.back().mass,
                                                 0.8f, 0.35f);
    car.ai_driven = i >= 8;
    car.is_traffic = i >= 8;
    placement::PlacementPose pose;
    pose.base = base;
    pose.heading = {static_cast<float>(-std::sin(a)), 0.0f, static_cast<float>(std::cos(a))};
    Vec3 query = base;
    Vec3 offset{};
    placement::place_car_on_track(car, track(), f.specs.back(), query, pose, offset, {false, false, true});
    car.velocity = pose.heading * 25.0f;
    car.gear = car.requested_gear = 4;
    car.engine_alive = 100;
    car.rpm = 4000.0f;
    f.cars.push_back(std::move(car));
  }
  return f;
}

void BM_full_field_tick(benchmark::State& state) {
  kvq_physics::random::set_random_trace(false);
  Field f = field();
  const collision::CollisionGrid& grid = track();
  const vehicle::DriveInput input{-4, 200, 0, 0, 0};
  std::uint64_t allocations = 0;
  int ticks = 0;
  for (auto _ : state) {
    // Every 64 ticks (25 metres) the field starts again, so it stays on the road.
    if (++ticks == 64) {
      state.PauseTiming();
      f = field();
      ticks = 0;
      state.ResumeTiming();
    }
    const std::uint64_t before = kvq_testkit::allocation_count();
    for (std::size_t i = 0; i < f.cars.size(); ++i) {
      vehicle::ground::step_vehicle_on_track(f.cars[i], input, f.specs[i], grid);
      vehicle::advance_car_tick(f.cars[i], f.specs[i]);
    }
    allocations += kvq_testkit::allocation_count() - before;
    benchmark::DoNotOptimize(f.cars.data());
  }
  state.counters["allocations"] = static_cast<double>(allocations);
  state.counters["bodies"] = 16;
}
BENCHMARK(BM_full_field_tick);

void BM_vehicle_step(benchmark::State& state) {
  kvq_physics::random::set_random_trace(false);
  Field f = field();
  vehicle::Vehicle& car = f.cars[0];
  const vehicle::Vehicle start = car;
  const vehicle::DriveInput input{-4, 200, 0, 0, 0};
  int ticks = 0;
  for (auto _ : state) {
    if (++ticks == 256) {
      state.PauseTiming();
      car = start;
      ticks = 0;
      state.ResumeTiming();
    }
    vehicle::vehicle_step(car, input, f.specs[0]);
    benchmark::DoNotOptimize(car);
  }
}
BENCHMARK(BM_vehicle_step);

}  // namespace

BENCHMARK_MAIN();
