/*
 * Builds a renderer front of the given size with the Vulkan backend chosen through a private
 * environment map, and returns the front or the builder's error.
 */
#pragma once

// A renderer front on the headless Vulkan driver for image tests.

#include <cstdint>
#include <cstdlib>
#include <expected>

#include "kvq_base/error.hpp"
#include "kvq_platform/env.hpp"
#include "kvq_platform/gpu.hpp"
#include "kvq_renderer/gpu/core.hpp"

namespace open_driftmoor::testing {

inline std::expected<kvq_renderer::front::RendererFront, kvq_base::Error> headless_gpu_front(std::uint32_t width,
                                                                                             std::uint32_t height) {
  // The final 0 keeps a value the process environment already holds.
  setenv("NODEVICE_SELECT", "1", 0);
  const auto env = kvq_platform::env::Environment::from_map({{"WGPU_BACKEND", "vulkan"}});
  kvq_renderer::gpu::BuildOptions options;
  options.width = width;
  options.height = height;
  // Borrows the local map, which lives until this function returns.
  options.env = &env;
  auto front = kvq_renderer::gpu::new_renderer_front(nullptr, options);
  if (front) kvq_platform::gpu::pin_vulkan_drivers();
  return front;
}

}  // namespace open_driftmoor::testing
