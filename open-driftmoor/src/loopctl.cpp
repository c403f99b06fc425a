#include "open_driftmoor/loopctl.hpp"

#include <limits>

#include "kvq_base/log.hpp"
#include "kvq_base/panic.hpp"
#include "kvq_platform/gpu.hpp"
#include "kvq_platform/signals.hpp"
#include "kvq_renderer/gpu/core.hpp"
#include "kvq_renderer/gpu/pipeline_record.hpp"
#include "open_driftmoor/app/events.hpp"
#include "open_driftmoor/app/glue/scripted/race_loop.hpp"
#include "open_driftmoor/app/glue/scripted/race_record.hpp"
#include "open_driftmoor/app/glue/pa_trace/trace_files.hpp"
#include "open_driftmoor/app/headless.hpp"
#include "open_driftmoor/app/race_stages/program_launch.hpp"
#include "open_driftmoor/app/audio.hpp"
#include "open_driftmoor/app/audio/fe_audio_scope.hpp"
#include "open_driftmoor/app/race_start/device_audio.hpp"
#include "open_driftmoor/app/race_start/launch.hpp"
#include "open_driftmoor/app/race_start/loading_services.hpp"
#include "open_driftmoor/app/race_start/restart.hpp"
#include "open_driftmoor/app/race_utils/window_icon.hpp"
#include "open_driftmoor/app/session.hpp"
#include "open_driftmoor/app/session/fe_start.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/diag.hpp"
#include "open_driftmoor/main.hpp"

namespace open_driftmoor::loopctl {
namespace {

KVQ_LOG_TARGET("open_driftmoor::loopctl");

using app::state::AppState;

// The GPU core's view of the loop's window.
class GpuWindow final : public kvq_platform::gpu::Window {
 public:
  explicit GpuWindow(std::shared_ptr<win::Window> window) : window_(std::move(window)) {}
  std::pair<std::uint32_t, std::uint32_t> client_size() const override {
    const auto s = window_->inner_size();
    return {s.width, s.height};
  }
  kvq_platform::gpu::WindowHandle handle() const override {
    kvq_platform::gpu::WindowHandle h;
    if (const auto s = window_->surface_handle()) {
      h.kind = s->kind == win::SurfaceHandle::Kind::Wayland ? kvq_platform::gpu::WindowHandle::Kind::Wayland
                                                            : kvq_platform::gpu::WindowHandle::Kind::Xlib;
      h.display = s->display;
      h.window = s->window;
      h.surface = s->surface;
    }
    return h;
  }

 private:
  std::shared_ptr<win::Window> window_;
};

// The loop's share of the front end's start: its window with the front on
// it, and the race launch of a start without a front-end set-up.
class LoopStartHost final : public app::session::FeStartHost {
 public:
  explicit LoopStartHost(LoopServices& services) : services_(services) {}

  std::expected<Opened, kvq_base::Error> open_window(AppState& app, win::ActiveLoop& loop) override {
    const auto& switches = kvq_game::enhanced::ensure_env_switches();
    auto attributes = start_window_attributes(switches.text(kvq_game::enhanced::Switch::kvq_shot_size),
                                              main::NO_FOCUS.load(),
                                              switches.is_set(kvq_game::enhanced::Switch::kvq_demo));
    auto window = loopctl::open_window(&loop, attributes);
    if (!window) return std::unexpected(kvq_base::Error(std::move(window).error()).context("window"));
    auto front = services_.make_front(*window);
    if (!front) return std::unexpected(std::move(front).error().context("renderer"));
    app.window_loop.forced_key = switches.is_set(kvq_game::enhanced::Switch::kvq_autopilot);
    return Opened{std::move(*window), std::move(*front)};
  }

  std::optional<kvq_base::Error> start_fe_sound(AppState& app) override {
    auto* loaders = services_.fe_audio;
    if (!loaders) loaders = &app::race_start::audio::program_audio_loaders(app.options.resim.has_value());
    // The front end's own slots: the race launched later takes them over.
    app::audio::ensure_fe_audio(app, *loaders);
    return std::nullopt;
  }

  void launch_race(AppState& app, win::ActiveLoop& loop, kvq_renderer::front::RendererFront front) override {
    auto& wl = app.window_loop;
    // The loading screen's steps (and its KVQ_LOADING_SHOT still) are drawn by
    // the loading services the stages wrap.
    if (!wl.launch_services) {
      auto stages = std::make_unique<app::race_stages::ProgramLaunchServices>(app);
      // The race sounds load at each launch, heard on the default device
      // (a re-simulation, run in a window, stays without sound).
      stages->set_audio_loaders(&app::race_start::audio::program_audio_loaders(app.options.resim.has_value()));
      wl.launch_services = std::move(stages);
    }

    app::race_start::launch::LoopContext context;
    auto launched = app::race_start::launch::launch_race(app, std::move(front), wl.window, context, *wl.launch_services);
    if (!launched) {
      loop.exit_with_error(kvq_base::Error(launched.error()));
      return;
    }
    if (app::race_start::launch_services::end_loop_if_asked(&loop, context)) return;
    // An automated run blocks in the race loop (frames only when it asks for
    // one) and the program ends with it.
    if (app.session_mode == 1) {
      app::glue::scripted::run_pending_race_loop(app, context, *wl.launch_services);
      app::race_start::launch_services::end_loop(&loop, context);
      return;
    }
    app.last_frame = services_.pacer->now();
    app.tick_accumulator = std::chrono::nanoseconds{0};
    wl.window->request_redraw();
  }

 private:
  LoopServices& services_;
};

}  // namespace

FrontFactory gpu_front_factory() {
  return [](const std::shared_ptr<win::Window>& window)
             -> std::expected<kvq_renderer::front::RendererFront, kvq_base::Error> {
    kvq_renderer::gpu::BuildOptions options;
    const auto size = window->inner_size();
    options.width = std::max<std::uint32_t>(size.width, 1);
    options.height = std::max<std::uint32_t>(size.height, 1);
    options.point_filtering = main::NO_TEXTURE_FILTERING.load();
    options.pipeline_record = kvq_renderer::gpu::pipeline_record::record_file();
    // No display (SDL's dummy and offscreen drivers): the surfaceless core.
    if (!window->surface_handle()) return kvq_renderer::gpu::new_renderer_front(nullptr, options);
    return kvq_renderer::gpu::new_renderer_front(std::make_shared<GpuWindow>(window), options);
  };
}

std::expected<std::shared_ptr<win::Window>, std::string> open_window(win::ActiveLoop* loop,
                                                                     const win::WindowAttributes& attributes) {
  if (!loop) kvq_base::panic("a headless run opens no window");
  return loop->create_window(attributes);
}

void join_pending_writers(std::vector<std::thread>& writers) {
  std::vector<std::thread> taken = std::move(writers);
  writers.clear();
  // A writer that panicked ended its own thread; it is waited for the same.
  for (auto& t : taken)
    if (t.joinable()) t.join();
}

win::WindowAttributes start_window_attributes(std::optional<std::string_view> shot_size, bool no_focus, bool demo) {
  win::WindowAttributes a;
  a.icon = app::race_utils::load_window_icon();
  a.always_on_top = demo;
  a.title = std::string(kWindowTitle);
  a.inner_size = kDefaultWindowSize;
  if (const auto size = app::headless::shot_size(shot_size); size && size->first != 0 && size->second != 0)
    a.inner_size = {size->first, size->second};
  a.activate = !no_focus;
  return a;
}

void exit_sequence(AppState& app) {
  auto& wl = app.window_loop;
  // A race under way when the loop ends (its window closed, a stop signal)
  // reports what was driven; its replay is the signal's to keep, not the close's.
  app::glue::scripted::finish_race_record(app);
  if (!main::NO_FOCUS.load() && !wl.next_race_request && !app::loop_state::race_present(app) &&
      wl.hooks->has_front_end(app))
    app::race_start::restart::save_profile_on_quit(app);
  join_pending_writers(wl.pending_writers);
  while (wl.hooks->leaving_network_games(app)) {
    wl.hooks->network_leave_wait(app);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // What the writers buffered goes out before the process ends.
  if (app.record_writer) app.record_writer->flush();
  if (auto& trace = app.prepared.config.trace) trace->flush();
  app::glue::pa_trace::trace_files::flush_all_traces();
  diag::flush_log();
}

void dispatch_app_event(AppState& app, win::ActiveLoop& loop, const win::AppEvent& event, LoopServices& services) {
  // A loop given its own audio has the menus' sounds go through it too.
  const app::audio::ScopedFeAudioLoaders fe_sound(services.fe_audio);
  // A stop signal closes the loop as the window's close button does, and a
  // running race keeps its recording.
  if (const int signal = kvq_platform::signals::stop_signal(); signal != 0 && !loop.exiting()) {
    if (std::holds_alternative<win::NewIteration>(event) || std::holds_alternative<win::AboutToWait>(event)) {
      if (app::loop_state::race_present(app)) {
        app::session::end_race_for_stop(app, kvq_platform::signals::signal_name(signal));
      } else {
        KVQ_INFO("stop requested: the window loop ends", field("signal", kvq_platform::signals::signal_name(signal)));
      }
      loop.exit();
      return;
    }
  }
  if (const auto* w = std::get_if<win::WindowEvent>(&event)) {
    app::events::window_event(app, &loop, w->window, w->kind, *services.pacer);
  } else if (const auto* m = std::get_if<win::RawMotion>(&event)) {
    app.window_loop.mouse_motion.first += static_cast<float>(m->dx);
    app.window_loop.mouse_motion.second += static_cast<float>(m->dy);
  } else if (std::holds_alternative<win::Resumed>(event)) {
    if (!app.window && !app.window_loop.movie && !app::loop_state::race_present(app)) {
      LoopStartHost host(services);
      app::session::run_fe_sequence(app, loop, &host);
    }
  } else if (std::holds_alternative<win::LoopExiting>(event)) {
    exit_sequence(app);
  }
}

std::expected<void, kvq_base::Error> run_event_loop(win::EventLoop& loop, AppState& app, LoopServices services) {
  auto result = loop.run([&](win::ActiveLoop& active, const win::AppEvent& event) {
    dispatch_app_event(app, active, event, services);
  });
  // The renderer and the window go before the loop's video subsystem does.
  app.window_loop.movie.reset();
  app.front.reset();
  app.window.reset();
  app.window_loop.window.reset();
  return result;
}

}  // namespace open_driftmoor::loopctl
