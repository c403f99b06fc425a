#include "open_driftmoor/app/race_start/settings_snapshot.hpp"

#include <utility>

namespace open_driftmoor::app::race_start {

// The state holds the record's fields as one record, so the copies are the
// record's own: whole, and so never short of a field added later.

settings::RaceSettings snapshot_race_settings(const state::AppState& app) { return app.race.settings.race; }

std::uint8_t apply_race_settings(state::AppState& app, settings::RaceSettings record) {
  settings::RaceSettings& s = app.race.settings.race;
  s = std::move(record);
  return s.garage_paint ? s.garage_paint->race_number : 0;
}

}  // namespace open_driftmoor::app::race_start
