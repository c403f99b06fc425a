// One upscale on lavapipe, 427 x 240 to 640 x 360 (E37 "quality"), waited
// for, with and without the sharpening pass.

#include <benchmark/benchmark.h>

#include "kvq_platform/upscaler.hpp"
#include "kvq_platform/upscaler/testing.hpp"

namespace {

namespace gpu = kvq_platform::gpu;
namespace up = kvq_platform::upscaler;

// Both axes grow by about 1.5: 360 / 240 is exactly 1.5, while 640 / 427 is about 1.499 because
// the render width is a whole number of pixels.
constexpr std::uint32_t kRenderW = 427, kRenderH = 240, kOutW = 640, kOutH = 360;

gpu::Texture make(const gpu::Device& d, std::uint32_t w, std::uint32_t h, gpu::TextureFormat f, std::uint64_t usage) {
  gpu::TextureDesc td;
  td.label = "bench";
  td.width = w;
  td.height = h;
  td.format = f;
  td.usage = usage;
  return d.create_texture(td);
}

// The benchmark argument turns sharpening on or off. Pipelines, context and images are made once,
// before the timed loop, so that recording, submitting and waiting are what is measured. The input
// images are not filled here, so the result speaks for cost, not picture quality.
void BM_UpscaleDispatch(benchmark::State& state) {
  namespace tu = gpu::texture_usage;
  const gpu::Device device = up::testing::upscaler_device();
  auto platform = up::own_passes();
  auto set = platform->build_pipeline_set(device, up::kHighDynamicRange | up::kAutoExposure);
  if (!set) return state.SkipWithError(set.error().text.c_str());
  auto context = platform->create_context(*set, device, {kRenderW, kRenderH}, {kOutW, kOutH});
  if (!context) return state.SkipWithError(context.error().text.c_str());
  const auto sampled = tu::kTextureBinding | tu::kRenderAttachment;
  const auto colour = make(device, kRenderW, kRenderH, gpu::TextureFormat::Rgba16Float, sampled);
  const auto depth = make(device, kRenderW, kRenderH, gpu::TextureFormat::Depth32Float, sampled);
  const auto motion = make(device, kRenderW, kRenderH, gpu::TextureFormat::Rg16Float, tu::kTextureBinding);
  const auto mask = make(device, kRenderW, kRenderH, gpu::TextureFormat::R8Unorm, tu::kTextureBinding);
  const auto storage = tu::kTextureBinding | tu::kStorageBinding;
  // Storage use lets the dilate pass write these two, and texture binding lets the accumulate pass
  // read them back.
  const auto dil_depth = make(device, kRenderW, kRenderH, gpu::TextureFormat::R32Float, storage);
  const auto dil_motion = make(device, kRenderW, kRenderH, gpu::TextureFormat::Rg16Float, storage);
  const auto output = make(device, kOutW, kOutH, gpu::TextureFormat::Rgba16Float, storage);
  up::DispatchDescription d;
  d.colour = colour.create_view();
  d.depth = depth.create_view();
  d.motion_vectors = motion.create_view();
  d.reactive = mask.create_view();
  d.composition = mask.create_view();
  d.dilated_depth = dil_depth.create_view();
  d.dilated_motion_vectors = dil_motion.create_view();
  // One 4-byte value per render pixel: 427 x 240 x 4 = 409920 bytes.
  d.reconstructed_previous_depth = device.create_buffer(
      {"bench depth", std::uint64_t{kRenderW} * kRenderH * 4, gpu::buffer_usage::kStorage, false});
  d.output = output.create_view();
  d.render_size = {kRenderW, kRenderH};
  d.output_size = {kOutW, kOutH};
  d.sharpening = state.range(0) != 0;
  d.sharpness = 0.3f;
  // Waiting for the submission puts the device's work inside the measured time. A finished encoder
  // cannot record again, so each run makes a new one.
  const auto once = [&] {
    auto encoder = device.create_command_encoder("bench");
    (void)platform->dispatch(*context, d, encoder);
    if (auto buffer = encoder.finish()) (void)device.wait_for(device.submit(*buffer));
  };
  // Three untimed runs keep first-use costs out of the measurement.
  for (int i = 0; i < 3; ++i) once();
  for (auto _ : state) once();
  state.SetLabel(state.range(0) != 0 ? "sharpened" : "plain");
}
// Wall-clock time is used because the calling thread's CPU time would leave out work done while it
// waits.
BENCHMARK(BM_UpscaleDispatch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
