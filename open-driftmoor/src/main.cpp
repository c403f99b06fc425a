#include "open_driftmoor/main.hpp"

#include <cstdio>
#include <mutex>

#include "kvq_assets/game_data.hpp"
#include "kvq_assets/hdpack.hpp"
#include "kvq_base/log.hpp"
#include "kvq_base/panic.hpp"
#include "kvq_formats/fetxt.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_formats/kvq5ini.hpp"
#include "kvq_settings/enhanced.hpp"
#include "kvq_platform/signals.hpp"
#include "open_driftmoor/app/catalogue.hpp"
#include "open_driftmoor/app/fe_choices.hpp"
#include "open_driftmoor/app/fe_flow/race_start.hpp"
#include "open_driftmoor/app/glue/session_front_end.hpp"
#include "open_driftmoor/app/headless.hpp"
#include "open_driftmoor/app/race_stages/program_launch.hpp"
#include "open_driftmoor/app/race_start/device_audio.hpp"
#include "open_driftmoor/app/race_start/loading_services.hpp"
#include "open_driftmoor/app/replay.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/diag.hpp"
#include "open_driftmoor/guard.hpp"
#include "open_driftmoor/loopctl.hpp"
#include "open_driftmoor/main/config.hpp"
#include "open_driftmoor/main/handoff.hpp"
#include "open_driftmoor/main/player_car.hpp"
#include "open_driftmoor/main/race_choice.hpp"
#include "open_driftmoor/main/startup.hpp"
#include "open_driftmoor/netplay.hpp"
#include "open_driftmoor/netplay/session.hpp"

namespace open_driftmoor::main {
namespace {

KVQ_LOG_TARGET("open_driftmoor::main");

namespace settings = kvq_game::enhanced::settings;
using kvq_platform::env::Environment;

std::once_flag g_original_look_once;
std::atomic<bool> g_original_look{false};

}  // namespace

std::atomic<bool> HEADLESS_NO_AUDIO{false};
std::atomic<bool> HEADLESS_NO_SKY{false};
std::atomic<bool> NO_TEXTURE_FILTERING{false};
std::atomic<bool> NO_FOCUS{false};
std::atomic<bool> PLAY_INTRO{false};
std::atomic<std::uint32_t> PERF_BENCH_VALUE{0};

void set_original_look(bool original_look) {
  std::call_once(g_original_look_once, [&] { g_original_look.store(original_look); });
}
bool original_look() { return g_original_look.load(); }

StartupEnhancements settle_enhancement_levels(const settings::SettingsEnvironment& env,
                                              const std::function<bool()>& hd_pack_lookup) {
  const settings::EnhancementLoad load = settings::load_enhancements(env);
  StartupEnhancements out;
  out.levels = load.levels;
  out.hard_original = load.all_off;
  const bool enh_named = env.kvq_enh && !env.kvq_enh->empty();

  if (guard::SAFE_MODE.load(std::memory_order_acquire) && !enh_named) {
    out.levels = settings::EnhancementLevels{};
    settings::FIRST_RUN.exchange(false);
    KVQ_WARN("safe mode: every enhancement off for this start");
  } else if (enh_named) {
    // A set named for this start ends the safe mode of later starts too.
    guard::end_gpu_safe_mode();
  }

  if (!out.hard_original) settings::set_hd_pack_present(hd_pack_lookup());
  set_original_look(out.hard_original);
  // The track build reads the same decision.
  settings::set_enhancements_forced_off(out.hard_original);

  if (!out.hard_original && settings::START_TITLE_LOOK.load() &&
      !guard::SAFE_MODE.load(std::memory_order_acquire) && settings::any_enhancement_on(out.levels)) {
    out.kept_levels = out.levels;
    out.levels = settings::EnhancementLevels{};
    KVQ_INFO("the original-look view kept from the last run (ENH-VIEW)");
  }

  settings::set_enhancement_levels(out.levels);
  KVQ_INFO("enhanced game",
           field("enhancements", settings::enhancement_summary(
                                     out.levels, std::span(settings::ENHANCEMENT_TABLE))),
           field("hard_original", out.hard_original));
  return out;
}

std::expected<void, kvq_base::Error> main_run() {
  // 1. The command line.
  const CommandLineOptions options = parse_command_line();

  // 2. A headless re-simulation runs without the guard, audio or sky.
  bool headless = false;
  if (options.resim) {
    const auto& gpu = kvq_game::enhanced::ensure_env_switches().raw(
        kvq_game::enhanced::Switch::kvq_resim_gpu);
    headless = !gpu || gpu->empty() || *gpu == "0";
  }
  if (headless) {
    HEADLESS_NO_AUDIO.store(true);
    HEADLESS_NO_SKY.store(true);
  } else {
    guard::guard_begin();
  }

  // 3. The title's data; without it nothing can start.
  auto located = kvq_assets::locate_game_data();
  if (!located) return std::unexpected(kvq_base::Error(located.error()));
  const kvq_assets::GameDataRoot root = std::move(*located);
  KVQ_INFO("located original game data", field("root", display(kvq_assets::display_path(root.path))));

  // 4. kvq5.ini: only the texture filtering is kept here.
  NO_TEXTURE_FILTERING.store(!kvq_formats::kvq5ini::load_kvq5_ini(root.path).filtering);

  // 5. Every later parse of fe.txt applies the command line's override lines.
  kvq_formats::fetxt::set_fetxt_overrides(options.overrides);

  // 6-18. Everything up to the finished application state.
  auto prepared = startup::prepare_app_state(options, root, headless);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  if (!*prepared) return {};
  app::state::AppState& state = **prepared;
  // The menus' sounds and race start, and the race's view of the front end.
  app::fe_flow::bind_program_front_end(state);
  // The race loop's session keys and enhancement changes reach the
  // application's own bodies.
  app::glue::bind_session_front_end(state);
  // The race's option reads answer from the option choices from here on.
  app::fe_choices::bind_option_front_end(state);

  // 19. A headless re-simulation runs its race here; a windowed one has no
  // event loop yet and ends with its not-run report. The process ends
  // there, so the --record rows go out first.
  if (options.resim) {
    // ---- race launch: the headless run ----
    if (headless) {
      // The program's own launch: the stages place the recorded cars.
      app::race_stages::ProgramLaunchServices services(state);
      // The launch's audio phase runs as in any race, without sound.
      services.set_audio_loaders(&app::race_start::audio::program_audio_loaders(true));
      app::headless::run_headless_race(state, true, options.resim_out, services);
      return {};
    }
    // ---- end of the race launch block ----
    if (auto& trace = state.prepared.config.trace) trace->flush();
    app::replay::report_not_run(options.resim_out, "the race did not run to a report");
  }

  // ---- the window loop: steps 12 and 19 ----
  // 12. One window event loop a process (after the start's other steps:
  // none of them needs it, and --net-browse ends before).
  auto loop = kvq_platform::window::EventLoop::create();
  if (!loop) return std::unexpected(kvq_base::Error(std::move(loop).error()).context("event loop"));
  // 19. The loop runs until the window closes or the run ends it.
  if (auto ran = loopctl::run_event_loop(*loop, state); !ran) return std::unexpected(std::move(ran).error());
  // ---- end of the window loop block ----

  // 20.
  return {};
}

int user_main(const MainRun& run) {
  diag::init_logging();
  auto result = run();
  guard::guard_finish();
  int code = 0;
  if (!result) {
    diag::show_fatal_error(result.error());
    code = 1;
  } else if (const int signal = kvq_platform::signals::stop_signal(); signal != 0) {
    // Ended in order by a stop signal: the shell's code for it.
    code = 128 + signal;
  }
  diag::log_closing_line(code);
  diag::flush_log();
  return code;
}

int user_main() { return user_main(main_run); }

int process_entry(int argc, char** argv) { return process_entry(argc, argv, main_run); }

int process_entry(int argc, char** argv, const MainRun& run) {
  store_process_arguments(argc, argv);
  // Before the log and the guard: a help request starts nothing.
  if (parse_command_line().help) {
    const std::string text = usage_text();
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return 0;
  }
  kvq_base::install_terminate_handler();
  kvq_platform::signals::install_stop_handlers();
  try {
    return user_main(run);
  } catch (const kvq_base::Panic&) {
    // Reported by the panic hook; the guard's marker stays behind on purpose.
    diag::flush_log();
    return 101;
  }
}

}  // namespace open_driftmoor::main
