#pragma once

// Ambient occlusion over the opaque scene: horizon-based occlusion at half
// size from the soft depth image (normals rebuilt from depth, a fixed 4 x 4
// noise), a depth-aware blur, and an apply that upsamples and multiplies
// into the scene colour before the blended items are drawn.

#include <array>
#include <cstdint>
#include <optional>

#include "kvq_platform/gpu.hpp"
#include "kvq_renderer/camera.hpp"
#include "kvq_renderer/gfx/tables.hpp"
#include "kvq_renderer/gfx/toolkit.hpp"
#include "kvq_renderer/gpu/belt.hpp"

namespace kvq_renderer::gpu::ao {

namespace layer = kvq_platform::gpu;

inline constexpr std::uint64_t kParamsBytes = 80;
using Params = std::array<float, 20>;  // cam, ao, n, size, half

struct LevelShape {
  float radius = 0, strength = 0, slices = 0, steps = 0, fade_start = 0, fade_end = 0, power = 0;
};
// Level 1 "weak", any level above it "medium".
LevelShape level_shape(std::uint8_t level) noexcept;

Params ao_params(std::uint8_t level, const camera::Camera& camera, float aspect, std::uint32_t width,
                 std::uint32_t height) noexcept;

struct GroupKey {
  layer::TextureView soft;
  layer::TextureView half_a;
  std::optional<layer::TextureView> depth_ms;
  friend bool operator==(const GroupKey&, const GroupKey&) = default;
};

struct AoResources {
  layer::Device device;
  layer::ShaderModule module;  // "ao"
  layer::BindGroupLayout layout;        // "ao"
  layer::BindGroupLayout blur_layout;   // "ao blur"
  layer::BindGroupLayout apply_ms_layout;  // "ao apply ms"
  gfx::CachedUniform params;  // "ao params"
  layer::RenderPipeline occlusion;  // fs_ao
  layer::RenderPipeline blur_h;     // fs_blur
  layer::RenderPipeline blur_v;     // fs_blur_v
  gfx::AoApplyTable apply;
  gfx::PostTargetSlot half_a;
  gfx::PostTargetSlot half_b;
  gfx::KeyedValue<GroupKey, std::array<layer::BindGroup, 4>> groups;
};

AoResources create_ao_pipelines(const layer::Device& device);

struct AoFrame {
  std::optional<layer::TextureView> depth_ms;  // with MSAA
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  const camera::Camera* camera = nullptr;
  layer::TextureView colour;  // the multisampled colour with MSAA
  layer::TextureView soft_depth;
  float aspect = 1.0f;
  std::uint32_t samples = 1;
  layer::TextureFormat format = layer::TextureFormat::Rgba16Float;
};

// The four passes; nothing at level 0.
void ao_pass(AoResources& res, belt::StagingBelt& belt, layer::CommandEncoder& encoder, std::uint8_t level,
             const AoFrame& frame);

}  // namespace kvq_renderer::gpu::ao
