// The scene shader's CPU costs: assembly of the whole source, a base-set
// build on lavapipe with one and with n workers (the pipeline compiles run
// on the CPU there), the shadow caster draws into a real pass, and a pass
// mark while the profiler is off.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "kvq_base/processors.hpp"
#include "kvq_renderer/gpu/classes.hpp"
#include "kvq_renderer/gpu/core.hpp"
#include "kvq_renderer/gpu/pipelines.hpp"
#include "kvq_renderer/gpu/prof.hpp"
#include "kvq_renderer/gpu/shadow_casters.hpp"

namespace {

namespace gpu = kvq_renderer::gpu;
namespace layer = kvq_platform::gpu;

// Built on the first call and shared by the base-set and shadow caster benchmarks. The shader
// assembly and the profiler mark never ask for it, so they run without a Vulkan device. A failed
// build ends the process.
gpu::Core& bench_core() {
  static std::unique_ptr<gpu::Core> core = [] {
    setenv("NODEVICE_SELECT", "1", 0);
    const auto env = kvq_platform::env::Environment::from_map({{"WGPU_BACKEND", "vulkan"}});
    const gpu::debug::GpuDebugSwitches switches;
    gpu::BuildOptions options;
    options.env = &env;
    options.switches = &switches;
    auto made = gpu::build_gpu_core(nullptr, options);
    if (!made) std::abort();
    return std::move(*made);
  }();
  return *core;
}

void BM_BuildSceneShader(benchmark::State& state) {
  const auto mask = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(gpu::classes::build_scene_shader(mask));
  // Counts the unassembled source, whose size does not depend on the mask, so the rates of the two
  // masks compare directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * gpu::classes::kSceneShaderSource.size()));
}
// The two ends of the mask: no bit set, and the low 17 bits all set.
BENCHMARK(BM_BuildSceneShader)->Arg(0)->Arg(0x1FFFF);

// 66 pipelines; a fresh module each time so nothing is cached by the driver's
// module object.
void BM_BaseSetBuild(benchmark::State& state) {
  auto& core = bench_core();
  const auto workers = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    // Made inside the loop, so the time covers the module's creation as well as the pipelines.
    const auto module = gpu::pipelines::create_base_module(core.device);
    benchmark::DoNotOptimize(gpu::pipelines::build_pipeline_set(core.device, module, core.mesh_pipeline_layout,
                                                                core.surface_config.format, 1, false, workers));
  }
  // Makes the reported rate pipelines per second: the three iterations count 198.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 66));
}
// The second count is the usable processors, at most 8: 16 give 8 and 4 give 4, while a single one
// repeats the first case. Real time is needed because the calling thread's CPU time would miss
// what the workers do.
BENCHMARK(BM_BaseSetBuild)->Arg(1)->Arg(static_cast<std::int64_t>(std::min<std::size_t>(8, kvq_base::usable_processors())))
    ->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// 8192 casters over 16 repeated meshes, recorded into a depth-only pass.
void BM_DrawShadowCasters(benchmark::State& state) {
  auto& core = bench_core();
  const auto& device = core.device;
  // A separate core with its own meshes and materials leaves the shared core's lists as they are;
  // only the bind groups are borrowed from it.
  gpu::Core local;
  local.buffers.objects_bind_group = core.buffers.objects_bind_group;
  for (int m = 0; m < 16; ++m) {
    gpu::MeshResource mesh;
    // Sized for 24 vertices of 48 bytes and 36 indices of 4 bytes. The contents are never written,
    // and need not be, since no recorded draw is submitted.
    mesh.vertex_buffer = device.create_buffer({"bench vertices", 48 * 24, layer::buffer_usage::kVertex});
    mesh.index_buffer = device.create_buffer({"bench indices", 4 * 36, layer::buffer_usage::kIndex});
    mesh.vertex_bytes = 48 * 24;
    mesh.index_bytes = 4 * 36;
    mesh.index_count = 36;
    local.meshes.push_back(std::move(mesh));
  }
  local.materials.resize(2);
  // Material 0 keeps its defaults, so the casters alternate between two alpha modes.
  local.materials[1].alpha_mode = 1;
  local.materials[1].bind_group = core.frame_bind_group;
  std::vector<kvq_renderer::scene::DrawItem> items(8192);
  std::vector<std::uint32_t> casters(items.size());
  for (std::uint32_t i = 0; i < items.size(); ++i) {
    // Item 700 gets mesh 1 and material 0 (10 % 2). Each mesh covers 512 items, in which the
    // material changes every 64. The last item, 8191, gets mesh 15, the highest there is, so more
    // items would need more meshes.
    items[i].mesh = i / 512;  // runs of one mesh
    items[i].material = (i / 64) % 2;
    casters[i] = i;
  }
  const gpu::shadow_casters::ShadowPipelines pipelines{core.sprite_set.pipelines[0], core.sprite_set.pipelines[2]};
  layer::TextureDesc desc;
  desc.label = "bench depth";
  desc.format = layer::TextureFormat::Depth32Float;
  desc.usage = layer::texture_usage::kRenderAttachment;
  const auto depth = device.create_texture(desc);
  for (auto _ : state) {
    auto encoder = device.create_command_encoder("bench casters");
    // No colour attachment, and depth cleared to 1. Opening the encoder, view and pass is part of
    // the time.
    auto pass = encoder.begin_render_pass("bench casters", {}, layer::DepthAttachment{depth.create_view(), 1.0f});
    gpu::shadow_casters::LayerShadowPass shadow(pass);
    gpu::shadow_casters::draw_shadow_casters(local, pipelines, shadow, items, casters, {});
    pass.end();
    benchmark::DoNotOptimize(encoder);  // dropped unfinished: nothing is submitted
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * casters.size()));
}
BENCHMARK(BM_DrawShadowCasters)->Unit(benchmark::kMicrosecond);

void BM_ProfMarkOff(benchmark::State& state) {
  // Set here so that the result does not depend on what ran before.
  gpu::prof::set_gpu_profiling(false);
  for (auto _ : state) benchmark::DoNotOptimize(gpu::prof::prof_mark("main pass"));
}
BENCHMARK(BM_ProfMarkOff);

}  // namespace

BENCHMARK_MAIN();
