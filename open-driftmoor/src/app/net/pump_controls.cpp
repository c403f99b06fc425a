// The seam between the network pump and the player's controls: the racers'
// work brings read_player_controls (the pad, the autopilot, the track and
// the player's car); until it is bound here the pump sends the neutral pad
// word, with the scripted input and the horn laid over it as usual.
#include "open_driftmoor/app/net/race.hpp"

namespace open_driftmoor::app::net::race {

std::uint64_t pump_pad_word(state::AppState&) { return 0; }

}  // namespace open_driftmoor::app::net::race
