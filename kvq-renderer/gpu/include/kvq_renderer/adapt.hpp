#pragma once

// Eye adaptation: the mean log luminance of the finished HDR image measured
// once a frame on the GPU, a fast and a slow running average of it in a
// one-texel "eye state" image, and the tone map's exposure from the two.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "kvq_platform/gpu.hpp"
#include "kvq_renderer/gfx/tables.hpp"
#include "kvq_renderer/gfx/toolkit.hpp"
#include "kvq_renderer/gpu/belt.hpp"

namespace kvq_renderer::adapt {

namespace layer = kvq_platform::gpu;

inline constexpr float kMaxDt = 0.25f;  // seconds
inline constexpr float kFastTau = 0.12f;
inline constexpr float kSlowTau = 0.6f;
inline constexpr float kGain = 0.35f;   // log difference to stops
inline constexpr float kLimit = 0.5f;   // stops

// A fixed step that can drive the averages: finite and not negative.
std::optional<float> usable_fixed_dt(std::optional<float> eye_dt) noexcept;
// 1 - 2^(-min(dt, 0.25) / tau).
float eye_rate(float dt, float tau) noexcept;
// The 32 bytes of `params`: rates, reset, gain and limit.
std::array<float, 8> eye_params(float dt, bool reset) noexcept;
// The tone map's exposure from the two averages.
float eye_exposure(float fast, float slow) noexcept;

std::string eye_measure_wgsl(bool with_bloom);

struct EyeAdaptation {
  std::optional<float> fixed_dt;  // KVQ_EYE_DT
  layer::BindGroupLayout source_layout;
  layer::BindGroupLayout state_layout;  // "eye state"
  layer::RenderPipeline pipeline;       // "eye measure"
  gfx::EyeMeasureTable bloom_variants;
  gfx::CachedUniform params;            // "eye params"
  std::array<layer::Texture, 2> images;
  std::array<layer::TextureView, 2> views;
  std::array<layer::BindGroup, 2> groups;
  std::uint8_t index = 0;  // the image holding last frame's state
  std::optional<std::chrono::steady_clock::time_point> last_instant;
  std::uint32_t last_width = 0;
  std::uint32_t last_height = 0;
};

EyeAdaptation create_eye_adaptation(const layer::Device& device, const layer::BindGroupLayout& source_layout,
                                    std::optional<float> eye_dt);

struct EyeFrame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  const layer::Device* device = nullptr;
  gpu::belt::StagingBelt* belt = nullptr;
  layer::CommandEncoder* encoder = nullptr;
};

struct EyeBloom {
  const layer::BindGroup* group = nullptr;
  const layer::BindGroupLayout* layout = nullptr;
  std::uint8_t level = 0;
  bool dirt = false;
};

// The step of this frame: the fixed one, else the time since the last run (0 at first).
float frame_dt(EyeAdaptation& eye, std::chrono::steady_clock::time_point now);

void run_eye_adaptation(EyeAdaptation& eye, const EyeFrame& frame, const layer::BindGroup& current,
                        const std::optional<EyeBloom>& bloom);

// The group of the newest state: the tone map's eye group.
inline const layer::BindGroup& current_eye_group(const EyeAdaptation& eye) { return eye.groups[eye.index]; }

}  // namespace kvq_renderer::adapt
