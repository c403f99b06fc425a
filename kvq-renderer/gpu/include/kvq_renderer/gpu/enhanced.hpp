#pragma once

// One frame of the 3D scene with every enhancement that is on: the path it
// takes (plain, MSAA only, or the full path through an intermediate image,
// the post chain and the tone map), the render size and the sample count.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "kvq_renderer/gpu/core.hpp"
#include "kvq_renderer/gpu/frame.hpp"
#include "kvq_renderer/gpu/tone_map.hpp"

namespace kvq_renderer::gpu::enhanced {

enum class Path : std::uint8_t { Plain, MsaaOnly, Full };

// The render scale of an E3 level: 1, 0.5, 0.75, 1.25, 1.5, then 2.
float render_scale(std::uint8_t e3) noexcept;
// A float to u32, saturating: negative or NaN is 0, too large the largest.
std::uint32_t saturating_u32(float v) noexcept;
// round(size x scale), held to 1 ..= the device's largest 2-D texture.
std::uint32_t render_extent(std::uint32_t size, float scale, std::uint32_t max_texture) noexcept;

struct FrameInputs {
  front::LevelBytes levels{};
  bool float_target = false;  // Rgba16Float scene targets are usable
  std::uint32_t msaa_counts = 0;
  std::uint32_t float_msaa_counts = 0;
  std::size_t draw_items = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t max_texture = 0;
  bool extended_range = false;  // E33
  bool history = true;          // the scene's view may build on earlier frames
  bool mirror_render = false;   // the mirror's render flag is left set
  std::optional<std::uint8_t> temporal_view;  // the temporal state's, when it exists
  bool upscaler_failed = false;
};

struct FramePlan {
  Path path = Path::Plain;
  bool hdr = false;
  std::uint32_t samples = 1;
  float scale = 1.0f;
  std::uint32_t render_width = 0;
  std::uint32_t render_height = 0;
  std::uint32_t post_width = 0;
  std::uint32_t post_height = 0;
  std::uint8_t bloom_level = 0;  // 0: no bloom
  bool eye = false;              // eye adaptation runs
  bool temporal = false;         // the temporal path: one sample, the temporal pass
  std::uint8_t debug_view = 0;   // the temporal view shown (0 on other paths)
  bool debug_shown = false;      // a view that replaces the picture
  bool smaa = false;             // E35 on with draw items: never the plain path
  post::ToneMapKey key;
};

// The frame's choices from its inputs (the upscaler is not available, so it
// counts as off).
FramePlan plan_frame(const FrameInputs& in);

void encode_enhanced_frame(Core& core, const scene::Scene& scene, const camera::Camera& camera,
                           const frame::FrameTarget& target);

}  // namespace kvq_renderer::gpu::enhanced
