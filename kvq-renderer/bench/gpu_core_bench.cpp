// CPU costs of the GPU core on lavapipe: meshes into arenas, mip chains,
// parallel texture uploads and staged levels. Lavapipe's own times are not
// GPU speed; what is measured is the work on the calling threads.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "kvq_base/processors.hpp"
#include "kvq_gfxdata/mip.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_renderer/gpu/core.hpp"
#include "kvq_renderer/gpu/resources.hpp"
#include "vulkan_front.hpp"

namespace {

namespace gpu = kvq_renderer::gpu;
namespace res = kvq_renderer::gpu::resources;
namespace front = kvq_renderer::front;

front::RendererFront& bench_front() {
  static front::RendererFront f = kvq_renderer_bench::make_vulkan_front();
  return f;
}

gpu::Core& bench_core() { return dynamic_cast<gpu::Core&>(*bench_front().core); }

std::vector<std::uint8_t> test_image(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> out(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
  return out;
}

// 10,000 small meshes (24 vertices, 36 indices each) into the arenas.
void BM_MeshesIntoArenas(benchmark::State& state) {
  auto& core = bench_core();
  const std::vector<std::uint8_t> vertices(24 * 48, 0);
  const std::vector<std::uint32_t> indices(36, 1);
  for (auto _ : state) {
    for (int i = 0; i < 10000; ++i) benchmark::DoNotOptimize(res::create_gpu_resource(core, vertices, indices));
    state.PauseTiming();
    core.meshes.clear();
    res::unmap_arena(core);
    core.mesh_arena = {};
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MeshesIntoArenas)->Unit(benchmark::kMillisecond);

// build_mip_chain of a 2048 x 2048 image, with and without coverage keeping.
void BM_BuildMipChain2048(benchmark::State& state) {
  const auto image = test_image(2048, 2048);
  const bool keep = state.range(0) != 0;
  for (auto _ : state) benchmark::DoNotOptimize(kvq_gfxdata::mip::build_mip_chain(image, 2048, 2048, keep, 128));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(image.size()));
}
BENCHMARK(BM_BuildMipChain2048)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// 100 textures of 256 x 256 with generated mips, on 1 and on n workers.
void BM_Upload100Textures(benchmark::State& state) {
  auto& f = bench_front();
  const std::vector<std::vector<std::uint8_t>> level{test_image(256, 256)};
  std::vector<front::TextureUpload> uploads(100, front::TextureUpload{level, 256, 256, 1, 128});
  const auto workers = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(front::upload_textures_parallel(f, uploads, workers));
    state.PauseTiming();
    auto& core = bench_core();
    core.textures.resize(1);  // keep the default texture
    f.next_texture_id = 1;
    (void)core.device.wait_for(0);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 100 * 256 * 256 * 4);
}
BENCHMARK(BM_Upload100Textures)
    ->Arg(1)
    ->Arg(static_cast<std::int64_t>(kvq_base::usable_processors()))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Staging a 1024 x 1024 level 0 with its regenerated chain and encoding it.
void BM_StageAndEncode1024(benchmark::State& state) {
  auto& core = bench_core();
  const std::vector<std::vector<std::uint8_t>> level{test_image(1024, 1024)};
  const auto id = res::insert_texture(core, res::upload_texture(res::upload_context(core), 1024, 1024, level, 0, 0));
  const auto bytes = test_image(1024, 1024);
  for (auto _ : state) {
    res::stage_texture_level(core, id, 0, 1024, 1024, bytes);
    res::encode_pending_uploads(core);
    state.PauseTiming();
    if (core.last_submission) (void)core.device.wait_for(*core.last_submission);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_StageAndEncode1024)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
