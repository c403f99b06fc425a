/*
 * Places cops on the track and carries their pose and motion between the cop's own fields and its
 * physics vehicle. With a collision grid the physics does the placing and the result is copied
 * back; without one the pose is built from the slice frame alone.
 */
#include "common.hpp"

#include <algorithm>

#include "kvq_race/lanes.hpp"
#include "kvq_race/race/slices.hpp"
#include "kvq_physics/placement.hpp"
#include "kvq_physics/vehicle/ground.hpp"

namespace kvq_game::police::detail {

float speed_measure(Vec3 v) { return lanes::ground_distance(v.x, v.z); }

void place_cop(CopState& cop, const RaceTrack& track, const CollisionGrid& grid, std::uint64_t slice, Vec3 offset,
               std::uint32_t flags) {
  const race::TrackSlice& s = lanes::slice_clamped(track, slice);
  kvq_physics::placement::PlacementPose pose;
  pose.frame_source = race::track_frame_source(track);
  pose.hint = slice;
  pose.base = s.position;
  pose.heading = unit_or_zero(s.forward);
  pose.stored_frame = {{{s.right.x, s.right.y, s.right.z}, {s.up.x, s.up.y, s.up.z},
                        {s.forward.x, s.forward.y, s.forward.z}}};
  Vec3 query = s.position;
  kvq_physics::placement::place_car_on_track(cop.vehicle, grid, cop.specs, query, pose, offset,
                                             race::placement_flags(flags));
  // Velocities come back along with the pose, so a caller that wants other velocities must set
  // them after this.
  state_from_vehicle(cop);
}

void pose_cop_on_slice(CopState& cop, const RaceTrack& track, std::uint64_t slice, float d, float o) {
  const race::TrackSlice& s = lanes::slice_clamped(track, slice);
  const Vec3 f = unit_or_zero(s.forward * d);
  const Vec3 u = unit_or_zero(s.up);
  const Vec3 r = kvq_physics::cross(u, f);
  // The columns are right, up and forward, so [1][1] is the height part of the up axis.
  cop.orientation = {{{r.x, u.x, f.x}, {r.y, u.y, f.y}, {r.z, u.z, f.z}}};
  cop.position = s.position + r * o;
  // The lift is vertical, so a tilted slice needs more of it: height 0.5 with u.y 0.8 raises the
  // cop by about 0.626. The 0.1 floor limits the growth to tenfold.
  cop.position.y += (cop.height + 0.001f) / std::max(u.y, 0.1f);
}

void take_slice_frame(CopState& cop, const race::TrackSlice& s) {
  cop.slice_right = s.right;
  cop.slice_up = s.up;
  cop.slice_forward = s.forward;
}

void state_to_vehicle(CopState& cop) {
  auto& v = cop.vehicle;
  v.position = cop.position;
  v.velocity = cop.velocity;
  v.orientation = cop.orientation;
  v.frame = cop.orientation;
  v.angular_velocity = cop.angular_velocity;
  // The transposed orientation turns the world velocity into body axes.
  v.v_local = kvq_physics::mul_transposed(cop.orientation, cop.velocity);
}

void state_from_vehicle(CopState& cop) {
  const auto& v = cop.vehicle;
  cop.position = v.position;
  cop.orientation = v.orientation;
  cop.velocity = v.velocity;
  cop.angular_velocity = v.angular_velocity;
}

bool refresh_patch(kvq_physics::vehicle::Vehicle& body, const CollisionGrid& grid, Vec3 position) {
  auto& t = body.tracker;
  kvq_physics::vehicle::ground::track_point(t, grid, position);
  if (!t.changed || !t.patch) return false;
  const auto& p = *t.patch;
  // Counting p0 twice and dividing by four still gives a point inside the triangle.
  const Vec3 c{(p.p0.x * 2.0f + p.p1.x + p.p2.x) / 4.0f, (p.p0.y * 2.0f + p.p1.y + p.p2.y) / 4.0f,
               (p.p0.z * 2.0f + p.p1.z + p.p2.z) / 4.0f};
  if (is_zero(c)) return false;
  t.plane_point = c;
  t.plane_normal = t.normal;
  return true;
}

}  // namespace kvq_game::police::detail
