#include "open_driftmoor/app/replay/state.hpp"

#include "open_driftmoor/app/replay/race_replay.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::replay::state {

void begin_launch(app::state::AppState& app) {
  auto& rs = app.replay_state;
  rs.recording_finished = false;
  rs.replay_paused = false;
  app.race.end.playback_ends = false;
  app.race.end.pages.index = 0;
  // ---- the replay bar and the race menu keys ----
  rs.replay_view_index = 0;
  rs.replay_camera_mode = 2;
  rs.replay_mode_cycle = 5;
  rs.replay_buttons = {};
  rs.replay_click.reset();
  rs.pause_menu = {};
  // ---- end of the replay bar block ----
  // The launch's own reset starts the blocks over; the shared read position
  // starts over here, so a replay played again reads from its first block.
  if (app.race.recorder) app.race.recorder->read_pos = 0;
  bind_race_replay(app);
}

void keep_launch(app::state::AppState& app, race_start::launch_services::LaunchServices& services) {
  app.replay_state.last_launch = LaunchRecord{app.race.settings};
  app.replay_state.launch_assets = &services;
}

}  // namespace open_driftmoor::app::replay::state
