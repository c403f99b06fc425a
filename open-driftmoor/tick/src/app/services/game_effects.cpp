/*
 * Defines the defaulted constructor and destructor of GameRaceEffects out of line.
 */
#include "open_driftmoor/app/services/game_effects.hpp"

namespace open_driftmoor::app::services {

GameRaceEffects::GameRaceEffects() = default;
GameRaceEffects::~GameRaceEffects() = default;

}  // namespace open_driftmoor::app::services
