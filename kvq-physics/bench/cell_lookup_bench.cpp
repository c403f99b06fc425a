// The race scene's ground questions over one cell of 64 triangles: the walk
// of the cell's list by the road test, as the car draw and the camera build
// ask it several times a frame. Goal: at most 1 us a walk (20 ns a
// triangle), no allocation.
#include <benchmark/benchmark.h>

#include <vector>

#include "kvq_physics/collision/cell_lookup.hpp"
#include "kvq_testkit/alloc_count.hpp"

namespace {

using kvq_physics::Vec3;
using namespace kvq_physics::collision;

// 8 x 8 quads of 2 units, each cut in two, in one cell: a sloped road
// (kind 1) with every fourth triangle a roof (cover bit, kind 0). The query
// point lies inside a few of them, like a car on a road under a roof.
CollisionGrid cell_of_64() {
  CollisionGrid g;
  for (int i = 0; i < 32; ++i) {
    const float x = static_cast<float>(i % 8) * 2.0f, z = static_cast<float>(i / 8) * 2.0f;
    const std::uint32_t word = (i % 4 == 3) ? 0x8000u : 1u;
    const float h = 0.1f * x + (word == 0x8000u ? 6.0f : 0.0f);
    CollisionTriangle a, b;
    a.p0 = {x, h, z};
    a.p1 = {x + 2, h + 0.2f, z};
    a.p2 = {x + 2, h + 0.2f, z + 2};
    b.p0 = {x, h, z};
    b.p1 = {x + 2, h + 0.2f, z + 2};
    b.p2 = {x, h, z + 2};
    a.material = b.material = word;
    g.triangles.push_back(a);
    g.triangles.push_back(b);
  }
  g.cells.emplace_back();
  for (std::uint32_t i = 0; i < g.triangles.size(); ++i) g.cells[0].push_back(i);
  g.min = {-100, 0, -100};
  g.cell_size = 200.0f;
  return g;
}

constexpr Vec3 kPoint{3.0f, 0.5f, 3.0f};

void BM_collision_cell_walk(benchmark::State& state) {
  const CollisionGrid g = cell_of_64();
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    const std::uint64_t before = kvq_testkit::allocation_count();
    benchmark::DoNotOptimize(nearest_road_hit(g, kPoint));
    allocations += kvq_testkit::allocation_count() - before;
  }
  state.counters["allocations"] = static_cast<double>(allocations);
  state.counters["triangles"] = static_cast<double>(g.triangles.size());
  state.counters["per_triangle"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(g.triangles.size()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_collision_cell_walk);

void BM_cover_cell_walk(benchmark::State& state) {
  const CollisionGrid g = cell_of_64();
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    const std::uint64_t before = kvq_testkit::allocation_count();
    // The camera's walk: every hit of the list, not only the first.
    const CellQuery q{g.triangles, kPoint};
    float sum = 0.0f;
    for (const std::uint32_t i : cell_triangles(g, kPoint.x, kPoint.z)) {
      if (const auto h = cover_cell_lookup(q, i)) sum += h->height;
    }
    benchmark::DoNotOptimize(sum);
    allocations += kvq_testkit::allocation_count() - before;
  }
  state.counters["allocations"] = static_cast<double>(allocations);
}
BENCHMARK(BM_cover_cell_walk);

}  // namespace

BENCHMARK_MAIN();
