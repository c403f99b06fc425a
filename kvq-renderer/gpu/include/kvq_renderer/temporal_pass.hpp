#pragma once

// The temporal pass: one fullscreen pass that shows a temporal input (the
// motion vectors, the masks, the jitter), measures the reprojection error,
// or resolves a temporally anti-aliased image over a history ping-pong.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "kvq_platform/gpu.hpp"
#include "kvq_renderer/gfx/toolkit.hpp"
#include "kvq_renderer/gpu/belt.hpp"

namespace kvq_renderer::temporal {

namespace layer = kvq_platform::gpu;

// The debug views (KVQ_TEMPORAL_DEBUG).
inline constexpr std::uint8_t kViewPlain = 0, kViewVelocity = 1, kViewMasks = 2, kViewJitter = 3, kViewResolve = 4,
                              kViewReprojection = 5;
inline constexpr float kHistoryKeep = 0.9f;

// The shader's MODE of a view: 1 resolve, 2 velocity, 3 masks, 4 jitter, 5 error.
std::uint32_t pass_mode(std::uint8_t view) noexcept;
// Views that replace the picture (bloom and eye adaptation are left out).
constexpr bool view_replaces_picture(std::uint8_t view) noexcept {
  return view == kViewVelocity || view == kViewMasks || view == kViewReprojection;
}

std::string temporal_pass_wgsl();

// The views a pass's group binds (compared by identity).
struct PassViews {
  layer::TextureView current, history, motion, depth, reactive, composition;
  friend bool operator==(const PassViews&, const PassViews&) = default;
};

struct PassImages {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // "temporal history a", "temporal history b"
  std::array<layer::Texture, 2> history;
  std::array<layer::TextureView, 2> history_views;
  layer::Texture previous;  // "temporal previous frame"
  layer::TextureView previous_view;
  gfx::RenderTarget output;  // "temporal output", its group too
};

struct TemporalPass {
  layer::BindGroupLayout layout;  // all three "temporal pass"
  layer::RenderPipeline pipeline;
  gfx::CachedUniform uniform;  // 48 bytes
  std::uint8_t view = 0;
  std::uint8_t index = 0;  // the history image view 4 draws into next
  bool history_valid = false;
  std::optional<PassImages> images;
  // One group per history image (views 1 to 3 and 5 use the first).
  std::array<gfx::KeyedValue<PassViews, layer::BindGroup>, 2> groups;
};

TemporalPass create_temporal_pass(const layer::Device& device, std::uint8_t view);

struct PassContext {
  const layer::Device* device = nullptr;
  layer::CommandEncoder* encoder = nullptr;
  gpu::belt::StagingBelt* belt = nullptr;
  const layer::BindGroupLayout* source_layout = nullptr;  // the core's sampled-image layout
  const layer::Sampler* sampler = nullptr;
};

struct PassInputs {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::array<float, 2> jitter_px{};
  std::uint32_t phase_count = 8;
  std::uint32_t index = 0;  // the frame counter of the temporal frame
  bool reset = false;
  layer::TextureView motion, reactive, composition;
};

// The 48 bytes of the pass uniform.
std::array<float, 12> pass_uniform(const PassInputs& in, bool reset) noexcept;

// "temporal output" with its group, or none for view 0.
std::optional<gfx::RenderTarget> temporal_pass(TemporalPass& pass, const PassContext& ctx, const PassInputs& in,
                                               const layer::Texture& current, const layer::TextureView& current_view,
                                               const layer::TextureView& depth);

}  // namespace kvq_renderer::temporal
