#include "open_driftmoor/app/frame/redraw.hpp"

#include <utility>

#include "kvq_base/log.hpp"
#include "kvq_base/panic.hpp"
#include "kvq_settings/enhanced.hpp"
#include "kvq_input/gamepad.hpp"
#include "open_driftmoor/app/force_feedback.hpp"
#include "open_driftmoor/app/glue/scripted/race_record.hpp"
#include "open_driftmoor/app/net/race.hpp"
#include "open_driftmoor/app/race_start/fe_start.hpp"
#include "open_driftmoor/app/race_start/restart.hpp"
#include "open_driftmoor/app/replay/automatic.hpp"
#include "open_driftmoor/app/replay/bar.hpp"
#include "open_driftmoor/app/replay/controls.hpp"
#include "open_driftmoor/app/replay/menu_keys.hpp"
#include "open_driftmoor/app/session.hpp"
#include "open_driftmoor/app/simulate.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/main.hpp"

namespace open_driftmoor::app::frame {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::frame");

using std::chrono::nanoseconds;
using loop_state::Instant;
using kvq_game::enhanced::Switch;

constexpr std::uint64_t kForcedKeyBit = 4;  // key bit 2

nanoseconds since(Instant now, Instant then) { return now > then ? now - then : nanoseconds{0}; }

void request_redraw(state::AppState& app) {
  if (auto* w = loop_state::window_of(app)) w->request_redraw();
}

bool ff_test_set() { return kvq_game::enhanced::ensure_env_switches().is_set(Switch::kvq_ff_test); }

// Poll, pad bindings and the FF test: the start of both the menu and the race frame.
void poll_pads(state::AppState& app) {
  auto& hooks = *app.window_loop.hooks;
  if (!app.pads) return;
  kvq_input::gamepad::poll_gamepads(*app.pads, app.input);
  if (std::exchange(app.pads->device_added, false)) hooks.refresh_pad_bindings(app);
}

bool ff_device_present(const state::AppState& app) {
  if (!app.pads || !app.pads->pad_layer) return false;
  for (const auto& d : app.pads->pad_layer->devices)
    if (d.haptic.handle) return true;
  return false;
}

bool network_lockstep(const state::AppState& app) {
  return app.services.net_session && app.services.net_session->input_exchange_race();
}

}  // namespace

std::uint32_t playback_steps(std::uint8_t speed, std::uint64_t counter) {
  switch (speed) {
    case 0: return counter % 2 == 0 ? 1 : 0;
    case 1: return counter % 4 == 0 ? 1 : 0;
    case 3: return 2;
    default: return 1;
  }
}

void movie_frame(state::AppState& app, loop_state::ActiveLoop* loop) {
  auto& wl = app.window_loop;
  auto& run = *wl.movie;
  if (main::NO_FOCUS.load() && main::PLAY_INTRO.load()) run.skip_input.push_back(1);
  // The movie's sound plays on the front end's output when one is open.
  std::optional<intro_run::MixerMovieAudio> audio;
  if (app.fe_audio.output && app.fe_audio.output->handle) audio.emplace(app.fe_audio.output->handle);
  if (!intro_run::play_startup_movies(run, audio ? &*audio : nullptr, kvq_renderer::camera::Camera{})) return;
  intro_run::IntroRun ended = std::move(*wl.movie);
  wl.movie.reset();
  app.front = std::move(ended.renderer);
  if (wl.window) {
    app.window = wl.window;
    wl.window->request_redraw();
  }
  if (std::exchange(wl.idle_movie_playing, false)) {
    wl.hooks->start_fe_music(app);
  } else if (loop) {
    wl.hooks->run_fe_sequence(app, *loop);
  }
}

void menu_frame(state::AppState& app, loop_state::ActiveLoop* loop, idle::PacerPlatform& platform) {
  auto& wl = app.window_loop;
  poll_pads(app);
  if (ff_test_set()) wl.hooks->run_ff_test(app);
  wl.hooks->menu_frame(app, loop);
  if (!wl.hooks->has_menu_state(app)) {
    request_redraw(app);
    return;
  }
  idle::pace_frame(app, platform);
  const Instant now = platform.now();
  wl.frame_seconds = std::chrono::duration<float>(since(now, app.last_frame)).count();
  app.last_frame = now;
  wl.hooks->app_frame(app, loop);
  wl.mouse_motion = {0.0f, 0.0f};
  if (loop && !loop->exiting() && session::menus_outlived_run(app)) {
    KVQ_INFO("autotest: the front end started no race in the run's time, the run ends",
             field("seconds", app.session_seconds), field("screen", app.fe.fe_screen_name.value_or("none")));
    loop->exit();
    return;
  }
  // The host started the race: this machine follows through PLAYGAME's path.
  if (std::exchange(app.frame.network_start, false)) race_start::fe_start::try_start_game_from_fe(app, loop);
}

void race_frame(state::AppState& app, loop_state::ActiveLoop* loop, idle::PacerPlatform& platform) {
  if (loop && loop->exiting()) return;
  auto& wl = app.window_loop;
  auto& hooks = *wl.hooks;
  auto& pause = app.race.pause;

  // 2-3. Pads, their bindings and the force feedback after a device change.
  poll_pads(app);
  if (app.pads && std::exchange(app.pads->ff_device_attached, false) && loop_state::race_present(app) && wl.ff) {
    if ((ff_device_present(app) && !app.pads->wheel_ff_active) || !wl.ff->armed)
      force_feedback::apply_ff_settings(app);
  }

  // 4. The pause menu takes the pad's menu events.
  // ---- the race menu keys: the pad's presses join the queue (codes 0-7
  // are the menu keys); while paused each key 0-5 goes to the pause menu
  // until the pause ends ----
  if (loop_state::race_present(app)) {
    auto& keys = app.replay_state.menu_keys;
    if (wl.photo.on) {
      app.input.nav_presses.clear();
      keys.clear();
    }
    for (const auto code : app.input.nav_presses) {
      if (static_cast<std::uint8_t>(code) <= replay::menu_keys::kSave) keys.push_back(static_cast<std::uint8_t>(code));
    }
    app.input.nav_presses.clear();
    if (pause.paused && !keys.empty()) {
      race_start::launch_services::LoopContext frame_context;
      for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] <= replay::menu_keys::kBack) replay::menu_keys::pause_menu_key(app, keys[i], frame_context);
        if (!pause.paused || !loop_state::race_present(app)) break;
      }
      keys.clear();
      race_start::launch_services::end_loop_if_asked(loop, frame_context);
      if (!pause.paused || !loop_state::race_present(app)) {
        request_redraw(app);
        return;
      }
    }
    hooks.handle_race_hotkeys(app);
  }
  // ---- end of the race menu keys block ----

  // 5-7.
  if (hooks.run_queued_replay_clicks(app, loop)) {
    request_redraw(app);
    return;
  }
  if (ff_test_set()) hooks.run_ff_test(app);
  idle::pace_frame(app, platform);

  // 8. The frame's length.
  const Instant now = platform.now();
  const nanoseconds elapsed = since(now, app.last_frame);
  wl.frame_seconds = static_cast<float>(std::chrono::duration<double>(elapsed).count());

  // 9. The hold ends once the pause clock has run 64 ticks.
  if (wl.race_held && wl.pause_clock >= kHoldTicks) {
    wl.race_held = false;
    pause.paused = false;
    if (std::exchange(wl.restart_after_hold, false)) race_start::restart::restart_race(app, loop);
  }

  // 10. The pause clock runs while paused, and while held (else a hold
  // without the pause would never end).
  if (pause.paused || wl.race_held) {
    wl.pause_clock += static_cast<double>(wl.frame_seconds) * 64.0;
  } else {
    wl.pause_clock_total += wl.pause_clock;
    wl.pause_clock = 0.0;
  }

  // 11.
  app.services.sound->pause_race_audio(pause.paused, false);
  hooks.race_menu_move_sound(app);

  // 12. The owed time, at most a quarter second.
  if (app.tick_accumulator > nanoseconds::max() - elapsed) kvq_base::panic("overflow when adding durations");
  app.tick_accumulator += elapsed;
  app.last_frame = now;
  if (app.tick_accumulator > kAccumulatorCap) app.tick_accumulator = kAccumulatorCap;

  // 13-15.
  // A playback paused from its bar (or by photo mode) holds as the pause does.
  const bool playback_paused = app.replay_state.replay_paused && replay::bar::playback_running(app);
  const bool frozen = pause.paused || wl.freeze || playback_paused;
  if (frozen) {
    app.tick_accumulator = nanoseconds{0};
    hooks.silence_ff_effects(app);
  }
  // 14. The network notices (frames late, the link lost), before the pump;
  // a gone network tears the session down here.
  net::race::race_net_notices(app);
  const bool lockstep = network_lockstep(app);
  if (!lockstep && app.services.net_session) net::race::race_net_pump(app);
  if (lockstep && frozen) net::race::race_net_pump(app);

  // 16. The ticks.
  for (std::uint32_t pass = 0; loop_state::race_present(app); ++pass) {
    if (lockstep) {
      if (pass >= kMaxExchangePasses || frozen) break;
      if (!net::race::race_net_pump(app)) break;
      if (wl.race_held) break;
      wl.network_tick_instant = platform.now();
    } else {
      if (app.tick_accumulator < kTick) break;
      if (wl.race_held) {
        app.tick_accumulator = nanoseconds{0};
        break;
      }
      app.tick_accumulator -= kTick;
    }
    std::uint32_t steps = 1;
    // The replay bar's camera mode is the playback speed.
    if (wl.playback && wl.playback->mode == 2)
      steps = playback_steps(app.replay_state.replay_camera_mode, wl.playback_frame_counter);
    ++wl.playback_frame_counter;
    for (std::uint32_t s = 0; s < steps; ++s) {
      if (wl.forced_key && wl.forced_key_counter == 0 && (app.input.held_actions & kForcedKeyBit) == 0) {
        app.input.held_actions |= kForcedKeyBit;
        app.input.pressed_actions |= kForcedKeyBit;
      }
      // A windowed race keeps the record of its report (and its package) from
      // its first tick, as the blocking loop does.
      if (!app.race_record) app.race_record = glue::scripted::start_race_record(app);
      simulate::step_race(app);
      if (app.race_record) glue::scripted::race_record_pass(app, *app.race_record);
      net::race::check_race_state(app);
      // ---- the replay flows: the automatic replay of a race just over ----
      if (app.race.end.result_made) {
        glue::scripted::finish_race_record(app);  // the report is of the race, not of its replay
        race_start::launch_services::LoopContext context;
        replay::automatic::run_auto_replay_request(app, context);
        race_start::launch_services::end_loop_if_asked(loop, context);
        break;
      }
      // ---- end of the replay flows block ----
    }
  }

  // 17. After an exchange the remainder is the time since it, at most a tick.
  if (lockstep) app.tick_accumulator = std::min(since(now, wl.network_tick_instant), kTick);

  // 18.
  // ---- the replay bar and the race menu keys ----
  race_start::launch_services::LoopContext frame_context;
  const bool program_ends = replay::controls::run_replay_controls(app, frame_context) || hooks.run_replay_controls(app);
  race_start::launch_services::end_loop_if_asked(loop, frame_context);
  if (program_ends) return;
  // ---- end of the replay bar block ----
  hooks.app_frame(app, loop);
  wl.mouse_motion = {0.0f, 0.0f};  // the frame has read it
  request_redraw(app);
}

void redraw(state::AppState& app, loop_state::ActiveLoop* loop, idle::PacerPlatform& platform) {
  if (app.window_loop.movie) {
    movie_frame(app, loop);
  } else if (app.window_loop.hooks->has_menu_state(app)) {
    menu_frame(app, loop, platform);
  } else {
    race_frame(app, loop, platform);
  }
}

}  // namespace open_driftmoor::app::frame
