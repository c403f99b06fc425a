#pragma once

// The gearbox and engine half of the dynamics step: the driver's shift
// requests, the automatic gearbox (also every AI driver's), the engine speed
// with its rev limiter, ignition cut, boost, misfires and clutch slip, and
// the drive force along the car. The three stages run inside vehicle_step,
// in the order declared here.
//
// Units: engine speed in rpm, speeds in m/s, forces in the step's
// acceleration step units (per unit of tyre grip; see vehicle.hpp), ticks of 1/64 s.

#include <cstdint>

#include "kvq_physics/car_specs.hpp"
#include "kvq_physics/vehicle.hpp"

namespace kvq_physics::vehicle::drivetrain {

// Shift request byte of the drive input.
inline constexpr std::uint8_t kShiftUp = 2;
inline constexpr std::uint8_t kShiftDown = 3;

// First tick on which gears engage after the start.
inline constexpr std::uint64_t kEngageTick = 449;

// Puts the car into `to`: prev_gear, shift_timer (the specs' shift ticks) and
// the downshift blip as given.
void shift_to(Vehicle& car, const specs::CarSpecs& specs, std::uint64_t to, bool blip);

// The highest forward gear whose top speed the car is already past, at
// least first; engaged without blip.
void engage_start_gear(Vehicle& car, const specs::CarSpecs& specs);

// At the input latch: the driver's shift request (`shift` of the input). An
// AI car in neutral from the engage tick on gets first gear after 4 to 11
// ticks (one draw, or its stored shift_roll once).
void gear_request(Vehicle& car, const specs::CarSpecs& specs, std::uint8_t shift);

// Before the pedal fractions: the shifts that do not depend on the engine
// (manual request, automatic start gear and reverse latch).
void gear_change(Vehicle& car, const specs::CarSpecs& specs);

// The engine of one tick; rear_grounded is the rear axle's contact. Returns
// the drive force along the car (engine force less the aerodynamic drag).
// Draws one number, one more at the rev limiter and one for the automatic
// gearbox when it runs.
double engine_update(Vehicle& car, const specs::CarSpecs& specs, bool rear_grounded);

// Per-tick rpm added during a downshift, by requested gear and brake.
float downshift_blip_rpm(std::uint64_t requested_gear, std::uint8_t brake_byte);

}  // namespace kvq_physics::vehicle::drivetrain
