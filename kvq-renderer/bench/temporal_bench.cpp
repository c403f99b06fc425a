// The per-item motion matching of one frame: 8,000 items over 400 meshes,
// half of them keyed; every item (argument 1) or every tenth (argument 10)
// moving a little each frame. The counter "allocs" is the allocations per
// frame after warm-up (goal: none).

#include <benchmark/benchmark.h>

#include <vector>

#include "kvq_renderer/temporal.hpp"
#include "kvq_testkit/alloc_count.hpp"

namespace {

namespace temporal = kvq_renderer::temporal;

void BM_TemporalMotionIds(benchmark::State& bench) {
  const kvq_renderer::camera::Camera cam{{0, 2, -10}, {0, 2, 0}, {0, 1, 0}, 1.0f, 0.1f, 1000.0f};
  std::vector<kvq_renderer::scene::DrawItem> items(8000);
  for (std::uint32_t i = 0; i < items.size(); ++i) {
    items[i].mesh = i % 400;
    items[i].material = i % 60;
    items[i].draw_id = i % 2 == 0 ? 0x10000000u | (i * 2654435761u >> 4) : 0;
    items[i].model[12] = static_cast<float>(i % 97);
    items[i].model[14] = static_cast<float>(i / 97);
  }
  const auto every = static_cast<std::size_t>(bench.range(0));
  const std::vector<std::uint8_t> sky(items.size(), 0);
  temporal::TemporalState state;
  std::vector<kvq_renderer::camera::Mat4> matrices;
  std::vector<std::uint32_t> ids;
  const auto frame = [&](float step) {
    for (std::size_t i = 0; i < items.size(); i += every) items[i].model[13] = step;
    (void)temporal::begin_temporal_frame(state, cam, 1.5f, false, 640, 360, 640);
    temporal::temporal_motion_ids(state, items, sky, cam, 1.5f, false, matrices, ids);
    temporal::commit_temporal_frame(state);
  };
  for (int i = 0; i < 4; ++i) frame(0.01f * static_cast<float>(i));
  std::uint64_t frames = 0;
  const std::uint64_t before = kvq_testkit::allocation_count();
  for (auto _ : bench) {
    frame(0.01f * static_cast<float>(frames % 8));
    ++frames;
    benchmark::DoNotOptimize(ids.data());
  }
  bench.counters["allocs"] =
      frames == 0 ? 0.0 : static_cast<double>(kvq_testkit::allocation_count() - before) / static_cast<double>(frames);
  bench.counters["matrices"] = static_cast<double>(matrices.size());
}
BENCHMARK(BM_TemporalMotionIds)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
