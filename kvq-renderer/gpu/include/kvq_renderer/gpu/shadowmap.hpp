#pragma once

// The shadow and local-light resources the core makes at construction: the
// sun's cascade slots, placeholder and block, the headlight spot's and the
// street lamps' slots, placeholders and blocks, the contact block, and the
// frame's "globals" bind group that hands them all to the scene shader.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kvq_platform/gpu.hpp"

namespace kvq_renderer::gpu::shadowmap {

namespace layer = kvq_platform::gpu;

inline constexpr std::uint64_t kCsmBytes = 5952;
inline constexpr std::uint64_t kSpotsBytes = 368;
inline constexpr std::uint64_t kLampsBytes = 1360;
inline constexpr std::uint64_t kContactsBytes = 1552;
inline constexpr std::uint64_t kMatrixBytes = 64;

// A uniform buffer of a fixed-size shader struct; zero-filled at creation.
struct UniformBlock {
  layer::Buffer buffer;
  std::uint64_t size = 0;
  bool written = false;
};
UniformBlock create_uniform_block(const layer::Device& device, std::string_view label, std::uint64_t size);

// N 64-byte uniform buffers of one label, one bind group each.
struct MatrixSlots {
  std::vector<layer::Buffer> buffers;
  std::vector<layer::BindGroup> bind_groups;
};
MatrixSlots create_matrix_slots(const layer::Device& device, std::string_view label, std::size_t count,
                                const layer::BindGroupLayout& layout);

// A 1 x 1 depth texture with its view (2-D, or a 2-D array of its layer).
struct Placeholder {
  layer::Texture texture;
  layer::TextureView view;
};
Placeholder create_shadow_placeholder(const layer::Device& device, std::string_view label,
                                      layer::ViewDimension view);

// The sun's cascades as construction leaves them: no image yet.
struct CsmState {
  layer::BindGroupLayout light_layout;  // "shadow light"
  layer::PipelineLayout pipeline_layout;  // "shadow pipeline layout"
  layer::RenderPipeline opaque;           // "shadow opaque": depth only
  layer::RenderPipeline cut_out;          // "shadow cut-out": alpha-tested
  MatrixSlots light_slots;              // 4 x "shadow light vp"
  Placeholder placeholder;              // "shadow map placeholder"
  UniformBlock csm;                     // "csm uniform"
  layer::Sampler compare;               // "shadow compare"
  float sun_fade = 1.0f;
};
// The layout, the shader and its two pipelines, the sampler, the slots, the
// placeholder and the block. A shadow shader the layer rejects is a broken
// build: it panics.
CsmState create_shadow_pipelines(const layer::Device& device, const layer::BindGroupLayout& object_layout,
                                 const layer::BindGroupLayout& material_layout);

struct SpotState {
  MatrixSlots light_slots;  // 1 x "spot light vp"
  Placeholder placeholder;  // "spot map placeholder"
  UniformBlock spots;       // "spot uniform"
};
SpotState create_spot_resources(const layer::Device& device, const layer::BindGroupLayout& light_layout);

struct LampShadowState {
  MatrixSlots light_slots;  // 4 x "lamp shadow vp"
  Placeholder placeholder;  // "lamp shadow placeholder"
  UniformBlock lamps;       // "lamp uniform"
};
LampShadowState create_lamp_shadow_resources(const layer::Device& device, const layer::BindGroupLayout& light_layout);

// The shadow shader's own text (shaders/shadow.wgsl).
extern const std::string_view kShadowShaderBody;

// "shadow shader": the byte constant, the `Object` struct source the mesh
// shaders share, then the body.
std::string shadow_shader_source(std::string_view object_struct);

// The frame's resources for group 0.
struct GlobalsResources {
  layer::Buffer globals;
  layer::Buffer night_map;
  layer::TextureView projector;
  layer::Sampler projector_sampler;
  layer::TextureView headlight;
  layer::TextureView refl;
  layer::TextureView soft;
  layer::Buffer probe_sh;
  const CsmState* csm = nullptr;
  const SpotState* spot = nullptr;
  const LampShadowState* lamps = nullptr;
  layer::Buffer contacts;
};

// "globals": the 16 entries by their binding numbers, placeholders where no
// shadow map exists yet.
layer::BindGroup create_globals_bind_group(const layer::Device& device, const GlobalsResources& resources,
                                           const layer::BindGroupLayout& layout);

}  // namespace kvq_renderer::gpu::shadowmap
