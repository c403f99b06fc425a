#pragma once

// The sun's cascaded shadow (and its focus, cars-only and moon modes): the
// per-frame gates and fade, the cascade set and image, the `Csm` block, the
// caster choice and the depth passes.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "kvq_base/geometry.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_renderer/gpu/csm/mode.hpp"
#include "kvq_renderer/gpu/globals.hpp"
#include "kvq_renderer/gpu/shadowmap.hpp"
#include "kvq_renderer/scene.hpp"

namespace kvq_renderer::gpu::csm {

namespace layer = kvq_platform::gpu;
using Vec3 = kvq_base::geometry::Vec3;
using mode::ShadowMode;
using mode::ShadowSource;
using shadowmap::Cascade;
using shadowmap::CascadeSet;
using shadowmap::ShadowCaster;

// The scene shader's `Csm` block.
struct Csm {
  std::array<Mat4, 4> mats{};
  std::array<Vec4, 4> info{};  // texel, depth range, split end, 0
  Vec4 dir{};                  // clamped direction, cascade count
  Vec4 params{};               // strength, far fade start, gate mode, cars' floor
  Vec4 orig{};                 // unclamped direction, cover gate
  Vec4 extra{};                // focus: soft texels, core texels, penumbra, blob fade
  Vec4 misc{};                 // box count, mode constant
  Vec4 bake{};
  Vec4 bake_k{};
  Vec4 cover_lo{};
  Vec4 cover_hi{};
  std::array<Vec4, 320> cover{};  // 5 per box, 64 boxes
  Vec4 moon{};
  Vec4 moon_col{};
  Vec4 carsh{};
  std::array<Vec4, 16> carsh_cars{};
  std::array<Vec4, 4> carsh_k{};
};
static_assert(sizeof(Csm) == 5952);
static_assert(offsetof(Csm, info) == 256);
static_assert(offsetof(Csm, dir) == 320);
static_assert(offsetof(Csm, params) == 336);
static_assert(offsetof(Csm, orig) == 352);
static_assert(offsetof(Csm, extra) == 368);
static_assert(offsetof(Csm, misc) == 384);
static_assert(offsetof(Csm, bake) == 400);
static_assert(offsetof(Csm, bake_k) == 416);
static_assert(offsetof(Csm, cover_lo) == 432);
static_assert(offsetof(Csm, cover_hi) == 448);
static_assert(offsetof(Csm, cover) == 464);
static_assert(offsetof(Csm, moon) == 5584);
static_assert(offsetof(Csm, moon_col) == 5600);
static_assert(offsetof(Csm, carsh) == 5616);
static_assert(offsetof(Csm, carsh_cars) == 5632);
static_assert(offsetof(Csm, carsh_k) == 5888);

inline constexpr std::size_t kCsmTailStart = offsetof(Csm, moon);
inline constexpr std::size_t kCsmBoxBytes = 80;
inline constexpr float kFadeFloor = 0.002f;

// The shadow never falls from a sun lower than 30 degrees.
Vec3 clamp_elevation(const Vec3& dir);

// One fade step toward 1 (the light reaches) or 0, by at most 2 x dt with
// dt capped at 0.25 s; sets the clock to `now`.
float step_sun_fade(shadowmap::CsmState& state, bool reaches, std::chrono::steady_clock::time_point now);

// This frame's sun-shadow decision.
struct SunFrame {
  bool on = false;
  ShadowSource source;
  float gate = 0.0f;  // orig.w
  Vec3 dir{};         // clamped
  Vec3 orig{};        // normalised, unclamped
};
// Source choice, gates, fade and the elevation clamp. `shadows_off` is the
// mirror-pass flag.
SunFrame sun_frame(shadowmap::CsmState& state, const scene::SunSources& sources, const front::LevelBytes& levels,
                   bool shadows_off, std::chrono::steady_clock::time_point now);

// The cascades, map size, layer count and cars-only layers of a frame.
struct CascadePlan {
  CascadeSet cascades;
  std::uint32_t map_size = 0;
  std::uint32_t layers = 0;
  Vec4 carsh{};  // x cars-only cascades, y first such layer, z per-car share, w 0
  bool extra_car_layers = false;  // Sun with E51: layers after the cascades
};
// None (count 0) when no cascade results. `car_fade_available`: the E51
// fade's resources exist and will run this frame.
CascadePlan plan_cascades(const SunFrame& frame, const front::LevelBytes& levels,
                          const shadowmap::CascadeCamera& camera, float aspect, bool compute_supported,
                          bool car_fade_available);

// Makes or remakes the sun image for the plan; true when it made one (the
// frame bind group must then be rebuilt).
bool ensure_sun_image(shadowmap::CsmState& state, const layer::Device& device, std::uint32_t size,
                      std::uint32_t layers);

// The block's image for the frame (boxes left to `upload_cover_boxes`).
Csm fill_csm_uniform(const SunFrame& frame, const CascadePlan& plan, const scene::SunSources& sources);

// The head [0, head) and the tail [tail, 5952) in two writes, or the whole
// block in one when they meet.
void write_csm_uniform(shadowmap::UniformBlock& block, const layer::Device& device, const Csm& csm,
                       std::size_t head, std::size_t tail);
inline std::size_t csm_head_bytes(std::size_t boxes) { return offsetof(Csm, cover) + kCsmBoxBytes * boxes; }

// The frame's uploads: the block (head and tail) and each cascade's matrix
// into its light-matrix slot.
void upload_sun_shadow(shadowmap::CsmState& state, const layer::Device& device, const Csm& csm, std::size_t boxes,
                       const CascadePlan& plan);
// A frame without a sun shadow: the block is zeroed once.
void sun_shadow_off(shadowmap::CsmState& state, const layer::Device& device);

// The frame's sun casters, taken from the frame's caster list.
void build_sun_casters(std::span<const ShadowCaster> all, const ShadowSource& source,
                       std::vector<ShadowCaster>& out);

struct PassContext {
  const Cascade* cascade = nullptr;
  bool cars_only = false;
  bool limits_chose = false;  // CarsOnly with an odd kind: the limits chose the casters
};
bool caster_in_cascade(const PassContext& ctx, const ShadowCaster& caster);

// Records the cascade and cars-only passes; empty layers are cleared once
// and then skipped. Returns the passes recorded.
std::size_t record_sun_passes(shadowmap::CsmState& state, const SunFrame& frame, const CascadePlan& plan,
                              shadowmap::DepthPasses& passes, shadowmap::CasterDraw& draw);

// What the frame's shadow and light set-up turned on, for the pipeline-set
// choice.
struct LightStates {
  bool sun = false;  // a sun shadow with at least one cascade
  ShadowMode mode = ShadowMode::Sun;
  bool car_layers = false;  // carsh.x > 0
  bool spots = false;
  bool lamps = false;
  bool contacts = false;
};
LightStates light_states(const CascadePlan& plan, const SunFrame& frame, bool spots, bool lamps, bool contacts);
// The scene shader's feature bits this frame can do without.
std::uint32_t shadow_off_flags(const LightStates& states);

}  // namespace kvq_renderer::gpu::csm
