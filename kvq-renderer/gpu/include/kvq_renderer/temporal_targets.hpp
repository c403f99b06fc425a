#pragma once

// The three images the temporal scene pipelines write beside the colour,
// made for one render size.

#include <array>
#include <cstdint>

#include "kvq_platform/gpu.hpp"

namespace kvq_renderer::temporal {

namespace layer = kvq_platform::gpu;

struct TemporalTargets {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Motion vectors (Rg16Float, previous - current in pixels, y down), the
  // reactive mask and the transparency and composition mask (R8Unorm).
  std::array<layer::Texture, 3> images;
  std::array<layer::TextureView, 3> views;
};

TemporalTargets create_temporal_targets(const layer::Device& device, std::uint32_t width, std::uint32_t height);

}  // namespace kvq_renderer::temporal
