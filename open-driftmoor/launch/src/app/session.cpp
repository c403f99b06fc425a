#include "open_driftmoor/app/session.hpp"

#include <string>
#include <string_view>

#include "kvq_base/log.hpp"
#include "kvq_platform/process.hpp"
#include "kvq_platform/window.hpp"
#include "open_driftmoor/app/glue/pa_trace/trace_files.hpp"
#include "open_driftmoor/app/glue/scripted/schedules.hpp"
#include "open_driftmoor/app/loop_state.hpp"
#include "open_driftmoor/app/opponents/damage_flags.hpp"
#include "open_driftmoor/app/race_end/race_end.hpp"
#include "open_driftmoor/app/results/records.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::session {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::session");
constexpr std::string_view kStartTarget = "open_driftmoor::app::race_start";
constexpr std::string_view kScriptedTarget = "open_driftmoor::app::glue::scripted";

void drop_scripted_actions(state::AppState& app) { app.input.held_actions &= ~(kScriptedRight | kScriptedGas); }

void set_blocking(state::AppState& app, float seconds) {
  app.session_mode = 1;
  app.session_seconds = seconds;
}

void finish_recording(state::AppState& app) {
  auto& replay = *app.services.replay;
  if (!replay.recording_finished()) replay.finish_replay_recording();
}

void request_exit(LoopContext& loop) { loop.exit_requested = true; }

std::string_view trim(std::string_view t) {
  constexpr std::string_view ws = " \t\r\n\f\v";
  const auto a = t.find_first_not_of(ws);
  if (a == std::string_view::npos) return {};
  const auto b = t.find_last_not_of(ws);
  return t.substr(a, b - a + 1);
}

// Once a race is filed and the menus are back: what the process holds, so
// that a long session (the soak run) can tell growth race over race.
// `races` counts the races run so far (the session's counter is one ahead
// between two races, the first race being race 1). `textures` is the size
// of the GPU texture table: freed ids are taken again first, so it grows
// only with the textures held.
void log_resources(const state::AppState& app, std::uint32_t races) {
  const auto use = kvq_platform::process::resource_use();
  if (!use) return;
  const std::uint32_t textures = app.front && !app.front->headless ? app.front->next_texture_id : 0;
  KVQ_INFO("session: back in the menus", field("races", races), field("rss_kib", use->rss_kib),
           field("fds", use->fds), field("threads", use->threads), field("textures", textures));
}

bool next_race(state::AppState& app, LoopContext& loop, const SessionInputs& in) {
  app.sessions_left -= 1;
  KVQ_INFO("session: leave, next race", field("left", app.sessions_left));
  load_next_race_actions(app, in);
  set_blocking(app, in.seconds);
  auto& fe = *app.services.front_end;
  if (fe.has_parked_state()) {
    race_end::file_race_result(app);
    log_resources(app, app.session_race - 1);
    fe.session_fe_keys(app.session_race);
    return true;
  }
  // A race filed at its replay's end has the menus back already.
  if (app.fe.started && !loop_state::race_present(app)) {
    log_resources(app, app.session_race - 1);
    fe.session_fe_keys(app.session_race);
    return true;
  }
  finish_recording(app);
  app.services.sound->stop_race_audio();
  app.services.replay->install_fresh_stream();
  race_end::reset_race_state(app);
  // The settings and the window the next launch takes.
  if (!app.race_setup || !app.front) return true;
  app.race.race_tick = 0;
  return in.launcher.launch_race(app, loop);
}

void run_keys(services::FrontEnd& fe, std::string_view keys) {
  while (true) {
    const auto comma = keys.find(',');
    const std::string_view item = trim(keys.substr(0, comma));
    if (!item.empty()) fe.fe_screen_step(item);
    if (comma == std::string_view::npos) break;
    keys.remove_prefix(comma + 1);
  }
}

bool final_end(state::AppState& app, LoopContext& loop, const SessionInputs& in) {
  auto& fe = *app.services.front_end;
  auto& scene = *app.services.scene;
  race_end::file_track_records_after_race(app);
  if (auto saved = app.services.career->flush_track_records_save(); !saved)
    KVQ_LOG_WARN(kScriptedTarget, "records save failed", field("error", saved.error()));
  const bool capture = app.options.screenshot.has_value();
  // The last frame is for a window or a capture. With neither nobody sees it,
  // and drawing it builds the mesh pipelines after the race (seconds and
  // hundreds of megabytes on a software rasteriser).
  if (capture || kvq_platform::window::video_driver_has_display()) scene.render_frame(false);
  scene.update_car_models(16);
  fe.reload_profile_at_fe_entry();
  file_career_event(app);

  if (fe.has_parked_state()) {
    fe.restore_parked_state();
    app.services.sound->stop_race_audio();
    if (const auto keys = in.switches.text(kvq_game::enhanced::Switch::kvq_fe_keys_after)) {
      // F1: the front end again, then the keys.
      if (app.pending_window_size) scene.request_window_size(app.pending_window_size->width, app.pending_window_size->height);
      finish_recording(app);
      app.services.replay->install_fresh_stream();
      race_end::reset_race_state(app);
      fe.reenter_fe_after_race(0);
      log_resources(app, app.session_race);
      run_keys(fe, *keys);
      return false;
    }
    // F2.
    fe.reenter_fe_after_race(0);
    log_resources(app, app.session_race);
    if (!capture) {
      finish_recording(app);
      request_exit(loop);
    }
    return false;
  }
  // A race filed at its replay's end has the menus back already.
  if (app.fe.started && !loop_state::race_present(app)) {
    log_resources(app, app.session_race);
    if (const auto keys = in.switches.text(kvq_game::enhanced::Switch::kvq_fe_keys_after)) {
      finish_recording(app);
      run_keys(fe, *keys);
      return false;
    }
  }
  if (!capture) {
    finish_recording(app);
    request_exit(loop);
  }
  return true;
}

}  // namespace

bool menus_outlived_run(const state::AppState& app) {
  // A launch takes the pending mode; while it is pending no race ran.
  if (app.session_mode != 1 || !app.options.autotest || !app.fe.started || loop_state::race_present(app)) return false;
  const float seconds = app.session_seconds;
  if (!(seconds > 0.0f)) return true;
  return static_cast<double>(app.frame.fe_clock_ms) >= static_cast<double>(seconds) * 1000.0;
}

void file_career_event(state::AppState& app) {
  auto& career = *app.services.career;
  const auto view = career.career();
  if (!view || !view->tournament_state) return;
  // A mission is filed as a mission (the career logs its result line).
  if (view->mission_marker != 0) {
    race_end::file_mission_result(app);
    return;
  }
  const results::ResultSummary summary = results::race_result_summary(app);
  const auto flags = opponents::cars_within_damage_limit(app);
  if (app.race.player_car) {
    results::ConditionBlock block{};
    const auto& damage = app.race.player_car->vehicle.damage;
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = damage[i];
    career.park_race_car(block);
  }
  const services::TournamentFiling filing = career.file_tournament_result(summary, flags);
  std::string order;
  for (const std::uint64_t slot : summary.order) {
    if (!order.empty()) order += ',';
    order += std::to_string(slot);
  }
  // A career that wrote no result line still says what it filed.
  const std::string message = filing.status_line.empty() ? "no result line" : filing.status_line;
  KVQ_LOG_INFO(kStartTarget, "career event recorded", field("order", display(order)),
               field("message", message), field("money", filing.money));
}


void end_race_for_stop(state::AppState& app, std::string_view signal_name) {
  KVQ_LOG_INFO(kStartTarget, "stop requested: the race ends as at a window close", field("signal", signal_name),
               field("tick", app.race.race_tick));
  finish_recording(app);
  glue::pa_trace::trace_files::flush_all_traces();
}

bool stop_race_session(state::AppState& app, LoopContext& loop, std::string_view signal_name) {
  drop_scripted_actions(app);
  end_race_for_stop(app, signal_name);
  request_exit(loop);
  return true;
}

void load_next_race_actions(state::AppState& app, const SessionInputs& in) {
  app.session_race += 1;
  const auto list = glue::scripted::race_action_schedule(app.session_race, in.env, in.switches);
  app.race.scripted_actions.assign(list.begin(), list.end());
}

bool end_race_session(state::AppState& app, LoopContext& loop, const SessionInputs& in) {
  // The race's traces are whole once it is over, whatever ends the process.
  glue::pa_trace::trace_files::flush_all_traces();
  if (app.sessions_left < 2) return final_end(app, loop, in);
  drop_scripted_actions(app);
  auto& replay = *app.services.replay;
  // A re-simulation reports one race and never replays itself.
  if (!app.resim && replay.has_recording() && replay.stream_mode() <= 1 && !app.auto_replay_done) {
    app.auto_replay_done = true;
    KVQ_INFO("session: the automatic replay", field("left", app.sessions_left));
    set_blocking(app, in.seconds);
    // The replay runs blocking through the race launch.
    replay.play_automatic_replay(loop, true);
    return true;
  }
  app.auto_replay_done = false;
  return next_race(app, loop, in);
}

bool leave_network_race(state::AppState& app, LoopContext& loop) {
  const auto leave = race_end::leave_race_to_fe(app, 0);
  if (!leave.left)
    KVQ_LOG_INFO(kStartTarget, "network race left by a scripted pause press: no front end to return to");
  request_exit(loop);
  return true;
}

bool restart_after_pause(state::AppState& app, LoopContext& loop, RaceLauncher& launcher) {
  launcher.restart_race(app, loop);
  app.services.sound->pause_race_audio(app.race.pause.paused, false);
  request_exit(loop);
  return true;
}

bool quit_after_pause(state::AppState& app, LoopContext& loop, const SessionInputs& in) {
  const auto leave = race_end::leave_race_to_fe(app, 1);
  if (leave.left && app.sessions_left >= 2) {
    app.sessions_left -= 1;
    app.auto_replay_done = false;
    KVQ_LOG_INFO(kStartTarget, "session: quit from the pause menu, next race", field("left", app.sessions_left));
    drop_scripted_actions(app);
    load_next_race_actions(app, in);
    set_blocking(app, in.seconds);
    app.services.front_end->session_fe_keys(app.session_race);
    return true;
  }
  request_exit(loop);
  return true;
}

}  // namespace open_driftmoor::app::session
