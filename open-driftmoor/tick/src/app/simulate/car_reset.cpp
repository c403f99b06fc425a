/*
 * Puts one car back on the road at rest. reset_car_to_track gathers the slices held by other cars,
 * asks for the first clear one from the chosen start, wipes the driving, wheel and body state, and
 * then seats the car on that slice. Speeds and counters are zeroed last, after the placement.
 */
#include "open_driftmoor/app/simulate/car_reset.hpp"

#include "kvq_base/log.hpp"
#include "kvq_race/race/clear_slice.hpp"
#include "kvq_physics/placement.hpp"
#include "open_driftmoor/app/race_start/race_state.hpp"

namespace open_driftmoor::app::simulate {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::simulate");

namespace rs = race_start::race_state;

// The slices the other cars hold: the player's, then every opponent's, then
// further occupied slices.
void occupied_slices(rs::RaceState& race, const kvq_physics::vehicle::Vehicle& self, std::vector<std::uint64_t>& out) {
  out.clear();
  const auto add = [&](const rs::OpponentCar& car) {
    // The car itself is recognised by its address, so the caller must pass the vehicle inside the
    // race state; a copy would find its own slice occupied. A car without progress blocks nothing.
    if (&car.vehicle != &self && car.progress) out.push_back(car.progress->slice);
  };
  if (race.player_car) add(*race.player_car);
  for (const auto& car : race.opponent_cars) add(car);
}

void clear_driving(kvq_physics::vehicle::Vehicle& car) {
  car.gear = car.automatic ? 2 : 1;
  car.requested_gear = car.gear;
  car.prev_gear = 1;
  car.steer_target = 0;
  car.steer = 0;
  car.shift_timer = 0;
  car.downshift_blip = false;
  car.reverse_latch = false;
  car.handbrake = false;
  car.throttle_raw = 0;
  car.brake_raw = 0;
  car.throttle_byte = 0;
  car.brake_byte = 0;
}

void reseat_wheels(kvq_physics::vehicle::Vehicle& car) {
  for (auto& w : car.wheels) {
    w.tracker = car.tracker;
    w.surface = 1;
    w.zone = 1;
    w.rotation = 0.0f;
    w.steer = 0.0f;
    w.slip = 0.0f;
    w.height_d = 0.0f;
    w.compression = 0.0f;
    w.render_sine = 0.0f;
    w.rough_prev = 0.0f;
    w.rough_target = 0.0f;
    w.rough_phase = 0.0f;
    w.airborne = false;
  }
}

void clear_body(kvq_physics::vehicle::Vehicle& car) {
  car.boost = 0.0f;
  car.rear_spin = false;
  car.dive = 0.0f;
  car.roll_lp = 0.0f;
  car.v_local = {};
  car.w_local = {};
  car.slip_tangent = 0.0f;
  car.rpm = 0.0f;
  car.accel_local = {};
  car.accel_world = {};
  car.lateral_filtered = 0.0f;
  car.long_filtered = 0.0f;
  car.steer_smoothed = {};
  // A dead engine comes back with 1, a running one with 60. A caller that wants the old value has
  // to save it before the reset.
  car.engine_alive = car.engine_alive == 0 ? 1 : 60;
}

}  // namespace

std::uint64_t reset_car_to_track(kvq_physics::vehicle::Vehicle& car, const ResetContext& context,
                                 std::uint32_t entry) {
  // The list is borrowed from the race state to reuse its storage, so whatever another step left
  // in it is lost.
  auto& excluded = context.race.racers.excluded;
  occupied_slices(context.race, car, excluded);
  // Entry 0 starts the search at the first slice of the context; any other value starts it at the
  // second.
  const std::uint64_t start = context.slices[entry == 0 ? 0 : 1];
  const std::uint64_t slice = kvq_game::race::first_clear_slice(context.track, context.grid, start, excluded);

  clear_driving(car);
  reseat_wheels(car);
  clear_body(car);

  // If the search gives a number past the last slice, the car is not moved, yet its state is still
  // wiped and its speed still becomes zero.
  if (slice < context.track.slices.size()) {
    const auto& s = context.track.slices[slice];
    kvq_physics::placement::PlacementPose pose;
    pose.base = s.position;
    pose.heading = s.forward;
    // Rows: lateral, up, forward.
    pose.stored_frame = {{{s.right.x, s.right.y, s.right.z}, {s.up.x, s.up.y, s.up.z}, {s.forward.x, s.forward.y, s.forward.z}}};
    kvq_physics::Vec3 query = s.position;
    kvq_physics::Vec3 offset{};
    kvq_physics::placement::place_car_on_track(car, context.grid, context.specs, query, pose, offset,
                                               {false, false, true});
  }
  car.velocity = {};
  car.angular_velocity = {};
  car.airborne_count = 0;
  car.reset_countdown = 0;
  KVQ_LOG_INFO(kvq_log_target, "car reset to track", field("slice", slice));
  return slice;
}

}  // namespace open_driftmoor::app::simulate
