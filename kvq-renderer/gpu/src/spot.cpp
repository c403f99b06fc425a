/*
 * Turns the scene's spot lights into a uniform block and renders one shared shadow map for the
 * leading one or two of them. assemble_spots builds a SpotFrame on the CPU, write_spots uploads
 * it, and record_headlight_pass culls casters against the frame and records the depth pass.
 * ensure_spot_image must have run before recording, and the light matrix must be in slot 0, where
 * the pass looks for it.
 */
#include "kvq_renderer/gpu/spot.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_base/panic.hpp"
#include "kvq_renderer/gpu/csm/mode.hpp"

namespace kvq_renderer::gpu::spot {

namespace {

float pdot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 pcross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// A zero-length or NaN input yields the zero vector instead of a division by zero.
Vec3 pnorm(const Vec3& v) {
  const float l = std::sqrt(pdot(v, v));
  return l > 0.0f ? Vec3{v[0] / l, v[1] / l, v[2] / l} : Vec3{};
}

}  // namespace

// The frame is returned early at three stages: off entirely, lit without shadow, or lit with
// shadow. origin and direction are filled in just for the last, so check shadow before using them.
SpotFrame assemble_spots(const scene::SpotList& spots, const front::LevelBytes& levels, bool shadows_off) {
  SpotFrame f;
  const std::uint8_t e15 = levels[csm::mode::kE15Index];
  if (e15 == 0 || spots.count == 0 || shadows_off) return f;
  f.on = true;
  const std::size_t n = std::min<std::size_t>(spots.count, 8);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& s = spots.spots[i];
    f.block.pos[i] = {s.position[0], s.position[1], s.position[2], s.intensity};
    // A zero direction makes inv infinite, which the finite test rejects, leaving that spot's dir
    // at its initial value.
    const float inv = 1.0f / std::sqrt(pdot(s.direction, s.direction));
    if (std::isfinite(inv) && inv > 0.0f) {
      f.block.dir[i] = {s.direction[0] * inv, s.direction[1] * inv, s.direction[2] * inv, 0.0f};
    }
  }
  f.block.params = {static_cast<float>(n), 0.9563048f, 0.9945219f, 70.0f};
  // The pair never reaches past the spots written: one spot stands in twice.
  const std::size_t pairs = std::min<std::size_t>(spots.shadow_pairs, n);
  // Level 1 lights without a shadow; the shadow needs level 2 or more and at least one pair
  // member.
  if (e15 < 2 || pairs == 0) return f;
  const auto& d0 = f.block.dir[0];
  const auto& d1 = f.block.dir[pairs >= 2 ? 1 : 0];
  const Vec3 sum{d0[0] + d1[0], d0[1] + d1[1], d0[2] + d1[2]};
  const float len = std::sqrt(pdot(sum, sum));
  // Two opposite directions sum to zero and have no middle axis, so the shadow is skipped. With
  // one spot the sum is twice its own direction, and the normalised result is that direction
  // again.
  if (!(len > 0.0f) || !std::isfinite(len)) return f;
  const auto& p0 = spots.spots[0].position;
  const auto& p1 = spots.spots[pairs >= 2 ? 1 : 0].position;
  // One frustum serves both lamps, placed midway between them: x positions -1 and 1 give an origin
  // at x = 0.
  f.origin = {(p0[0] + p1[0]) * 0.5f, (p0[1] + p1[1]) * 0.5f, (p0[2] + p1[2]) * 0.5f};
  f.direction = {sum[0] / len, sum[1] / len, sum[2] / len};
  f.shadow = true;
  f.block.shadow = {static_cast<float>(pairs), 0.00078911f, kHeadNear, kHeadFar};
  f.block.mat = headlight_light_matrix(f.origin, f.direction, kHeadNear, kHeadFar);
  f.block.origin = {f.origin[0], f.origin[1], f.origin[2], 1.0f / 1024.0f};
  return f;
}

// Builds a column-major matrix for column vectors, looking from o along d, which must be unit
// length; t is the tangent of the half angle. Clip w is the distance along d, and depth runs from
// 0 at near to 1 at far. With near 1 and far 5, a is 1.25 and b is -1.25: distance 1 gives 0, and
// distance 5 gives (6.25 - 1.25) / 5 = 1.
Mat4 perspective_light_matrix(const Vec3& o, const Vec3& d, float near, float far, float t) {
  // A nearly vertical d is almost parallel to the Y axis and the cross product would collapse, so
  // X takes over as the helper axis.
  const Vec3 up = std::fabs(d[1]) > 0.99f ? Vec3{1.0f, 0.0f, 0.0f} : Vec3{0.0f, 1.0f, 0.0f};
  const Vec3 right = pnorm(pcross(up, d));
  const Vec3 up2 = pnorm(pcross(d, right));
  const float a = far / (far - near);
  const float b = -far * near / (far - near);
  Mat4 m{};
  for (std::size_t i = 0; i < 3; ++i) {
    m[i * 4 + 0] = right[i] / t;
    m[i * 4 + 1] = up2[i] / t;
    m[i * 4 + 2] = a * d[i];
    m[i * 4 + 3] = d[i];
  }
  m[12] = -pdot(right, o) / t;
  m[13] = -pdot(up2, o) / t;
  m[14] = -a * pdot(d, o) + b;
  m[15] = -pdot(d, o);
  return m;
}

Mat4 headlight_light_matrix(const Vec3& origin, const Vec3& dir, float near, float far) {
  return perspective_light_matrix(origin, dir, near, far, 0.40402624f);
}

// Tests the caster's bounding sphere against a cone around dir, cheap rejections first. dir has to
// be unit length, since the dot products are read as distances.
bool headlight_caster_test(const Vec3& origin, const Vec3& dir, float half_angle, const ShadowCaster& c) {
  if (c.flat != 0 || c.radius > 40.0f) return false;
  const Vec3 v{c.centre[0] - origin[0], c.centre[1] - origin[1], c.centre[2] - origin[2]};
  const float d = std::sqrt(pdot(v, v));
  if (d < 2.8f && c.radius < 4.0f) return false;  // the player's own car
  if (d - c.radius > kHeadFar) return false;
  if (c.radius + pdot(v, dir) < 0.0f) return false;  // wholly behind
  // With the origin inside the sphere the caster always counts. This also keeps the asin argument
  // below 1 and avoids dividing by a zero d.
  if (c.radius >= d) return true;
  // Rounding can push the cosine just past 1, where acos returns NaN and the comparison would drop
  // a caster dead ahead.
  const float cosv = std::clamp(pdot(v, dir) / d, -1.0f, 1.0f);
  // The sphere widens the cone by its angular radius: radius 5 at distance 10 adds asin(0.5), or
  // 30 degrees.
  return std::acos(cosv) <= std::asin(c.radius / d) + 1.45f * half_angle;
}

void write_spots(shadowmap::SpotState& state, const layer::Device& device, const SpotFrame& frame) {
  if (!frame.on) {
    shadowmap::zero_block_once(state.spots, device);
    return;
  }
  shadowmap::write_uniform_block(state.spots, device,
                                 std::span(reinterpret_cast<const std::uint8_t*>(&frame.block), sizeof(Spots)));
  if (frame.shadow) shadowmap::write_matrix_slot(state.light_slots, device, 0, frame.block.mat);
}

// Returns true just on the call that creates the image, so a caller can tell when the view is new.
bool ensure_spot_image(shadowmap::SpotState& state, const layer::Device& device) {
  if (state.image) return false;
  state.image = shadowmap::create_shadow_image(device, "headlight shadow map (ENHANCEMENT E15)", kHeadMapSize, 1);
  return true;
}

void record_headlight_pass(shadowmap::SpotState& state, const SpotFrame& frame, std::span<const ShadowCaster> casters,
                           shadowmap::DepthPasses& passes, shadowmap::CasterDraw& draw) {
  if (!state.image) kvq_base::panic("spot map made");
  // The index list is kept in the state so its storage is reused; clearing it stops last frame's
  // casters from being drawn again.
  state.caster_indices.clear();
  for (const auto& c : casters) {
    if (headlight_caster_test(frame.origin, frame.direction, kHeadHalfAngle, c)) state.caster_indices.push_back(c.draw_index);
  }
  shadowmap::record_depth_pass(passes, draw, "headlight shadow pass", "headlight shadow", state.image->layer_views[0],
                               shadowmap::matrix_slot_group(state.light_slots, 0), state.caster_indices);
}

}  // namespace kvq_renderer::gpu::spot
