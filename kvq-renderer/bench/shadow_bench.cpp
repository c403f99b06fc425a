// CPU costs of the shadow set-up: the sun's cascades and their passes over
// a race frame's casters, the lamp choice and the covered boxes. The pass
// recording runs into a null recorder (the CPU side alone) and into the
// layer's real passes on lavapipe.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "kvq_renderer/front.hpp"
#include "kvq_renderer/gpu/core.hpp"
#include "kvq_renderer/gpu/csm.hpp"
#include "kvq_renderer/gpu/csm/cover.hpp"
#include "kvq_renderer/gpu/lamps.hpp"
#include "kvq_renderer/gpu/materials.hpp"
#include "kvq_renderer/gpu/spot.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "vulkan_front.hpp"

namespace {

namespace gpu = kvq_renderer::gpu;
namespace front = kvq_renderer::front;
namespace scene = kvq_renderer::scene;
namespace layer = kvq_platform::gpu;
namespace bu = layer::buffer_usage;
using gpu::shadowmap::ShadowCaster;

// Times the shadow set-up and passes over one synthetic race frame. The front and the race frame
// are built once and shared, while each benchmark makes its own shadow state outside the timed
// loop. Sun work goes through sun_frame_work, which plans, builds the casters and records into
// whichever pass sink it is given: NullPasses to count calls, or EncoderDepthPasses to fill a real
// encoder. BenchDraw is the link from the recorders back to the race frame's items. The CPU-only
// benchmarks also report allocations per frame, counted after one warm-up run.
front::RendererFront& shadow_front() {
  static front::RendererFront f = kvq_renderer_bench::make_vulkan_front();
  return f;
}

// The reference cast throws std::bad_cast if the front's core is of another type.
gpu::Core& shadow_core() { return dynamic_cast<gpu::Core&>(*shadow_front().core); }

// Records nothing but the number of calls. The count is never reset, so it also holds those of the
// warm-up frame.
struct NullPass final : gpu::shadow_casters::ShadowPass {
  std::uint64_t calls = 0;
  void set_pipeline(const layer::RenderPipeline&) override { ++calls; }
  void set_bind_group(std::uint32_t, const layer::BindGroup&) override { ++calls; }
  void set_vertex_buffer(const layer::Buffer&, std::uint64_t, std::uint64_t) override { ++calls; }
  void set_index_buffer(const layer::Buffer&, std::uint64_t, std::uint64_t) override { ++calls; }
  void draw_indexed(std::uint32_t, std::uint32_t) override { ++calls; }
};
struct NullPasses final : gpu::shadowmap::DepthPasses {
  NullPass pass;
  // Every begin hands out the same pass, so its count adds up over all the passes of all frames.
  gpu::shadow_casters::ShadowPass& begin(std::string_view, std::string_view, const layer::TextureView&) override {
    return pass;
  }
  void end() override {}
};

// A race frame: 8,000 items over 64 meshes and 8 materials (one alpha
// tested), spread along 600 m of road; 40 % of them cast, 16 are cars.
struct RaceFrame {
  // A separate core that holds just the tables the draws look up, so mesh ids 0 to 63 and material
  // ids 0 to 7 index them directly. The buffers and bind groups in it are made with the shared
  // core, whose device they belong to.
  gpu::Core local;
  std::vector<scene::DrawItem> items;
  std::vector<ShadowCaster> casters;
  std::vector<std::uint8_t> solid;
  RaceFrame() {
    auto& core = shadow_core();
    local.buffers.objects_bind_group = core.buffers.objects_bind_group;
    for (int m = 0; m < 64; ++m) {
      gpu::MeshResource mesh;
      mesh.vertex_buffer = core.device.create_buffer({"bench vertices", 4800, bu::kVertex});
      mesh.index_buffer = core.device.create_buffer({"bench indices", 1200, bu::kIndex});
      mesh.vertex_bytes = 4800;
      mesh.index_bytes = 1200;
      // 300 indices of 4 bytes fill the 1200-byte index buffer; the two have to change together.
      mesh.index_count = 300;
      local.meshes.push_back(mesh);
    }
    local.materials.resize(8);
    const auto group = gpu::materials::build_material_bind_group(core, core.default_texture_id, 0, core.default_texture_id);
    // One bind group serves all eight materials, so they differ only in alpha_mode, set on
    // material 3 below.
    for (auto& m : local.materials) m.bind_group = group;
    local.materials[3].alpha_mode = 1;
    items.resize(8000);
    solid.assign(items.size(), 0);
    for (std::uint32_t i = 0; i < items.size(); ++i) {
      items[i].mesh = i % 64;
      // The mesh changes with every item but the material only every seventh: items 21 to 27 use
      // meshes 21 to 27 and all have material 3, the alpha-tested one.
      items[i].material = (i / 7) % 8;
      // Takes items 0, 1, 5, 6, 10, 11 and so on, which makes 3,200 casters out of 8,000 items.
      if (i % 5 < 2) {
        const float z = static_cast<float>(i % 600);
        // The multiplier scatters neighbours across x from -40 to 39: item 6 gives 222 % 80 = 62,
        // so x = 22, at z = 6.
        const float x = static_cast<float>((i * 37) % 80) - 40.0f;
        // Read before the push, so exactly the first 16 casters are cars. BM_LampShadowLavapipe
        // relies on this when it places its lamps by casters 0 to 7.
        const std::uint8_t car = casters.size() < 16 ? 1 : 0;
        casters.push_back({i, {x, 1.0f, z}, car != 0 ? 2.5f : 1.0f + static_cast<float>(i % 9), 3.0f, 0, 0, car});
      }
    }
  }
};

RaceFrame& race_frame() {
  static RaceFrame f;
  return f;
}

// Keeps a reference to the frame, which must outlive it; race_frame()'s static does. The pipelines
// come from the shared core's csm, not from the state that a benchmark creates for itself.
struct BenchDraw final : gpu::shadowmap::CasterDraw {
  RaceFrame& frame;
  gpu::shadow_casters::ShadowPipelines pipelines;
  explicit BenchDraw(RaceFrame& f) : frame(f), pipelines{shadow_core().csm.opaque, shadow_core().csm.cut_out} {}
  void draw(gpu::shadow_casters::ShadowPass& pass, std::span<const std::uint32_t> casters) override {
    gpu::shadow_casters::draw_shadow_casters(frame.local, pipelines, pass, frame.items, casters, frame.solid);
  }
};

scene::SunSources race_sun() {
  scene::SunSources s;
  s.sun.tag = scene::kLightSun;
  s.sun.dir = {0.3f, -0.8f, 0.5f};
  s.sun.reaches = 1;
  return s;
}

front::LevelBytes race_levels() {
  // Value-initialised, so each level not set below is zero. Callers get their own copy, which lets
  // the headlight benchmark raise one more level without touching the others.
  front::LevelBytes l{};
  l[gpu::csm::mode::kE9Index] = 1;
  l[gpu::csm::mode::kE51Index] = 1;
  l[gpu::csm::mode::kE23Index] = 1;
  l[gpu::csm::mode::kE47Index] = 1;
  return l;
}

const gpu::shadowmap::CascadeCamera kRaceCamera{{0, 3, -10}, {0, 2, 10}, 1.0f, 0.5f, 700.0f};

// One frame's sun work, from the source choice to the last pass.
template <typename Passes>
void sun_frame_work(gpu::shadowmap::CsmState& state, Passes& passes, BenchDraw& draw, int tick) {
  auto& core = shadow_core();
  // Time is made from the tick, 16 ms a frame (tick 3 is 48 ms), so the sun work sees the same
  // sequence of times however fast the machine runs.
  const auto now = std::chrono::steady_clock::time_point{} + std::chrono::milliseconds(16 * tick);
  const auto sources = race_sun();
  const auto frame = gpu::csm::sun_frame(state, sources, race_levels(), false, now);
  const auto plan = gpu::csm::plan_cascades(frame, race_levels(), kRaceCamera, 16.0f / 9.0f, true, false);
  // Sized from the plan, so it comes after plan_cascades, and before record_sun_passes, which
  // draws into the state's image.
  gpu::csm::ensure_sun_image(state, core.device, plan.map_size, plan.layers);
  const auto block = gpu::csm::fill_csm_uniform(frame, plan, sources);
  // The block is not uploaded here; without this the compiler could drop the work of filling it.
  benchmark::DoNotOptimize(block);
  gpu::csm::build_sun_casters(race_frame().casters, frame.source, state.sun_casters);
  gpu::csm::record_sun_passes(state, frame, plan, passes, draw);
}

void BM_SunShadowNullPass(benchmark::State& st) {
  auto& core = shadow_core();
  auto state = gpu::shadowmap::create_shadow_pipelines(core.device, core.layouts.object, core.layouts.material);
  BenchDraw draw(race_frame());
  NullPasses passes;
  int tick = 0;
  // One frame outside the loop creates the image and takes the first allocations, so neither
  // counts in allocs_per_frame.
  sun_frame_work(state, passes, draw, tick++);
  const auto before = kvq_testkit::allocation_count();
  std::uint64_t frames = 0;
  for (auto _ : st) {
    sun_frame_work(state, passes, draw, tick++);
    ++frames;
  }
  st.counters["allocs_per_frame"] =
      static_cast<double>(kvq_testkit::allocation_count() - before) / static_cast<double>(frames);
  // The call count includes the warm-up frame, hence frames + 1: ten timed frames are divided by
  // eleven.
  st.counters["calls_per_frame"] = static_cast<double>(passes.pass.calls) / static_cast<double>(frames + 1);
}
BENCHMARK(BM_SunShadowNullPass)->Unit(benchmark::kMicrosecond);

// The same into the layer's own render passes (their recording cost is the
// layer's), one encoder a frame, finished and dropped unsubmitted.
void BM_SunShadowLayerPasses(benchmark::State& st) {
  auto& core = shadow_core();
  auto state = gpu::shadowmap::create_shadow_pipelines(core.device, core.layouts.object, core.layouts.material);
  BenchDraw draw(race_frame());
  int tick = 0;
  for (auto _ : st) {
    auto encoder = core.device.create_command_encoder("bench shadows");
    gpu::shadowmap::EncoderDepthPasses passes(encoder);
    sun_frame_work(state, passes, draw, tick++);
    // Finishing is left out of the time. Creating the encoder stays in it, as does destroying it,
    // since the timer resumes before the scope ends.
    st.PauseTiming();
    (void)encoder.finish();
    st.ResumeTiming();
  }
}
BENCHMARK(BM_SunShadowLayerPasses)->Unit(benchmark::kMicrosecond);

// Lavapipe's time for the sun's five passes, submitted and waited for (no
// goal: lavapipe is not a GPU).
void BM_SunShadowLavapipe(benchmark::State& st) {
  auto& core = shadow_core();
  auto state = gpu::shadowmap::create_shadow_pipelines(core.device, core.layouts.object, core.layouts.material);
  BenchDraw draw(race_frame());
  int tick = 0;
  for (auto _ : st) {
    auto encoder = core.device.create_command_encoder("bench shadows");
    gpu::shadowmap::EncoderDepthPasses passes(encoder);
    // Every layer drawn each frame: the empty-layer skip would hide the cost.
    if (state.image) std::fill(state.image->empty.begin(), state.image->empty.end(), 0);
    sun_frame_work(state, passes, draw, tick++);
    auto commands = encoder.finish();
    // The missing-buffer test comes first, so the dereference and the submit run only when finish
    // gave a result. Waiting inside the loop puts lavapipe's work in the measured time.
    if (!commands || !core.device.wait_for(core.device.submit(*commands))) st.SkipWithError("submission failed");
  }
}
BENCHMARK(BM_SunShadowLavapipe)->Unit(benchmark::kMillisecond)->UseRealTime();

// Lavapipe's time for the headlight pass over the race frame's casters.
void BM_HeadlightShadowLavapipe(benchmark::State& st) {
  auto& core = shadow_core();
  auto csm_state = gpu::shadowmap::create_shadow_pipelines(core.device, core.layouts.object, core.layouts.material);
  // Needs the light layout from the sun's state, which is why that state is created although no
  // sun pass is recorded.
  auto spot_state = gpu::shadowmap::create_spot_resources(core.device, csm_state.light_layout);
  BenchDraw draw(race_frame());
  scene::SpotList list;
  list.spots[0] = {{-0.7f, 0.7f, 0.0f}, {0.0f, -0.05f, 1.0f}, 1.0f};
  list.spots[1] = {{0.7f, 0.7f, 0.0f}, {0.0f, -0.05f, 1.0f}, 1.0f};
  list.count = 2;
  list.shadow_pairs = 2;
  auto levels = race_levels();
  levels[gpu::csm::mode::kE15Index] = 2;
  const auto frame = gpu::spot::assemble_spots(list, levels, false);
  gpu::spot::ensure_spot_image(spot_state, core.device);
  // Assembly, image and upload happen once before the loop, leaving recording, submission and the
  // wait to be timed.
  gpu::spot::write_spots(spot_state, core.device, frame);
  for (auto _ : st) {
    auto encoder = core.device.create_command_encoder("bench headlight");
    gpu::shadowmap::EncoderDepthPasses passes(encoder);
    gpu::spot::record_headlight_pass(spot_state, frame, race_frame().casters, passes, draw);
    auto commands = encoder.finish();
    if (!commands || !core.device.wait_for(core.device.submit(*commands))) st.SkipWithError("submission failed");
  }
  // Read from the list as the last iteration left it.
  st.counters["casters"] = static_cast<double>(spot_state.caster_indices.size());
}
BENCHMARK(BM_HeadlightShadowLavapipe)->Unit(benchmark::kMillisecond)->UseRealTime();

// Lavapipe's time for the lamp passes: four lamps over the race frame's cars.
void BM_LampShadowLavapipe(benchmark::State& st) {
  auto& core = shadow_core();
  auto csm_state = gpu::shadowmap::create_shadow_pipelines(core.device, core.layouts.object, core.layouts.material);
  auto lamp_state = gpu::shadowmap::create_lamp_shadow_resources(core.device, csm_state.light_layout);
  BenchDraw draw(race_frame());
  scene::LampBlock block;
  for (std::size_t i = 0; i < 8; ++i) {
    const auto& car = race_frame().casters[i];
    // Each lamp hangs at height 7, 2 units further along z than its car. The third car is item 5
    // at x = -15, z = 5, so its lamp is at (-15, 7, 7).
    block.slots[i] = {{car.centre[0], 7.0f, car.centre[2] + 2.0f}, {1.0f, 0.9f, 0.7f}, 18.0f, 0};
  }
  block.count = 8;
  auto lamps = *gpu::lamps::fill_lamps(block, race_levels(), false);
  // Chosen once, so every iteration records the same slots; BM_LampChoice times the choice itself.
  const auto slots = gpu::lamps::choose_lamp_shadows(lamp_state, lamps, {0, 3, -10}, race_frame().casters, true);
  gpu::lamps::ensure_lamp_image(lamp_state, core.device);
  gpu::lamps::write_lamps(lamp_state, core.device, lamps);
  for (auto _ : st) {
    auto encoder = core.device.create_command_encoder("bench lamps");
    gpu::shadowmap::EncoderDepthPasses passes(encoder);
    gpu::lamps::record_lamp_passes(lamp_state, passes, draw);
    auto commands = encoder.finish();
    if (!commands || !core.device.wait_for(core.device.submit(*commands))) st.SkipWithError("submission failed");
  }
  st.counters["slots"] = static_cast<double>(slots);
}
BENCHMARK(BM_LampShadowLavapipe)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LampChoice(benchmark::State& st) {
  scene::LampBlock block;
  for (std::size_t i = 0; i < 32; ++i) {
    // Two rows at x = -6 and 6, 15 apart in z up to 465. The last field is 1 for every third lamp,
    // 11 of the 32.
    block.slots[i] = {{static_cast<float>(i % 2) * 12.0f - 6.0f, 7.0f, static_cast<float>(i) * 15.0f},
                      {1.0f, 0.9f, 0.7f},
                      18.0f,
                      static_cast<std::uint8_t>(i % 3 == 0)};
  }
  block.count = 32;
  std::vector<ShadowCaster> cars;
  for (std::uint32_t i = 0; i < 16; ++i) {
    cars.push_back({i, {static_cast<float>(i % 3) * 3.0f - 3.0f, 0.8f, static_cast<float>(i) * 28.0f + 5.0f}, 2.4f, 1.4f, 0, 0, 1});
  }
  // Default-made with no device, so this benchmark stays on the CPU. It persists across runs, so
  // each choice starts from the state the one before left.
  gpu::shadowmap::LampShadowState state;
  const auto levels = race_levels();
  std::size_t slots = 0;
  auto run = [&] {
    // The lamps are filled afresh in each run, so the time covers filling as well as choosing.
    auto lamps = gpu::lamps::fill_lamps(block, levels, false);
    slots = gpu::lamps::choose_lamp_shadows(state, *lamps, {0, 3, -10}, cars, true);
    benchmark::DoNotOptimize(lamps);
  };
  run();
  const auto before = kvq_testkit::allocation_count();
  std::uint64_t frames = 0;
  for (auto _ : st) {
    run();
    ++frames;
  }
  st.counters["allocs_per_frame"] =
      static_cast<double>(kvq_testkit::allocation_count() - before) / static_cast<double>(frames);
  st.counters["slots"] = static_cast<double>(slots);
}
BENCHMARK(BM_LampChoice);

void BM_UploadCoverBoxes(benchmark::State& st) {
  std::vector<scene::CoverBox> boxes(200);
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    auto& b = boxes[i];
    const float a = static_cast<float>(i) * 0.05f;
    // The boxes follow a sine curve, turning 0.05 radians each: box 10 has a = 0.5 and sits near x
    // = 71.9, z = 20. Forward, lateral and up stay unit length and at right angles for every
    // angle.
    b.centre = {std::sin(a) * 150.0f, 0.0f, static_cast<float>(i) * 2.0f};
    b.forward = {std::cos(a), 0.0f, std::sin(a)};
    b.lateral = {-std::sin(a), 0.0f, std::cos(a)};
    b.up = {0.0f, 1.0f, 0.0f};
    b.half_length = 12.0f;
    b.nominal_half_length = 10.0f;
    b.half_width = 6.0f;
    b.ceiling = 5.0f;
    b.weight_back = 0.2f;
    b.weight_front = 1.0f;
  }
  // A perspective looking down +z from the origin.
  const gpu::Mat4 vp{1.0f, 0, 0, 0, 0, 1.7f, 0, 0, 0, 0, 1.0f, 1.0f, 0, 0, -0.5f, 0};
  std::vector<std::pair<float, std::size_t>> scratch;
  gpu::csm::Csm block{};
  // The scratch list lives outside the loop, and this first call lets it grow before the
  // allocation count is read.
  std::size_t kept = gpu::csm::cover::upload_cover_boxes(block, boxes, {0, 2, 0}, vp, scratch);
  const auto before = kvq_testkit::allocation_count();
  std::uint64_t frames = 0;
  for (auto _ : st) {
    kept = gpu::csm::cover::upload_cover_boxes(block, boxes, {0, 2, 0}, vp, scratch);
    benchmark::DoNotOptimize(block);
    ++frames;
  }
  st.counters["allocs_per_frame"] =
      static_cast<double>(kvq_testkit::allocation_count() - before) / static_cast<double>(frames);
  st.counters["kept"] = static_cast<double>(kept);
}
BENCHMARK(BM_UploadCoverBoxes);

}  // namespace

BENCHMARK_MAIN();
