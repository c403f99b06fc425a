// A race frame's CPU encode has 1 ms of the 2 ms frame. Goals: the object
// fill of 8,192 items within 0.3 ms and the globals fill within 5 us, the
// batch of 8,192 rotated sprites within 0.3 ms, and 1,000 staged mesh and
// texture-level commands of 4 KiB within 0.3 ms without a submission; none
// of the fills or the batch allocates after warm-up. The sprite pass's
// lavapipe time is reported without a goal (lavapipe is not GPU speed).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "kvq_renderer/gpu/core.hpp"
#include "kvq_renderer/gpu/fill.hpp"
#include "kvq_renderer/gpu/frame_sprites.hpp"
#include "kvq_renderer/gpu/resources.hpp"
#include "kvq_renderer/gpu/resources_commands.hpp"
#include "kvq_testkit/alloc_count.hpp"

namespace {

namespace gpu = kvq_renderer::gpu;
namespace fill = kvq_renderer::gpu::fill;
namespace frame = kvq_renderer::gpu::frame;
namespace res = kvq_renderer::gpu::resources;
namespace front = kvq_renderer::front;
namespace scene = kvq_renderer::scene;
using Clock = std::chrono::steady_clock;

// One core serves the benchmarks of this program: the static is built on the first call, and
// meshes, textures and staging memory that one benchmark leaves behind are still there for the
// next. Numbers that depend on such state, the belt's chunk count for one, can therefore vary with
// the benchmark filter.
gpu::Core& bench_core() {
  static std::unique_ptr<gpu::Core> core = [] {
    // The last argument 0 keeps a value the caller has already exported. It has to come before the
    // build, which is when the Vulkan loader reads the environment.
    setenv("NODEVICE_SELECT", "1", 0);
    const auto env = kvq_platform::env::Environment::from_map({{"WGPU_BACKEND", "vulkan"}});
    const gpu::debug::GpuDebugSwitches switches;
    gpu::BuildOptions options;
    options.width = 640;
    options.height = 480;
    // The options hold bare pointers to these locals, so both must live until the build returns.
    options.env = &env;
    options.switches = &switches;
    auto made = gpu::build_gpu_core(nullptr, options);
    // Nothing below can run without a core, so a failed build ends the whole program.
    if (!made) std::abort();
    return std::move(*made);
  }();
  return *core;
}

// A race's items: layer-lit cars and track pieces spread over the world.
std::vector<scene::DrawItem> race_items() {
  std::vector<scene::DrawItem> items(scene::kMaxFrameDraws);
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto& it = items[i];
    // A grid 97 items wide: item 200 is column 6 of row 2, so x = 69 and z = -26.5.
    it.model[12] = static_cast<float>(i % 97) * 11.5f;
    it.model[14] = static_cast<float>(i / 97) * -13.25f;
    it.material = static_cast<scene::MaterialId>(i % 24);
    it.flags = i % 5 == 0 ? 0x13 : 0x03;
    // 24 is a multiple of 3, so the bias is tied to the material id, whereas the flags (period 5)
    // and the layer light (period 7) mix with the materials in every combination within 840 items.
    it.depth_bias = static_cast<std::int32_t>(i % 3);
    if (i % 7 == 0) it.layer_light = scene::LayerLight{{0.2f, 0.2f, 0.2f}, {0.5f, 0.5f, 0.5f}, {0, -1, 0.2f}};
  }
  return items;
}

void BM_FillObject8192(benchmark::State& state) {
  const auto items = race_items();
  // The items use ids 0 to 23 and the table ends at 19, so one item in six takes the lookup's path
  // for a missing entry.
  std::vector<gpu::Material> materials(20);  // some ids past the table
  for (auto& m : materials) m.scene_flag = 1;
  const std::span<const gpu::Material> table(materials);
  std::vector<float> roles(items.size(), 1.0f);
  std::vector<std::uint32_t> slots(items.size(), 3);
  fill::ObjectFill f;
  f.view_proj = {1.2, 0, 0, 0, 0, 1.6, 0, 0, 0, 0, -1.0002, -1, 0, 0, -0.2, 0};
  f.roles = roles;
  f.reprojection_slots = slots;
  f.sun_mode = 1;
  f.sun_fade = 0.5f;
  f.receiver = fill::sun_receiver_class_fn;
  // The receiver gets the address of the span itself, not of the materials, so `table` must
  // outlive the fill loop and keep the type the callback reads through this pointer.
  f.receiver_context = &table;
  f.receiver_classes = true;
  std::vector<gpu::Object> out(items.size());
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    const auto before = kvq_testkit::allocation_count();
    // The loop builds each record over the one from the previous round without running a
    // destructor, which holds only while gpu::Object owns nothing that needs releasing.
    for (std::uint32_t i = 0; i < items.size(); ++i) {
      // Made in place, as into the pass's object storage (no copy of the record).
      ::new (static_cast<void*>(&out[i]))
          gpu::Object(fill::fill_object(f, i, items[i], fill::material_entry(table, items[i].material), 0));
    }
    allocations += kvq_testkit::allocation_count() - before;
    benchmark::DoNotOptimize(out.data());
  }
  // A total over all iterations, not a mean, so a single stray allocation still shows.
  state.counters["allocations"] = static_cast<double>(allocations);
}
BENCHMARK(BM_FillObject8192)->Unit(benchmark::kMicrosecond);

void BM_FillGlobals(benchmark::State& state) {
  auto s = scene::default_scene();
  s.fog = scene::Fog{{0.5f, 0.5f, 0.5f}, 0.01f};
  s.rain = scene::Rain{};
  // Rain is an optional and must hold a value before its counts are set. `g.rain` later points
  // into it, so it must not be reset while the fill runs.
  s.rain->lamp_count = 12;
  s.rain->edge_count = 8;
  s.sun_sources.sun.tag = scene::kLightSun;
  s.sun_sources.sun.dir = {0.2f, -1, 0.1f};
  const kvq_renderer::camera::Camera camera{{10, 2, 30}, {12, 2, 0}, {0, 1, 0}, 1.0f, 0.25f, 700.0f};
  fill::GlobalsFill g;
  g.scene = &s;
  g.camera = &camera;
  g.rain = &*s.rain;
  g.levels.fill(1);
  g.hdr_e18 = true;
  g.env_cube_complete = true;
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    const auto before = kvq_testkit::allocation_count();
    auto out = fill::fill_globals(g);
    allocations += kvq_testkit::allocation_count() - before;
    benchmark::DoNotOptimize(out);
  }
  state.counters["allocations"] = static_cast<double>(allocations);
}
BENCHMARK(BM_FillGlobals)->Unit(benchmark::kMicrosecond);

std::vector<kvq_renderer::sprite::Sprite> rotated_sprites(gpu::Core& core) {
  std::vector<kvq_renderer::sprite::Sprite> sprites(frame::kMaxSprites);
  for (std::size_t i = 0; i < sprites.size(); ++i) {
    auto& s = sprites[i];
    s.texture = core.default_texture_id;
    // Rows of 64: sprite 130 is column 2 of row 2, at (0.03125, 0.015625). With 8,192 sprites the
    // 128 rows fill the unit square.
    s.pos = {static_cast<float>(i % 64) / 64.0f, static_cast<float>(i / 64) / 128.0f};
    s.size = {0.02f, 0.02f};
    s.uv = {0, 0, 1, 1};
    s.anchor = {0.5f, 0.5f};
    // Only sprite 0 has a zero angle, so a shortcut for unrotated sprites would gain next to
    // nothing here.
    s.rotation = static_cast<float>(i) * 0.013f;
    s.colour = {1, 1, 1, 0.5f};
  }
  return sprites;
}

void BM_BuildSpriteBatch8192(benchmark::State& state) {
  auto& core = bench_core();
  const auto sprites = rotated_sprites(core);
  std::vector<frame::SpriteVertex> scratch;
  std::uint64_t allocations = 0;
  bool warm = false;
  // Only the batch call lies between the two clock reads; the encoder before it and the submission
  // after it stay out of the reported time.
  for (auto _ : state) {
    core.frame_encoder = core.device.create_command_encoder("frame");
    const auto before = kvq_testkit::allocation_count();
    const auto start = Clock::now();
    const auto n = frame::build_sprite_batch(core, *core.frame_encoder, sprites, true, 4.0f / 3.0f, scratch);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The first iteration grows `scratch` and is left out. The library may call this function
    // several times with new iteration counts, and each call starts cold again.
    if (warm) allocations += kvq_testkit::allocation_count() - before;
    warm = true;
    benchmark::DoNotOptimize(n);
    state.SetIterationTime(seconds);
    res::flush_staged_writes(core);
    // Waiting here keeps submissions from piling up, so one iteration's GPU work does not run into
    // the next one's timing.
    if (core.last_submission) (void)core.device.wait_for(*core.last_submission);
    core.device.poll();
  }
  state.counters["allocations_after_warmup"] = static_cast<double>(allocations);
  state.counters["belt_chunks"] = static_cast<double>(core.staging_belt.chunk_count());
}
BENCHMARK(BM_BuildSpriteBatch8192)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The batch's own share: the vertices of 8,192 rotated sprites into the
// scratch list, without the staging belt.
void BM_MakeSpriteVertices8192(benchmark::State& state) {
  auto& core = bench_core();
  const auto sprites = rotated_sprites(core);
  std::vector<frame::SpriteVertex> scratch;
  for (auto _ : state) {
    benchmark::DoNotOptimize(frame::make_sprite_vertices(sprites, 4.0f / 3.0f, scratch));
    // Makes the compiler treat the vertices in `scratch` as read, so their writes cannot be
    // dropped.
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MakeSpriteVertices8192)->Unit(benchmark::kMicrosecond);

void BM_RunStagingCommands1000(benchmark::State& state) {
  auto& core = bench_core();
  // A mesh of 85 vertices (4,080 bytes) and eight 32 x 32 textures (4,096 bytes a level).
  const std::vector<std::uint8_t> vertex_bytes(85 * 48, 0);
  const std::vector<std::uint32_t> indices(3, 0);
  const auto mesh = res::create_gpu_resource(core, vertex_bytes, indices);
  std::vector<front::TextureId> textures;
  for (int i = 0; i < 8; ++i) {
    const std::vector<std::vector<std::uint8_t>> level{std::vector<std::uint8_t>(32 * 32 * 4, 200)};
    textures.push_back(res::insert_texture(core, res::upload_texture(res::upload_context(core), 32, 32, level, 2, 0)));
  }
  // Sends the setup's own uploads off before the loop, so they are not mistaken for work of the
  // measured commands.
  res::flush_staged_writes(core);
  std::vector<std::uint8_t> template_arena;
  std::vector<front::RenderCommand> template_queue;
  for (int i = 0; i < 1000; ++i) {
    // Commands name their bytes by offset, not by pointer, which lets the arena be copied each
    // round. Command 0 starts at 0, command 1 at 4080, command 2 at 8176.
    const std::uint64_t offset = template_arena.size();
    if (i % 2 == 0) {
      std::vector<float> v(85 * 12, 0.5f);
      for (std::size_t k = 11; k < v.size(); k += 12) v[k] = 1.0f;
      const auto* p = reinterpret_cast<const std::uint8_t*>(v.data());
      template_arena.insert(template_arena.end(), p, p + v.size() * 4);
      template_queue.push_back(front::MeshBytes{mesh, offset, 85 * 48});
    } else {
      template_arena.insert(template_arena.end(), 4096, static_cast<std::uint8_t>(i));
      // Odd commands walk the eight textures in turn: 1 goes to texture 0, 3 to texture 1, 17 to
      // texture 0 again. Each level is thus rewritten 62 or 63 times a round.
      template_queue.push_back(front::TextureLevel{textures[static_cast<std::size_t>(i / 2) % 8], 0, 32, 32, offset, 4096});
    }
  }
  std::vector<front::RenderCommand> queue;
  std::vector<std::uint8_t> arena;
  queue.reserve(template_queue.size());
  arena.reserve(template_arena.size());
  std::uint64_t submissions = 0;
  for (auto _ : state) {
    // Each round starts from a full copy made before the clock starts, so the run may use up or
    // change its queue and arena.
    queue.assign(template_queue.begin(), template_queue.end());
    arena.assign(template_arena.begin(), template_arena.end());
    const auto submitted = core.last_submission;
    const auto start = Clock::now();
    res::run_render_commands(core, queue, arena);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    // Counts rounds, not submissions: a round adds one if the last submission changed or an
    // encoder was left open. Zero is the goal.
    if (core.last_submission != submitted || core.frame_encoder) submissions += 1;
    // What the next scene draw would write.
    core.staged_mesh_writes.clear();
    // Nothing flushes these lists inside the loop; without the clearing, up to 4,088,000 bytes a
    // round would pile up and later rounds would measure a growing backlog.
    core.mesh_staging_bytes.clear();
    core.staged_texture_writes.clear();
    core.texture_staging_bytes.clear();
  }
  state.counters["submissions"] = static_cast<double>(submissions);
}
BENCHMARK(BM_RunStagingCommands1000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The sprite pass of 8,192 sprites into a 640 x 480 target: recorded,
// submitted and waited for on lavapipe.
void BM_SpritePassLavapipe(benchmark::State& state) {
  auto& core = bench_core();
  auto s = scene::default_scene();
  s.sprites = rotated_sprites(core);
  namespace layer = kvq_platform::gpu;
  layer::TextureDesc desc;
  desc.label = "bench sprite target";
  // The same size as the core was built with, because the pass also takes the core's depth view
  // and the attachments of one pass must agree in size.
  desc.width = 640;
  desc.height = 480;
  desc.format = core.surface_config.format;
  desc.usage = layer::texture_usage::kRenderAttachment;
  const auto target = core.device.create_texture(desc);
  const auto view = target.create_view();
  std::vector<frame::SpriteVertex> scratch;
  // Batch, pass, submission and wait are all timed here. Lavapipe draws on its own threads, so the
  // wait shows in the wall time, while the CPU column holds the calling thread's share.
  for (auto _ : state) {
    core.frame_encoder = core.device.create_command_encoder("frame");
    const auto n = frame::build_sprite_batch(core, *core.frame_encoder, s.sprites, true, 4.0f / 3.0f, scratch);
    frame::sprite_pass(core, *core.frame_encoder, s, n, view, core.depth.view);
    res::flush_staged_writes(core);
    if (core.last_submission) (void)core.device.wait_for(*core.last_submission);
  }
}
BENCHMARK(BM_SpritePassLavapipe)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
