/*
 * Starts a race from the front end: playgame_start may refuse, and preparation comes before the
 * start.
 */
#include "open_driftmoor/app/input/fe_flow_calls.hpp"

#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::input::fe_flow_calls {

void try_start_game_from_fe(state::AppState& app, ActiveLoop* loop) {
  auto& s = *app.fe.services;
  if (!s.playgame_start(app)) return;
  s.prepare_fe_race(app);
  s.start_race_from_fe(app, loop);
}

// Takes no callback, so a caller goes on with its own handling.
bool run_music_callback(state::AppState&, std::string_view) { return false; }

}  // namespace open_driftmoor::app::input::fe_flow_calls
