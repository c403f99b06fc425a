// The frame description's draw ids and keyed sorting, the frame hand-off with
// the render thread, and texture-level merging into a long queue.

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "kvq_renderer/front.hpp"
#include "kvq_renderer/kvq_renderer.hpp"
#include "kvq_renderer/scene.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "kvq_testkit/recording_core.hpp"

namespace {

namespace scene = kvq_renderer::scene;
namespace front = kvq_renderer::front;

constexpr std::size_t kDraws = 8192;

// The frame's keyed draws as they are built: the items in their pool, the
// keys beside them. The sort orders positions; no item moves.
struct KeyedPool {
  std::vector<scene::DrawItem> items;
  std::vector<std::uint32_t> keys;
};

KeyedPool keyed_pool() {
  std::mt19937 rng(11);
  KeyedPool pool;
  pool.items.resize(kDraws);
  for (auto& item : pool.items) {
    pool.keys.push_back(static_cast<std::uint32_t>(rng()));
    item.mesh = static_cast<std::uint32_t>(rng() % 700);
  }
  return pool;
}

void BM_DrawIdsAndSort(benchmark::State& state) {
  auto pool = keyed_pool();
  std::vector<std::pair<std::uint32_t, std::uint32_t>> scratch;
  std::vector<std::uint32_t> order;
  order.reserve(kDraws);
  for (auto _ : state) {
    order.clear();
    scene::push_sorted_draws(pool.keys, 0, scratch, order);
    scene::assign_draw_ids(pool.items, 3);
    benchmark::DoNotOptimize(order.data());
    benchmark::DoNotOptimize(pool.items.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kDraws));
}
BENCHMARK(BM_DrawIdsAndSort)->Unit(benchmark::kMicrosecond);

void BM_SortOnly(benchmark::State& state) {
  const auto pool = keyed_pool();
  std::vector<std::pair<std::uint32_t, std::uint32_t>> scratch;
  std::vector<std::uint32_t> order;
  order.reserve(kDraws);
  for (auto _ : state) {
    order.clear();
    scene::push_sorted_draws(pool.keys, 0, scratch, order);
    benchmark::DoNotOptimize(order.data());
  }
}
BENCHMARK(BM_SortOnly)->Unit(benchmark::kMicrosecond);

// The sort's peer: a bare loop that reads each key once and writes one
// position per key, the least an order of these draws can cost.
void BM_SortBareLoop(benchmark::State& state) {
  const auto pool = keyed_pool();
  std::vector<std::uint32_t> order(kDraws);
  for (auto _ : state) {
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < kDraws; ++i) {
      sum += pool.keys[i];
      order[i] = i;
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(order.data());
  }
}
BENCHMARK(BM_SortBareLoop)->Unit(benchmark::kMicrosecond);

void BM_IdsOnly(benchmark::State& state) {
  auto pool = keyed_pool();
  for (auto _ : state) {
    scene::assign_draw_ids(pool.items, 3);
    benchmark::DoNotOptimize(pool.items.data());
  }
}
BENCHMARK(BM_IdsOnly)->Unit(benchmark::kMicrosecond);

// The main thread's share of a frame with the render thread on: the wait
// for the previous reply and the hand-over of the next job.
void BM_SubmitFrameThreaded(benchmark::State& state) {
  auto f = front::front_with_core(std::make_unique<kvq_testkit::RecordingCore>(), 1280, 720);
  kvq_renderer::start_render_thread(f);
  auto s = scene::default_scene();
  s.draws.resize(kDraws);
  const kvq_renderer::camera::Camera camera{};
  for (int i = 0; i < 3; ++i) (void)kvq_renderer::submit_frame(f, s, camera);
  kvq_renderer::take_core_home(f);
  const auto before = kvq_testkit::allocation_count();
  for (auto _ : state) {
    benchmark::DoNotOptimize(kvq_renderer::submit_frame(f, s, camera));
  }
  kvq_renderer::take_core_home(f);
  state.counters["allocs_per_frame"] = static_cast<double>(kvq_testkit::allocation_count() - before) /
                                       static_cast<double>(state.iterations());
  kvq_renderer::stop_render_thread(f);
}
BENCHMARK(BM_SubmitFrameThreaded)->Unit(benchmark::kMicrosecond);

// A movie frame's rewrite of a 256 x 256 texture (9 levels) into a queue of
// 1000 commands: the merge search runs over the whole queue.
void BM_UpdateImageLevelsLongQueue(benchmark::State& state) {
  auto f = front::front_with_core(std::make_unique<kvq_testkit::RecordingCore>(), 64, 64);
  f.next_texture_id = 64;
  front::ImageLevels image;
  image.width = 256;
  image.height = 256;
  for (std::uint32_t w = 256; w >= 1; w /= 2) image.levels.emplace_back(std::size_t{w} * w * 4, 7);
  for (int i = 0; i < 1000; ++i) front::push_command(f, front::FreeMesh{static_cast<std::uint32_t>(i)});
  front::update_image_levels(f, 9, image);
  for (auto _ : state) {
    front::update_image_levels(f, 9, image);
    benchmark::DoNotOptimize(f.arena.data());
  }
  state.counters["queue"] = static_cast<double>(f.commands.size());
}
BENCHMARK(BM_UpdateImageLevelsLongQueue)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
