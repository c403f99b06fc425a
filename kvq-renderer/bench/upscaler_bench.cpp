// The upscaler (E37 "quality") on lavapipe at the benchmark size (1280 x 800) of output against the
// plain path and the full path at output size, in one run, each frame waited
// for; a small scene of 400 boxes. The upscaled frame draws its scene at
// 427 x 240; its motion vectors and masks here are still images of that size
// (what the temporal targets would hold for a still view).

#include <benchmark/benchmark.h>

#include <numbers>
#include <vector>

#include "kvq_renderer/front.hpp"
#include "kvq_renderer/gpu/core.hpp"
#include "kvq_renderer/gpu/frame.hpp"
#include "kvq_renderer/gpu/levels.hpp"
#include "kvq_renderer/gpu/resources.hpp"
#include "kvq_renderer/gpu/upscale_frame.hpp"
#include "vulkan_front.hpp"

namespace {

namespace gpu = kvq_renderer::gpu;
namespace front = kvq_renderer::front;
namespace scene = kvq_renderer::scene;
namespace layer = kvq_platform::gpu;

// The render size is the output over 1.5, rounded, as at "quality".
const std::uint32_t kW = kvq_renderer_bench::bench_size().w, kH = kvq_renderer_bench::bench_size().h;
const std::uint32_t kRenderW = (kW * 2 + 1) / 3, kRenderH = (kH * 2 + 1) / 3;

front::RendererFront& bench_front() {
  static front::RendererFront f = kvq_renderer_bench::make_vulkan_front(kW, kH);
  return f;
}

gpu::Core& bench_core() { return dynamic_cast<gpu::Core&>(*bench_front().core); }

using kvq_renderer_bench::BoxScene;

const BoxScene& box_scene() {
  static const BoxScene r = kvq_renderer_bench::make_box_scene(bench_core());
  return r;
}

// Render-size inputs standing in for the scene's colour, depth and the
// temporal targets.
struct StillInputs {
  layer::Texture colour, depth, motion, reactive, composition;
  kvq_renderer::upscale::fsr::FsrInputs held;
  StillInputs(const layer::Device& device, const kvq_renderer::camera::Camera& camera) {
    namespace tu = layer::texture_usage;
    auto make = [&](const char* label, layer::TextureFormat format, std::uint64_t usage) {
      layer::TextureDesc td;
      td.label = label;
      td.width = kRenderW;
      td.height = kRenderH;
      td.format = format;
      td.usage = usage | tu::kTextureBinding;
      return device.create_texture(td);
    };
    colour = make("bench colour", layer::TextureFormat::Rgba16Float, tu::kRenderAttachment);
    depth = make("bench depth", layer::TextureFormat::Depth32Float, tu::kRenderAttachment);
    motion = make("bench motion", layer::TextureFormat::Rg16Float, tu::kCopyDst);
    reactive = make("bench reactive", layer::TextureFormat::R8Unorm, tu::kCopyDst);
    composition = make("bench composition", layer::TextureFormat::R8Unorm, tu::kCopyDst);
    held = gpu::upscale_frame::fill_fsr_inputs(
        colour.create_view(), depth.create_view(),
        {motion.create_view(), reactive.create_view(), composition.create_view()}, {0.25f, -0.1f},
        {kRenderW, kRenderH}, camera, false);
  }
};

// 0 plain, 1 full (E7 "as the original"), 2 upscaled at "quality".
void set_path(gpu::Core& core, std::int64_t mode) {
  core.levels = {};
  core.levels[gpu::levels::kE7] = mode >= 1 ? 1 : 0;
  core.levels[gpu::levels::kE37] = mode == 2 ? 2 : 0;
}

const char* path_label(std::int64_t mode) { return mode == 2 ? "upscaler quality" : mode == 1 ? "full" : "plain"; }

void BM_UpscalerFrameGpu(benchmark::State& state) {
  auto& core = bench_core();
  const auto& s = box_scene();
  const StillInputs still(core.device, s.camera);
  set_path(core, state.range(0));
  const auto one_frame = [&] {
    if (state.range(0) == 2) core.enhanced.upscaler.inputs = still.held;
    gpu::frame::encode_bench_frame(core, s.scene, s.camera, kW, kH);
    gpu::resources::flush_staged_writes(core);
    if (core.last_submission) (void)core.device.wait_for(*core.last_submission);
  };
  for (int i = 0; i < 3; ++i) one_frame();
  for (auto _ : state) one_frame();
  if (state.range(0) == 2 && core.enhanced.upscaler.state != gpu::upscale_frame::UpscalerState::Running) {
    state.SkipWithError("the upscaler did not run");
  }
  state.SetLabel(path_label(state.range(0)));
}
BENCHMARK(BM_UpscalerFrameGpu)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
