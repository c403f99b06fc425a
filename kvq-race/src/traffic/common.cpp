/*
 * Carries a traffic car's state into its physics body and back, and readies bodies for placement
 * on the track. car_to_body also derives the local velocity, while body_to_car brings back tilt
 * and surface contact from the body. Each copy overwrites its target, so physics work on a body
 * belongs between the two.
 */
#include "common.hpp"

#include "kvq_race/race/slices.hpp"
#include "kvq_physics/placement.hpp"
#include "kvq_physics/random.hpp"
#include "kvq_physics/vehicle/ground.hpp"

namespace kvq_game::traffic::detail {

void car_to_body(const TrafficCarState& car, Vehicle& body) {
  body.position = car.position;
  body.orientation = car.orientation;
  body.point_rows = car.body_frame;
  body.velocity = car.velocity;
  body.angular_velocity = car.angular_velocity;
  body.accel_local = car.accel_local;
  body.accel_world = car.accel_world;
  body.half_extents = car.half_extents;
  body.reset_countdown = car.crash_countdown;
  // Any nonzero alive becomes 1 here, so a caller that wants the counter at 60 must set it after
  // this copy.
  body.engine_alive = car.alive != 0 ? 1u : 0u;
  body.v_local = kvq_physics::mul_transposed(car.orientation, car.velocity);
}

void body_to_car(const Vehicle& body, TrafficCarState& car) {
  car.position = body.position;
  car.orientation = body.orientation;
  car.velocity = body.velocity;
  car.angular_velocity = body.angular_velocity;
  car.crash_countdown = body.reset_countdown;
  car.alive = body.engine_alive != 0 ? 1 : 0;
  car.cos_tilt = body.cos_tilt;
  // The low four bits of the tracker word are zero when no surface lies under the car.
  car.off_surface = (body.tracker.word & 0xFu) == 0 ? 1 : 0;
  // A tracker without a patch has no normal to report.
  if (body.tracker.patch && !is_zero(body.tracker.normal)) car.ground_normal = body.tracker.normal;
}

void take_slice_frame(TrafficCarState& car, const race::TrackSlice& s) { car.slice_frame = {s.right, s.up, s.forward}; }

std::uint16_t draw(TrafficState& state, ai::DrawSource random) {
  if (state.rng) {
    const auto s = kvq_physics::random::step_random(*state.rng);
    // The stepped state goes back into the fleet, or the next draw would repeat this value.
    state.rng = s.state;
    return s.value;
  }
  return random();
}

void place_body(Vehicle& body, const CarSpecs& specs, const RaceTrack& track, const CollisionGrid& grid, Vec3 base,
                Vec3 query, Vec3 heading, std::uint64_t hint, Vec3 offset, std::uint32_t flags) {
  kvq_physics::placement::PlacementPose pose;
  pose.frame_source = race::track_frame_source(track);
  pose.hint = hint;
  pose.base = base;
  pose.heading = heading;
  const race::TrackSlice& s = lanes::slice_clamped(track, hint);
  pose.stored_frame = {{{s.right.x, s.right.y, s.right.z}, {s.up.x, s.up.y, s.up.z},
                        {s.forward.x, s.forward.y, s.forward.z}}};
  kvq_physics::placement::place_car_on_track(body, grid, specs, query, pose, offset, race::placement_flags(flags));
}

void restart_body(Vehicle& body) {
  // A counter of 0 becomes 1 and any other value becomes 60, so it ends nonzero either way.
  body.engine_alive = body.engine_alive != 0 ? 60u : 1u;
  body.steer_smoothed = {};
  body.wheels = {};
}

}  // namespace kvq_game::traffic::detail
