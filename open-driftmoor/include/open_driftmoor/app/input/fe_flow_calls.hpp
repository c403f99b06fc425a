#pragma once

// The play-game path and the music panel's callbacks as the menus call
// them. Their bodies here (fe_flow_calls.cpp) stand in until the sound and
// play-game work lands with its own; that work's definitions replace them.

#include <string_view>

#include "open_driftmoor/app/fe.hpp"

namespace open_driftmoor::app::input::fe_flow_calls {

using fe::ActiveLoop;

// The play-game path: when every player is ready, the race starts from the
// front end's choices.
void try_start_game_from_fe(state::AppState& app, ActiveLoop* loop);
// True when the name was one of the music panel's callbacks.
bool run_music_callback(state::AppState& app, std::string_view name);

}  // namespace open_driftmoor::app::input::fe_flow_calls
