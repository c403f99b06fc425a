/*
 * Fills the scene, effects, replay, career, front end and sound slots with null objects, so each
 * holds an implementation before a real one is bound.
 */
#include "open_driftmoor/app/services.hpp"

namespace open_driftmoor::app::services {

RaceServices::RaceServices()
    : scene(std::make_unique<NullRaceScene>()),
      effects(std::make_unique<NullRaceEffects>()),
      replay(std::make_unique<NullRaceReplay>()),
      career(std::make_unique<NullRaceCareer>()),
      front_end(std::make_unique<NullFrontEnd>()),
      sound(std::make_unique<NullRaceSound>()) {}

RaceServices::~RaceServices() = default;

}  // namespace open_driftmoor::app::services
