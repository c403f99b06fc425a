#pragma once

// The lit headlights as spotlights (`Spots`), and the player's lamp pair's
// shadow through one perspective map.

#include <array>
#include <cstddef>
#include <span>

#include "kvq_base/geometry.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_renderer/gpu/globals.hpp"
#include "kvq_renderer/gpu/shadowmap.hpp"
#include "kvq_renderer/scene.hpp"

namespace kvq_renderer::gpu::spot {

namespace layer = kvq_platform::gpu;
using shadowmap::ShadowCaster;
using Vec3 = kvq_base::geometry::Vec3;

// The scene shader's `Spots` block.
struct Spots {
  std::array<Vec4, 8> pos{};  // xyz the lamp, w its intensity
  std::array<Vec4, 8> dir{};  // unit, or zero
  Vec4 params{};              // count, cos outer, cos inner, range
  Vec4 shadow{};              // shadowed lamps, texel at 1 m, near, far
  Mat4 mat{};
  Vec4 origin{};              // xyz the origin, w one texel
};
static_assert(sizeof(Spots) == 368);
static_assert(offsetof(Spots, dir) == 128);
static_assert(offsetof(Spots, params) == 256);
static_assert(offsetof(Spots, shadow) == 272);
static_assert(offsetof(Spots, mat) == 288);
static_assert(offsetof(Spots, origin) == 352);

inline constexpr float kHeadNear = 0.8f;
inline constexpr float kHeadFar = 80.0f;
inline constexpr float kHeadHalfAngle = 0.3839724f;  // 22 degrees
inline constexpr std::uint32_t kHeadMapSize = 1024;

struct SpotFrame {
  bool on = false;      // any spot this frame
  bool shadow = false;  // the headlight shadow pass runs
  Spots block;
  Vec3 origin{};
  Vec3 direction{};
};
// The block for the frame. `shadows_off` is the mirror-pass flag.
SpotFrame assemble_spots(const scene::SpotList& spots, const front::LevelBytes& levels, bool shadows_off);

// Perspective view-projection of the given half-angle tangent, depth 0 at
// near and 1 at far.
Mat4 perspective_light_matrix(const Vec3& origin, const Vec3& dir, float near, float far, float tangent);
Mat4 headlight_light_matrix(const Vec3& origin, const Vec3& dir, float near, float far);

bool headlight_caster_test(const Vec3& origin, const Vec3& dir, float half_angle, const ShadowCaster& caster);

// The block (zeros once when off) and the shadow's matrix slot.
void write_spots(shadowmap::SpotState& state, const layer::Device& device, const SpotFrame& frame);
// Makes the map on first use; true when it did (rebuild the frame bind group).
bool ensure_spot_image(shadowmap::SpotState& state, const layer::Device& device);
// The "headlight shadow pass" over the frame's casters.
void record_headlight_pass(shadowmap::SpotState& state, const SpotFrame& frame, std::span<const ShadowCaster> casters,
                           shadowmap::DepthPasses& passes, shadowmap::CasterDraw& draw);

}  // namespace kvq_renderer::gpu::spot
