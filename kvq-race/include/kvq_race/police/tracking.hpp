#pragma once

// Each tick's bookkeeping of the cops' place in the world: this tick's
// targets and their order, the slice under each cop, the ground contact of
// its wheels, the integration of its pose with its place across and along
// the slice, and its record in the lane choice of others.

#include <cstdint>
#include <span>

#include "kvq_race/lanes.hpp"
#include "kvq_race/police/state.hpp"
#include "kvq_physics/collision.hpp"

namespace kvq_game::police {

using kvq_physics::collision::CollisionGrid;

// Takes over the tick's targets (target 0 first) and re-sorts both orders
// from the previous tick's, so equal keys keep their order.
void update_police_targets(PoliceState& police, std::span<const PoliceTarget> targets);

// Every active cop's race_car_distance: the ground distance to the nearest
// base position, 1000 when there is none.
void update_race_car_distances(PoliceState& police);

void update_cop_slices(PoliceState& police, const RaceTrack& track, const CollisionGrid* grid);

void cop_ground(PoliceState& police, const CollisionGrid& grid, std::uint64_t tick);

void update_cop_progress(PoliceState& police, const RaceTrack& track, float dt, bool grounded, bool integrate,
                         std::uint8_t parity);

// The cop as the lane choice of the traffic and of the other cops sees it.
lanes::LaneOccupant car_lane_mask(const CopState& cop, const RaceTrack& track);

}  // namespace kvq_game::police
