/*
 * Prepares orientation, size and position of a car body for the start of a race, and the first
 * gate of a skill test. A body's up axis is the second column of its orientation, and its position
 * lies body_lift above its base along that axis. fit_body_bounds and body_base both depend on this
 * rule.
 */
#include "open_driftmoor/app/race_start/placement.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_race/race/slices.hpp"
#include "kvq_physics/placement.hpp"

namespace open_driftmoor::app::race_start::placement {

// Picks one of four formulas by the signs of the diagonal terms, so that t is at least 1 and the
// division stays far from zero. The result is ordered x, y, z, w: the identity takes the last
// branch with t = 4 and k = 0.25 and gives {0, 0, 0, 1}.
Quat quaternion_from_frame(const Mat3& f) {
  const float m0 = f[0][0], m1 = f[0][1], m2 = f[0][2];
  const float m3 = f[1][0], m4 = f[1][1], m5 = f[1][2];
  const float m6 = f[2][0], m7 = f[2][1], m8 = f[2][2];
  Quat q{};
  if (m8 <= 0.0f) {
    if (m4 - m0 <= 0.0f) {
      const float t = 1.0f - m8 - (m4 - m0);
      const float k = 0.5f / std::sqrt(t);
      q = {t * k, (m1 + m3) * k, (m2 + m6) * k, (m7 - m5) * k};
    } else {
      const float t = 1.0f - m8 + (m4 - m0);
      const float k = 0.5f / std::sqrt(t);
      q = {(m1 + m3) * k, t * k, (m5 + m7) * k, (m2 - m6) * k};
    }
  } else if (m0 + m4 <= 0.0f) {
    const float t = 1.0f + m8 - (m0 + m4);
    const float k = 0.5f / std::sqrt(t);
    q = {(m2 + m6) * k, (m5 + m7) * k, t * k, (m3 - m1) * k};
  } else {
    const float t = 1.0f + m8 + (m0 + m4);
    const float k = 0.5f / std::sqrt(t);
    q = {(m7 - m5) * k, (m2 - m6) * k, (m3 - m1) * k, t * k};
  }
  const float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  for (float& c : q) c /= len;
  return q;
}

Vec3 unit_or_zero(Vec3 v) {
  const float len = std::sqrt(kvq_physics::dot(v, v));
  // The negated test also catches NaN, for which len > 0 is false.
  if (!(len > 0.0f) || !std::isfinite(len)) return {};
  return v * (1.0f / len);
}

// The columns are side, up and forward, so (0, 0, 1) gives the identity. For a direction parallel
// to world up, side and up both come out zero.
Mat3 frame_from_direction(Vec3 d) {
  const Vec3 forward = unit_or_zero(d);
  const Vec3 side = unit_or_zero(kvq_physics::cross(Vec3{0.0f, 1.0f, 0.0f}, d));
  const Vec3 up = unit_or_zero(kvq_physics::cross(forward, side));
  return {{{side.x, up.x, forward.x}, {side.y, up.y, forward.y}, {side.z, up.z, forward.z}}};
}

std::optional<SkillCheckpoint> start_skill_test(SkillTest& test, std::unordered_set<std::uint64_t>& hidden) {
  test.state = 0;
  test.start_marks = {};
  test.object.reset();
  test.gate_counter = 1;
  std::optional<SkillCheckpoint> gate;
  const auto it = std::find_if(test.checkpoints.begin(), test.checkpoints.end(),
                               [](const SkillCheckpoint& c) { return c.kind == 2; });
  if (it != test.checkpoints.end()) gate = *it;
  // The arrows are hidden first and the gate's object shown afterwards, since that object may be
  // one of them.
  for (const auto id : test.arrows) hidden.insert(id);
  if (gate && gate->object) hidden.erase(*gate->object);
  return gate;
}

void fit_body_bounds(kvq_physics::vehicle::Vehicle& body, const BodyBounds& b, bool tiny) {
  const float s = tiny ? 0.4f : 1.0f;
  const float h = (b.max.y - b.min.y) * 0.5f * s;
  body.body_points.clear();
  body.body_points.reserve(b.points.size());
  // Lowering by h centres the points when the model's bottom is at y = 0: at full scale a height
  // of 1.4 gives y from -0.7 to 0.7.
  for (const auto& p : b.points) body.body_points.push_back({p.x * s, p.y * s - h, p.z * s});
  body.half_extents = {(b.max.x - b.min.x) * 0.5f * s, h, (b.max.z - b.min.z) * 0.5f * s};
  const Vec3 up{body.orientation[0][1], body.orientation[1][1], body.orientation[2][1]};
  // Moves the body by the change in lift, so its base stays where it was. This needs the old
  // body_lift, which is overwritten only afterwards.
  body.position = body.position + up * (h - body.body_lift);
  body.body_lift = h;
}

void place_on_slice(kvq_physics::vehicle::Vehicle& body, const kvq_physics::collision::CollisionGrid& grid,
                    const kvq_physics::specs::CarSpecs& specs, const kvq_game::race::RaceTrack& track,
                    std::uint64_t slice, Vec3 offset, bool given_after_start) {
  if (slice >= track.slices.size()) return;
  const auto& s = track.slices[slice];
  kvq_physics::placement::PlacementPose pose;
  pose.frame_source = kvq_game::race::track_frame_source(track);
  pose.hint = slice;
  pose.base = s.position;
  pose.heading = unit_or_zero(s.forward);
  // Here the axes are the rows of the matrix, unlike in frame_from_direction.
  pose.stored_frame = {{{s.right.x, s.right.y, s.right.z}, {s.up.x, s.up.y, s.up.z},
                        {s.forward.x, s.forward.y, s.forward.z}}};
  Vec3 query = s.position;
  kvq_physics::placement::PlacementFlags flags;
  flags.ground = true;
  flags.use_given_position = given_after_start;
  kvq_physics::placement::place_car_on_track(body, grid, specs, query, pose, offset, flags);
}

Vec3 body_base(const kvq_physics::vehicle::Vehicle& body) {
  const Vec3 up{body.orientation[0][1], body.orientation[1][1], body.orientation[2][1]};
  return body.position - up * body.body_lift;
}

}  // namespace open_driftmoor::app::race_start::placement
