#pragma once

// The opponents' driving of the tick (even ticks) and the rules it shares
// with the seat cars' and the player's step.

#include <cstdint>
#include <span>
#include <string_view>

#include "kvq_world/world.hpp"
#include "kvq_physics/maths.hpp"
#include "kvq_physics/vehicle.hpp"
#include "open_driftmoor/app/race_start/race_state.hpp"

namespace open_driftmoor::app::simulate {

// The one track whose open road counts as wet (ASCII case ignored).
bool autobahn_track(std::string_view name);

// Nothing above the point: open sky.
bool open_sky(const kvq_game::world::TrackWorld& world, kvq_physics::Vec3 p);

// 3 knocked out, 2 finished, 0 racing.
kvq_physics::vehicle::CarRaceStatus opponent_race_state(const race_start::race_state::OpponentCar& car);

// The forward and up axes of a body (its orientation's third and second columns).
inline kvq_physics::Vec3 forward_axis(const kvq_physics::vehicle::Vehicle& v) { return kvq_physics::column(v.orientation, 2); }
inline kvq_physics::Vec3 up_axis(const kvq_physics::vehicle::Vehicle& v) { return kvq_physics::column(v.orientation, 1); }

// The car's slice on its route from where it stands, then its race progress
// from `slice_before`; a completed lap is logged and, when the car is not
// knocked out and the lap is within the race's laps, joins the lap list.
void refresh_car_progress(race_start::race_state::RaceState& race, std::uint64_t i, std::uint64_t slice_before,
                          std::uint64_t tick);

// The draft of a car against the given positions (its own left out by the caller).
double car_draft(const kvq_physics::vehicle::Vehicle& car, std::span<const kvq_physics::Vec3> others);

}  // namespace open_driftmoor::app::simulate
