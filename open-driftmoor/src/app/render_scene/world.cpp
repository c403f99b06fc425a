/*
 * Poses the track's movable props for the current frame and works out what the view can see. The
 * run pairs placements with physics bodies by index, blends an earlier pose with the present one
 * by the frame's alpha, then animates, updates and bounds the props before it culls. That order
 * matters, because the cull works on the state the earlier calls leave in the track world. Its
 * result goes to frame_visibility, which world_draws::run reads later. The view helpers turn a
 * FaceView into the frustum and cull structures, and car drawing uses the same frustum.
 */
#include "open_driftmoor/app/render_scene/world.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_base/geometry.hpp"
#include "kvq_world/world/prop_animation.hpp"
#include "kvq_world/world/prop_instances.hpp"
#include "open_driftmoor/app/render_scene.hpp"
#include "open_driftmoor/app/render_scene/view.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::render_scene::world {
namespace {

using Q = kvq_base::geometry::Vec4;  // x, y, z, w

// A length of zero or NaN fails the n > 0 test and yields the identity rotation, so there is no
// division by zero.
Q normalised(Q q) {
  const float n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  if (!(n > 0.0f)) return {0.0f, 0.0f, 0.0f, 1.0f};
  return {q[0] / n, q[1] / n, q[2] / n, q[3] / n};
}

// The largest-term quaternion of rows m[0..8].
Q quaternion_of(const float* m) {
  const float m00 = m[0], m01 = m[1], m02 = m[2], m10 = m[3], m11 = m[4], m12 = m[5], m20 = m[6], m21 = m[7],
              m22 = m[8];
  Q q;
  // Each branch solves for a component whose radicand is at least 1 under that branch's tests,
  // which keeps the root real and the division by s well conditioned. For the identity matrix m22
  // is 1 and m00 + m11 is 2, so the last branch gives s = 0.5 / 2 = 0.25 and w = 0.25 / 0.25 = 1.
  if (m22 <= 0.0f) {
    if (m00 >= m11) {
      const float s = 0.5f / std::sqrt(1.0f + m00 - m11 - m22);
      q = {0.25f / s, (m01 + m10) * s, (m20 + m02) * s, (m21 - m12) * s};
    } else {
      const float s = 0.5f / std::sqrt(1.0f - m00 + m11 - m22);
      q = {(m01 + m10) * s, 0.25f / s, (m12 + m21) * s, (m02 - m20) * s};
    }
  } else if (m00 + m11 <= 0.0f) {
    const float s = 0.5f / std::sqrt(1.0f - m00 - m11 + m22);
    q = {(m20 + m02) * s, (m12 + m21) * s, 0.25f / s, (m10 - m01) * s};
  } else {
    const float s = 0.5f / std::sqrt(1.0f + m00 + m11 + m22);
    q = {(m21 - m12) * s, (m02 - m20) * s, (m10 - m01) * s, 0.25f / s};
  }
  return normalised(q);
}

}  // namespace

// A PropPose holds the position in elements 0 to 2 and a row-by-row 3x3 rotation in 3 to 11. The
// current pose is used unblended when there is no earlier one, when both are identical, or when
// the prop moved 5 units or more, so a prop put somewhere else does not sweep across the gap.
kvq_game::world::records::RowMatrix blended_prop_transform(const PropPose* prev, const PropPose& cur, float alpha) {
  PropPose out = cur;
  bool blend = prev != nullptr;
  if (blend) {
    bool same = true;
    for (std::size_t i = 0; i < 12; ++i) same = same && (*prev)[i] == cur[i];
    const float dx = cur[0] - (*prev)[0], dy = cur[1] - (*prev)[1], dz = cur[2] - (*prev)[2];
    blend = !same && std::sqrt(dx * dx + dy * dy + dz * dz) < 5.0f;
  }
  if (blend) {
    const float t = alpha;
    // With x going from 10 to 12 and alpha 0.25 this gives 10 * 0.75 + 12 * 0.25 = 10.5.
    for (std::size_t i = 0; i < 3; ++i) out[i] = (*prev)[i] * (1.0f - t) + cur[i] * t;
    const Q q0 = quaternion_of(prev->data() + 3);
    Q q1 = quaternion_of(cur.data() + 3);
    float c = q0[0] * q1[0] + q0[1] * q1[1] + q0[2] * q1[2] + q0[3] * q1[3];
    // q and -q are the same rotation, so flipping one when the dot product is negative makes the
    // blend take the shorter arc.
    if (c < 0.0f) {
      for (auto& v : q1) v = -v;
      c = -c;
    }
    Q q;
    // Nearly equal rotations blend linearly, since sin(theta) would approach zero as a divisor.
    // This also catches a dot product that rounding pushed above 1, where acos would give NaN.
    if (c > 0.9999999f) {
      for (std::size_t i = 0; i < 4; ++i) q[i] = q0[i] * (1.0f - t) + q1[i] * t;
    } else {
      const float theta = std::acos(c);
      const float s = std::sin(theta);
      const float a = std::sin((1.0f - t) * theta), b = std::sin(t * theta);
      for (std::size_t i = 0; i < 4; ++i) q[i] = (q0[i] * a + q1[i] * b) / s;
    }
    // The linear blend comes out slightly short, and the matrix formula below holds for unit
    // quaternions.
    q = normalised(q);
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    const float rows[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - z * w),     2 * (x * z + y * w),
                           2 * (x * y + z * w),     1 - 2 * (x * x + z * z), 2 * (y * z - x * w),
                           2 * (x * z - y * w),     2 * (y * z + x * w),     1 - 2 * (x * x + y * y)};
    std::copy(std::begin(rows), std::end(rows), out.begin() + 3);
  }
  // Column j holds row values m[i][j]: the rotation's columns, then the position.
  kvq_game::world::records::RowMatrix m{};
  // This transposes the pose's rows: out[4], row 0 column 1, lands in m[4], and out[6], row 1
  // column 0, lands in m[1]. Elements 3, 7 and 11 stay zero from the initialiser.
  for (std::size_t j = 0; j < 3; ++j) {
    for (std::size_t i = 0; i < 3; ++i) m[j * 4 + i] = out[3 + i * 3 + j];
  }
  m[12] = out[0];
  m[13] = out[1];
  m[14] = out[2];
  m[15] = 1.0f;
  return m;
}

// Converts to seconds at 64 ticks each, running between the previous tick and this one. Tick 129
// with alpha 0.5 gives 128.5 / 64 = 2.0078125, and the lower clamp keeps tick 0 at zero instead of
// going negative.
float animation_seconds(std::uint64_t race_ticks, float alpha) {
  const float f = static_cast<float>(race_ticks);
  return std::min(std::max(f - 1.0f + alpha, 0.0f), f) * 0.015625f;
}

void run(state::AppState& app) {
  auto& race = app.race;
  if (!race.track_world) return;
  auto& w = *race.track_world;
  auto& s = app.scene_state;
  namespace pi = kvq_game::world::prop_instances;

  // Placement i belongs to body i, so the shorter list sets the limit.
  const std::size_t n = std::min(w.placements.size(), race.smackables.bodies.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto& body = race.smackables.bodies[i].body;
    PropPose cur{body.position.x, body.position.y, body.position.z};
    for (std::size_t r = 0; r < 3; ++r)
      for (std::size_t c = 0; c < 3; ++c) cur[3 + r * 3 + c] = body.orientation[r][c];
    PropPose prev{};
    // The list of earlier poses may be shorter than the bodies; a prop without an entry is drawn
    // at its current pose.
    const bool has_prev = i < race.drawing.smackables.size();
    if (has_prev) {
      const auto& p = race.drawing.smackables[i];
      prev = {p.position.x, p.position.y, p.position.z};
      for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t c = 0; c < 3; ++c) prev[3 + r * 3 + c] = p.orientation[r][c];
    }
    const auto& key = w.placements[i];
    pi::place_world_instance(w, key.kind, key.id, blended_prop_transform(has_prev ? &prev : nullptr, cur, s.alpha));
  }
  pi::trace_smackable_parts_start(w);

  s.frame_counter += 1;
  // The last argument is true on one frame in eight, counted by frames and not by race ticks.
  kvq_game::world::prop_animation::animate_world_props(w, animation_seconds(race.race_tick, s.alpha),
                                                       s.frame_counter % 8 == 0);
  pi::update_prop_instances(w, static_cast<std::uint32_t>(race.race_tick));
  // The frame's last world update: its views read the props' spheres made once.
  pi::make_prop_spheres(w);

  // The frame's visible set for the view.
  kvq_game::world::cull::evaluate_world_cull(w, world_view(s.view), s.frame_visibility, s.cull_scratch);
  pi::trace_smackable_pushed_off(w, s.frame_visibility);
}

kvq_game::world::car_model::view_bounds::FrustumView view_frustum(const FaceView& v) {
  kvq_game::world::car_model::view_bounds::FrustumView f;
  f.eye = v.eye;
  f.forward = v.forward;
  f.right = v.right;
  f.up = v.up;
  f.slope_x = v.tan_half_x;
  f.slope_y = v.tan_half_y;
  f.near = v.near;
  f.max_distance = v.far;
  f.far_scale = v.detail_scale;
  return f;
}

// The cone gets the horizontal slope alone, while the patch view also carries the full frustum
// with both slopes.
kvq_game::world::cull::WorldView world_view(const kvq_game::world::car_model::view_bounds::FrustumView& f) {
  kvq_game::world::cull::WorldView wv;
  wv.cone.position = f.eye;
  wv.cone.direction = f.forward;
  wv.cone.axis_a = f.right;
  wv.cone.axis_b = f.up;
  wv.cone.spread = f.slope_x;
  wv.cone.range = f.max_distance;
  wv.patch.frustum = f;
  wv.patch.wedge_slope = f.slope_x;
  wv.patch.lod_scale = f.far_scale;
  return wv;
}

kvq_game::world::cull::WorldView world_view(const FaceView& v) { return world_view(view_frustum(v)); }

}  // namespace open_driftmoor::app::render_scene::world
