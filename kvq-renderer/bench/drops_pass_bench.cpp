// The windscreen drops on lavapipe at the benchmark size (1280 x 800), a small scene of 400 boxes
// seen through a glass over most of the view in full rain, its record's clock
// a 60th of a second on each frame: the plain path, the HDR path without the
// drops and with them (E40), in one run, each frame waited for. The ratio
// asked for is BM_DropsFrameGpu/drops over BM_DropsFrameGpu/plain. And the
// simulation's upkeep on the CPU with its allocations once warm.

#include <benchmark/benchmark.h>

#include <numbers>
#include <vector>

#include "kvq_renderer/drops/glass.hpp"
#include "kvq_renderer/drops/pass.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_renderer/gpu/core.hpp"
#include "kvq_renderer/gpu/frame.hpp"
#include "kvq_renderer/gpu/levels.hpp"
#include "kvq_renderer/gpu/resources.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "vulkan_front.hpp"

namespace {

namespace gpu = kvq_renderer::gpu;
namespace front = kvq_renderer::front;
namespace scene = kvq_renderer::scene;
namespace pass = kvq_renderer::drops::pass;
namespace glass = kvq_renderer::drops::glass;

const std::uint32_t kW = kvq_renderer_bench::bench_size().w;
const std::uint32_t kH = kvq_renderer_bench::bench_size().h;

front::RendererFront& drops_front() {
  static front::RendererFront f = kvq_renderer_bench::make_vulkan_front(kW, kH);
  return f;
}
gpu::Core& drops_core() { return dynamic_cast<gpu::Core&>(*drops_front().core); }

struct RainScene {
  scene::Scene scene = scene::default_scene();
  kvq_renderer::camera::Camera camera{{0, 2, 0}, {0, 2, -1}, {0, 1, 0}, std::numbers::pi_v<float> / 3, 0.5f, 700.0f};
  scene::Windscreen windscreen;
};

// A 1.2 x 0.6 m glass 0.7 m ahead of the eye: about 85 % of the width and
// three quarters of the height of the view.
scene::Windscreen full_glass() {
  scene::Windscreen w;
  w.corners = {{{-0.6f, 1.7f, -0.7f}, {0.6f, 1.7f, -0.7f}, {0.6f, 2.3f, -0.7f}, {-0.6f, 2.3f, -0.7f}}};
  w.glass = {100.0f, 1.0f, 0.0f, 8.0f, 0.0f, 1.0f, 0.0f, 0.0f};
  return w;
}

RainScene& rain_scene() {
  static RainScene r = [] {
    RainScene out;
    out.scene = kvq_renderer_bench::make_box_scene(drops_core()).scene;
    out.windscreen = full_glass();
    return out;
  }();
  return r;
}

enum Case : int { kPlain, kHdr, kDrops };

void one_frame(gpu::Core& core, RainScene& s, bool drops) {
  if (drops) {
    s.windscreen.glass[0] += 1.0f / 60.0f;
    s.scene.windscreen = s.windscreen;
  } else {
    s.scene.windscreen.reset();
  }
  gpu::frame::encode_bench_frame(core, s.scene, s.camera, kW, kH);
  gpu::resources::flush_staged_writes(core);
  if (core.last_submission) (void)core.device.wait_for(*core.last_submission);
}

void BM_DropsFrameGpu(benchmark::State& state) {
  auto& core = drops_core();
  auto& s = rain_scene();
  const int c = static_cast<int>(state.range(0));
  core.levels = {};
  core.levels[gpu::levels::kE7] = c == kPlain ? 0 : 1;
  core.levels[gpu::levels::kE40] = c == kDrops ? 1 : 0;
  for (int i = 0; i < 5; ++i) one_frame(core, s, c == kDrops);  // pipelines, images, the warm-up
  for (auto _ : state) one_frame(core, s, c == kDrops);
  if (c == kDrops) {
    const auto& d = core.enhanced.post_chain.drops;
    state.counters["instances"] = d ? static_cast<double>(d->cache.count) : 0.0;
  }
  state.SetLabel(c == kPlain ? "plain" : c == kHdr ? "hdr" : "drops");
}
BENCHMARK(BM_DropsFrameGpu)
    ->ArgName("case")
    ->Arg(kPlain)
    ->Arg(kHdr)
    ->Arg(kDrops)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

// The profiler's pass times of the drops frame (reported, no goal).
void BM_DropsPassTimes(benchmark::State& state) {
  auto& core = drops_core();
  auto& s = rain_scene();
  core.levels = {};
  core.levels[gpu::levels::kE7] = 1;
  core.levels[gpu::levels::kE40] = 1;
  for (int i = 0; i < 5; ++i) one_frame(core, s, true);
  kvq_renderer_bench::profile_pass_times(state, core.device, [&] { one_frame(core, s, true); });
}
BENCHMARK(BM_DropsPassTimes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// One frame's simulation upkeep at a full glass: advance, rebuild the
// instances; allocations counted once warm.
void BM_UpdateDrops(benchmark::State& state) {
  const auto& sc = rain_scene();
  const float aspect = static_cast<float>(kW) / kH;
  auto in = glass::windscreen_input(full_glass());
  const auto g = glass::glass_state(in, sc.camera, aspect);
  pass::DropsResources r;
  r.instances.reserve(kvq_renderer::drops::sim::kInstanceRecords);
  r.grid.assign(kvq_renderer::drops::sim::kGridEntries, kvq_renderer::drops::sim::kNoInstance);
  for (int i = 0; i < 10; ++i) {
    in.clock += 1.0 / 60.0;
    (void)pass::update_drops(r, in, g);
  }
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    in.clock += 1.0 / 60.0;
    const auto before = kvq_testkit::allocation_count();
    benchmark::DoNotOptimize(pass::update_drops(r, in, g));
    allocations += kvq_testkit::allocation_count() - before;
  }
  state.counters["instances"] = static_cast<double>(r.cache.count);
  state.counters["allocs_per_frame"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_UpdateDrops)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
