#pragma once

// Small operations on orientations, point sets and car pairs shared by the
// physics: the rotation step, the damped re-orthonormalisation, the ordering
// of body probe points, the slipstream factor, a remote car's network pose
// and the point filters of the knock-over props.

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "kvq_physics/collision.hpp"
#include "kvq_physics/maths.hpp"

namespace kvq_physics::vehicle {
struct Vehicle;
}

namespace kvq_physics::frame {

// The rotation's 2pi, one unit lower in the last place than the nearest f32.
inline constexpr float kTwoPiLow = 6.2831845f;

// Rz(az) * Ry(ay) * Rx(ax) * m, the angles in revolutions (world axes).
Mat3 rotation_from_angles(const Mat3& m, Vec3 angles);
// The same in two halves, for bodies turned together: the three turns in
// radians (x, y, z), and the rotation from their sines and cosines.
inline void turn_radians(Vec3 angles, double* out) {
  out[0] = double{angles.x * kTwoPiLow};
  out[1] = double{angles.y * kTwoPiLow};
  out[2] = double{angles.z * kTwoPiLow};
}
inline std::array<double, 3> turn_radians(Vec3 angles) {
  std::array<double, 3> out;
  turn_radians(angles, out.data());
  return out;
}
Mat3 rotation_from_turns(const Mat3& m, const double* sin, const double* cos);
// The two above with m turned in place (the same bits).
void rotate_by_angles(Mat3& m, Vec3 angles);
void rotate_by_turns(Mat3& m, const double* sin, const double* cos);

// Four damped steps toward the nearest rotation; each removes about a
// quarter of the deviation.
Mat3 orthonormalize_frame(const Mat3& x);

// Sorts by height, then puts the four lowest into wheel order (slot i stands
// for wheel i) when there are at least four.
void sort_bound_points(std::vector<Vec3>& points);

// The slipstream factor on the drag: 1 alone, down to 0.5 right behind a car.
// Speed in units per second, positions in units, direction of unit length.
double draft_factor(Vec3 position, Vec3 travel_direction, float speed, std::span<const Vec3> others);

// Takes a remote car's pose: velocity (units per second) and the rotation's
// rows. Returns the ground height under the car (its ground_h when no ground
// is found), or none when the pose is refused (a non-finite value, a speed
// over 1000, or a row whose squared length is outside 0.5 to 2): a peer's
// data never breaks the record, which is then left unchanged.
std::optional<float> apply_net_pose(vehicle::Vehicle& car, Vec3 velocity, const Mat3& rows,
                                    const collision::CollisionGrid& grid);

std::vector<Vec3> points_at_or_below(std::span<const Vec3> points, float height);
std::vector<Vec3> points_above(std::span<const Vec3> points, float height);

}  // namespace kvq_physics::frame
