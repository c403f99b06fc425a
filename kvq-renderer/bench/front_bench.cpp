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

std::vector<scene::KeyedDraw> keyed_draws() {
  std::mt19937 rng(11);
  std::vector<scene::KeyedDraw> records(kDraws);
  for (auto& r : records) {
    r.key = static_cast<std::uint32_t>(rng());
    r.item.mesh = static_cast<std::uint32_t>(rng() % 700);
  }
  return records;
}

void BM_DrawIdsAndSort(benchmark::State& state) {
  const auto records = keyed_draws();
  std::vector<std::pair<std::uint32_t, std::uint32_t>> scratch;
  std::vector<scene::DrawItem> out;
  out.reserve(kDraws);
  for (auto _ : state) {
    out.clear();
    scene::push_sorted_draws(records, scratch, out);
    scene::assign_draw_ids(out, 3);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kDraws));
}
BENCHMARK(BM_DrawIdsAndSort)->Unit(benchmark::kMicrosecond);

void BM_SortOnly(benchmark::State& state) {
  const auto records = keyed_draws();
  std::vector<std::pair<std::uint32_t, std::uint32_t>> scratch;
  std::vector<scene::DrawItem> out;
  out.reserve(kDraws);
  for (auto _ : state) {
    out.clear();
    scene::push_sorted_draws(records, scratch, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_SortOnly)->Unit(benchmark::kMicrosecond);

void BM_IdsOnly(benchmark::State& state) {
  const auto records = keyed_draws();
  std::vector<scene::DrawItem> out;
  for (const auto& r : records) out.push_back(r.item);
  for (auto _ : state) {
    scene::assign_draw_ids(out, 3);
    benchmark::DoNotOptimize(out.data());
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
