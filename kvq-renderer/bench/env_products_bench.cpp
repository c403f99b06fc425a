// The environment products and the car sun fade on lavapipe, each beside
// the plain path of the same scene of 400 boxes at the benchmark size
// (1280 x 800) in one run, every frame waited for: the environment work with
// all twelve faces pending at face size 128 (probe and both prefilters), the
// car fade of 16 cars over a 2048 x 2048 sun map of four layers; and the
// fade's processor step.

#include <benchmark/benchmark.h>

#include <vector>

#include "kvq_renderer/front.hpp"
#include "kvq_renderer/gpu/carsun.hpp"
#include "kvq_renderer/gpu/core.hpp"
#include "kvq_renderer/gpu/env_work.hpp"
#include "kvq_renderer/gpu/frame.hpp"
#include "kvq_renderer/gpu/levels.hpp"
#include "kvq_renderer/gpu/near_refl.hpp"
#include "kvq_renderer/gpu/refl.hpp"
#include "kvq_renderer/gpu/resources.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "vulkan_front.hpp"

namespace {

namespace gpu = kvq_renderer::gpu;
namespace front = kvq_renderer::front;
namespace scene = kvq_renderer::scene;
namespace carsun = kvq_renderer::gpu::carsun;

front::RendererFront& bench_front() {
  static front::RendererFront f = kvq_renderer_bench::make_vulkan_front(kvq_renderer_bench::bench_size().w,
                                                                         kvq_renderer_bench::bench_size().h);
  return f;
}

gpu::Core& bench_core() { return dynamic_cast<gpu::Core&>(*bench_front().core); }

using kvq_renderer_bench::BoxScene;

const BoxScene& box_scene() {
  static const BoxScene r = kvq_renderer_bench::make_box_scene(bench_core());
  return r;
}

kvq_platform::gpu::CommandEncoder& encoder_of(gpu::Core& core) {
  if (!core.frame_encoder) core.frame_encoder = core.device.create_command_encoder("frame");
  return *core.frame_encoder;
}

void wait(gpu::Core& core) {
  gpu::resources::flush_staged_writes(core);
  if (core.last_submission) (void)core.device.wait_for(*core.last_submission);
}

// The plain frame; with `extra` its work recorded first in the same
// submission.
template <class Extra>
void frame_with(gpu::Core& core, const BoxScene& s, Extra&& extra) {
  extra();
  gpu::frame::encode_bench_frame(core, s.scene, s.camera, kvq_renderer_bench::bench_size().w,
                                 kvq_renderer_bench::bench_size().h);
  wait(core);
}

// Every face of both sets marked as drawn since its last prefilter.
void mark_all_faces(gpu::Core& core) {
  auto& book = core.renders.faces;
  for (std::uint32_t f = 0; f < 6; ++f) gpu::near_refl::record_face(book, f, true, true, {0, 0, 0});
}

// Arg 0: the plain frame; 1: the same with the environment work of twelve
// pending faces; for the break-down, 2: the probe alone, 3: set 0's six
// faces prefiltered alone.
void BM_EnvWorkGpu(benchmark::State& state) {
  auto& core = bench_core();
  const auto& s = box_scene();
  core.levels = {};
  gpu::refl::ensure_refl_faces(core, 128, false, true);
  const auto arg = state.range(0);
  const auto run = [&] {
    frame_with(core, s, [&] {
      if (arg == 0) return;
      mark_all_faces(core);
      auto& book = core.renders.faces;
      if (arg == 2) book.fresh = book.paired_fresh = 0;
      if (arg == 3) book.paired_fresh = 0;
      // The products read E8 and E16; the frame itself stays plain.
      core.levels[gpu::levels::kE8] = 2;
      core.levels[gpu::levels::kE16] = arg == 3 ? 0 : 1;
      gpu::env_work::encode_env_work(core, encoder_of(core));
      core.levels = {};
    });
  };
  for (int i = 0; i < 3; ++i) run();
  for (auto _ : state) run();
  const char* labels[] = {"plain", "plain + environment work", "plain + probe", "plain + set 0 prefilter"};
  state.SetLabel(labels[arg]);
}
BENCHMARK(BM_EnvWorkGpu)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

struct FadeRig {
  carsun::CarSun sun = carsun::create_car_sun(bench_core().device);
  kvq_platform::gpu::Texture map;
  kvq_platform::gpu::TextureView view;
  kvq_platform::gpu::Sampler compare;
  kvq_platform::gpu::Buffer shares;
  gpu::shadowmap::CascadeSet cascades;
  scene::CarSunBlock block;
  kvq_renderer::camera::Camera camera{{0, 5, -10}, {0, 0, 0}, {0, 1, 0}, 1.0f, 0.1f, 1000.0f};
  std::array<std::array<float, 4>, 16> spheres{};
  double clock = 0.0;

  FadeRig() {
    auto& core = bench_core();
    namespace tu = kvq_platform::gpu::texture_usage;
    kvq_platform::gpu::TextureDesc d;
    d.label = "bench sun map";
    d.width = d.height = 2048;
    d.layers = 4;
    d.format = kvq_platform::gpu::TextureFormat::Depth32Float;
    d.usage = tu::kRenderAttachment | tu::kTextureBinding;
    map = core.device.create_texture(d);
    view = map.create_view(kvq_platform::gpu::ViewDimension::D2Array);
    auto& encoder = encoder_of(core);
    for (std::uint32_t l = 0; l < 4; ++l) {
      kvq_platform::gpu::DepthAttachment depth{map.create_layer_view(l), 0.6f, false};
      encoder.begin_render_pass("bench sun map", {}, depth).end();
    }
    wait(core);
    kvq_platform::gpu::SamplerDesc s;
    s.label = "bench compare";
    s.mag = s.min = kvq_platform::gpu::FilterMode::Linear;
    s.compare_less_equal = true;
    compare = core.device.create_sampler(s);
    namespace bu = kvq_platform::gpu::buffer_usage;
    shares = core.device.create_buffer({"bench shares", carsun::kOutBytes, bu::kCopyDst});
    const float splits[3] = {12.0f, 40.0f, 120.0f};
    cascades.count = 3;
    for (std::size_t i = 0; i < 3; ++i) {
      auto& c = cascades.items[i];
      c.light_vp = {0.02f, 0, 0, 0, 0, 0, -0.01f, 0, 0, 0.02f, 0, 0, 0, 0, 0.5f, 1};
      c.texel = 0.05f * static_cast<float>(i + 1);
      c.depth_range = 100.0f;
      c.split_end = splits[i];
    }
    block.count = 16;
    for (std::size_t i = 0; i < 16; ++i) {
      auto& e = block.entries[i];
      e.half_width = 0.9f;
      e.half_length = 2.2f;
      e.road_point = {static_cast<float>(i % 4) * 4.0f - 6.0f, 0.0f, static_cast<float>(i / 4) * 6.0f};
      e.up = {0, 1, 0};
      e.forward = {0, 0, 1};
      e.right = {1, 0, 0};
      e.key = static_cast<std::uint8_t>(i * 3);
    }
  }
  std::uint32_t params(gpu::Core& core) {
    clock += 1.0 / 60.0;
    block.clock = clock;
    const gpu::scene_passes::CarSunInput in{{}, &cascades, &camera, &block, 2, 3};
    const carsun::FrameContext ctx{&in, &core.staging_belt, &encoder_of(core)};
    return carsun::car_sun_params(sun, ctx, spheres);
  }
};

FadeRig& fade_rig() {
  static FadeRig r;
  return r;
}

// Arg 0: the plain frame; 1: the same with the car fade of 16 cars.
void BM_CarFadeGpu(benchmark::State& state) {
  auto& core = bench_core();
  const auto& s = box_scene();
  core.levels = {};
  auto& rig = fade_rig();
  const bool fade = state.range(0) == 1;
  const auto run = [&] {
    frame_with(core, s, [&] {
      if (!fade) return;
      const std::uint32_t n = rig.params(core);
      carsun::run_car_sun(rig.sun, core.device, encoder_of(core), n, rig.view, rig.compare, rig.shares, 0);
    });
  };
  for (int i = 0; i < 3; ++i) run();
  for (auto _ : state) run();
  state.SetLabel(fade ? "plain + car fade" : "plain");
}
BENCHMARK(BM_CarFadeGpu)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The processor step for 16 cars into a block in memory.
void BM_CarSunParams16(benchmark::State& state) {
  auto& rig = fade_rig();
  std::vector<std::uint8_t> bytes(carsun::kParamsBytes);
  const gpu::scene_passes::CarSunInput in{{}, &rig.cascades, &rig.camera, &rig.block, 2, 3};
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    rig.clock += 1.0 / 60.0;
    rig.block.clock = rig.clock;
    const auto before = kvq_testkit::allocation_count();
    benchmark::DoNotOptimize(carsun::fill_car_sun_params(rig.sun, in, bytes, rig.spheres));
    allocations += kvq_testkit::allocation_count() - before;
    benchmark::ClobberMemory();
  }
  state.counters["allocs"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CarSunParams16)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
