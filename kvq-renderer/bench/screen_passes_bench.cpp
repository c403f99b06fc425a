// The screen passes' GPU cost on lavapipe at the benchmark size (1280 x
// 800): the HDR scene draw of a street of boxes over a floor with each pass
// alone, and with all five, against the same draw without them, in one run
// (record, submit, wait).
// The ratios are each case's time over BM_ScreenPasses/plain's.

#include <benchmark/benchmark.h>

#include <deque>
#include <numbers>
#include <vector>

#include "kvq_renderer/front.hpp"
#include "kvq_renderer/gpu/core.hpp"
#include "kvq_renderer/gpu/frame.hpp"
#include "kvq_renderer/gpu/levels.hpp"
#include "kvq_renderer/gpu/materials.hpp"
#include "kvq_renderer/gpu/resources.hpp"
#include "kvq_renderer/gpu/scene_draw.hpp"
#include "vulkan_front.hpp"

namespace {

namespace gpu = kvq_renderer::gpu;
namespace front = kvq_renderer::front;
namespace scene = kvq_renderer::scene;
namespace layer = kvq_platform::gpu;
namespace lv = kvq_renderer::gpu::levels;

// Times one fixed street scene under seven cases. The front, scene and render target are
// function-local statics built on first use, so the cases share one core and one set of GPU
// resources. A case number selects both the levels in set_levels and the scene additions in
// scene_for, and the two must agree for a pass to have its inputs. Each benchmark draws three
// untimed frames before measuring frame(), which waits for the device so that the measured time
// covers the GPU's work.
const std::uint32_t kW = kvq_renderer_bench::bench_size().w;
const std::uint32_t kH = kvq_renderer_bench::bench_size().h;

front::RendererFront& bench_front() {
  static front::RendererFront f = kvq_renderer_bench::make_vulkan_front(kW, kH);
  return f;
}
gpu::Core& bench_core() { return dynamic_cast<gpu::Core&>(*bench_front().core); }

// A box of half size 1 (24 vertices of 48 bytes).
front::MeshId add_box(gpu::Core& core) {
  std::vector<float> v;
  std::vector<std::uint32_t> idx;
  const float n[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (std::uint32_t f = 0; f < 6; ++f) {
    for (std::uint32_t k = 0; k < 4; ++k) {
      // The bits of k pick the corner and f / 2 the axis of the normal. Face 2 (normal +y) with k
      // = 1 has a = 1 and b = -1, which land on z and x and give the corner (-1, 1, 1).
      const float a = (k & 1) ? 1.0f : -1.0f, b = (k & 2) ? 1.0f : -1.0f;
      float p[3];
      const int axis = static_cast<int>(f / 2);
      p[axis] = n[f][axis];
      p[(axis + 1) % 3] = a;
      p[(axis + 2) % 3] = b;
      const float vert[12] = {p[0], p[1], p[2], n[f][0], n[f][1], n[f][2], 0, 0, 1, 1, 1, 1};
      v.insert(v.end(), vert, vert + 12);
    }
    // Two triangles share the edge 1-2; face 2 uses vertices 8, 9, 10 and 9, 11, 10. The order is
    // the same for both signs of the normal, so seen from outside the negative faces wind opposite
    // to the positive ones, which matters to a pipeline that culls by winding.
    for (const std::uint32_t i : {0u, 1u, 2u, 1u, 3u, 2u}) idx.push_back(f * 4 + i);
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(v.data());
  return gpu::resources::create_gpu_resource(core, std::span(bytes, v.size() * 4), idx);
}

struct Street {
  scene::Scene scene = scene::default_scene();
  // The closing 700 is repeated as args.far_plane in frame(), so change the two together.
  kvq_renderer::camera::Camera camera{{0, 2, 0}, {0.3f, 1.8f, -1}, {0, 1, 0}, std::numbers::pi_v<float> / 3, 0.5f,
                                      700.0f};
};

Street& street() {
  static Street s = [] {
    Street out;
    auto& core = bench_core();
    const auto box = add_box(core);
    front::MaterialDesc d;
    d.scene_flag = 1;
    d.cull = 0;
    const auto material = gpu::materials::create_material(core, d);
    // The floor, then two rows of boxes along the road.
    scene::DrawItem floor;
    floor.mesh = box;
    floor.material = material;
    // Column-major, translation last: the box becomes 120 wide, 0.2 high and 400 long, with its
    // top at y = 0 and z from -350 to 50, enough to lie under every box.
    floor.model = {60, 0, 0, 0, 0, 0.1f, 0, 0, 0, 0, 200, 0, 0, -0.1f, -150, 1};
    out.scene.draws.push_back(floor);
    for (int i = 0; i < 200; ++i) {
      scene::DrawItem item;
      item.mesh = box;
      item.material = material;
      // Even items stand left, odd ones right, shifted by 0 to 2: item 5 is at x = 10, z = -13.5,
      // and the last at z = -304.5. The height scale of 2 with y = 2 rests each box on the floor.
      const float x = (i % 2 == 0 ? -8.0f : 8.0f) + static_cast<float>(i % 3), z = -6.0f - 1.5f * static_cast<float>(i);
      item.model = {1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, x, 2, z, 1};
      out.scene.draws.push_back(item);
    }
    // Set for every case, so kAo differs from kPlain by its level alone.
    out.scene.ao_allowed = 1;
    gpu::resources::encode_pending_uploads(core);
    return out;
  }();
  return s;
}

// The values are the benchmark arguments. kAll has to stay last because BM_ScreenPassTimes runs
// the dense range from kPlain to kAll, while BM_ScreenPasses needs an Arg line for each new case.
enum Case : int { kPlain, kSoftDepth, kAo, kShafts, kBeams, kHaze, kAll };

// Works on a copy, so additions for one case don't reach the shared street. kSoftDepth and kAo get
// the scene unchanged.
scene::Scene scene_for(int c) {
  scene::Scene sc = street().scene;
  if (c == kShafts || c == kAll) sc.shafts = scene::Shafts{{0.7f, 0.2f}, 1.0f, {1.0f, 0.9f, 0.7f}};
  if (c == kBeams || c == kAll) {
    scene::Lighthouse l;
    l.beams[0] = {{-30, 25, -120}, {0.8f, 0.0f, 0.6f}, 60.0f, 0.6f, 0.03f};
    l.count = 1;
    l.extra_strength = 0.5f;
    sc.lighthouse = l;
  }
  if (c == kHaze || c == kAll) {
    scene::Haze h;
    for (int i = 0; i < 8; ++i) {
      h.lamps[i] = {{(i % 2 == 0 ? -6.0f : 6.0f), 5.0f, -10.0f - 12.0f * static_cast<float>(i)}, {1.0f, 0.8f, 0.5f}, 12.0f};
    }
    h.enable = 8;
    h.amounts = {0.002f, 0.5f, 1.0f, 0.5f};
    sc.haze = h;
  }
  return sc;
}

void set_levels(gpu::Core& core, int c) {
  // The core outlives each case, so the levels are cleared first or the previous case's passes
  // would carry over. kSoftDepth has no level here; frame() calls its pass directly.
  core.levels = {};
  core.levels[lv::kE7] = 1;
  if (c == kAo || c == kAll) core.levels[lv::kE14] = 2;
  if (c == kShafts || c == kAll) core.levels[lv::kE13] = 2;
  if (c == kBeams || c == kAll) core.levels[lv::kE44] = 1;
  if (c == kHaze || c == kAll) core.levels[lv::kE36] = 2;
}

struct Target {
  layer::Texture colour;
  layer::TextureView view;
  layer::TextureView depth;
};

// The core is fetched inside the initialiser, so the front is complete before this static is and
// is destroyed after it.
Target& target() {
  static Target t = [] {
    auto& core = bench_core();
    Target out;
    layer::TextureDesc desc;
    desc.label = "bench hdr colour";
    desc.width = kW;
    desc.height = kH;
    desc.format = layer::TextureFormat::Rgba16Float;
    desc.usage = layer::texture_usage::kRenderAttachment | layer::texture_usage::kTextureBinding;
    out.colour = core.device.create_texture(desc);
    out.view = out.colour.create_view();
    out.depth = gpu::frame::frame_targets_for_size(core.frame_caches, core.device, kW, kH).view;
    return out;
  }();
  return t;
}

void frame(gpu::Core& core, const scene::Scene& sc, bool soft_alone, std::deque<layer::SubmissionIndex>& ring) {
  const auto& t = target();
  core.renders.hdr_target = true;
  gpu::scene_draw::SceneDrawArgs args;
  args.clear_colour = sc.clear_colour;
  args.scene = &sc;
  args.camera = &street().camera;
  args.colour_view = t.view;
  args.frame_target = &t.colour;
  args.depth_view = t.depth;
  args.aspect = static_cast<float>(kW) / kH;
  args.far_plane = 700.0f;
  gpu::scene_draw::draw_scene(core, args);
  // The conversion alone, as the blended particles would ask for it.
  if (soft_alone) (void)core.scene_passes.soft_depth_pass(core, *core.frame_encoder, {t.depth, false, kW, kH});
  gpu::resources::flush_staged_writes(core);
  gpu::frame::wait_for_device(core, ring, 0);
}

void BM_ScreenPasses(benchmark::State& state) {
  auto& core = bench_core();
  const int c = static_cast<int>(state.range(0));
  set_levels(core, c);
  const scene::Scene sc = scene_for(c);
  std::deque<layer::SubmissionIndex> ring;
  for (int i = 0; i < 3; ++i) frame(core, sc, c == kSoftDepth, ring);  // pipelines, images
  for (auto _ : state) frame(core, sc, c == kSoftDepth, ring);
  // Each frame() call switches this on in the shared core, so it is put back once the case ends.
  core.renders.hdr_target = false;
}
BENCHMARK(BM_ScreenPasses)
    ->ArgName("case")
    ->Arg(kPlain)
    ->Arg(kSoftDepth)
    ->Arg(kAo)
    ->Arg(kShafts)
    ->Arg(kBeams)
    ->Arg(kHaze)
    ->Arg(kAll)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

// The profiler's pass times of each case (reported, no goal).
void BM_ScreenPassTimes(benchmark::State& state) {
  auto& core = bench_core();
  const int c = static_cast<int>(state.range(0));
  set_levels(core, c);
  const scene::Scene sc = scene_for(c);
  std::deque<layer::SubmissionIndex> ring;
  for (int i = 0; i < 3; ++i) frame(core, sc, c == kSoftDepth, ring);
  // The helper runs the state's loop itself and averages each pass label over the iterations, so
  // there is no loop here.
  kvq_renderer_bench::profile_pass_times(state, core.device, [&] { frame(core, sc, c == kSoftDepth, ring); });
  core.renders.hdr_target = false;
}
BENCHMARK(BM_ScreenPassTimes)
    ->ArgName("case")
    ->DenseRange(kPlain, kAll)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
