#pragma once

// One wheel's contact patch: from its slip velocity, load and longitudinal
// demand to its lateral and longitudinal forces. Decides whether the wheel
// rolls, spins or locks, limits the force by an octagonal friction limit and
// reports a slip measure for the force feedback and the effects.
//
// Units: slip velocities in m/s x -16 (a car moving forward has a negative
// z), loads and forces in the step's acceleration units, steering angles in
// the step's units (x max_steer / 17 gives 1/256 revolution).

#include <cstddef>

#include "kvq_physics/car_specs.hpp"
#include "kvq_physics/vehicle.hpp"

namespace kvq_physics::vehicle::tyre {

// Slide divisor of the friction limit by handling class.
float slide_divisor(std::uint64_t handling_class);

// Forces of wheel `index` (0 to 3). wear is the part damage sum of the
// tyres, which lowers the friction limit to (1 - 0.005 wear) x limit. A
// locked wheel's forces stay in the wheel's own frame; a rolling steered
// wheel's are turned back into the body frame.
void tyre_forces(Vehicle& car, std::size_t index, const specs::CarSpecs& specs, double wear);

// tyre_forces of the front wheels (0, 1) when front_axle, then of the rear
// ones (2, 3) when rear_axle, with the same results; their turns and slip
// angles are worked out four at a time.
void axle_tyre_forces(Vehicle& car, const specs::CarSpecs& specs, double wear, bool front_axle, bool rear_axle);

}  // namespace kvq_physics::vehicle::tyre
