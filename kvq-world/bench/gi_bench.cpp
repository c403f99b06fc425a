// The bounce-light bake on a track-sized scene of 10,000 receivers and
// 40,000 triangles (goals: one worker within 6 s; four workers at least 3x
// faster than one, both measured in this run), one traced ray (goal: 1.5 us,
// no allocation) and the cache read of 200,000 records (goal: 10 ms).
#include <benchmark/benchmark.h>

#include "../tests/gi/gi_scenes.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "kvq_world/gi/bake.hpp"
#include "kvq_world/gi/cache.hpp"

namespace {

namespace gi = kvq_game::gi;

const gi::GiScene& bench_scene() {
  static const gi::GiScene scene = gi_scenes::track_like(40000, 10000);
  return scene;
}

void BM_BakeWithWorkers(benchmark::State& state) {
  const auto& scene = bench_scene();
  const auto workers = static_cast<unsigned>(state.range(0));
  for (auto _ : state) {
    auto samples = gi::bake_with_workers(scene, workers);
    benchmark::DoNotOptimize(samples->data());
  }
  state.counters["receivers"] = static_cast<double>(scene.receiver_count());
}
BENCHMARK(BM_BakeWithWorkers)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_TraceGiRay(benchmark::State& state) {
  const auto& scene = bench_scene();
  const auto tree = gi::bvh::build_gi_bvh(scene);
  // The bake's own rays: each receiver's hemisphere directions, cycled.
  gi_scenes::Lcg r{5};
  std::vector<std::pair<gi::Vec3, gi::Vec3>> rays;
  for (std::size_t i = 0; i < 4096; ++i) {
    const auto& p = scene.receiver_positions[i % scene.receiver_count()];
    const float u = r.next(), a = 6.2831855f * r.next();
    const float s = std::sqrt(u);
    rays.push_back({{p[0], p[1] + 0.05f, p[2]}, {s * std::cos(a), std::sqrt(1 - u), s * std::sin(a)}});
  }
  std::size_t k = 0, hits = 0;
  const auto before = kvq_testkit::allocation_count();
  for (auto _ : state) {
    const auto& ray = rays[k++ & 4095];
    const auto hit = gi::bvh::trace_gi_ray(tree, ray.first, ray.second, 0.02f, 60.0f,
                                           [&](std::uint32_t t) { return gi::gi_hit_filter(scene, 7, t); });
    hits += hit.hit;
    benchmark::DoNotOptimize(hit);
  }
  state.counters["allocations"] = static_cast<double>(kvq_testkit::allocation_count() - before);
  state.counters["hit_share"] = static_cast<double>(hits) / static_cast<double>(std::max<std::size_t>(k, 1));
}
BENCHMARK(BM_TraceGiRay)->Unit(benchmark::kNanosecond);

void BM_ReadGiCache(benchmark::State& state) {
  kvq_testkit::TempDir dir;
  const auto path = dir.path() / "big.bin";
  const std::vector<gi::GiSample> samples(200000, gi::GiSample{0.1f, 0.2f, 0.3f, 0.5f, 0.25f});
  if (!gi::cache::write_gi_cache(path, 77, samples)) {
    state.SkipWithError("write failed");
    return;
  }
  for (auto _ : state) {
    auto read = gi::cache::read_gi_cache(path, 77, samples.size());
    benchmark::DoNotOptimize(read->data());
  }
}
BENCHMARK(BM_ReadGiCache)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
