/*
 * Times building a fitted tree from 200 000 points and looking up nodes for spheres in a finished
 * one. Both benchmarks use the same repeatable points from track_points; the lookup builds its
 * tree and its spheres before timing starts, so only the queries count.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "kvq_world/fitted_tree.hpp"

namespace {

namespace ft = kvq_game::fitted_tree;

// A small deterministic generator, so that runs compare.
struct Lcg {
  std::uint32_t s = 12345;
  float unit() {
    s = s * 1664525u + 1013904223u;
    return static_cast<float>(s >> 8) / 16777216.0f;
  }
};

// Points along a winding 4 km loop, as a track's geometry lies.
std::vector<ft::PointXZ> track_points(std::size_t n) {
  Lcg rng;
  std::vector<ft::PointXZ> pts(n);
  for (std::size_t i = 0; i < n; ++i) {
    const float a = 6.2831855f * static_cast<float>(i) / static_cast<float>(n);
    const float r = 1500.0f + 400.0f * std::sin(5 * a);
    // The radius is at most 1900 and the spread only adds 0 to 30, so the points stay between 100
    // and 3930, inside the tree's box.
    pts[i] = {2000.0f + r * std::cos(a) + 30.0f * rng.unit(), 2000.0f + r * std::sin(a) + 30.0f * rng.unit()};
  }
  return pts;
}

void BM_BuildFittedTree(benchmark::State& state) {
  const std::vector<ft::PointXZ> pts = track_points(200000);
  for (auto _ : state) {
    ft::FittedTree tree = ft::build_fitted_tree({0, -10, 0}, {4000, 200, 4000}, pts);
    benchmark::DoNotOptimize(tree.node_count);
  }
  state.counters["points"] = 200000;
}
BENCHMARK(BM_BuildFittedTree)->Unit(benchmark::kMillisecond);

// One iteration is 1 000 000 queries; the counter gives the time of one.
void BM_NodeForSphere(benchmark::State& state) {
  const std::vector<ft::PointXZ> pts = track_points(200000);
  const ft::FittedTree tree = ft::build_fitted_tree({0, -10, 0}, {4000, 200, 4000}, pts);
  Lcg rng;
  // The size must be a power of two, as the query loop wraps its index with size - 1 as a mask.
  std::vector<std::array<float, 4>> spheres(1 << 16);
  for (auto& s : spheres) {
    // unit() stays below 1, so the index ends at 199998, within the 200 000 points.
    const ft::PointXZ p = pts[static_cast<std::size_t>(rng.unit() * 199999)];
    // The product of two draws favours small radii: between 0.5 and 20.5, about 5.5 on average.
    s = {p[0], 50.0f * rng.unit(), p[1], 0.5f + 20.0f * rng.unit() * rng.unit()};
  }
  constexpr std::size_t kQueries = 1000000;
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < kQueries; ++i) {
      const auto& s = spheres[i & (spheres.size() - 1)];
      sum += ft::fitted_tree_node_for_sphere(tree, {s[0], s[1], s[2]}, s[3]).id;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["per_query"] = benchmark::Counter(
      static_cast<double>(kQueries),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_NodeForSphere)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
