/*
 * Times two per-tick updates, the skid marks of 64 wheels and the physics of 200 loose props among
 * 16 cars, and checks that neither allocates once warm. Each benchmark builds its state, runs it
 * through enough ticks for its containers to reach their sizes, and only then reads the allocation
 * count and starts the timed loop. Warm-up and loop must use the same state object, as the grown
 * storage lives in it. An allocation during the loop turns the result into an error.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "kvq_physics/collision.hpp"
#include "kvq_physics/smackable.hpp"
#include "kvq_physics/vehicle.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "kvq_testkit/physics.hpp"
#include "kvq_testkit/props.hpp"
#include "kvq_world/skidmarks.hpp"
#include "kvq_world/smackables.hpp"

namespace {

namespace sk = kvq_game::skidmarks;
namespace sm = kvq_game::smackables;
namespace phys = kvq_physics;

// 16 cars' wheels sliding round a 500-unit circle on a 2 km track, a short
// gap in every strip now and then.
struct Skids {
  sk::SkidmarkStore store = sk::new_skidmarks({}, {0, 0, 0}, {2000, 20, 2000});
  std::uint64_t tick = 0;
  Skids() {
    store.wheels.resize(64);
    for (auto& w : store.wheels) w.half_width = 0.15f;
  }
  void step() {
    ++tick;
    for (std::uint64_t slot = 0; slot < 64; ++slot) {
      // Four slots make a car and cars sit 0.09 radians apart; slot 6 is wheel 2 of car 1, on
      // radius 502. A tick moves a wheel about 0.45 units at radius 500.
      const float a = 0.0009f * static_cast<float>(tick) + 0.09f * static_cast<float>(slot / 4);
      const float r = 500.0f + static_cast<float>(slot % 4);
      sk::WheelMarkInput in;
      in.zone = slot % 7;
      in.point = {1000.0f + r * std::cos(a), 1.0f, 1000.0f + r * std::sin(a)};
      // The tangent of the circle in the sense of growing angle, already of unit length, so it
      // agrees with how the point moves.
      in.direction = {-std::sin(a), 0.0f, std::cos(a)};
      // Zero is below the threshold of 0.1, so each wheel breaks its strip one tick in 50. Adding
      // the slot staggers the gaps: slot 3 has them at ticks 47, 97 and so on.
      in.intensity = (tick + slot) % 50 == 0 ? 0.0f : 0.8f;
      in.threshold = 0.1f;
      in.scale = 1.1104f;
      sk::add_skidmarks(store, slot, in);
    }
  }
};

void BM_AddSkidmarks64Wheels(benchmark::State& state) {
  Skids s;
  // 25,000 ticks of 0.0009 radians make 22.5 radians, about 3.6 laps.
  for (int i = 0; i < 25000; ++i) s.step();  // more than three laps: every cell's pool and ring sized
  const std::uint64_t before = kvq_testkit::allocation_count();
  for (auto _ : state) {
    s.step();
    benchmark::ClobberMemory();
  }
  const std::uint64_t allocations = kvq_testkit::allocation_count() - before;
  if (allocations != 0) state.SkipWithError("the marks allocated after warm-up");
  state.counters["allocations"] = static_cast<double>(allocations);
  state.counters["pools"] = static_cast<double>(s.store.pools.size());
}
BENCHMARK(BM_AddSkidmarks64Wheels)->Unit(benchmark::kMicrosecond);

const phys::collision::CollisionGrid& floor_grid() {
  // Kept until the program ends, so the pointer stored in the tick's input stays valid.
  static const phys::collision::CollisionGrid g = phys::collision::build_collision_grid(
      kvq_testkit::physics::flat_quads(10, 10, 20.0f, 0.0f, -100.0f, -100.0f), 20.0f);
  return g;
}

// 200 awake props among 16 standing cars that keep them awake.
void BM_SmackablesTick200Awake16Cars(benchmark::State& state) {
  std::vector<kvq_game::world::smackables::SmackableProp> props;
  for (int i = 0; i < 200; ++i) {
    kvq_game::world::smackables::SmackableProp p;
    p.hull = phys::smackable::smackable_body_points(kvq_testkit::props::flat_points());
    // Twenty columns by ten rows, 3 units apart: prop 47 is in column 7, row 2, at x -9 and z -9.
    p.position = {-30.0f + 3.0f * static_cast<float>(i % 20), 0.2f, -15.0f + 3.0f * static_cast<float>(i / 20)};
    p.rotation = phys::kIdentity;
    p.weight = 40.0f;
    p.audio_kind = static_cast<std::uint32_t>(i % 13);
    props.push_back(p);
  }
  std::vector<phys::vehicle::Vehicle> cars;
  cars.reserve(16);
  for (int i = 0; i < 16; ++i) {
    cars.push_back(phys::vehicle::init_vehicle(
        {-22.5f + 15.0f * static_cast<float>(i % 4), 0.5f, -22.5f + 15.0f * static_cast<float>(i / 4)},
        phys::kIdentity, 2.6f, 1280.0f, 0.8f, 0.35f));
  }
  std::vector<phys::smackable::CarEntry> entries;
  // The entries point into cars, so cars must not grow from here on.
  for (auto& c : cars) entries.push_back({&c, 10.0f});
  sm::SmackablesState st;
  sm::SmackablesInput in;
  in.props = props;
  in.grid = &floor_grid();
  in.racers = 16;
  in.cars = entries;
  in.first_id = 17;
  // Clears the rest flag and marks each body disturbed after every tick, so a body that settled
  // starts the next tick awake and the load does not fade. It also runs inside the timed loop.
  auto wake = [&] {
    for (auto& b : st.bodies) {
      b.resting = false;
      b.body.disturbed = true;
    }
  };
  for (int t = 0; t < 64; ++t) {  // spawn and size the lists
    in.tick = static_cast<std::uint64_t>(t);
    sm::smackables_tick(st, in);
    wake();
  }
  const std::uint64_t before = kvq_testkit::allocation_count();
  std::uint64_t hits = 0;
  for (auto _ : state) {
    // Warm-up ended at tick 63, so the first timed tick is 64 and the numbering goes on without a
    // repeat.
    ++in.tick;
    hits += sm::smackables_tick(st, in).size();
    wake();
  }
  const std::uint64_t allocations = kvq_testkit::allocation_count() - before;
  if (allocations != 0) state.SkipWithError("the smackables tick allocated after warm-up");
  state.counters["allocations"] = static_cast<double>(allocations);
  // Divides the total by the iterations: 500 hits in 100 ticks show as 5.
  state.counters["hits_per_tick"] = benchmark::Counter(static_cast<double>(hits), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SmackablesTick200Awake16Cars)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
