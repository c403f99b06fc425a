// Command 25 over six 256 x 256 faces: our binary16 conversion beside the
// compiler's _Float16 in the same run (goal: no slower), and the byte path.
// The CPU encode of a mirror of 2,000 items and of a paired face of 2,000 +
// 2,000 items into the frame encoder: the goal is the scene draw's cost per
// item (1 ms for 8,000 items) with no allocation after warm-up. The lavapipe
// time of each render is reported (gpu_ms) without a goal.

#include <benchmark/benchmark.h>

#include <bit>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <numbers>
#include <random>
#include <vector>

#include "kvq_renderer/front.hpp"
#include "kvq_renderer/gpu/core.hpp"
#include "kvq_renderer/gpu/frame.hpp"
#include "kvq_renderer/gpu/materials.hpp"
#include "kvq_renderer/gpu/resources.hpp"
#include "kvq_renderer/gpu/resources_renders.hpp"
#include "kvq_testkit/alloc_count.hpp"

namespace {

namespace gpu = kvq_renderer::gpu;
namespace front = kvq_renderer::front;
namespace scene = kvq_renderer::scene;
namespace layer = kvq_platform::gpu;
namespace res = kvq_renderer::gpu::resources;
using Clock = std::chrono::steady_clock;

// 256 x 256 texels of four floats make 262,144 per face: 1 MiB as floats, 512 KiB as halves and
// 256 KiB as bytes.
constexpr std::size_t kFaceFloats = 256 * 256 * 4;

// Built on the first call and kept until exit, so the three conversion benchmarks read the same
// values and none of them times the random fill.
const std::vector<std::vector<float>>& cpu_faces() {
  static const std::vector<std::vector<float>> faces = [] {
    // The fixed seed gives each run of one build the same input; one generator runs on through all
    // six faces, so the faces differ.
    std::mt19937 rng(25);
    // Values up to 40 stay far below binary16's largest finite value, 65,504, so neither half
    // conversion is timed on overflow to infinity.
    std::uniform_real_distribution<float> radiance(0.0f, 40.0f);
    std::vector<std::vector<float>> out(6, std::vector<float>(kFaceFloats));
    for (auto& f : out) {
      for (auto& v : f) v = radiance(rng);
    }
    return out;
  }();
  return faces;
}

void BM_CubeHalvesOurs(benchmark::State& state) {
  const auto& faces = cpu_faces();
  // Room for one face at two bytes per float. Each face overwrites the one before it, which keeps
  // allocation out of the timed loop.
  std::vector<std::uint8_t> out(kFaceFloats * 2);
  for (auto _ : state) {
    for (const auto& f : faces) res::face_to_halves(f, out);
    benchmark::DoNotOptimize(out.data());
  }
  // Counts the floats read, 6 MiB per iteration, and not the bytes written. All three conversions
  // use this measure, so their rates compare directly although the byte path writes half as much.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 6 * kFaceFloats * sizeof(float)));
}
BENCHMARK(BM_CubeHalvesOurs)->Unit(benchmark::kMicrosecond);

// The peer: the compiler's conversion into the same little-endian bytes.
void BM_CubeHalvesFloat16(benchmark::State& state) {
  const auto& faces = cpu_faces();
  std::vector<std::uint8_t> out(kFaceFloats * 2);
  for (auto _ : state) {
    for (const auto& f : faces) {
      for (std::size_t i = 0; i < f.size(); ++i) {
        // 1.0f becomes 0x3C00 and is stored as 0x00, then 0x3C. Splitting it by mask and shift
        // fixes the byte order whatever the host's own order is.
        const auto h = std::bit_cast<std::uint16_t>(static_cast<_Float16>(f[i]));
        out[2 * i] = static_cast<std::uint8_t>(h & 0xFFu);
        out[2 * i + 1] = static_cast<std::uint8_t>(h >> 8);
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 6 * kFaceFloats * sizeof(float)));
}
BENCHMARK(BM_CubeHalvesFloat16)->Unit(benchmark::kMicrosecond);

void BM_CubeBytes(benchmark::State& state) {
  const auto& faces = cpu_faces();
  std::vector<std::uint8_t> out(kFaceFloats);
  for (auto _ : state) {
    for (const auto& f : faces) res::face_to_unorm8(f, false, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 6 * kFaceFloats * sizeof(float)));
}
BENCHMARK(BM_CubeBytes)->Unit(benchmark::kMicrosecond);

// Built on the first call, so a run filtered to the conversions needs no Vulkan device. Both
// encode benchmarks share this core: meshes, textures and pass state that one leaves behind are
// there for the other. A failed build ends the process.
gpu::Core& bench_core() {
  static std::unique_ptr<gpu::Core> core = [] {
    // The final 0 keeps a value already set in the environment. The call comes before the build so
    // that whatever the build loads can see it.
    setenv("NODEVICE_SELECT", "1", 0);
    const auto env = kvq_platform::env::Environment::from_map({{"WGPU_BACKEND", "vulkan"}});
    const gpu::debug::GpuDebugSwitches switches;
    gpu::BuildOptions options;
    options.width = 320;
    options.height = 240;
    options.env = &env;
    options.switches = &switches;
    auto made = gpu::build_gpu_core(nullptr, options);
    if (!made) std::abort();
    return std::move(*made);
  }();
  return *core;
}

// n small boxes ahead of the camera over 100 meshes and 20 materials.
scene::Scene items_scene(gpu::Core& core, std::uint32_t n, float x_shift) {
  // The meshes are made once, in the core of the first call, and later calls reuse their ids, so
  // every call must pass the same core. The ids are consecutive because each creation appends one
  // mesh, starting at the size read here.
  static const front::MeshId first_mesh = [&] {
    const auto first = static_cast<front::MeshId>(core.meshes.size());
    for (int m = 0; m < 100; ++m) {
      // The half-size h grows from 0.3 to 1.29, so no two meshes hold the same vertices. Each is a
      // quad in the z = 0 plane: four vertices of 12 floats and two triangles.
      const float h = 0.3f + 0.01f * static_cast<float>(m);
      std::vector<float> v;
      const std::uint32_t idx[] = {0, 1, 2, 0, 2, 3};
      for (const auto& p : {std::array<float, 2>{-h, -h}, {h, -h}, {h, h}, {-h, h}}) {
        const float vert[12] = {p[0], p[1], 0, 0, 0, 1, 0, 0, 1, 1, 1, 1};
        v.insert(v.end(), vert, vert + 12);
      }
      (void)res::create_gpu_resource(core, std::span(reinterpret_cast<const std::uint8_t*>(v.data()), v.size() * 4),
                                     idx);
    }
    return first;
  }();
  // Follows the same rule as the meshes: made once, with consecutive ids counted from the size
  // before the loop.
  static const front::MaterialId first_material = [&] {
    const auto first = static_cast<front::MaterialId>(core.materials.size());
    for (int m = 0; m < 20; ++m) {
      front::MaterialDesc d;
      d.scene_flag = 1;
      (void)gpu::materials::create_material(core, d);
    }
    return first;
  }();
  auto s = scene::default_scene();
  for (std::uint32_t i = 0; i < n; ++i) {
    scene::DrawItem item;
    // Item 1,234 gets mesh 34, material 3 (123 % 20), x = 9 and z = -29. Consecutive items never
    // share a mesh, while a material holds for ten items.
    item.mesh = first_mesh + i % 100;
    item.material = first_material + (i / 10) % 20;
    // Integer division gives whole rows of 50. With 2,000 items and no shift, x runs from -25 to
    // 24 and z from -5 to -44.
    const float x = static_cast<float>(i % 50) - 25.0f + x_shift, z = -5.0f - static_cast<float>(i / 50);
    // The matrix is stored by columns, so the translation sits in the last four numbers.
    item.model = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, z, 1};
    s.draws.push_back(item);
  }
  return s;
}

const kvq_renderer::camera::Camera kCamera{{0, 1, 0}, {0, 1, -1}, {0, 1, 0}, std::numbers::pi_v<float> / 2, 0.5f,
                                           700.0f};

// Records the command into the frame encoder and finishes it as a frame's
// end would; the submission and the wait are timed apart as the GPU's share.
template <typename Run>
void encode_loop(benchmark::State& state, gpu::Core& core, Run&& run) {
  std::deque<layer::SubmissionIndex> ring;
  // Expects run() to have left an open encoder in the core. The belt is finished first because its
  // chunks must be unmapped before the copies out of them are submitted. The reset leaves no
  // encoder behind for the next run, and a failed finish queues nothing.
  const auto finish = [&] {
    core.staging_belt.finish();
    auto finished = core.frame_encoder->finish();
    core.frame_encoder.reset();
    if (finished) core.pending_command_buffers.push_back(std::move(*finished));
  };
  // Takes the same steps as the timed loop but before the count starts, so first-use allocations
  // stay out of "allocs".
  for (int i = 0; i < 5; ++i) {  // warm-up: sets, targets, scratch, belt chunks
    run();
    finish();
    res::flush_staged_writes(core);
    gpu::frame::wait_for_device(core, ring, 0);
  }
  std::uint64_t allocations = 0;
  double gpu_ms = 0;
  double finish_ms = 0;
  for (auto _ : state) {
    // The command alone: the encoder's finish is the GPU layer's.
    const auto before = kvq_testkit::allocation_count();
    run();
    allocations += kvq_testkit::allocation_count() - before;
    // The finish stays inside the reported time and is also measured by itself: a time of 1.5 ms
    // with a finish_ms of 0.6 leaves about 0.9 ms for the command.
    const auto f0 = Clock::now();
    finish();
    finish_ms += std::chrono::duration<double, std::milli>(Clock::now() - f0).count();
    // The pause takes the submission and the wait out of the reported time; Clock runs on
    // regardless and measures them for gpu_ms.
    state.PauseTiming();
    const auto t0 = Clock::now();
    res::flush_staged_writes(core);
    gpu::frame::wait_for_device(core, ring, 0);
    gpu_ms += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    state.ResumeTiming();
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["allocs"] = static_cast<double>(allocations) / n;
  state.counters["gpu_ms"] = gpu_ms / n;
  state.counters["finish_ms"] = finish_ms / n;  // the GPU layer's encoder finish, inside the time
}

void BM_MirrorEncode2000(benchmark::State& state) {
  auto& core = bench_core();
  const auto s = items_scene(core, 2000, 0.0f);
  front::OffscreenRequest req;
  req.width = 256;
  req.height = 96;
  auto render = std::make_shared<front::OffscreenRender>(front::OffscreenRender{s, kCamera, req, 0});
  res::offscreen_render(core, *render);  // makes the target
  // The untimed render above had no target to reuse and appended one, so its id is the last in the
  // list. Naming it here makes the timed renders draw into that target again.
  render->request.reuse = static_cast<front::TextureId>(core.textures.size() - 1);
  // Set only around the loop and cleared after it, because the core is shared with the paired face
  // benchmark.
  core.mirror_pass = 1;
  encode_loop(state, core, [&] { res::offscreen_render(core, *render); });
  core.mirror_pass = 0;
}
BENCHMARK(BM_MirrorEncode2000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PairedFaceEncode2000x2(benchmark::State& state) {
  auto& core = bench_core();
  front::EnvFacesRequest req;
  req.face_size = 256;
  // Columns stand one unit apart, so the shift of 0.5 puts the second scene's items halfway
  // between those of the first.
  const front::EnvFacesRender render{items_scene(core, 2000, 0.0f), items_scene(core, 2000, 0.5f), kCamera, req};
  // Counts through the warm-up too: its five runs take faces 0 to 4, so the timed loop starts at
  // face 5 and then wraps to 0.
  std::uint32_t face = 0;
  encode_loop(state, core, [&] {
    auto& r = const_cast<front::EnvFacesRender&>(render);
    r.request.face = face++ % 6;
    res::env_faces_render(core, render);
  });
}
BENCHMARK(BM_PairedFaceEncode2000x2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
