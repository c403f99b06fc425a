#pragma once
// What the sky's build and its frame share.
#include "kvq_game/sky.hpp"

namespace kvq_game::sky {
// Refills the 256 jitter targets from the random values, continuing the cycle.
void fill_jitter_targets_for_frame(SkyJitter& jitter, float amplitude);
// 200 new dark flash points.
void scatter_flash_points(SkyLayer& layer, GameRandom& random);
}  // namespace kvq_game::sky
