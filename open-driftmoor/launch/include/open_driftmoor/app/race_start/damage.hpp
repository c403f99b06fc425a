#pragma once

// Carried body damage: the ten zone values a raced car brings into the race
// (or a playback restores), recorded for a playback, unfolded onto the
// player's parts; and every car's damage total at the start.

#include <array>
#include <optional>

#include "kvq_physics/car_specs.hpp"
#include "kvq_physics/vehicle.hpp"

namespace open_driftmoor::app::race_start::race_state {
struct RaceState;
}

namespace open_driftmoor::app::race_start::damage {

using DamageValues = std::array<float, 10>;

// A value that is not finite counts as 0: it would poison the parts and the
// replay.
DamageValues finite_damage(const DamageValues& v) noexcept;

struct CarriedDamage {
  bool playback = false;                  // a recording is played (recorder mode 2 or 3)
  // The race header's player car record's carried damage; null without one.
  DamageValues* header_damage = nullptr;
  // The raced car's damage: the career's selected garage car, else the test
  // drive's stored car; null without one.
  const DamageValues* raced_car = nullptr;
};

// Fills the body's damage from its source and records it into the header.
void carry_body_damage(kvq_physics::vehicle::Vehicle& body, const CarriedDamage& in);

// Each damaged part's value from its rest value and its zones' damage;
// logs the parts once when any differs from rest.
void unfold_damage_onto_parts(kvq_physics::specs::CarSpecs& specs, const DamageValues& damage);

// Slot 0 the player's body, slots 1..7 the first seven opponent cars; 0
// where no car.
void set_start_damage_totals(race_state::RaceState& race);

}  // namespace open_driftmoor::app::race_start::damage
