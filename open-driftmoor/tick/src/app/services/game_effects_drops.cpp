/*
 * Converts windscreen data between the plain arrays and vertices of the effects service and the
 * weather module's own types. Corners are put in order in place, and drop triangles become
 * vertices with their colour split into bytes.
 */
#include "open_driftmoor/app/services/game_effects.hpp"

#include <array>

#include "kvq_game/weather.hpp"
#include "kvq_game/windscreen.hpp"

namespace open_driftmoor::app::services {

// Top left, top right, bottom left, bottom right: the order the weather's
// windscreen fit reads them in.
void GameRaceEffects::windscreen_corner_order(std::array<std::array<float, 3>, 4>& corners) {
  // The corners are both input and output, so they are copied first and overwritten once the order
  // is known.
  std::array<kvq_game::weather::Vec3, 4> k;
  for (std::size_t i = 0; i < 4; ++i) k[i] = {corners[i][0], corners[i][1], corners[i][2]};
  const auto ordered = kvq_game::weather::order_windscreen_corners(k);
  for (std::size_t i = 0; i < 4; ++i) corners[i] = {ordered[i].x, ordered[i].y, ordered[i].z};
}

void weather_drop_vertices(const kvq_game::weather::WindscreenDrops& drops, std::vector<DropVertex>& out) {
  thread_local std::vector<kvq_game::weather::DropVertex> corners;  // main thread only, kept for its capacity
  kvq_game::weather::car_drop_triangles(drops, corners);
  // The result replaces what the caller had in the list; it is not appended.
  out.clear();
  for (const auto& v : corners) {
    // The lowest byte goes first: 0x11223344 becomes 0x44, 0x33, 0x22, 0x11.
    const std::uint32_t c = v.colour;
    out.push_back({{v.x, v.y, v.z},
                   {v.u, v.v},
                   {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c >> 16),
                    static_cast<std::uint8_t>(c >> 24)}});
  }
}

void GameRaceEffects::car_drop_triangles(const kvq_game::weather::WindscreenDrops& drops,
                                         std::vector<DropVertex>& out) {
  weather_drop_vertices(drops, out);
}

}  // namespace open_driftmoor::app::services
