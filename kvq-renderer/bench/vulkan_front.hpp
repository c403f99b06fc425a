#pragma once

// The benchmarks' front on the machine's Vulkan device (lavapipe here), to be
// made once a program.

#include <cstdint>
#include <cstdlib>
#include <utility>

#include "kvq_renderer/front.hpp"
#include "kvq_renderer/gpu/core.hpp"

namespace kvq_renderer_bench {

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

}  // namespace kvq_renderer_bench
