#pragma once

// The street lamps as point lights (`Lamps`), and the shadows of the cars
// under up to four of them, one perspective map layer each.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kvq_base/geometry.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_renderer/gpu/globals.hpp"
#include "kvq_renderer/gpu/shadowmap.hpp"
#include "kvq_renderer/scene.hpp"

namespace kvq_renderer::gpu::lamps {

namespace layer = kvq_platform::gpu;
using shadowmap::LampShadowSlot;
using shadowmap::ShadowCaster;
using Vec3 = kvq_base::geometry::Vec3;

// The scene shader's `Lamps` block.
struct Lamps {
  std::array<Vec4, 32> pos{};  // xyz the lamp, w its radius (negative: baked)
  std::array<Vec4, 32> col{};  // rgb, w the shadow slot + 1
  Vec4 params{};               // count, baked share, gain, one texel
  std::array<Mat4, 4> smat{};
  std::array<Vec4, 4> sinfo{};  // texel at 1 m, near, far, strength
};
static_assert(sizeof(Lamps) == 1360);
static_assert(offsetof(Lamps, col) == 512);
static_assert(offsetof(Lamps, params) == 1024);
static_assert(offsetof(Lamps, smat) == 1040);
static_assert(offsetof(Lamps, sinfo) == 1296);

inline constexpr std::size_t kLampShadowSlots = 4;
inline constexpr std::uint32_t kLampMapSize = 512;
inline constexpr float kMaxLampCasterRadius = 6.0f;

// The block for the frame; none when the lamps are off.
std::optional<Lamps> fill_lamps(const scene::LampBlock& block, const front::LevelBytes& levels, bool shadows_off);

// What the camera would see of the cars' shadows under one lamp.
float lamp_shadow_weight(const Vec3& lamp, float reach, float brightness, const Vec3& eye,
                         std::span<const ShadowCaster> cars);
// (lamp index, weight) of every lamp worth a shadow, in lamp order.
void lamp_candidates(const Lamps& lamps, std::size_t count, const Vec3& eye, std::span<const ShadowCaster> cars,
                     std::vector<std::pair<std::size_t, float>>& out);
// The frustum around the cars the lamp reaches; none without such a car.
std::optional<LampShadowSlot> lamp_shadow_frustum(const Vec3& lamp, float reach, std::span<const ShadowCaster> cars);
Mat4 lamp_light_matrix(const Vec3& lamp, const Vec3& dir, float near, float far, float tangent);

// The frame's lamp shadows: the caster list, the candidates, the slots with
// their casters, and their matrices, infos and strengths in the block.
// Returns the slot count. `enabled`: E47 on and no environment-face render.
std::size_t choose_lamp_shadows(shadowmap::LampShadowState& state, Lamps& lamps, const Vec3& eye,
                                std::span<const ShadowCaster> casters, bool enabled);

// The block (zeros once when off) and each slot's matrix.
void write_lamps(shadowmap::LampShadowState& state, const layer::Device& device, const std::optional<Lamps>& lamps);
bool ensure_lamp_image(shadowmap::LampShadowState& state, const layer::Device& device);
// One "lamp shadow pass" per chosen slot.
void record_lamp_passes(shadowmap::LampShadowState& state, shadowmap::DepthPasses& passes, shadowmap::CasterDraw& draw);

}  // namespace kvq_renderer::gpu::lamps
