#include "open_driftmoor/app/race_start/restart.hpp"

#include <algorithm>

#include "kvq_base/log.hpp"
#include "kvq_replay/replay/stream.hpp"
#include "open_driftmoor/app/glue/scripted/race_record.hpp"
#include "open_driftmoor/app/race_start/launch.hpp"
#include "open_driftmoor/app/race_start/launch_services.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::race_start::restart {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::race_start");

}  // namespace

void restart_race(state::AppState& app, loop_state::ActiveLoop* loop) {
  // Checked first: a restart that cannot launch keeps the recording just driven.
  if (!app.front || !app.window) return;
  // The race driven so far is reported before its ticks start again.
  glue::scripted::finish_race_record(app);
  app.services.sound->stop_race_audio();
  app.services.sound->stop_music_song();
  app.race.recorder = kvq_game::replay::new_recording();

  app.race.race_clock_offset += static_cast<double>(app.race.race_tick);
  app.race.race_tick = 0;
  app.race.settings.keep = true;

  launch::LoopContext context;
  auto* services = app.window_loop.launch_services.get();
  (void)launch::launch_from_state(app, context, services ? *services : launch_services::null_launch_services());
  // A fatal error of the relaunch ends the loop with it, as a first launch's does.
  launch_services::end_loop_if_asked(loop, context);
}

void reload_race_key_script(state::AppState& app, const kvq_platform::env::Environment& env,
                            const kvq_game::enhanced::EnvSwitches& switches) {
  const std::uint32_t c = app.window_loop.race_counter;
  app.window_loop.race_counter = c + 1;  // wraps at 2^32
  auto actions = glue::scripted::race_action_schedule(c + 2, env, switches);
  app.race.scripted_actions.assign(actions.begin(), actions.end());
}

void save_profile_on_quit(state::AppState& app) {
  auto& wl = app.window_loop;
  if (wl.quit_saved || loop_state::race_present(app) || !app.race_setup) return;
  wl.quit_saved = true;
  if (app.services.front_end->game_type() == 2 && (!app.knockout || app.knockout->series.active == 0)) {
    app.race.settings.race.skill = std::min<std::uint8_t>(app.race_setup->difficulty, 2);
    wl.hooks->start_knockout_series(app);
  }
  KVQ_INFO("front end: the quit saves the profile (0x4D52EA)");
  app.services.front_end->snapshot_profile();
  if (app.career) wl.hooks->save_profile(app);
}

}  // namespace open_driftmoor::app::race_start::restart
