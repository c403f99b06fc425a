// The camera effects' GPU cost on lavapipe at the benchmark size (1280 x 800), a small scene of
// 400 boxes, in one run, each frame waited for: the plain path, the full
// path (E7) without camera effects, with the motion blur at level 2 (a
// camera that moved 0.3 m since the last frame) and with the depth of field
// (focus 8 m, f/3.5). The ratios are each case's time over "plain"'s and
// over "full"'s.

#include <benchmark/benchmark.h>

#include <numbers>
#include <vector>

#include "kvq_renderer/front.hpp"
#include "kvq_renderer/gpu/core.hpp"
#include "kvq_renderer/gpu/frame.hpp"
#include "kvq_renderer/gpu/levels.hpp"
#include "kvq_renderer/gpu/resources.hpp"
#include "vulkan_front.hpp"

namespace {

namespace gpu = kvq_renderer::gpu;
namespace front = kvq_renderer::front;
namespace scene = kvq_renderer::scene;

front::RendererFront& camfx_front() {
  static front::RendererFront f = kvq_renderer_bench::make_vulkan_front(kvq_renderer_bench::bench_size().w,
                                                                         kvq_renderer_bench::bench_size().h);
  return f;
}

gpu::Core& camfx_core() { return dynamic_cast<gpu::Core&>(*camfx_front().core); }

const kvq_renderer::camera::Camera kCamera{{0, 2, 0}, {0.2f, 1.9f, -1}, {0, 1, 0}, std::numbers::pi_v<float> / 3,
                                           0.5f, 700.0f};

const scene::Scene& box_scene() {
  static const scene::Scene r = kvq_renderer_bench::make_box_scene(camfx_core(), -3.0f, 1.5f).scene;
  return r;
}

enum Case : int { kPlain, kFull, kMotionBlur, kDepthOfField };

const char* case_label(int c) {
  switch (c) {
    case kPlain: return "plain";
    case kFull: return "full";
    case kMotionBlur: return "full+motion blur 2";
    default: return "full+depth of field";
  }
}

scene::Scene scene_for(gpu::Core& core, int c) {
  core.levels = {};
  core.levels[gpu::levels::kE7] = c == kPlain ? 0 : 1;
  scene::Scene sc = box_scene();
  if (c == kMotionBlur) {
    core.levels[gpu::levels::kE27] = 2;
    auto previous = kCamera;
    previous.eye[2] += 0.3f;
    previous.target[2] += 0.3f;
    sc.motion_blur = scene::MotionBlur{previous, {}, 0.75f};
  }
  if (c == kDepthOfField) sc.focus = scene::Focus{8.0f, 3.5f};
  return sc;
}

void one_frame(gpu::Core& core, const scene::Scene& sc) {
  gpu::frame::encode_bench_frame(core, sc, kCamera, kvq_renderer_bench::bench_size().w,
                                 kvq_renderer_bench::bench_size().h);
  gpu::resources::flush_staged_writes(core);
  if (core.last_submission) (void)core.device.wait_for(*core.last_submission);
}

void BM_CameraEffectsGpu(benchmark::State& state) {
  auto& core = camfx_core();
  const int c = static_cast<int>(state.range(0));
  const scene::Scene sc = scene_for(core, c);
  for (int i = 0; i < 3; ++i) one_frame(core, sc);  // pipelines, images
  for (auto _ : state) one_frame(core, sc);
  state.SetLabel(case_label(c));
}
BENCHMARK(BM_CameraEffectsGpu)
    ->ArgName("case")
    ->Arg(kPlain)
    ->Arg(kFull)
    ->Arg(kMotionBlur)
    ->Arg(kDepthOfField)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

// The profiler's pass times of the motion blur and depth-of-field frames
// (reported, no goal).
void BM_CameraEffectsPassTimes(benchmark::State& state) {
  auto& core = camfx_core();
  const int c = static_cast<int>(state.range(0));
  const scene::Scene sc = scene_for(core, c);
  for (int i = 0; i < 3; ++i) one_frame(core, sc);
  kvq_renderer_bench::profile_pass_times(state, core.device, [&] { one_frame(core, sc); });
  state.SetLabel(case_label(c));
}
BENCHMARK(BM_CameraEffectsPassTimes)
    ->ArgName("case")
    ->Arg(kMotionBlur)
    ->Arg(kDepthOfField)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
