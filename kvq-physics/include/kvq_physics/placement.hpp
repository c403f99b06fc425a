#pragma once

// Putting cars on the track: grid slots at the start, resets, police and
// traffic appearing and moving along their slices, a car settled at a point,
// a car re-seated where it is, and a network car's received state. Each
// builds the orientation from the ground and a heading, clears the ground
// caches and settles the wheels, so the next tick starts from a resting car.
//
// Units: metres, m/s, revolutions per second, ticks of 1/64 s.

#include <cstdint>
#include <functional>
#include <optional>

#include "kvq_physics/car_specs.hpp"
#include "kvq_physics/collision.hpp"
#include "kvq_physics/maths.hpp"
#include "kvq_physics/smackable.hpp"
#include "kvq_physics/vehicle.hpp"

namespace kvq_physics::placement {

// Given a world position and the hint, the frame at that place, its rows the
// lateral, up and forward axes (the race passes the nearest slice's frame).
using FrameSource = std::function<Mat3(Vec3 position, std::uint64_t hint)>;

struct PlacementPose {
  FrameSource frame_source;  // may be empty: stored_frame serves
  std::uint64_t hint = 0;    // handed to the frame source unchanged
  Vec3 base;                 // origin of the local placement frame, metres
  Vec3 heading{0.0f, 0.0f, 1.0f};  // direction the car faces
  Mat3 stored_frame = kIdentity;   // rows: lateral, up, forward
};

struct PlacementFlags {
  bool use_given_position = false;  // a nonzero offset is a world position (after tick 448)
  bool backward = false;            // turned 180 degrees about the up axis
  bool ground = false;              // settle on the ground under the position
};

// Places the car. The offset is in (lateral, up, forward) metres from the
// pose's base and is written back as the world position; query_point is
// where the ground is looked for first. A grid of no triangles is no ground.
void place_car_on_track(vehicle::Vehicle& car, const collision::CollisionGrid& grid, const specs::CarSpecs& specs,
                        Vec3& query_point, const PlacementPose& pose, Vec3& offset, PlacementFlags flags);

struct GroundedAt {
  float y = 0.0f;              // the new position's height, metres
  float height_marker = 0.0f;  // metres
};
// Settles the car at p facing along heading.
GroundedAt ground_car_at(vehicle::Vehicle& car, const collision::CollisionGrid& grid, const specs::CarSpecs& specs,
                         Vec3 p, Vec3 heading);

// Re-seats the car where it stands.
void reground_car(vehicle::Vehicle& car, const collision::CollisionGrid& grid, const specs::CarSpecs& specs);

// x moved toward target in unit steps until there is ground (at most 4096
// steps), then two more; the car's own tracker is left alone.
Vec3 walk_point_to_ground(const vehicle::Vehicle& car, const collision::CollisionGrid& grid, Vec3 x, Vec3 target);

// The last received state of a remote car, as the network code fills it.
struct RemoteCarState {
  std::uint32_t tick = 0;     // tick the state was sampled at
  float yaw_rate = 0.0f;      // revolutions per second
  Mat3 orientation = kIdentity;  // rows: lateral, up, forward (the transpose of Vehicle::orientation)
  Vec3 velocity;              // m/s
  Vec3 position;              // metres
  std::uint8_t skip_settle = 0;  // nonzero: the wheels are not settled
};

enum class RemoteApply : std::uint8_t {
  Applied,  // the state was applied
  Stale,    // applied, but more than 256 ticks old
  Refused,  // not finite or out of range: the car is unchanged
};

// Limits a peer's state must keep to be applied.
inline constexpr float kRemotePositionLimit = 1e5f;  // metres, each component, also extrapolated
inline constexpr float kRemoteSpeedLimit = 1000.0f;  // m/s
inline constexpr float kRemoteYawLimit = 100.0f;     // revolutions per second

// Moves a network car toward its state extrapolated to current_tick:
// blended within 20 metres, jumped beyond.
RemoteApply extrapolate_remote_car(vehicle::Vehicle& car, const RemoteCarState& state, std::int32_t current_tick,
                                   const collision::CollisionGrid& grid, const specs::CarSpecs& specs,
                                   std::optional<Vec3> target);

// Gives a knock-over prop a new pose at rest (metres; orientation columns the
// lateral, up and forward axes) and the ground height under it.
void set_car_pose_on_ground(smackable::Smackable& prop, const collision::CollisionGrid& grid, Vec3 position,
                            const Mat3& orientation);

}  // namespace kvq_physics::placement
