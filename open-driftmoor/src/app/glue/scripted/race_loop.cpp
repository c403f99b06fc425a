#include "open_driftmoor/app/glue/scripted/race_loop.hpp"

#include <cmath>
#include <exception>
#include <optional>
#include <thread>

#include "kvq_base/log.hpp"
#include "kvq_settings/enhanced/settings.hpp"
#include "kvq_platform/signals.hpp"
#include "open_driftmoor/app/frame/frame_services.hpp"
#include "open_driftmoor/app/frame/statistics.hpp"
#include "open_driftmoor/app/glue/scripted.hpp"
#include "open_driftmoor/app/glue/scripted/race_record.hpp"
#include "open_driftmoor/app/glue/scripted/run_hooks.hpp"
#include "open_driftmoor/app/loop_state.hpp"
#include "open_driftmoor/app/net/race.hpp"
#include "open_driftmoor/app/race_start/launch.hpp"
#include "open_driftmoor/app/replay/controls.hpp"
#include "open_driftmoor/app/simulate.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/netplay/pump.hpp"

namespace open_driftmoor::app::glue::scripted {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::race_start");

using kvq_game::enhanced::Switch;

class SteadyLoopClock final : public LoopClock {
 public:
  time_point now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::nanoseconds d) override { std::this_thread::sleep_for(d); }
};

// The exchange with the peers has ended: the session tore itself down or vanished.
bool exchange_ended(const state::AppState& app) {
  const auto* s = app.services.net_session.get();
  return s == nullptr || s->vanished() || s->race_clock().torn_down;
}

// Race milliseconds from the loop's first tick to now.
std::uint64_t race_ms_since(std::uint64_t start_tick, std::uint64_t tick) {
  return ((tick * 1000) >> 6) - ((start_tick * 1000) >> 6);
}

}  // namespace

LoopClock& steady_loop_clock() {
  static SteadyLoopClock clock;
  return clock;
}

std::uint32_t tick_budget(float seconds) noexcept {
  const float product = seconds * 64.0f;
  if (std::isnan(product) || product <= 0.0f) return 0;
  if (product >= 4294967040.0f) return UINT32_MAX;
  return static_cast<std::uint32_t>(product);
}

std::chrono::nanoseconds pace_offset(std::uint32_t pass) noexcept {
  const std::uint64_t whole = pass >> 6;
  const std::uint64_t micros = (std::uint64_t{pass} * 15'625) % 1'000'000;
  return std::chrono::seconds(whole) + std::chrono::microseconds(micros);
}

bool LaunchRaceLauncher::launch_race(state::AppState& app, LoopContext& loop) {
  if (!app.front) return true;
  if (!race_start::launch::launch_from_state(app, loop, services_)) return true;
  return run_pending_race_loop(app, loop, services_);
}

bool run_pending_race_loop(state::AppState& app, LoopContext& loop,
                           race_start::launch_services::LaunchServices& services) {
  if (app.session_mode != 1) return true;
  app.session_mode = 0;
  LaunchRaceLauncher launcher(services);
  RaceLoopSeams seams;
  seams.launcher = &launcher;
  return run_race_loop(app, app.session_seconds, loop, seams);
}

void LaunchRaceLauncher::restart_race(state::AppState& app, LoopContext& loop) {
  app.services.sound->stop_race_audio();
  if (!app.front) return;
  app.race.settings.keep = true;
  (void)race_start::launch::launch_from_state(app, loop, services_);
}

bool run_race_loop(state::AppState& app, float seconds, LoopContext& loop, const RaceLoopSeams& seams) {
  LoopClock& clock = seams.clock != nullptr ? *seams.clock : steady_loop_clock();
  const auto& switches = seams.switches != nullptr ? *seams.switches : kvq_game::enhanced::ensure_env_switches();
  const auto& env = seams.env != nullptr ? *seams.env : kvq_platform::env::Environment::process();
  LaunchRaceLauncher own_launcher(race_start::launch_services::null_launch_services());
  session::RaceLauncher& launcher = seams.launcher != nullptr ? *seams.launcher : own_launcher;
  const session::SessionInputs session_in{launcher, switches, env, seconds};
  auto& race = app.race;
  auto& services = app.services;

  // Set-up.
  const std::uint32_t budget = tick_budget(seconds);
  const bool networked = services.net_session != nullptr;
  // A network race runs on the room's clock: in input lockstep it also
  // waits for the frames, in car states the clock alone gates the tick, so
  // both machines race at the same pace as their states go back and forth.
  bool room_paced = false;
  if (networked) {
    const auto c = services.net_session->race_clock();
    room_paced = (c.input_exchange && !c.positional) || c.positional;
  }
  std::optional<LoopClock::time_point> pace_start;
  if (networked && switches.is_set(Switch::kvq_net_pace) && !room_paced) pace_start = clock.now();
  std::optional<CameraLog> cam_log;
  if (const auto t = switches.text(Switch::kvq_cam_log)) cam_log = open_camera_log(parse_cam_log(*t));
  std::uint64_t start_tick = race.race_tick;
  const auto shots = parse_shot_plan(switches.text(Switch::kvq_shot_ticks));
  const bool shot_window = shot_window_on(app.options.screenshot.has_value(), switches.is_set(Switch::kvq_shot_ticks),
                                          switches.text(Switch::kvq_shot_window));
  app.live_render = false;
  const std::uint32_t lead = still_lead_frames(app.enhancements);
  KVQ_INFO("scripted run: frames drawn ahead of a still", field("frames", lead));
  const bool fx_frames = switches.is_set(Switch::kvq_fx_frames);
  const auto refl_tick = parse_refl_live(switches.text(Switch::kvq_refl_live));
  const ShotSize size = parse_shot_size(switches.text(Switch::kvq_shot_size), std::nullopt);
  const bool no_steer = switches.is_set(Switch::kvq_no_steer);
  const auto results = parse_results_stop(switches.text(Switch::kvq_results_stop));
  const auto results_shot = switches.text(Switch::kvq_results_shot);
  const auto ai_value = switches.text(Switch::kvq_ai_trace);
  const auto pump_switches = netplay::pump::PumpSwitches::from(switches);
  // Any other race from its first tick keeps the record of its report.
  if (!app.race_record) app.race_record = start_race_record(app);
  if (app.resim) {
    if (!app.resim->start) app.resim->start = clock.now();
    // Every pass's finishes and hashes fit without growing.
    app.resim->finishes.reserve(race.opponent_cars.size() + 1);
    app.resim->standings.reserve(race.opponent_cars.size() + 1);
    app.resim->hashes.reserve(app.resim->hashes.size() + budget / 64 + 2);
  }

  // The session's end follows the budget and the stops; the camera log is
  // flushed and closed before a next race may open it again.
  const auto end_session = [&] {
    cam_log.reset();
    finish_race_record(app);
    return session::end_race_session(app, loop, session_in);
  };
  // Every other way out reports the race too (not a panic's unwinding).
  struct RecordEnd {
    state::AppState& app;
    ~RecordEnd() {
      if (std::uncaught_exceptions() == 0) finish_race_record(app);
    }
  } record_end{app};

  std::uint32_t pause_passes = 0;
  for (std::uint32_t pass = 0; pass < budget; ++pass) {
    // A stop signal ends the run between two ticks.
    if (const int signal = kvq_platform::signals::stop_signal(); signal != 0) {
      cam_log.reset();
      return session::stop_race_session(app, loop, kvq_platform::signals::signal_name(signal));
    }

    // 1. Network pumps.
    bool ready = net::race::race_net_pump(app);
    if (app.net_session) netplay::pump::wait_pump_session(*app.net_session, race.race_tick, pump_switches);
    // No frames are drawn here: the voice goes each pass instead.
    if (app.net_session && app.frame.services) app.frame.services->send_voice_packets(app);

    // 2. Room clock wait.
    if (room_paced) {
      const auto deadline = clock.now() + kLockstepDeadline;
      bool stop = false;
      while (!ready) {
        ready = net::race::race_net_pump(app);
        if (exchange_ended(app) || clock.now() >= deadline) {
          stop = true;
          break;
        }
        clock.sleep_for(kLockstepSleep);
      }
      if (stop) {
        KVQ_WARN("the input exchange stopped: the scripted run ends", field("tick", race.race_tick));
        return end_session();
      }
    }

    // 3. Pacing.
    if (pace_start) {
      const auto target = *pace_start + pace_offset(pass);
      const auto now = clock.now();
      if (target > now) clock.sleep_for(target - now);
    }

    // 4. Network pause.
    if (race.pause.network_pause_requested) {
      race.pause.network_pause_requested = false;
      cam_log.reset();
      finish_race_record(app);
      return session::leave_network_race(app, loop);
    }

    // 5. Pause.
    if (race.pause.pause_requested) {
      services.sound->pause_race_audio(true, false);
      if (++pause_passes >= kPausePasses) {
        const bool restart = race.pause.restart_requested;
        race.pause.pause_requested = false;
        race.pause.restart_requested = false;
        race.pause.paused = false;
        if (restart) {
          cam_log.reset();
          finish_race_record(app);
          return session::restart_after_pause(app, loop, launcher);
        }
        if (race.pause.quit_requested) {
          race.pause.quit_requested = false;
          cam_log.reset();
          finish_race_record(app);
          return session::quit_after_pause(app, loop, session_in);
        }
        pause_passes = 0;
        services.sound->pause_race_audio(false, false);
      }
      continue;
    }

    // 6. Frame decision.
    const std::uint64_t tick = race.race_tick;
    const bool refl_reached = refl_tick && tick >= *refl_tick;
    const bool window_frame =
        shot_window && window_frame_due(shots ? &*shots : nullptr, budget - pass, tick, app.options.screenshot.has_value(),
                                       lead);
    if (refl_reached || window_frame) app.live_render = true;
    app.scripted_marks.tick_drawn = (fx_frames && pass % 2 == 1) || refl_reached || window_frame;
    if (!app.scripted_marks.tick_drawn && app.frame.services && tick % 2 == 0) {
      // Ticks without a frame still step the sky, whose lightning the race
      // audio hears as thunder: every second one, the sky's own rate (one
      // step per two race ticks), as a 32-frame window steps it.
      app.frame.services->step_sky(app);
    }
    if (app.scripted_marks.tick_drawn) {
      update_race_status_cue(app);
      // The panel's frame records come from these frames too.
      app::frame::race_panel_frame_watch(app, clock.now());
      services.scene->render_frame(app.live_render);
      services.scene->update_car_models(race_ms_since(start_tick, tick));
      if (refl_reached || shot_window) {
        services.scene->prepare_scene_frame(size.width, size.height);
        if (services.scene->has_bench_target()) {
          services.scene->render_bench_target();
          services.scene->poll_readbacks();
        }
      }
    }

    // 7. Stills before the tick.
    if (shots) {
      if (auto error = shot_tick_stills(app, *shots, switches)) {
        cam_log.reset();
        loop.fatal = std::move(*error);
        loop.exit_requested = true;
        return true;
      }
    }

    // 8. Scripted input.
    if (pass % 2 == 0) {
      app.input.held_actions |= session::kScriptedGas;
      app.input.pressed_actions |= session::kScriptedGas;
      const double share = static_cast<double>(pass) / static_cast<double>(budget);
      if (share > 0.66 && !app.autopilot && !no_steer) {
        app.input.held_actions |= session::kScriptedRight;
        app.input.pressed_actions |= session::kScriptedRight;
      }
    }

    // 9-11.
    simulate::step_race(app);
    if (cam_log) camera_log_frames(app, *cam_log);
    services.scene->race_panel_script_step();

    // 12. The re-simulation's check; a complete one ends the program.
    if (app.resim && resim_check(app, *app.resim, clock.now(), app.options.resim_out)) {
      cam_log.reset();
      loop.exit_requested = true;
      return true;
    }
    if (app.race_record) race_record_pass(app, *app.race_record);
    net::race::check_race_state(app);

    // 13. Automatic replay. The launch set the session mode back to 0, so
    // the relaunch does not block: the passes left play the replay. A
    // re-simulation reports one race and never replays itself.
    if (race.end.result_made) {
      race.end.result_made = false;
      finish_race_record(app);  // the report is of the race, not of its replay
      if (!app.resim && services.replay->has_recording() && services.replay->stream_mode() <= 1) {
        services.replay->play_automatic_replay(loop, true);
        if (loop.exit_requested) return true;
        start_tick = race.race_tick;
      }
    }

    // 14. The result-page stop.
    if (results && results_stop(app, *results, results_shot)) return end_session();

    // 15. Replay controls.
    // ---- the replay bar: a leave with no front end to return to ends the run ----
    if (services.replay->run_replay_controls() || replay::controls::run_replay_controls(app, loop)) return true;
    if (loop.exit_requested) return true;
    // The replay's end filed the race and brought the menus back: the
    // session goes on from there (its replay is played), not after the
    // passes left of a race that is gone.
    if (!loop_state::race_present(app) && app.fe.started) {
      app.auto_replay_done = true;
      return end_session();
    }
    // ---- end of the replay bar block ----

    // 16. Reports.
    if (pass % 16 == 0) ai_trace(app, pass, ai_value);
    if (pass % 64 == 0) autotest_report(app, pass);
  }
  return end_session();
}

}  // namespace open_driftmoor::app::glue::scripted
