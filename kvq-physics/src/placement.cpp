/*
 * Puts cars and props on the collision grid's ground and moves networked cars towards the state a
 * peer sent. A car is placed by tracking the triangle under a point, building its orientation
 * around that plane's normal, running the wheel contact pass and lowering position by body_height,
 * which is then zeroed. The tracker in the Vehicle carries the ground between these steps, so they
 * must keep their order. The networked paths also store the resulting pose in net_points, and the
 * next settle probes from there instead of from the car.
 */
#include "kvq_physics/placement.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_physics/frame.hpp"
#include "kvq_physics/vehicle/damage.hpp"
#include "kvq_physics/vehicle/ground.hpp"

namespace kvq_physics::placement {
namespace {

using vehicle::Vehicle;
using vehicle::ground::track_point;
using vehicle::ground::wheel_ground_contact;

// A float literal widened to double, so turns use its rounding, slightly above two pi; a closer
// constant would shift extrapolated poses.
constexpr double kTwoPi = 6.2831855f;
constexpr std::uint8_t kOrientCountdown = 32;

// Unit vector, or zero when 1 / length is not a finite positive normal number.
Vec3 unit_or_zero(Vec3 v) {
  // A zero vector gives infinity, an overflowing dot product gives 0 and NaN stays NaN; isnormal
  // turns down all three.
  const float inv = 1.0f / std::sqrt(dot(v, v));
  if (!std::isnormal(inv) || inv < 0.0f) return {};
  return v * inv;
}

Mat3 from_columns(Vec3 c0, Vec3 c1, Vec3 c2) {
  return {{{c0.x, c1.x, c2.x}, {c0.y, c1.y, c2.y}, {c0.z, c1.z, c2.z}}};
}

Vec3 row(const Mat3& m, int r) { return {m[r][0], m[r][1], m[r][2]}; }

void clear_tracker(collision::PatchTracker& t) {
  t.patch.reset();
  t.changed = false;
  t.word = 0;
}

void rest_wheels(Vehicle& car, bool touch_contact) {
  for (vehicle::Wheel& w : car.wheels) {
    w.compression = 0.0f;
    w.airborne = false;
    if (touch_contact) w.contact = true;
  }
}

// refresh_ground_plane that tells whether it adopted a new plane (a changed
// triangle whose anchor is not the origin).
bool adopt_plane(collision::PatchTracker& t) {
  if (!t.changed || !t.patch) return false;
  const collision::Patch& p = *t.patch;
  // The anchor counts p0 twice: x values 4, 8 and 0 give (8 + 8 + 0) / 4 = 4. It is worked out
  // before the refresh touches the tracker.
  const bool anchored = (2.0f * p.p0.x + p.p1.x + p.p2.x) / 4.0f != 0.0f ||
                        (2.0f * p.p0.y + p.p1.y + p.p2.y) / 4.0f != 0.0f ||
                        (2.0f * p.p0.z + p.p1.z + p.p2.z) / 4.0f != 0.0f;
  collision::refresh_ground_plane(t);
  return anchored;
}

// Orientation from an up vector and a forward direction, not normalised,
// then brought to a rotation.
Mat3 ground_orientation(Vec3 n, Vec3 f) {
  // The second cross lays the forward direction in the plane: n = (0, 1, 0) and f = (0, 0.5, 1)
  // give x = (1, 0, 0) and forward (0, 0, 1), without the slope of f.
  const Vec3 x = cross(n, f);
  return frame::orthonormalize_frame(from_columns(x, n, cross(x, n)));
}

// The settle of the wheels at the probe pose; the body is lowered onto them.
void settle(Vehicle& car, const collision::CollisionGrid& grid, const specs::CarSpecs& specs) {
  Vec3 probe = car.position;
  car.point_rows = car.orientation;
  // A stored network pose replaces both the probe point and the rows, yet the drop below is still
  // taken from car.position.
  if (car.net_points) {
    probe = car.net_points->first;
    car.point_rows = car.net_points->second;
  }
  car.ground_h = wheel_ground_contact(car, grid, specs, false, probe).mean_height;
  car.position.y -= car.body_height;
  car.body_height = 0.0f;
}

bool finite_state(const RemoteCarState& s) {
  return std::isfinite(s.yaw_rate) && is_finite(s.orientation) && is_finite(s.velocity) && is_finite(s.position);
}

bool within(Vec3 p, double limit) {
  return std::fabs(double{p.x}) <= limit && std::fabs(double{p.y}) <= limit && std::fabs(double{p.z}) <= limit;
}

// (x, y, z) turned by theta about y: (cos x - sin z, y, sin x + cos z).
Vec3 turn(Vec3 v, double theta) {
  const auto [s, c] = maths::sincos(theta);
  return {static_cast<float>(c * v.x - s * v.z), v.y, static_cast<float>(s * v.x + c * v.z)};
}

}  // namespace

void place_car_on_track(Vehicle& car, const collision::CollisionGrid& grid, const specs::CarSpecs& specs,
                        Vec3& query_point, const PlacementPose& pose, Vec3& offset, PlacementFlags flags) {
  // 1-2. The ground under the query point, adopted as the reference plane.
  car.point_rows.reset();
  car.speed_est = 0.0f;
  // An all-zero offset stands for no position given, and tick 448 itself is still too early.
  const bool offset_is_position =
      flags.use_given_position && car.game_tick > 448 && !(offset.x == 0.0f && offset.y == 0.0f && offset.z == 0.0f);
  if (offset_is_position) query_point = offset;
  collision::PatchTracker& t = car.tracker;
  track_point(t, grid, query_point);
  if (t.patch) {
    const collision::Patch& p = *t.patch;
    t.plane_point = {(2.0f * p.p0.x + p.p1.x + p.p2.x) / 4.0f, (2.0f * p.p0.y + p.p1.y + p.p2.y) / 4.0f,
                     (2.0f * p.p0.z + p.p1.z + p.p2.z) / 4.0f};
    t.plane_normal = t.normal;
  }

  // 3-5. Heading frame and the position.
  const Vec3 n = t.normal;
  const Vec3 x = unit_or_zero(cross(n, pose.heading));
  const Vec3 z = unit_or_zero(cross(x, n));
  // offset goes in as a local offset and comes out as the world position: on flat ground with the
  // heading along z, base (10, 0, 5) and offset (2, 1, 3) give (12, 1, 8).
  if (!offset_is_position) offset = pose.base + x * offset.x + n * offset.y + z * offset.z;
  const float s = flags.backward ? -1.0f : 1.0f;
  car.position = offset;
  // Both side and forward flip, which is a half turn about the normal; one flip alone would mirror
  // the car.
  car.orientation = from_columns(x * s, n, z * s);
  car.frame = car.orientation;
  if (!flags.ground) return;

  // 7. On the ground: a new plane takes the slice's frame.
  track_point(t, grid, car.position);
  if (adopt_plane(t)) {
    const Mat3 f = pose.frame_source ? pose.frame_source(car.position, pose.hint) : pose.stored_frame;
    car.orientation = from_columns(row(f, 0) * s, row(f, 1), row(f, 2) * s);
    car.frame = car.orientation;
  }

  // 8-9. Settle twice, the second time probing from the unlowered position.
  car.ground_h = wheel_ground_contact(car, grid, specs, false, car.position).mean_height;
  // The second pass probes from this height although the car has been lowered by then, and its
  // mean replaces the first one in ground_h.
  const Vec3 before = car.position;
  car.position.y -= car.body_height;
  car.body_height = 0.0f;
  car.ground_h = wheel_ground_contact(car, grid, specs, false, before).mean_height;
  rest_wheels(car, true);
}

GroundedAt ground_car_at(Vehicle& car, const collision::CollisionGrid& grid, const specs::CarSpecs& specs, Vec3 p,
                         Vec3 heading) {
  car.position = p;
  clear_tracker(car.tracker);
  track_point(car.tracker, grid, p);
  collision::refresh_ground_plane(car.tracker);

  const Vec3 n = car.tracker.plane_normal;
  const Vec3 x = cross(n, heading);
  car.orientation = frame::orthonormalize_frame(from_columns(x, n, cross(x, n)));
  car.frame = car.orientation;
  car.orient_countdown = kOrientCountdown;

  const vehicle::ground::WheelContact c = wheel_ground_contact(car, grid, specs, false, car.position);
  car.ground_h = c.mean_height;
  car.position.y -= car.body_height;
  car.body_height = 0.0f;
  rest_wheels(car, true);
  return {car.position.y, c.height_marker};
}

void reground_car(Vehicle& car, const collision::CollisionGrid& grid, const specs::CarSpecs& specs) {
  track_point(car.tracker, grid, car.position);
  collision::refresh_ground_plane(car.tracker);
  car.orientation = ground_orientation(car.tracker.plane_normal, column(car.orientation, 2));
  car.orient_countdown = kOrientCountdown;
  const float vx = std::fabs(car.velocity.x), vz = std::fabs(car.velocity.z);
  // An estimate of horizontal speed without a square root: 3 and 4 give 4 + 0.75 = 4.75, where the
  // true length is 5.
  car.speed_est = std::max(vx, vz) + 0.25f * std::min(vx, vz);
  settle(car, grid, specs);
  rest_wheels(car, false);
  clear_tracker(car.tracker);
  car.net_points = std::pair<Vec3, Mat3>{car.position, car.orientation};
}

Vec3 walk_point_to_ground(const Vehicle& car, const collision::CollisionGrid& grid, Vec3 x, Vec3 target) {
  collision::PatchTracker probe = car.tracker;
  track_point(probe, grid, x);
  if (probe.word != 0) return x;
  Vec3 d = target - x;
  const float len = std::sqrt(dot(d, d));
  // Steps are one unit long. The target gives only the direction, so the walk can pass it; if it
  // equals x, d stays zero.
  if (len > 0.0f) d = d * (1.0f / len);
  for (int step = 0; step < 4096 && probe.word == 0; ++step) {
    x = x + d;
    track_point(probe, grid, x);
  }
  return x + d * 2.0f;
}

RemoteApply extrapolate_remote_car(Vehicle& car, const RemoteCarState& state, std::int32_t current_tick,
                                   const collision::CollisionGrid& grid, const specs::CarSpecs& specs,
                                   std::optional<Vec3> target) {
  // A peer's state is checked before anything of the car changes.
  if (!finite_state(state) || !within(state.position, kRemotePositionLimit)) return RemoteApply::Refused;
  const Vec3 v = state.velocity;
  if (double{v.x} * v.x + double{v.y} * v.y + double{v.z} * v.z > double{kRemoteSpeedLimit} * kRemoteSpeedLimit) {
    return RemoteApply::Refused;
  }
  if (!(std::fabs(state.yaw_rate) <= kRemoteYawLimit)) return RemoteApply::Refused;
  for (int r = 0; r < 3; ++r) {
    const Vec3 axis = row(state.orientation, r);
    // Accepts axis lengths from about 0.71 to 1.41, so rounding passes but a collapsed or blown-up
    // axis does not.
    const double len2 = double{axis.x} * axis.x + double{axis.y} * axis.y + double{axis.z} * axis.z;
    if (!(len2 >= 0.5 && len2 <= 2.0)) return RemoteApply::Refused;
  }
  // Widened before the subtraction, so ticks far apart cannot overflow; n is negative when the
  // state is ahead of current_tick.
  const std::int64_t n = std::int64_t{current_tick} - std::int64_t{state.tick};
  const double omega = state.yaw_rate;

  // 2. Velocity turned by half the ticks' yaw, position extrapolated along it.
  const double half = -static_cast<double>(n / 2) * (omega / 64.0) * kTwoPi;
  const Vec3 vr = turn(v, half);
  const double ticks = static_cast<double>(n) / 64.0;
  Vec3 pos{static_cast<float>(state.position.x + ticks * vr.x), static_cast<float>(state.position.y + ticks * vr.y),
           static_cast<float>(state.position.z + ticks * vr.z)};
  if (!is_finite(pos) || !within(pos, kRemotePositionLimit)) return RemoteApply::Refused;
  if (target) {
    if (!is_finite(*target)) return RemoteApply::Refused;
    pos = walk_point_to_ground(car, grid, pos, *target);
    if (!is_finite(pos) || !within(pos, kRemotePositionLimit)) return RemoteApply::Refused;
  }

  // 3. The state's axes turned by the full yaw become the orientation's columns.
  const double full = -static_cast<double>(n) * (omega / 64.0) * kTwoPi;
  const Mat3 ext = from_columns(turn(row(state.orientation, 0), full), turn(row(state.orientation, 1), full),
                                turn(row(state.orientation, 2), full));

  car.net_car = true;
  const Vec3 gap = pos - car.position;
  const float distance = std::sqrt(dot(gap, gap));
  if (distance <= 20.0f) {
    const float ax = std::fabs(vr.x), az = std::fabs(vr.z);
    car.speed_est = std::max(ax, az) + 0.25f * std::min(ax, az);
    // The share of the gap closed in one call: 8% up to a distance of 6, then rising evenly
    // without a jump, 0.01333 * 6 also being 0.08, to about 27% at 20.
    const float f = distance > 6.0f ? 0.013333333f * distance : 0.08f;
    car.position = car.position + gap * f;
    Mat3 blended = ext;
    // Forward axes more than 90 degrees apart are not blended, as near-opposite ones could cancel;
    // the new orientation is taken whole.
    if (dot(column(ext, 2), column(car.orientation, 2)) >= 0.0f) {
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) blended[i][j] = 0.2f * ext[i][j] + 0.8f * car.orientation[i][j];
      }
    }
    car.orientation = frame::orthonormalize_frame(blended);
    car.orient_countdown = kOrientCountdown;
  } else {
    car.angular_velocity = {0.0f, state.yaw_rate, 0.0f};
    car.velocity = vr;
    car.orientation = ext;
    car.position = pos;
    reground_car(car, grid, specs);
  }
  car.gear = car.requested_gear = 1;
  // After reground_car this is a second settle, now probing from the net_points it just stored.
  if (state.skip_settle == 0) {
    settle(car, grid, specs);
    rest_wheels(car, false);
  }
  car.net_points = std::pair<Vec3, Mat3>{car.position, car.orientation};
  // Stale still means the car was moved; 256 ticks either way are Applied, 257 are Stale.
  return std::llabs(n) > 256 ? RemoteApply::Stale : RemoteApply::Applied;
}

void set_car_pose_on_ground(smackable::Smackable& prop, const collision::CollisionGrid& grid, Vec3 position,
                            const Mat3& orientation) {
  vehicle::Vehicle& body = prop.body;
  body.position = position;
  body.orientation = orientation;
  body.velocity = {};
  body.angular_velocity = {};
  body.tracker = {};
  body.tracker.plane_point = position;

  collision::point_in_triangle(body.tracker, grid, position);
  const auto& patch = body.tracker.patch;
  const Vec3 anchor = patch ? (patch->p0 * 2.0f + patch->p1 + patch->p2) * 0.25f : Vec3{};
  if (anchor != Vec3{}) {
    body.tracker.plane_point = anchor;
    if (body.tracker.changed) body.tracker.plane_normal = body.tracker.normal;
  }
  collision::point_in_triangle(body.tracker, grid, body.position);

  const Vec3 n = body.tracker.normal;
  const Vec3 q = body.tracker.plane_point;
  prop.resting = false;
  // Ground steeper than about 84 degrees gets no height, which also keeps n.y away from zero in
  // the division below.
  if (n.y <= 0.1f) {
    prop.ground_y = smackable::kNoGround;
    return;
  }
  vehicle::damage::fit_body_height(body, n, q);
  body.height_marker = body.body_height;
  // The plane solved for y under position: n = (0.6, 0.8, 0), q = (0, 2, 0) and x = 4 give 2 - 2.4
  // / 0.8 = -1.
  prop.ground_y = q.y - ((position.z - q.z) * n.z + (position.x - q.x) * n.x) / n.y;
}

}  // namespace kvq_physics::placement
