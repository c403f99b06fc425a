/*
 * Steers a car by accelerations on its body rather than by pedals. The functions chain through
 * their arguments: aim_point gives a vector from the car, heading_error turns it into an angle,
 * one of the two controllers makes yaw, sideways and lengthwise accelerations from that, and
 * integrate_drive applies them to the velocities. Just the last one changes the drive state.
 */
#include "kvq_race/aidrive.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_base/numeric.hpp"
#include "kvq_race/lanes.hpp"
#include "kvq_race/race/slices.hpp"

namespace kvq_game::aidrive {

namespace {

using kvq_physics::column;
using kvq_physics::dot;

// v within -bound .. bound; a negative or NaN bound counts as 0, so the
// bounds never cross.
template <class F>
F clamp_sym(F v, F bound) {
  const F b = bound > F{0} ? bound : F{0};
  if (v < -b) return -b;
  if (v > b) return b;
  return v;
}

std::int32_t trunc_i32(double v) { return kvq_base::saturating_cast<std::int32_t>(v); }

// t x factor / 65536, truncated toward zero.
std::int32_t scale16(std::int32_t t, std::int64_t factor) {
  // The product is formed in 64 bits, since a large t times the factor would not fit in 32.
  return static_cast<std::int32_t>((std::int64_t{t} * factor) / 65536);
}

}  // namespace

// The words fill the struct by position, so the order of its fields is part of the data layout.
// The same holds for recovery_block.
RoadBlock road_block(std::span<const float, 11> w) {
  return {w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10]};
}

RecoveryBlock recovery_block(std::span<const float, 11> w) {
  return {w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10]};
}

Vec3 aim_point(const AiDriveState& s, const RaceTrack& track, const LookBlock& look) {
  // A zero vector means that no override is set. The result here and below is relative to the
  // car's position.
  if (!(s.aim_override == Vec3{})) return s.aim_override - s.position;
  if (track.slices.empty()) return {};

  // Distance ahead is 0.7 x speed + 3, in steps of 6: a speed of 30 gives 4 steps. The upper limit
  // is applied last, so it wins if the two limits cross.
  const double raw = (std::fabs(static_cast<double>(s.speed)) * 0.7 + 3.0) / 6.0;
  std::int32_t t = kvq_base::saturating_cast<std::int32_t>(kvq_base::round_ties_even(raw));
  const std::int32_t lo = look.look_min / 6;
  const std::int32_t hi = look.look_max / 6;
  if (t < lo && t >= 0) t = lo;
  if (t > hi) t = hi;

  const std::int32_t u = trunc_i32(s.direction) * trunc_i32(s.travel_sign);
  // Reads t anew at each call, so later shortening takes effect. Unsigned arithmetic lets a huge
  // product wrap instead of overflowing.
  auto steps = [&] { return static_cast<std::int32_t>(static_cast<std::uint32_t>(t) * static_cast<std::uint32_t>(u)); };
  const race::TrackSlice& own = lanes::slice_clamped(track, s.slice);
  const race::TrackSlice& probe = lanes::slice_clamped(track, race::slice_ahead(track, s.slice, steps()));
  if (static_cast<float>(probe.lanes_left) * probe.lane_width_left +
          static_cast<float>(probe.lanes_right) * probe.lane_width_right <
      18.0f) {
    const race::TrackSlice& a =
        lanes::slice_clamped(track, race::slice_ahead_on_branch(track, s.slice, steps(), false, 0));
    // On a level road this is the sine of the turn between here and the look-ahead slice, so a
    // sharper bend shortens the look-ahead more.
    const float b = std::fabs(own.right.x * a.forward.x + own.right.z * a.forward.z);
    // Not part of the chain below, so above 0.95 both cuts apply: t 20 becomes 15, then 12.
    if (b > 0.95f) t = scale16(t, 51773);
    if (b > 0.9f) {
      t = scale16(t, 55050);
    } else if (b > 0.8f) {
      t = scale16(t, 58982);
    } else if (b > 0.75f) {
      t = scale16(t, 62259);
    }
  }

  const float outer_right = static_cast<float>(own.lanes_right) * own.lane_width_right;
  const float outer_left = -(static_cast<float>(own.lanes_left) * own.lane_width_left);
  Vec3 aim;
  // Pulls the aim closer while it lies beyond the road edge on the side it moves toward. It
  // settles early if the lanes 4 and 8 units that way are both present in the mask, and after the
  // fifth try in any case. From t 10 the tries go 7, 5, 4, because the factor is just under 0.8
  // and fractions are dropped.
  for (std::int32_t i = 1;; ++i) {
    const race::TrackSlice& at = lanes::slice_clamped(track, race::slice_ahead(track, s.slice, steps()));
    aim = at.position + at.right * s.target_offset;
    const float f = dot(aim - own.position, own.right);
    const bool leaves = (f > s.lateral_offset && f > outer_right) || (f < s.lateral_offset && f < outer_left);
    if (!leaves) break;
    const float g = f >= s.lateral_offset ? 1.0f : -1.0f;
    const std::int32_t far = lanes::lane_of_offset(own, s.lateral_offset + 8.0f * g);
    const std::int32_t near = lanes::lane_of_offset(own, s.lateral_offset + 4.0f * g);
    const bool both = (own.lane_mask & lanes::lane_bit(far)) != 0 && (own.lane_mask & lanes::lane_bit(near)) != 0;
    if (both || i > 4) break;
    t = scale16(t, 52428);
    if (t < 5) t = 4;
  }
  return aim - s.position;
}

// Gives the sideways part of the road direction eight slices away, positive toward this slice's
// right. The sign of value selects looking back or on.
float bend_ahead(const RaceTrack& track, std::uint64_t slice, float value) {
  if (track.slices.empty()) return 0.0f;
  const race::TrackSlice& own = lanes::slice_clamped(track, slice);
  const race::TrackSlice& far =
      lanes::slice_clamped(track, race::slice_ahead_on_branch(track, slice, value < 0.0f ? -8 : 8, false, 0));
  return own.right.x * far.forward.x + own.right.z * far.forward.z;
}

float heading_error(const AiDriveState& s, Vec3 aim) {
  Vec3 f = column(s.orientation, 2);
  if (s.travel_sign < 0.0f) f = f * -1.0f;
  constexpr float kTurn = 6.2831855f;
  float e = (kvq_physics::maths::atan2(f.x, f.z) - kvq_physics::maths::atan2(aim.x, aim.z)) / kTurn;
  // The error is in turns, so the wrap keeps the shorter way round: 170 against -170 degrees gives
  // 0.944, which becomes -0.056, or 20 degrees.
  if (e < -0.5f) {
    e += 1.0f;
  } else if (e > 0.5f) {
    e -= 1.0f;
  }
  return e;
}

DriveAccel road_controller(const AiDriveState& s, const RoadBlock& road, float error, Vec3 aim, float speed_factor,
                           float gain, float throttle, float brake) {
  const double ax = aim.x;
  const double ay = aim.y;
  const double az = aim.z;
  const double len = std::sqrt(ax * ax + ay * ay + az * az);
  double nx = 0.0;
  double ny = 0.0;
  double nz = 0.0;
  // A zero aim leaves the direction at zero, which gives no sideways correction instead of a
  // division by zero.
  if (len > 0.0) {
    nx = ax / len;
    ny = ay / len;
    nz = az / len;
  }
  double w = clamp_sym(static_cast<double>(road.yaw_per_error) * (-2.0 * static_cast<double>(error)),
                       static_cast<double>(road.max_yaw_rate));
  // At low speed the wanted yaw rate is tied to the speed, so a nearly standing car does not turn
  // on the spot.
  if (road.slow_speed > std::fabs(s.speed)) {
    w = clamp_sym(w, std::fabs(static_cast<double>(road.slow_yaw_factor) * static_cast<double>(s.speed_magnitude)));
  }
  const double omega = dot(column(s.orientation, 1), s.angular_velocity);
  DriveAccel out;
  out.yaw = static_cast<float>(
      clamp_sym(-static_cast<double>(road.yaw_gain) * (omega - w), static_cast<double>(s.max_yaw_accel)));
  // A gain below 1 counts as 1. The factor scales the correction and its limit alike, so more gain
  // also permits more sideways force.
  const double k = static_cast<double>(speed_factor) * std::max(static_cast<double>(gain), 1.0);
  const double side = nz * s.velocity.x + ny * s.velocity.y - nx * s.velocity.z;
  out.lateral = static_cast<float>(clamp_sym(-(static_cast<double>(road.lateral_gain) * k) * side,
                                             static_cast<double>(s.max_lateral_accel) * k));
  // Multiplying both sides by the direction makes one comparison serve both ways of driving. A
  // pending change of direction forces braking.
  if (s.target_speed * s.direction > s.speed * s.direction && s.direction_goal == s.direction) {
    out.longitudinal = throttle;
    out.mode = 0;
  } else {
    const float forward = dot(column(s.orientation, 2), s.velocity);
    out.longitudinal = brake * (forward >= 0.0f ? -1.0f : 1.0f);
    out.mode = 1;
  }
  return out;
}

DriveAccel recovery_controller(const AiDriveState& s, const RecoveryBlock& rec, float error, float throttle,
                               float brake) {
  float g = clamp_sym(rec.yaw_per_error * (-2.0f * error), rec.max_yaw_rate);
  // The wanted sideways speed follows the yaw rate but may not exceed the car's own speed.
  float r = clamp_sym(clamp_sym(10.0f * g, rec.max_side_speed), s.speed_magnitude);
  if (rec.slow_speed > std::fabs(s.speed)) {
    const float t = s.speed_magnitude * rec.slow_side_factor;
    r = clamp_sym(r, std::fabs(t));
    g = clamp_sym(g, std::fabs(rec.slow_yaw_factor * s.speed_magnitude));
  }
  DriveAccel out;
  float yaw = -rec.yaw_gain * (dot(column(s.orientation, 1), s.angular_velocity) - g);
  if (std::fabs(s.speed) > 18.0f) yaw *= 0.5f;
  out.yaw = clamp_sym(yaw, s.max_yaw_accel);
  out.lateral = clamp_sym(-rec.side_gain * (dot(column(s.orientation, 0), s.velocity) - r), s.max_lateral_accel);

  const bool override_set = !(s.aim_override == Vec3{});
  // With a negative travel sign and no override the car backs up at the slow speed; otherwise the
  // target speed takes the signs of travel and direction.
  const float goal =
      s.travel_sign < 0.0f && !override_set ? -rec.slow_speed : s.target_speed * s.travel_sign * s.direction;
  const float f = dot(column(s.orientation, 2), s.velocity);
  // The tolerance of about 2 lets the car drive out of a slight roll the wrong way; a faster one
  // is braked first.
  const bool accelerate = s.direction_goal == s.direction &&
                          ((goal >= 0.0f && f >= -2.0000001f && goal >= f) ||
                           (goal < 0.0f && f >= goal && f <= 2.0000001f));
  if (accelerate) {
    out.longitudinal = s.travel_sign * throttle;
    out.mode = 0;
  } else if (f != 0.0f) {
    out.longitudinal = brake * (f < 0.0f ? 1.0f : -1.0f);
    out.mode = 1;
  } else {
    out.longitudinal = 0.0f;
    out.mode = 2;
  }

  if (s.speed * s.direction < 0.0f && s.travel_sign >= 0.0f) {
    // A car still moving against its direction gets weaker corrections, weakest between speeds 20
    // and 50, where a quarter remains of the lengthwise and yaw parts.
    const float k = (20.0f < s.speed_magnitude && s.speed_magnitude < 50.0f) ? 0.25f : 0.75f;
    out.longitudinal *= k;
    out.yaw *= k;
    out.lateral *= 0.375f;
  }
  return out;
}

void integrate_drive(AiDriveState& s, const DriveAccel& a, float dt) {
  const Vec3 right = column(s.orientation, 0);
  const Vec3 up = column(s.orientation, 1);
  const Vec3 fwd = column(s.orientation, 2);
  // Measured before the velocity changes, so the damping below depends on the speed at the start
  // of the step.
  const float old_forward = std::fabs(dot(fwd, s.velocity));
  s.velocity = s.velocity + (right * a.lateral + fwd * a.longitudinal) * dt;
  s.angular_velocity = s.angular_velocity + up * (a.yaw * dt);
  // Spin about the world's vertical axis is removed below a forward speed of 1, keeps 0.6 of its
  // value at 4 and is left whole from about 6.7.
  const float k = old_forward < 1.0f ? 0.0f : std::min(0.15f * old_forward, 1.0f);
  s.angular_velocity.y *= k;
}

}  // namespace kvq_game::aidrive
