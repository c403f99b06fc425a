#pragma once

// The bloom: a bright pass and a chain of half-size mips down (13 taps) and
// back up (3 x 3 tent) over the 16-bit float image. It leaves the halo in
// its first mip and hands out the "bloom (tone map)" group through which the
// tone map and the eye measure add it, with the lens dirt lit by a wide mip.

#include <cstdint>
#include <utility>
#include <vector>

#include "kvq_platform/gpu.hpp"
#include "kvq_renderer/gfx/tables.hpp"
#include "kvq_renderer/gfx/toolkit.hpp"

namespace kvq_renderer::bloom {

namespace layer = kvq_platform::gpu;

// The bright pass's constants of a level (single-precision values widened).
struct BrightConstants {
  double threshold = 1.0;
  double knee = 0.0;
};
BrightConstants bright_constants(std::uint8_t level) noexcept;

// The mip sizes for a full size: half size first, at most six.
std::vector<std::pair<std::uint32_t, std::uint32_t>> bloom_mip_sizes(std::uint32_t width, std::uint32_t height);

// The mip the dirt is lit by: 1/16 of the full size when it exists.
std::size_t wide_mip_index(std::size_t mips) noexcept;

struct BloomPipelines {
  layer::RenderPipeline down_first;
  layer::RenderPipeline down;
  layer::RenderPipeline up;
};

struct BloomGroupKey {
  layer::TextureView mip0;
  layer::TextureView dirt;
  layer::TextureView wide;
  friend bool operator==(const BloomGroupKey&, const BloomGroupKey&) = default;
};

struct Bloom {
  layer::ShaderModule module;
  layer::BindGroupLayout source_layout;  // group 0 of every pass (image, sampler)
  layer::BindGroupLayout tone_map_layout;  // "bloom (tone map)"
  gfx::PipelineTable<gfx::BloomKey, BloomPipelines> pipelines;
  std::vector<gfx::RenderTarget> mips;
  std::uint32_t width = 0;  // the full size the mips were made for
  std::uint32_t height = 0;
  gfx::KeyedValue<BloomGroupKey, layer::BindGroup> group;
};

// The shader text: vertex stage, LUMA_709, the tent and the passes.
std::string bloom_wgsl();

Bloom create_bloom(const layer::Device& device, const layer::BindGroupLayout& source_layout);
BloomPipelines create_bloom_pipelines(const layer::Device& device, const layer::ShaderModule& module,
                                      const layer::BindGroupLayout& source_layout, std::uint8_t level);

struct BloomFrame {
  std::uint32_t width = 0;  // the full size
  std::uint32_t height = 0;
  const layer::Device* device = nullptr;
  const layer::Sampler* sampler = nullptr;
  layer::CommandEncoder* encoder = nullptr;
};

// The passes over the current image; the "bloom (tone map)" group (dirt
// and wide bindings hold mip 0 without a dirt view).
const layer::BindGroup& run_bloom(Bloom& bloom, const BloomFrame& frame, std::uint8_t level,
                                  const layer::BindGroup& current, const layer::TextureView* dirt);

}  // namespace kvq_renderer::bloom
