#pragma once

// Light shafts: a radial march of the sky pixels toward the sun at half
// size, added over the HDR scene colour.

#include <array>
#include <cstdint>

#include "kvq_platform/gpu.hpp"
#include "kvq_renderer/gfx/tables.hpp"
#include "kvq_renderer/gfx/toolkit.hpp"
#include "kvq_renderer/gpu/belt.hpp"

namespace kvq_renderer::gpu::shafts {

namespace layer = kvq_platform::gpu;

inline constexpr std::uint64_t kUniformBytes = 32;
using Block = std::array<float, 8>;  // sun xy, strength, near, tint rgb, far

struct ShaftsFrame {
  std::array<float, 2> sun{};  // texture coordinates, y down
  float strength = 0.0f;
  std::array<float, 3> tint{};
  float near = 0.0f;
  float far = 0.0f;
};
Block shafts_block(const ShaftsFrame& f) noexcept;

struct GroupKey {
  layer::TextureView depth;
  gfx::DepthKind kind = gfx::DepthKind::Single;
  std::uint32_t samples = 1;
  layer::TextureView rays;
  friend bool operator==(const GroupKey&, const GroupKey&) = default;
};

struct ShaftsResources {
  gfx::CachedUniform uniform;  // "shafts"
  layer::Sampler sampler;      // linear, clamped
  layer::Device device;
  layer::TextureFormat format = layer::TextureFormat::Rgba16Float;
  gfx::ShaftsTable pipelines;
  gfx::PostTargetSlot rays;  // "shafts rays"
  gfx::KeyedValue<GroupKey, std::array<layer::BindGroup, 2>> groups;
};

ShaftsResources shafts_pipelines(const layer::Device& device, layer::TextureFormat format);

// The rays pass and the composite; the target's depth texture is `width` x `height`.
void light_shafts_pass(ShaftsResources& res, belt::StagingBelt& belt, layer::CommandEncoder& encoder,
                       const ShaftsFrame& frame, const gfx::PassTarget& target, std::uint32_t width,
                       std::uint32_t height);

}  // namespace kvq_renderer::gpu::shafts
