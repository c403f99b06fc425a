// The enhanced frame on lavapipe at the benchmark size (1280 x 800), a small scene of 400 boxes:
// the plain path, the full path (E7 "as the original", no bloom, no eye
// adaptation), the full path with the post chain's bloom, lens dirt and
// eye adaptation (E10 2, E28 1, E21 1), the temporal path with the
// resolve of debug view 4 ("taa"), SMAA alone (E35) and the rows a
// command-line race hands the renderer by default (4x MSAA, AO, shafts, haze,
// the lighthouse beam, bloom, lens dirt, eye adaptation, dither) in one run,
// each frame waited for; the profiler's pass times of the plain path and of
// those rows side by side; and the CPU time of the encode with its allocations
// once warm.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "kvq_renderer/front.hpp"
#include "kvq_renderer/gpu/core.hpp"
#include "kvq_renderer/gpu/frame.hpp"
#include "kvq_renderer/gpu/levels.hpp"
#include "kvq_renderer/gpu/resources.hpp"
#include "kvq_renderer/temporal_pass.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "vulkan_front.hpp"

namespace {

namespace gpu = kvq_renderer::gpu;
namespace front = kvq_renderer::front;
namespace scene = kvq_renderer::scene;

front::RendererFront& enhanced_front() {
  static front::RendererFront f = kvq_renderer_bench::make_vulkan_front(kvq_renderer_bench::bench_size().w,
                                                                         kvq_renderer_bench::bench_size().h);
  return f;
}

gpu::Core& enhanced_core() { return dynamic_cast<gpu::Core&>(*enhanced_front().core); }

using kvq_renderer_bench::BoxScene;

const BoxScene& box_scene() {
  static const BoxScene r = kvq_renderer_bench::make_box_scene(enhanced_core());
  return r;
}

// 0 plain, 1 full, 2 full with the post chain's effects, 3 the temporal
// resolve (its state as a core built with KVQ_TEMPORAL_DEBUG=taa has it),
// 4 the temporal inputs alone (view 0: the pass draws nothing), 5 SMAA,
// 6 the default rows.
constexpr std::int64_t kDefaultRows = 6;

// The level bytes a command-line race hands the renderer when no settings
// file exists (row index, level).
constexpr std::pair<std::size_t, std::uint8_t> kDefaultLevels[] = {
    {0, 2},  {1, 3},  {4, 2},  {6, 1},  {7, 2},  {8, 1},  {9, 1},  {10, 1}, {11, 1}, {12, 1}, {13, 2}, {14, 1},
    {15, 1}, {16, 1}, {17, 1}, {18, 1}, {19, 1}, {20, 2}, {21, 1}, {22, 6}, {24, 1}, {25, 1}, {26, 1}, {28, 2},
    {30, 2}, {35, 2}, {36, 1}, {37, 1}, {38, 1}, {39, 1}, {40, 1}, {41, 1}, {42, 1}, {43, 1}, {44, 2}, {45, 1},
    {46, 1}};

// The box scene with what the default rows draw on a race: a sun for the
// shafts, street lamps in the haze, a lighthouse beam over the rows and an
// item in the overlay list, as the race view has.
scene::Scene with_air(scene::Scene sc) {
  sc.ao_allowed = 1;
  scene::DrawItem overlay = sc.draws.front();
  overlay.overlay = 1;
  sc.draws.push_back(overlay);
  sc.shafts = scene::Shafts{{0.7f, 0.2f}, 1.0f, {1.0f, 0.9f, 0.7f}};
  scene::Lighthouse l;
  l.beams[0] = {{-60, 25, -200}, {0.8f, 0.0f, 0.6f}, 60.0f, 0.6f, 0.03f};
  l.count = 1;
  l.extra_strength = 0.5f;
  sc.lighthouse = l;
  scene::Haze h;
  for (int i = 0; i < 12; ++i) {
    h.lamps[i] = {{(i % 2 == 0 ? -7.0f : 7.0f), 5.0f, -4.0f - 6.0f * static_cast<float>(i)}, {1.0f, 0.8f, 0.5f}, 6.0f};
  }
  h.enable = 12;
  h.amounts = {0.002f, 0.5f, 1.0f, 0.5f};
  sc.haze = h;
  return sc;
}

void set_path(gpu::Core& core, std::int64_t mode) {
  core.levels = {};
  if (mode == kDefaultRows) {
    for (const auto& [row, level] : kDefaultLevels) core.levels[row] = level;
    core.enhanced.temporal.reset();
    core.enhanced.temporal_pass.reset();
    return;
  }
  core.levels[gpu::levels::kE7] = mode >= 1 ? 1 : 0;
  core.enhanced.temporal.reset();
  core.enhanced.temporal_pass.reset();
  if (mode == 3) core.enhanced.temporal.emplace().view = kvq_renderer::temporal::kViewResolve;
  if (mode == 4) core.enhanced.temporal.emplace().view = kvq_renderer::temporal::kViewPlain;
  if (mode == 2) {
    core.levels[gpu::levels::kE10] = 2;
    core.levels[gpu::levels::kE28] = 1;
    core.levels[gpu::levels::kE21] = 1;
  }
  if (mode == 5) core.levels[gpu::levels::kE35] = 1;
}

const char* path_label(std::int64_t mode) {
  if (mode == kDefaultRows) return "default rows";
  if (mode == 5) return "smaa";
  if (mode == 4) return "temporal view 0";
  return mode == 3 ? "temporal view 4" : mode == 2 ? "full+post" : mode == 1 ? "full" : "plain";
}

const scene::Scene& scene_for(std::int64_t mode) {
  static const scene::Scene air = with_air(box_scene().scene);
  return mode == kDefaultRows ? air : box_scene().scene;
}

void one_frame(gpu::Core& core, const BoxScene& s, std::int64_t mode) {
  gpu::frame::encode_bench_frame(core, scene_for(mode), s.camera, kvq_renderer_bench::bench_size().w,
                                 kvq_renderer_bench::bench_size().h);
  gpu::resources::flush_staged_writes(core);
  if (core.last_submission) (void)core.device.wait_for(*core.last_submission);
}

// Frame time with the GPU's work waited for, by path.
void BM_EnhancedFrameGpu(benchmark::State& state) {
  auto& core = enhanced_core();
  const auto& s = box_scene();
  set_path(core, state.range(0));
  for (int i = 0; i < 3; ++i) one_frame(core, s, state.range(0));
  for (auto _ : state) one_frame(core, s, state.range(0));
  state.SetLabel(path_label(state.range(0)));
}
BENCHMARK(BM_EnhancedFrameGpu)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Arg(5)->Arg(kDefaultRows)->Unit(benchmark::kMillisecond)->UseRealTime();

// The profiler's pass times of the plain path, the post chain's effects,
// SMAA and the default rows (reported, no goal).
void BM_EnhancedPassTimes(benchmark::State& state) {
  auto& core = enhanced_core();
  const auto& s = box_scene();
  set_path(core, state.range(0));
  for (int i = 0; i < 3; ++i) one_frame(core, s, state.range(0));
  kvq_renderer_bench::profile_pass_times(state, core.device, [&] { one_frame(core, s, state.range(0)); });
  state.SetLabel(path_label(state.range(0)));
}
BENCHMARK(BM_EnhancedPassTimes)->Arg(0)->Arg(2)->Arg(5)->Arg(kDefaultRows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// The CPU time of encoding a frame (no wait), by path.
void BM_EnhancedFrameEncode(benchmark::State& state) {
  auto& core = enhanced_core();
  const auto& s = box_scene();
  set_path(core, state.range(0));
  for (int i = 0; i < 3; ++i) one_frame(core, s, state.range(0));
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    const auto before = kvq_testkit::allocation_count();
    gpu::frame::encode_bench_frame(core, scene_for(state.range(0)), s.camera, kvq_renderer_bench::bench_size().w,
                                 kvq_renderer_bench::bench_size().h);
    allocations += kvq_testkit::allocation_count() - before;
    state.PauseTiming();
    gpu::resources::flush_staged_writes(core);
    if (core.last_submission) (void)core.device.wait_for(*core.last_submission);
    state.ResumeTiming();
  }
  state.counters["allocs_per_frame"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
  state.SetLabel(path_label(state.range(0)));
}
BENCHMARK(BM_EnhancedFrameEncode)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Arg(5)->Arg(kDefaultRows)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
