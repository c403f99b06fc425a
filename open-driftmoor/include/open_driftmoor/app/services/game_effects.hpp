#pragma once

// The race's real effects: the game's particles, car effects, skid marks,
// smackables, lamps and windscreen drops behind the race tick's interface.
// Each block's overrides live in a source file of their own.

#include "open_driftmoor/app/services/effects.hpp"

namespace open_driftmoor::app::services {

class GameRaceEffects final : public NullRaceEffects {
 public:
  GameRaceEffects();
  ~GameRaceEffects() override;

  // ---- trackside particles, car effects and sparks (game_effects_particles.cpp) ----
  // ---- end of the particles ----

  // ---- skid marks and smackables (game_effects_marks.cpp) ----
  // ---- end of the marks ----

  // ---- street and tunnel lamps, lighthouse beams (game_effects_lamps.cpp) ----
  std::vector<StreetLamp> place_street_lamps(const StreetLampSources& sources) override;
  // ---- end of the lamps ----

  // ---- windscreen drops (game_effects_drops.cpp) ----
  // ---- end of the drops ----

 private:
  // ---- state of the particles ----
  // ---- state of the marks ----
  // ---- state of the lamps ----
  // ---- state of the drops ----
};

}  // namespace open_driftmoor::app::services
