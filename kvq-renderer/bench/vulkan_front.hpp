#pragma once

// The benchmarks' front on the machine's Vulkan device (lavapipe here), to be
// made once a program.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <numbers>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kvq_renderer/front.hpp"
#include "kvq_renderer/gpu/core.hpp"
#include "kvq_renderer/gpu/materials.hpp"
#include "kvq_renderer/gpu/prof.hpp"
#include "kvq_renderer/gpu/resources.hpp"

namespace kvq_renderer_bench {

// The size the GPU pass benchmarks draw at: 1280 x 800, the size the passes
// are weighed at, unless KVQ_BENCH_SIZE gives another as "WxH".
struct BenchSize {
  std::uint32_t w = 1280, h = 800;
};

inline BenchSize bench_size() {
  static const BenchSize size = [] {
    BenchSize out;
    const char* text = std::getenv("KVQ_BENCH_SIZE");
    unsigned w = 0, h = 0;
    if (text && std::sscanf(text, "%ux%u", &w, &h) == 2 && w > 0 && h > 0 && w <= 8192 && h <= 8192) {
      out.w = w;
      out.h = h;
    }
    return out;
  }();
  return size;
}

inline kvq_renderer::front::RendererFront make_vulkan_front(std::uint32_t width = 1, std::uint32_t height = 1) {
  namespace gpu = kvq_renderer::gpu;
  setenv("NODEVICE_SELECT", "1", 0);
  const auto env = kvq_platform::env::Environment::from_map({{"WGPU_BACKEND", "vulkan"}});
  const gpu::debug::GpuDebugSwitches switches;
  gpu::BuildOptions options;
  options.width = width;
  options.height = height;
  options.env = &env;
  options.switches = &switches;
  auto made = gpu::new_renderer_front(nullptr, options);
  if (!made) std::abort();
  return std::move(*made);
}

// A small scene of 400 unit squares in rows of 20 ahead of a camera at eye
// height, the first row at z = first_z and every square at height y, with
// their mesh and material made on the core.
struct BoxScene {
  kvq_renderer::scene::Scene scene = kvq_renderer::scene::default_scene();
  kvq_renderer::camera::Camera camera{{0, 2, 0}, {0, 2, -1}, {0, 1, 0}, std::numbers::pi_v<float> / 3, 0.5f, 700.0f};
};

inline BoxScene make_box_scene(kvq_renderer::gpu::Core& core, float first_z = -5.0f, float y = 0.0f) {
  namespace gpu = kvq_renderer::gpu;
  BoxScene out;
  std::vector<float> v;
  for (std::uint32_t k = 0; k < 4; ++k) {
    const float x = (k & 1) ? 0.5f : -0.5f, y = (k & 2) ? 0.5f : -0.5f;
    const float vert[12] = {x, y, 0, 0, 0, 1, 0, 0, 1, 1, 1, 1};
    v.insert(v.end(), vert, vert + 12);
  }
  const std::vector<std::uint32_t> idx{0, 1, 2, 1, 3, 2};
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(v.data());
  const auto mesh = gpu::resources::create_gpu_resource(core, std::span(bytes, v.size() * 4), idx);
  kvq_renderer::front::MaterialDesc d;
  d.scene_flag = 1;
  const auto material = gpu::materials::create_material(core, d);
  for (std::uint32_t i = 0; i < 400; ++i) {
    kvq_renderer::scene::DrawItem item;
    item.mesh = mesh;
    item.material = material;
    const float x = static_cast<float>(i % 20) - 10.0f, z = first_z - static_cast<float>(i / 20);
    item.model = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
    out.scene.draws.push_back(item);
  }
  gpu::resources::encode_pending_uploads(core);
  return out;
}

// The profiler's GPU time of each pass over the state's iterations of
// `frame` (which must wait for its work), as the counters "<label> ms".
template <class Frame>
void profile_pass_times(benchmark::State& state, const kvq_platform::gpu::Device& device, Frame&& frame) {
  namespace prof = kvq_renderer::gpu::prof;
  prof::set_gpu_profiling(true);
  std::map<std::string, std::pair<double, int>> sums;
  for (auto _ : state) {
    frame();
    prof::print_gpu_profile(device);
    for (const auto& [label, ms] : prof::gpu_profile_snapshot().passes) {
      sums[label].first += ms;
      sums[label].second += 1;
    }
  }
  prof::set_gpu_profiling(false);
  for (const auto& [label, sum] : sums) state.counters[label + " ms"] = sum.first / sum.second;
}

}  // namespace kvq_renderer_bench
