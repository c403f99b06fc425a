#pragma once

// The pair of copies between a RaceSettings record and the race settings in
// the application state: every start fills a record and applies it just
// before the launch; the debug menu, the knockout rounds and the career
// event start take a snapshot to start another race with the same settings.
// Applying a snapshot unchanged leaves the state as it was.

#include <cstdint>

#include "open_driftmoor/app/race_start/settings.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::race_start {

// A new record of the settings in force; the lists are deep copies, absent
// when the state has none.
settings::RaceSettings snapshot_race_settings(const state::AppState& app);

// Moves every field of the record into the state, dropping the lists it
// replaces (an absent list removes the state's), and returns the garage
// paint's race number (0 without a garage paint).
std::uint8_t apply_race_settings(state::AppState& app, settings::RaceSettings record);

}  // namespace open_driftmoor::app::race_start
