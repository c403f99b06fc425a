// The scene draw of a race frame on lavapipe: 8,000 items over 400 meshes
// and 60 materials (a tenth blended) with 200 sprites, recorded up to the
// encoder's finish; beside it, in the same run, our own share alone (lists,
// object records and runs into a counting sink). Also the probe collection
// with 8 probes pending, an offscreen picture at 1920 x 1080 and a plain
// frame whose every pixel is shaded at least five times (its draws using none
// of the shader's per-draw steps, so drawn with pipelines that leave them
// out, and using four of them), and plain frames of a sky over a wall, with
// and without the sky drawn after the wall.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <numbers>
#include <vector>

#include "kvq_renderer/front.hpp"
#include "kvq_renderer/gpu/core.hpp"
#include "kvq_renderer/gpu/fill.hpp"
#include "kvq_renderer/gpu/frame.hpp"
#include "kvq_renderer/gpu/lists.hpp"
#include "kvq_renderer/gpu/materials.hpp"
#include "kvq_renderer/gpu/prof.hpp"
#include "kvq_renderer/gpu/resources.hpp"
#include "kvq_renderer/gpu/scene_draw.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "vulkan_front.hpp"

namespace {

namespace gpu = kvq_renderer::gpu;
namespace front = kvq_renderer::front;
namespace scene = kvq_renderer::scene;
namespace layer = kvq_platform::gpu;

front::RendererFront& bench_front() {
  static front::RendererFront f = kvq_renderer_bench::make_vulkan_front(320, 240);
  return f;
}

gpu::Core& bench_core() { return dynamic_cast<gpu::Core&>(*bench_front().core); }

// A small box: 24 vertices of 48 bytes, 36 indices.
void add_box(gpu::Core& core, float half) {
  std::vector<float> v;
  std::vector<std::uint32_t> idx;
  const float n[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (std::uint32_t f = 0; f < 6; ++f) {
    for (std::uint32_t k = 0; k < 4; ++k) {
      const float a = (k & 1) ? half : -half, b = (k & 2) ? half : -half;
      float p[3];
      const int axis = f / 2;
      p[axis] = n[f][axis] * half;
      p[(axis + 1) % 3] = a;
      p[(axis + 2) % 3] = b;
      const float vert[12] = {p[0], p[1], p[2], n[f][0], n[f][1], n[f][2], 0, 0, 1, 1, 1, 1};
      v.insert(v.end(), vert, vert + 12);
    }
    const std::uint32_t o = f * 4;
    for (const std::uint32_t i : {0u, 1u, 2u, 1u, 3u, 2u}) idx.push_back(o + i);
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(v.data());
  (void)gpu::resources::create_gpu_resource(core, std::span(bytes, v.size() * 4), idx);
}

// A scene and the camera the frame benchmarks draw it from.
struct BenchScene {
  scene::Scene scene = scene::default_scene();
  kvq_renderer::camera::Camera camera{{0, 2, 0}, {0, 2, -1}, {0, 1, 0}, std::numbers::pi_v<float> / 3, 0.5f, 700.0f};
};

BenchScene& race_scene() {
  static BenchScene r = [] {
    BenchScene out;
    auto& core = bench_core();
    const auto first_mesh = static_cast<front::MeshId>(core.meshes.size());
    for (int m = 0; m < 400; ++m) add_box(core, 0.5f + 0.01f * m);
    const auto first_material = static_cast<front::MaterialId>(core.materials.size());
    for (int m = 0; m < 60; ++m) {
      front::MaterialDesc d;
      d.scene_flag = 1;
      d.cull = 1;
      d.blended = m % 10 == 0 ? 1 : 0;
      (void)gpu::materials::create_material(core, d);
    }
    for (std::uint32_t i = 0; i < 8000; ++i) {
      scene::DrawItem item;
      item.mesh = first_mesh + (i / 4) % 400;  // neighbours share a mesh now and then
      item.material = first_material + (i / 20) % 60;
      const float x = static_cast<float>(i % 100) - 50.0f, z = -5.0f - static_cast<float>(i / 100);
      item.model = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, z, 1};
      out.scene.draws.push_back(item);
    }
    for (int s = 0; s < 200; ++s) {
      kvq_renderer::sprite::Sprite sp;
      sp.texture = core.default_texture_id;
      sp.pos = {static_cast<float>(s % 20) * 30.0f, static_cast<float>(s / 20) * 40.0f};
      sp.size = {0.05f, 0.05f};
      out.scene.sprites.push_back(sp);
    }
    gpu::resources::encode_pending_uploads(core);
    return out;
  }();
  return r;
}

void record_frame(gpu::Core& core, const BenchScene& r, const layer::Texture& colour, const layer::TextureView& view,
                  const layer::TextureView& depth) {
  gpu::scene_draw::SceneDrawArgs args;
  args.clear_colour = r.scene.clear_colour;
  args.scene = &r.scene;
  args.camera = &r.camera;
  args.colour_view = view;
  args.frame_target = &colour;
  args.depth_view = depth;
  args.aspect = 320.0f / 240.0f;
  args.sprites_here = 1;
  gpu::scene_draw::draw_scene(core, args);
  core.staging_belt.finish();
  auto finished = core.frame_encoder->finish();
  core.frame_encoder.reset();
  if (finished) core.pending_command_buffers.push_back(std::move(*finished));
}

void BM_RaceFrameDrawScene(benchmark::State& state) {
  auto& core = bench_core();
  const auto& r = race_scene();
  layer::TextureDesc desc;
  desc.label = "bench colour";
  desc.width = 320;
  desc.height = 240;
  desc.format = core.surface_config.format;
  desc.usage = layer::texture_usage::kRenderAttachment | layer::texture_usage::kCopySrc;
  const auto colour = core.device.create_texture(desc);
  const auto view = colour.create_view();
  const auto depth = gpu::frame::frame_targets_for_size(core.frame_caches, core.device, 320, 240).view;
  std::deque<layer::SubmissionIndex> ring;
  for (int i = 0; i < 5; ++i) {  // warm-up: sets, scratch capacity, belt chunks
    record_frame(core, r, colour, view, depth);
    gpu::resources::flush_staged_writes(core);
    gpu::frame::wait_for_device(core, ring, 0);
  }
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    const auto before = kvq_testkit::allocation_count();
    record_frame(core, r, colour, view, depth);
    allocations += kvq_testkit::allocation_count() - before;
    state.PauseTiming();
    gpu::resources::flush_staged_writes(core);
    gpu::frame::wait_for_device(core, ring, 0);
    state.ResumeTiming();
  }
  state.counters["allocs_per_frame"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RaceFrameDrawScene)->Unit(benchmark::kMillisecond)->UseRealTime();

struct CountingSink {
  std::uint64_t draws = 0;
  void operator()(const gpu::lists::Run& run) { draws += run.count; }
};

void BM_RaceFrameOurShare(benchmark::State& state) {
  auto& core = bench_core();
  const auto& r = race_scene();
  gpu::lists::DrawScratch s;
  gpu::lists::ListInputs in;
  in.materials = core.materials;
  in.mesh_count = core.meshes.size();
  in.texture_count = core.textures.size();
  in.levels = &core.levels;
  in.sky_texture = core.default_texture_id;
  gpu::fill::ObjectFill of;
  of.view_proj = {};
  for (std::size_t i = 0; i < 16; ++i) of.view_proj[i] = (i % 5 == 0) ? 1.0 : 0.0;
  std::uint64_t allocations = 0, draws = 0;
  // Stands for the staging memory the draw writes the records into.
  std::vector<std::uint8_t> staged(r.scene.draws.size() * sizeof(gpu::Object));
  for (auto _ : state) {
    const auto before = kvq_testkit::allocation_count();
    gpu::lists::build_draw_lists(r.scene.draws, in, {&s.records, &s.lists, nullptr, nullptr});
    s.slots.clear();
    for (std::size_t i = 0; i < s.records.size(); ++i) {
      const auto& item = r.scene.draws[i];
      const gpu::Object o = gpu::fill::fill_object(of, static_cast<std::uint32_t>(i), item,
                                                   gpu::fill::material_entry(core.materials, item.material), 0);
      std::memcpy(staged.data() + i * sizeof o, &o, sizeof o);
      s.slots.push_back(gpu::lists::object_slot(o));
    }
    CountingSink sink;
    for (const auto& l : s.lists.lists) gpu::lists::for_each_run(l, s.records, s.slots, false, sink);
    draws += sink.draws;
    allocations += kvq_testkit::allocation_count() - before;
    benchmark::DoNotOptimize(staged.data());
  }
  state.counters["allocs_per_frame"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
  state.counters["instances"] = static_cast<double>(draws) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RaceFrameOurShare)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FinishReadbacksEightPending(benchmark::State& state) {
  auto& core = bench_core();
  layer::TextureDesc desc;
  desc.label = "probe target";
  desc.width = 64;
  desc.height = 64;
  desc.format = core.surface_config.format;
  desc.usage = layer::texture_usage::kRenderAttachment | layer::texture_usage::kCopySrc;
  const auto target = core.device.create_texture(desc);
  std::vector<front::LensSample> out;
  out.reserve(64);
  for (auto _ : state) {
    state.PauseTiming();
    core.frame_encoder = core.device.create_command_encoder("frame");
    for (int i = 0; i < 8; ++i) gpu::readback::lens_readback(core.readbacks, core.device, *core.frame_encoder, target, 320, 240, 0);
    gpu::resources::flush_staged_writes(core);
    (void)core.device.wait_for(*core.last_submission);
    out.clear();
    state.ResumeTiming();
    gpu::readback::finish_readbacks(core.readbacks, core.device, false, out);
  }
  core.readbacks.pending.clear();
}
BENCHMARK(BM_FinishReadbacksEightPending)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The profiler's per-pass GPU times of the race frame (reported, no goal).
void BM_RaceFramePassTimes(benchmark::State& state) {
  auto& core = bench_core();
  const auto& r = race_scene();
  gpu::prof::set_gpu_profiling(true);
  std::map<std::string, std::pair<double, int>> sums;
  for (auto _ : state) {
    gpu::frame::encode_bench_frame(core, r.scene, r.camera, 320, 240);
    if (core.last_submission) (void)core.device.wait_for(*core.last_submission);
    for (const auto& [label, ms] : gpu::prof::gpu_profile_snapshot().passes) {
      sums[label].first += ms;
      sums[label].second += 1;
    }
  }
  gpu::prof::set_gpu_profiling(false);
  for (const auto& [label, sum] : sums) state.counters[label + " ms"] = sum.first / sum.second;
}
BENCHMARK(BM_RaceFramePassTimes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// A plain frame at the pass benchmarks' size whose every pixel is shaded at
// least five times: one opaque box and four blended ones in front of it,
// each covering the view. On lavapipe the frame's time is the fragment shading of the
// scene shader, which the frame in a window pays the same way.
BenchScene make_covered_scene(bool steps) {
  BenchScene out;
  auto& core = bench_core();
  const auto wall = static_cast<front::MeshId>(core.meshes.size());
  add_box(core, 50.0f);
  const auto pane = static_cast<front::MeshId>(core.meshes.size());
  add_box(core, 20.0f);
  const auto opaque = static_cast<front::MaterialId>(core.materials.size());
  for (int m = 0; m < 2; ++m) {
    front::MaterialDesc d;
    d.scene_flag = 1;
    d.cull = 1;
    d.blended = static_cast<std::uint8_t>(m);
    if (steps && m == 0) {  // the wall's sphere map (a blended one would draw as layers)
      d.env_texture = core.default_texture_id;
      d.env_weight = 0.5f;
    }
    (void)gpu::materials::create_material(core, d);
  }
  scene::DrawItem item;
  if (steps) {  // headlight decal and alpha test; the wall also the car shadow projector
    item.head_decal_lit = 1;
    item.alpha_test = 1;
    item.alpha_ref = 1;
    item.blob_planes.emplace();
  }
  item.mesh = wall;
  item.material = opaque;
  item.model = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 2, -60, 1};
  out.scene.draws.push_back(item);
  item.blob_planes.reset();  // on a blended draw it would draw as layers
  for (int k = 0; k < 4; ++k) {
    item.mesh = pane;
    item.material = opaque + 1;
    item.model = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 2, -25.0f - 0.5f * static_cast<float>(k), 1};
    out.scene.draws.push_back(item);
  }
  gpu::resources::encode_pending_uploads(core);
  return out;
}

// A plain frame with a blended sky box round the eye and an opaque wall
// over the lower half of the view, like the track under the sky domes. The
// sky goes after the wall, depth-tested on the far plane, so the rasteriser
// shades only the sky above it; `held_order` adds one blended draw to the
// opaque list (behind the eye: it draws nothing), which keeps the sky first
// and shades it under the wall as well.
BenchScene make_sky_scene(bool held_order) {
  BenchScene out;
  auto& core = bench_core();
  const auto room = static_cast<front::MeshId>(core.meshes.size());
  add_box(core, 100.0f);
  const auto wall = static_cast<front::MeshId>(core.meshes.size());
  add_box(core, 50.0f);
  const auto sky = static_cast<front::MaterialId>(core.materials.size());
  for (int m = 0; m < 3; ++m) {
    front::MaterialDesc d;
    d.scene_flag = m == 0 ? 0 : 1;  // the sky's, the wall's, the blended one's
    d.cull = m == 0 ? 0 : 1;
    d.blended = m == 1 ? 0 : 1;
    (void)gpu::materials::create_material(core, d);
  }
  scene::DrawItem item;
  item.mesh = room;
  item.material = sky;
  item.model = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 2, 0, 1};
  out.scene.draws.push_back(item);
  item.mesh = wall;
  item.material = sky + 1;
  item.model = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -48, -60, 1};
  out.scene.draws.push_back(item);
  if (held_order) {
    item.material = sky + 2;
    item.blend_with_opaque = 1;
    item.model = {0.01f, 0, 0, 0, 0, 0.01f, 0, 0, 0, 0, 0.01f, 0, 0, 2, 20, 1};
    out.scene.draws.push_back(item);
  }
  gpu::resources::encode_pending_uploads(core);
  return out;
}

void plain_frames(benchmark::State& state, const BenchScene& c) {
  auto& core = bench_core();
  const auto size = kvq_renderer_bench::bench_size();
  for (int i = 0; i < 3; ++i) {  // warm-up: the pipeline set, the targets
    gpu::frame::encode_bench_frame(core, c.scene, c.camera, size.w, size.h);
    if (core.last_submission) (void)core.device.wait_for(*core.last_submission);
  }
  for (auto _ : state) {
    gpu::frame::encode_bench_frame(core, c.scene, c.camera, size.w, size.h);
    if (core.last_submission) (void)core.device.wait_for(*core.last_submission);
  }
}

void BM_PlainFrameCoveredFiveTimes(benchmark::State& state) {
  static const BenchScene c = make_covered_scene(false);
  plain_frames(state, c);
}
BENCHMARK(BM_PlainFrameCoveredFiveTimes)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same frame with its draws using the per-draw steps (the wall four of
// them, the panes two): their pipelines keep those steps' branches, as the
// general ones keep them all.
void BM_PlainFrameCoveredFiveTimesWithSteps(benchmark::State& state) {
  static const BenchScene c = make_covered_scene(true);
  plain_frames(state, c);
}
BENCHMARK(BM_PlainFrameCoveredFiveTimesWithSteps)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainFrameSkyAfterWall(benchmark::State& state) {
  static const BenchScene c = make_sky_scene(false);
  plain_frames(state, c);
}
BENCHMARK(BM_PlainFrameSkyAfterWall)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainFrameSkyUnderWall(benchmark::State& state) {
  static const BenchScene c = make_sky_scene(true);
  plain_frames(state, c);
}
BENCHMARK(BM_PlainFrameSkyUnderWall)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OffscreenPixels1080p(benchmark::State& state) {
  auto& core = bench_core();
  const auto& r = race_scene();
  for (auto _ : state) {
    auto pixels = gpu::frame::render_offscreen_pixels(core, r.scene, r.camera, 1920, 1080);
    benchmark::DoNotOptimize(pixels);
  }
}
BENCHMARK(BM_OffscreenPixels1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
