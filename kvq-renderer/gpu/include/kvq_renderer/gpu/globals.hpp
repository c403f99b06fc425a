/*
 * Fixes the byte layout of the two records that the CPU fills and the shaders read: one block per
 * frame, built by fill_globals, and one record per drawn item, built by fill_object. Both are
 * plain memory images, so member order and type are the contract with the shader. The compile-time
 * checks stop the build when a size or a checked offset drifts. A layout change therefore has to
 * be made in the shader's struct, the struct here and the checks together.
 */
#pragma once

// The scene shader's per-frame uniform block as the GPU reads it (the
// `Globals` struct of shader.wgsl): every member 16-byte aligned, 1520 bytes.

#include <array>
#include <cstddef>
#include <cstdint>

#include "kvq_base/geometry.hpp"

namespace kvq_renderer::gpu {

using Vec4 = kvq_base::geometry::Vec4;
using Mat4 = kvq_base::geometry::Mat4;  // column-major

struct Globals {
  // GlobalsFill delivers this matrix with the jitter already in it while temporal is active, so it
  // must not be jittered a second time.
  Mat4 view_proj{};
  Mat4 view{};
  Vec4 sun_dir{};
  Vec4 ambient{};
  Vec4 cam_pos{};
  Mat4 headlight{};
  Vec4 headlight_on{};
  Mat4 beacon{};
  Vec4 beacon_on{};
  Vec4 fog{};
  Vec4 sky_fog{};
  Vec4 refl{};
  Vec4 soft{};
  Vec4 water{};
  Vec4 water_zenith{};
  Vec4 water_horizon{};
  Vec4 water_sun{};
  Vec4 fx_sun{};
  Vec4 fogsun{};
  Vec4 rain{};
  Vec4 rain_zenith{};
  Vec4 rain_horizon{};
  // Arrays hold whole Vec4 elements because a WGSL uniform array has a 16-byte stride; an array of
  // plain floats would be packed at 4 bytes here and read wrongly.
  std::array<Vec4, 12> rain_lamp_pos{};
  std::array<Vec4, 12> rain_lamp_col{};
  std::array<Vec4, 8> rain_edge_pos{};
  std::array<Vec4, 8> rain_edge_dir{};
  std::array<Vec4, 8> rain_edge_val{};
  Vec4 temporal{};
  Vec4 near{};
  std::array<Vec4, 4> near_box{};
  std::array<Vec4, 7> near_eye{};
};

static_assert(sizeof(Globals) == 1520);
// The size alone would not notice two equal-sized members changing places; the offsets do. For
// example, rain_lamp_pos starts at 0x220 and its 12 * 16 = 0xC0 bytes put rain_lamp_col at 0x2E0.
static_assert(offsetof(Globals, view) == 0x040);
static_assert(offsetof(Globals, sun_dir) == 0x080);
static_assert(offsetof(Globals, ambient) == 0x090);
static_assert(offsetof(Globals, cam_pos) == 0x0A0);
static_assert(offsetof(Globals, headlight) == 0x0B0);
static_assert(offsetof(Globals, headlight_on) == 0x0F0);
static_assert(offsetof(Globals, beacon) == 0x100);
static_assert(offsetof(Globals, beacon_on) == 0x140);
static_assert(offsetof(Globals, fog) == 0x150);
static_assert(offsetof(Globals, sky_fog) == 0x160);
static_assert(offsetof(Globals, refl) == 0x170);
static_assert(offsetof(Globals, soft) == 0x180);
static_assert(offsetof(Globals, water) == 0x190);
static_assert(offsetof(Globals, water_zenith) == 0x1A0);
static_assert(offsetof(Globals, water_horizon) == 0x1B0);
static_assert(offsetof(Globals, water_sun) == 0x1C0);
static_assert(offsetof(Globals, fx_sun) == 0x1D0);
static_assert(offsetof(Globals, fogsun) == 0x1E0);
static_assert(offsetof(Globals, rain) == 0x1F0);
static_assert(offsetof(Globals, rain_zenith) == 0x200);
static_assert(offsetof(Globals, rain_horizon) == 0x210);
static_assert(offsetof(Globals, rain_lamp_pos) == 0x220);
static_assert(offsetof(Globals, rain_lamp_col) == 0x2E0);
static_assert(offsetof(Globals, rain_edge_pos) == 0x3A0);
static_assert(offsetof(Globals, rain_edge_dir) == 0x420);
static_assert(offsetof(Globals, rain_edge_val) == 0x4A0);
static_assert(offsetof(Globals, temporal) == 0x520);
static_assert(offsetof(Globals, near) == 0x530);
static_assert(offsetof(Globals, near_box) == 0x540);
static_assert(offsetof(Globals, near_eye) == 0x580);

// The per-item record of the mesh shaders (`Object`), 352 bytes.
struct Object {
  Mat4 model{};
  Vec4 env_mix{};
  Vec4 light{};
  Vec4 lit_a{};
  Vec4 lit_d{};
  // The w component is the vertex stage's depth offset, computed by fill::depth_offset.
  Vec4 lit_dir{};
  Vec4 shadow_u{};
  Vec4 shadow_v{};
  Vec4 shadow_on{};
  Vec4 sky_u{};
  Vec4 sky_v{};
  Vec4 sky_on{};
  Vec4 refl{};
  Vec4 soft{};
  Vec4 hdr{};
  Mat4 mvp{};
};

// Two 64-byte matrices and fourteen 16-byte vectors: 128 + 224 = 352, with no padding.
static_assert(sizeof(Object) == 352);
static_assert(offsetof(Object, env_mix) == 64);
static_assert(offsetof(Object, shadow_on) == 176);
static_assert(offsetof(Object, refl) == 240);
static_assert(offsetof(Object, hdr) == 272);
static_assert(offsetof(Object, mvp) == 288);

}  // namespace kvq_renderer::gpu
