// The network pump's pad word: the player's controls as the racers' step
// reads them (the pad, the autopilot, the track and the player's car); the
// scripted input and the horn are laid over it by the pump.
#include "open_driftmoor/app/net/race.hpp"

#include "open_driftmoor/app/simulate/player_controls.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::net::race {

std::uint64_t pump_pad_word(state::AppState& app) {
  auto& race = app.race;
  if (!race.player_car) return 0;
  auto& player = *race.player_car;
  return simulate::read_player_controls(app.input, race.settings.race.mirror, app.autopilot,
                                        race.track ? &*race.track : nullptr,
                                        player.progress ? &*player.progress : nullptr, player.vehicle);
}

}  // namespace open_driftmoor::app::net::race
