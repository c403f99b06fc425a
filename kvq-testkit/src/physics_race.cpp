/*
 * Runs eight differing cars round the synthetic driving track and condenses their state into
 * hashes, so two runs can be compared tick by tick. Setup places the cars; each tick then steps
 * them in index order, hashes them and calls the optional check.
 */
#include "kvq_physics/collision.hpp"
#include "kvq_physics/placement.hpp"
#include "kvq_physics/random.hpp"
#include "kvq_physics/vehicle/ground.hpp"
#include "kvq_testkit/physics.hpp"

namespace kvq_testkit::physics {

namespace {

namespace kp = kvq_physics;
using kp::vehicle::Vehicle;

}  // namespace

// The order of the values is part of the hash, so reordering or adding a field changes recorded
// results.
void trace_vehicle(TraceHash& h, const Vehicle& c) {
  h.v(c.position);
  h.v(c.velocity);
  h.v(c.angular_velocity);
  for (const auto& row : c.orientation) {
    for (float e : row) h.f(e);
  }
  h.f(c.rpm);
  h.u(c.gear);
  h.f(c.body_height);
  for (const auto& w : c.wheels) {
    h.f(w.compression);
    h.f(w.slip);
    h.f(w.rotation);
  }
}

DrivingRun run_driving_race(int ticks, const DrivingInputs& input, const DrivingTickCheck& after_tick) {
  // Built on the first call and reused by later runs, as the track takes no arguments.
  static const kp::collision::CollisionGrid grid = kp::collision::build_collision_grid(driving_track(), 20.0f);
  // These settings and the random state are shared by the process. Resetting them first makes a
  // run independent of earlier ones, but runs must not overlap.
  kp::vehicle::set_pedal_mode(0);
  kp::vehicle::set_slope_force_switch(0);
  kp::random::seed_random(42);
  std::vector<kp::specs::CarSpecs> specs;
  DrivingRun out;
  for (int i = 0; i < 8; ++i) {
    specs.push_back(kp::specs::build_car_specs(driving_car(i), false).value());
    const kp::specs::CarSpecs& s = specs.back();
    const DrivingSlot slot = driving_slot(i);
    Vehicle car = kp::vehicle::init_vehicle(slot.base, kp::kIdentity, s.wheelbase, s.mass, 0.8f, 0.35f);
    car.game_tick = 0;
    car.race_started = false;
    car.automatic = i % 2 == 0;
    car.ai_driven = i == 4;
    car.rally = i == 5;
    car.tiny = i == 6;
    car.traction_control = i == 2 || i == 3;
    car.tcs = i == 3;
    car.wet_track = i == 1;
    kp::placement::PlacementPose pose;
    pose.base = slot.base;
    pose.heading = slot.heading;
    Vec3 query = slot.base;
    Vec3 offset{slot.lateral, 0.5f, 0.0f};
    kp::placement::place_car_on_track(car, grid, s, query, pose, offset, {false, false, true});
    out.cars.push_back(std::move(car));
  }
  TraceHash h;
  out.tick_hashes.reserve(static_cast<std::size_t>(ticks > 0 ? ticks : 0));
  for (int t = 0; t < ticks; ++t) {
    TraceHash tick_hash;
    for (std::size_t i = 0; i < out.cars.size(); ++i) {
      Vehicle& car = out.cars[i];
      car.game_tick = static_cast<std::uint64_t>(t);
      // The cars are stepped from tick 0, with the race flagged as started from tick 448.
      car.race_started = t >= 448;
      kp::vehicle::ground::step_vehicle_on_track(car, input(static_cast<int>(i), static_cast<std::uint64_t>(t)),
                                                 specs[i], grid);
      kp::vehicle::advance_car_tick(car, specs[i]);
      trace_vehicle(tick_hash, car);
    }
    tick_hash.u(kp::random::random_state());
    h.u(tick_hash.h);
    // Stores the running hash, so entry t covers ticks 0 to t. The first entry that differs
    // between two runs marks where they diverged.
    out.tick_hashes.push_back(h.h);
    if (after_tick) after_tick(t, out.cars);
  }
  out.hash = h.h;
  return out;
}

}  // namespace kvq_testkit::physics
