#pragma once

// Haze: light scattered in dirty air (fog, rain, a tunnel) marched at
// quarter size along each view ray through the headlight cones (with the
// lamp pair's shadow) and round the tunnel lamps, added over the HDR scene.

#include <array>
#include <cstdint>

#include "kvq_platform/gpu.hpp"
#include "kvq_renderer/gfx/tables.hpp"
#include "kvq_renderer/gfx/toolkit.hpp"
#include "kvq_renderer/gpu/belt.hpp"

namespace kvq_renderer::gpu::haze {

namespace layer = kvq_platform::gpu;

inline constexpr std::uint64_t kUniformBytes = 640;
inline constexpr std::size_t kMaxLamps = 16;
using Block = std::array<float, 160>;

struct HazeLamp {
  std::array<float, 3> position{};
  std::array<float, 3> colour{};
  float radius = 0.0f;
};

struct HazeFrame {
  std::array<float, 16> inv_vp{};  // column-major
  float near = 0.0f;
  float far = 0.0f;
  std::array<float, 3> eye{};
  std::array<float, 3> forward{};
  float beam = 0.0f;  // scattering of the headlight cones
  float lamp = 0.0f;  // scattering round the tunnel lamps
  float strength = 0.0f;
  std::array<HazeLamp, kMaxLamps> lamps{};
  std::uint8_t lamp_count = 0;  // beyond 16 cut to 16
};

// 14 above strength 0.8, else 10.
std::uint32_t march_steps(float strength) noexcept;
Block haze_block(const HazeFrame& f) noexcept;

struct GroupKey {
  layer::TextureView depth;
  gfx::DepthKind kind = gfx::DepthKind::Single;
  std::uint32_t samples = 1;
  layer::TextureView march;
  gfx::KeyedBuffer spots;
  layer::TextureView spot_shadow;
  friend bool operator==(const GroupKey&, const GroupKey&) = default;
};

struct HazeResources {
  gfx::CachedUniform uniform;  // "haze"
  layer::Sampler compare;      // less-or-equal, linear, clamped
  layer::Device device;
  layer::TextureFormat format = layer::TextureFormat::Rgba16Float;
  gfx::HazeTable pipelines;
  gfx::PostTargetSlot rays;  // "haze rays"
  gfx::KeyedValue<GroupKey, std::array<layer::BindGroup, 2>> groups;
};

HazeResources create_haze_targets(const layer::Device& device, layer::TextureFormat format);
gfx::RaysCompositePipelines haze_pipelines(const layer::Device& device, layer::TextureFormat format,
                                           gfx::DepthKind kind, std::uint32_t samples, std::uint32_t steps);

// The march and the composite; the target's depth texture is `width` x `height`.
void haze_pass(HazeResources& res, belt::StagingBelt& belt, layer::CommandEncoder& encoder, const HazeFrame& frame,
               const gfx::PassTarget& target, std::uint32_t width, std::uint32_t height, const layer::Buffer& spots,
               const layer::TextureView& spot_shadow);

}  // namespace kvq_renderer::gpu::haze
