#include "kvq_game/lamps.hpp"
#include "open_driftmoor/app/services/game_effects.hpp"

namespace open_driftmoor::app::services {

// The scene's lamp choice reads the height as the lamp's further value, the
// covered flag as the lamps that light on every track, and draws the painted
// bulbs as short-range lamps.
std::vector<StreetLamp> GameRaceEffects::place_street_lamps(const StreetLampSources& sources) {
  kvq_game::lamps::LampSources in;
  in.flare_definitions = sources.flare_definitions;
  in.track = sources.track;
  in.cover_boxes = sources.covered_boxes;
  in.world = sources.world;
  in.race_track = sources.race_track;
  const auto placed = kvq_game::lamps::place_street_lamps(in);
  std::vector<StreetLamp> out;
  out.reserve(placed.size());
  for (const auto& l : placed) {
    StreetLamp s;
    s.position = l.position;
    s.colour = l.colour;
    s.value = l.height;
    s.radius = l.radius;
    s.tunnel = l.covered;
    s.kind = l.painted != 0 ? 1 : 0;
    out.push_back(s);
  }
  return out;
}

}  // namespace open_driftmoor::app::services
