#include "open_driftmoor/app/services/game_effects.hpp"

#include <array>

#include "kvq_game/windscreen.hpp"

namespace open_driftmoor::app::services {

// Top left, top right, bottom left, bottom right: the order the weather's
// windscreen fit reads them in.
void GameRaceEffects::windscreen_corner_order(std::array<std::array<float, 3>, 4>& corners) {
  std::array<kvq_game::weather::Vec3, 4> k;
  for (std::size_t i = 0; i < 4; ++i) k[i] = {corners[i][0], corners[i][1], corners[i][2]};
  const auto ordered = kvq_game::weather::order_windscreen_corners(k);
  for (std::size_t i = 0; i < 4; ++i) corners[i] = {ordered[i].x, ordered[i].y, ordered[i].z};
}

}  // namespace open_driftmoor::app::services
