#pragma once

// The fixed GPU objects every frame uses as they are: the depth target, the
// scene shader's bind-group layouts and pipeline layout, the base buffers,
// placeholder textures and the samplers the materials choose from.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "kvq_platform/gpu.hpp"

namespace kvq_renderer::gpu::base {

namespace layer = kvq_platform::gpu;

// A texture with its default view and the values it was made with.
struct TargetTexture {
  layer::Texture texture;
  layer::TextureView view;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t layers = 1;
  std::uint32_t mip_levels = 1;
  std::uint32_t sample_count = 1;
  layer::TextureFormat format = layer::TextureFormat::Depth32Float;
  std::uint64_t usage = 0;
};

// A texture of `desc` with its view (2-D for one layer, else of `view`) and
// the values it was made with.
TargetTexture create_target(const layer::Device& device, const layer::TextureDesc& desc,
                            layer::ViewDimension view = layer::ViewDimension::D2);

// "depth": w x h, Depth32Float, texture binding and render attachment.
TargetTexture create_depth_target(const layer::Device& device, std::uint32_t width, std::uint32_t height);

// The layout with the label and the groups 0, 1, 2, ... in order.
layer::PipelineLayout make_pipeline_layout(const layer::Device& device, std::string_view label,
                                           std::span<const layer::BindGroupLayout> layouts);

// The scene shader's binding numbers of group 0.
inline constexpr std::uint32_t B_GLOBALS = 0, B_NIGHT_MAP = 1, B_PROJ_TEX = 2, B_PROJ_SAMPLER = 3, B_HEAD_TEX = 4,
                               B_REFL = 5, B_CSM_MAP = 6, B_CSM_SAMPLER = 7, B_CSM = 8, B_SOFT = 9,
                               B_SPOT_MAP = 10, B_SPOTS = 11, B_PROBE_SH = 16, B_LAMPS = 20, B_CONTACTS = 24,
                               B_LAMP_SHADOW = 25;

inline constexpr std::uint64_t kObjectBytes = 352;
inline constexpr std::uint64_t kMaxObjects = 8192;
inline constexpr std::uint64_t kGlobalsBytes = 1520;
inline constexpr std::uint64_t kHeadlightMapBytes = 16384;
inline constexpr std::uint64_t kProbeShBytes = 144;

struct Layouts {
  layer::BindGroupLayout globals;  // group 0
  layer::BindGroupLayout object;   // group 1
  layer::BindGroupLayout material; // group 2
  layer::BindGroupLayout sky_map;  // group 3
};

Layouts create_base_layouts(const layer::Device& device);

// A four-sampler set indexed by address flags (bit 0 U clamped, bit 1 V).
using SamplerSet4 = std::array<layer::Sampler, 4>;

struct Samplers {
  layer::Sampler projector_mip_linear;
  layer::Sampler projector_mip_nearest;
  std::array<layer::Sampler, 8> scene;  // 0-3 linear between levels, 4-7 nearest
  SamplerSet4 scene_point;
  SamplerSet4 e2_base;
  SamplerSet4 e2_point_base;
  SamplerSet4 e2;
  layer::Sampler sprite;
};

// The descriptors of the 27 samplers, in creation order (for tests).
struct SamplerDescs {
  layer::SamplerDesc projector_mip_linear, projector_mip_nearest;
  std::array<layer::SamplerDesc, 8> scene;
  std::array<layer::SamplerDesc, 4> scene_point, e2_base, e2_point_base, e2;
  layer::SamplerDesc sprite;
};
SamplerDescs sampler_descs(bool point_filtering);

// The base buffers and placeholder textures.
struct Buffers {
  layer::Buffer globals;
  layer::Buffer headlight_map;
  layer::Buffer objects;
  layer::Buffer probe_sh_dummy;
  layer::BindGroup objects_bind_group;
  TargetTexture projector_default;
  TargetTexture refl_dummy;  // its view: a 2-D array of the 6 layers
  TargetTexture soft_dummy;
};

// The buffers and placeholders (the projector default's texel written).
Buffers create_base_buffers(const layer::Device& device, const Layouts& layouts);
// The samplers up to the E2 base-level sets; the E2 set and the sprite
// sampler follow the anisotropy report.
Samplers create_scene_samplers(const layer::Device& device, bool point_filtering);
void create_late_samplers(const layer::Device& device, bool point_filtering, Samplers& samplers);

// Logs whether the adapter filters anisotropically (the E2 changes read it).
void report_anisotropy(bool aniso_supported);

}  // namespace kvq_renderer::gpu::base
