// The enhanced frame on lavapipe at 640 x 360, a small scene of 400 boxes:
// the plain path, the full path (E7 "as the original", no bloom, no eye
// adaptation) and the full path with the post chain's bloom, lens dirt and
// eye adaptation (E10 2, E28 1, E21 1) and SMAA alone (E35) in one run,
// each frame waited for; and the CPU time of the encode with its
// allocations once warm.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <numbers>
#include <vector>

#include "kvq_renderer/front.hpp"
#include "kvq_renderer/gpu/core.hpp"
#include "kvq_renderer/gpu/frame.hpp"
#include "kvq_renderer/gpu/levels.hpp"
#include "kvq_renderer/gpu/materials.hpp"
#include "kvq_renderer/gpu/resources.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "vulkan_front.hpp"

namespace {

namespace gpu = kvq_renderer::gpu;
namespace front = kvq_renderer::front;
namespace scene = kvq_renderer::scene;

front::RendererFront& enhanced_front() {
  static front::RendererFront f = kvq_renderer_bench::make_vulkan_front(640, 360);
  return f;
}

gpu::Core& enhanced_core() { return dynamic_cast<gpu::Core&>(*enhanced_front().core); }

struct BoxScene {
  scene::Scene scene = scene::default_scene();
  kvq_renderer::camera::Camera camera{{0, 2, 0}, {0, 2, -1}, {0, 1, 0}, std::numbers::pi_v<float> / 3, 0.5f, 700.0f};
};

const BoxScene& box_scene() {
  static const BoxScene r = [] {
    BoxScene out;
    auto& core = enhanced_core();
    std::vector<float> v;
    std::vector<std::uint32_t> idx;
    for (std::uint32_t k = 0; k < 4; ++k) {
      const float x = (k & 1) ? 0.5f : -0.5f, y = (k & 2) ? 0.5f : -0.5f;
      const float vert[12] = {x, y, 0, 0, 0, 1, 0, 0, 1, 1, 1, 1};
      v.insert(v.end(), vert, vert + 12);
    }
    idx = {0, 1, 2, 1, 3, 2};
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(v.data());
    const auto mesh = gpu::resources::create_gpu_resource(core, std::span(bytes, v.size() * 4), idx);
    front::MaterialDesc d;
    d.scene_flag = 1;
    const auto material = gpu::materials::create_material(core, d);
    for (std::uint32_t i = 0; i < 400; ++i) {
      scene::DrawItem item;
      item.mesh = mesh;
      item.material = material;
      const float x = static_cast<float>(i % 20) - 10.0f, z = -5.0f - static_cast<float>(i / 20);
      item.model = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, z, 1};
      out.scene.draws.push_back(item);
    }
    gpu::resources::encode_pending_uploads(core);
    return out;
  }();
  return r;
}

// 0 plain, 1 full, 2 full with the post chain's effects, 3 SMAA.
void set_path(gpu::Core& core, std::int64_t mode) {
  core.levels = {};
  core.levels[gpu::levels::kE7] = mode >= 1 ? 1 : 0;
  if (mode == 2) {
    core.levels[gpu::levels::kE10] = 2;
    core.levels[gpu::levels::kE28] = 1;
    core.levels[gpu::levels::kE21] = 1;
  }
  if (mode == 3) core.levels[gpu::levels::kE35] = 1;
}

const char* path_label(std::int64_t mode) {
  return mode == 3 ? "smaa" : mode == 2 ? "full+post" : mode == 1 ? "full" : "plain";
}

void one_frame(gpu::Core& core, const BoxScene& s) {
  gpu::frame::encode_bench_frame(core, s.scene, s.camera, 640, 360);
  gpu::resources::flush_staged_writes(core);
  if (core.last_submission) (void)core.device.wait_for(*core.last_submission);
}

// Frame time with the GPU's work waited for, by path.
void BM_EnhancedFrameGpu(benchmark::State& state) {
  auto& core = enhanced_core();
  const auto& s = box_scene();
  set_path(core, state.range(0));
  for (int i = 0; i < 3; ++i) one_frame(core, s);
  for (auto _ : state) one_frame(core, s);
  state.SetLabel(path_label(state.range(0)));
}
BENCHMARK(BM_EnhancedFrameGpu)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The CPU time of encoding a frame (no wait), by path.
void BM_EnhancedFrameEncode(benchmark::State& state) {
  auto& core = enhanced_core();
  const auto& s = box_scene();
  set_path(core, state.range(0));
  for (int i = 0; i < 3; ++i) one_frame(core, s);
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    const auto before = kvq_testkit::allocation_count();
    gpu::frame::encode_bench_frame(core, s.scene, s.camera, 640, 360);
    allocations += kvq_testkit::allocation_count() - before;
    state.PauseTiming();
    gpu::resources::flush_staged_writes(core);
    if (core.last_submission) (void)core.device.wait_for(*core.last_submission);
    state.ResumeTiming();
  }
  state.counters["allocs_per_frame"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
  state.SetLabel(path_label(state.range(0)));
}
BENCHMARK(BM_EnhancedFrameEncode)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
