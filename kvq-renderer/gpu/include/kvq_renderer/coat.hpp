#pragma once

// ENH-COAT: the environment cube's mip chain for the clear coat, each mip a
// GGX-filtered copy of the one above it, so that the scene shader picks the
// coat's roughness by mip.

#include <array>
#include <cstdint>
#include <vector>

#include "kvq_platform/gpu.hpp"
#include "kvq_renderer/gfx/tables.hpp"
#include "kvq_renderer/gpu/belt.hpp"

namespace kvq_renderer::coat {

namespace layer = kvq_platform::gpu;

// 1 / tan of a face's half field of view (the faces span 96 degrees).
inline constexpr float kFaceProjection = 0.9004f;
inline constexpr std::uint32_t kFilteredMips = 4;  // mips 1 to 4
inline constexpr std::uint32_t kParamSlots = kFilteredMips * 6;
inline constexpr std::uint64_t kParamsBytes = 32;

struct MipFilter {
  float roughness = 0.0f;  // cumulative, up to this mip
  std::uint32_t samples = 0;
};
inline constexpr std::array<MipFilter, kFilteredMips> kMipFilters{{{0.03f, 8}, {0.08f, 16}, {0.20f, 32}, {0.45f, 32}}};

// The lobe that widens mip - 1 to the mip's roughness (they add in
// quadrature); mip 1 to 4.
float lobe_width(std::uint32_t mip);
// A mip's face size: never 0.
std::uint32_t mip_size(std::uint32_t face_size, std::uint32_t mip);
// The params buffer's slot distance: the device's dynamic-offset alignment,
// at least 32.
std::uint64_t param_stride(std::uint32_t min_alignment);
// All 24 slots, `stride` bytes apart.
std::vector<std::uint8_t> param_bytes(std::uint64_t stride, std::uint32_t face_size, float projection);

struct CubeRecord {
  layer::Texture cube;  // with the base layer, the key
  std::uint32_t base_layer = 0;
  std::array<layer::BindGroup, kFilteredMips> sources;  // source mip 0 to 3
  std::array<layer::TextureView, kParamSlots> targets;  // (mip - 1) * 6 + face
};

struct CoatPrefilter {
  layer::ShaderModule module;
  layer::BindGroupLayout layout;
  layer::PipelineLayout pipeline_layout;
  layer::Sampler sampler;
  gfx::PipelineTable<gfx::FormatKey, layer::RenderPipeline> pipelines;
  std::vector<CubeRecord> cubes;
  layer::Buffer params;
  std::uint64_t stride = 32;
  bool written = false;
  std::uint32_t written_size = 0;
  float written_projection = 0.0f;
};

struct CubeInputs {
  layer::Texture cube;
  layer::TextureFormat format = layer::TextureFormat::Rgba8Unorm;
  std::uint32_t face_size = 0;
  float projection = kFaceProjection;
  std::uint32_t base_layer = 0;  // 0 or 6
  std::uint8_t mask = 0;         // bit f: face f changed
};

CoatPrefilter create_coat_prefilter(const layer::Device& device);

// One render pass per (mip 1 to 4, face of the mask), every face of a mip
// before the next mip reads it. A mask of 0 records nothing.
void coat_prefilter_pass(CoatPrefilter& coat, const layer::Device& device, gpu::belt::StagingBelt& belt,
                         layer::CommandEncoder& encoder, const CubeInputs& cube);

}  // namespace kvq_renderer::coat
