// Ground queries and the grid build on the 50k-triangle ring track. A tick
// of 16 bodies asks 80 tracker queries; the build is part of the race load.
#include <benchmark/benchmark.h>

#include "kvq_physics/collision.hpp"
#include "kvq_testkit/physics.hpp"

namespace {

using namespace kvq_physics;
using namespace kvq_physics::collision;

const CollisionGrid& track() {
  static const CollisionGrid grid = build_collision_grid(kvq_testkit::physics::ring_track(), 20.0f);
  return grid;
}

// Points on the road, at the track's 600-metre radius.
constexpr Vec3 kOnRoad{605.0f, 0.5f, 1.0f};
constexpr Vec3 kFurther{605.0f, 0.5f, 40.0f};

void BM_point_in_triangle_fast(benchmark::State& state) {
  const CollisionGrid& g = track();
  PatchTracker t;
  point_in_triangle(t, g, kOnRoad);
  for (auto _ : state) {
    point_in_triangle(t, g, kOnRoad);
    benchmark::DoNotOptimize(t);
  }
}
BENCHMARK(BM_point_in_triangle_fast);

void BM_point_in_triangle_slow(benchmark::State& state) {
  const CollisionGrid& g = track();
  PatchTracker t;
  bool far = false;
  for (auto _ : state) {
    point_in_triangle(t, g, far ? kFurther : kOnRoad);  // a new triangle every query
    far = !far;
    benchmark::DoNotOptimize(t);
  }
}
BENCHMARK(BM_point_in_triangle_slow);

void BM_grid_surface_at(benchmark::State& state) {
  const CollisionGrid& g = track();
  for (auto _ : state) benchmark::DoNotOptimize(grid_surface_at(g, kOnRoad));
}
BENCHMARK(BM_grid_surface_at);

// The wall probes' query with the hint each probe carries between ticks:
// arg 0 the same point every time (the hint taken), arg 1 alternating
// between two points 39 m apart (a stale hint every time, then the search).
void BM_grid_ground_height_hinted(benchmark::State& state) {
  const CollisionGrid& g = track();
  const bool moving = state.range(0) == 1;
  GroundHint hint;
  bool far = false;
  for (auto _ : state) {
    benchmark::DoNotOptimize(grid_ground_height(g, far ? kFurther : kOnRoad, hint));
    far = moving && !far;
  }
}
BENCHMARK(BM_grid_ground_height_hinted)->Arg(0)->Arg(1);

void BM_vertical_ray(benchmark::State& state) {
  const CollisionGrid& g = track();
  const float length = static_cast<float>(state.range(0)) / 10.0f;
  const Vec3 below{kOnRoad.x, -2.0f, kOnRoad.z};
  for (auto _ : state) benchmark::DoNotOptimize(raycast_collision_grid(g, below, {0, 1, 0}, length));
}
BENCHMARK(BM_vertical_ray)->Arg(35)->Arg(2000)->Arg(10000000);

void BM_build_collision_grid(benchmark::State& state) {
  const auto triangles = kvq_testkit::physics::ring_track();
  for (auto _ : state) {
    state.PauseTiming();
    auto copy = triangles;
    state.ResumeTiming();
    benchmark::DoNotOptimize(build_collision_grid(std::move(copy), 20.0f));
  }
  state.SetLabel(std::to_string(triangles.size()) + " triangles");
}
BENCHMARK(BM_build_collision_grid)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
