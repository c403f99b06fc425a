#pragma once

// Putting a stuck, wrecked or resetting car back on the road: a free slice
// at or after its own, its driving and motion state cleared, its wheels
// re-seated, the car settled on the slice with the slice's frame.

#include <cstdint>

#include "kvq_race/race/track.hpp"
#include "kvq_race/race_order.hpp"
#include "kvq_physics/car_specs.hpp"
#include "kvq_physics/collision.hpp"
#include "kvq_physics/vehicle.hpp"

namespace open_driftmoor::app::race_start::race_state {
struct RaceState;
}

namespace open_driftmoor::app::simulate {

struct ResetContext {
  const kvq_physics::specs::CarSpecs& specs;
  const kvq_physics::collision::CollisionGrid& grid;
  const kvq_game::race::RaceTrack& track;
  // The two candidate start slices: the car's current one and its second.
  std::uint64_t slices[2] = {0, 0};
  // The other cars' slices are gathered from here (the resetting car's own
  // vehicle is left out by address).
  race_start::race_state::RaceState& race;
};

// `entry` picks the start slice: 0 the current slice, 1 the second. Gives
// the slice the car was put on.
std::uint64_t reset_car_to_track(kvq_physics::vehicle::Vehicle& car, const ResetContext& context,
                                 std::uint32_t entry);

}  // namespace open_driftmoor::app::simulate
