// One full-field tick: 8 race cars and 8 traffic or police bodies through
// step_vehicle_on_track on the 50k-triangle ring track, with every operator
// new counted; the ground contact alone; vehicle_step alone; the props' pose step one at a time and
// together.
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

#include "full_field.hpp"

namespace {

using namespace kvq_physics;

using full_field::Field;
using full_field::field;
using full_field::track;

void BM_full_field_tick(benchmark::State& state) {
  kvq_physics::random::set_random_trace(false);
  Field f = field();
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
    full_field::tick(f);
    allocations += kvq_testkit::allocation_count() - before;
    benchmark::DoNotOptimize(f.cars.data());
  }
  state.counters["allocations"] = static_cast<double>(allocations);
  state.counters["bodies"] = 16;
}
BENCHMARK(BM_full_field_tick);

// The ground half of the field's tick: each body's wheel contact and the
// alignment after it, without the step that moves it.
void BM_field_ground_contact(benchmark::State& state) {
  kvq_physics::random::set_random_trace(false);
  Field f = field();
  const Field start = f;
  int ticks = 0;
  for (auto _ : state) {
    if (++ticks == 64) {
      state.PauseTiming();
      f = start;
      ticks = 0;
      state.ResumeTiming();
    }
    for (std::size_t i = 0; i < f.cars.size(); ++i) {
      vehicle::Vehicle& car = f.cars[i];
      const auto contact = vehicle::ground::wheel_ground_contact(car, track(), f.specs[i], false, car.position);
      vehicle::ground::align_car_to_ground(car, contact.mean_height, column(car.orientation, 1), track(), f.specs[i],
                                           32.0f, 1, true);
    }
    benchmark::DoNotOptimize(f.cars.data());
  }
  state.counters["bodies"] = 16;
}
BENCHMARK(BM_field_ground_contact);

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

// 50 awake props' pose step, one at a time (Arg 0) and their turns taken
// together (Arg 1), as the race tick steps its props.
void BM_turn_50_props(benchmark::State& state) {
  std::vector<vehicle::Vehicle> props;
  for (int i = 0; i < 50; ++i) {
    vehicle::Vehicle b = vehicle::init_vehicle({static_cast<float>(i) * 7.0f, 1.0f, 3.0f}, kIdentity, 1.0f, 20.0f,
                                               0.3f, 0.0f);
    b.smackable = true;
    b.velocity = {0.3f, -1.0f, 2.0f};
    b.angular_velocity = {0.4f + 0.01f * static_cast<float>(i), -1.1f, 0.25f};
    props.push_back(b);
  }
  std::vector<vehicle::Vehicle*> bodies;
  for (auto& b : props) bodies.push_back(&b);
  const bool together = state.range(0) == 1;
  for (auto _ : state) {
    if (together) {
      vehicle::integrate_orientations(bodies);
    } else {
      for (auto& b : props) vehicle::integrate_orientation(b);
    }
    benchmark::DoNotOptimize(props.data());
  }
}
BENCHMARK(BM_turn_50_props)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
