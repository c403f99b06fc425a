#pragma once

// What the race tick asks of weather, effects and the bounce light. The
// effects phases add their calls here.

#include <cstdint>

#include "kvq_physics/maths.hpp"
#include "kvq_physics/vehicle.hpp"

namespace open_driftmoor::app::services {

class RaceEffects {
 public:
  virtual ~RaceEffects() = default;

  // ---- the race audio tick's car effects (null: nothing) ----
  // Whether the race has its effects record.
  virtual bool has_car_effects() const { return false; }
  // The spray, sparks and dust of one car: emitter 0 the own car, then the
  // race cars, the cops and the traffic cars; its wheel contacts are taken
  // from `car`.
  virtual void car_effects_drive(std::uint64_t /*emitter*/, const kvq_physics::vehicle::Vehicle& /*car*/,
                                 kvq_physics::Vec3 /*eye*/, bool /*wet*/) {}
  // Advances the particle systems of every changed particle group and
  // clears the groups' changed flags.
  virtual void advance_particle_groups() {}
  // ---- end of the race audio block ----
};

class NullRaceEffects final : public RaceEffects {};

}  // namespace open_driftmoor::app::services
