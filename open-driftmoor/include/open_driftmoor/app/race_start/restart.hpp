#pragma once

// Around the race launch: running the race just driven again, the next
// race's key script of an automated session, and the one profile save when
// the program leaves the front end for good.

#include "kvq_settings/enhanced.hpp"
#include "kvq_platform/env.hpp"
#include "open_driftmoor/app/loop_state.hpp"

namespace open_driftmoor::app::race_start::restart {

// Silences the race audio, stops the song, starts a fresh recording and
// launches the same race again (the weather kept). Without both the front
// and the window it changes nothing.
void restart_race(state::AppState& app, loop_state::ActiveLoop* loop);

// The next race's scripted keys: "KVQ_HUD_KEYS_" and the race number
// (2 for the first reload), else KVQ_HUD_KEYS; none: no keys.
void reload_race_key_script(state::AppState& app,
                            const kvq_platform::env::Environment& env = kvq_platform::env::Environment::process(),
                            const kvq_game::enhanced::EnvSwitches& switches = kvq_game::enhanced::ensure_env_switches());

// Once a run, outside a race and with a live race set-up.
void save_profile_on_quit(state::AppState& app);

}  // namespace open_driftmoor::app::race_start::restart
