#include "open_driftmoor/main/startup.hpp"

#include <cstdio>
#include <optional>

#include "kvq_assets/hdpack.hpp"
#include "kvq_base/log.hpp"
#include "kvq_formats/fetxt.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_settings/enhanced.hpp"
#include "open_driftmoor/app/catalogue.hpp"
#include "open_driftmoor/app/glue/scripted/run_hooks.hpp"
#include "open_driftmoor/app/replay.hpp"
#include "open_driftmoor/app/replay/load.hpp"
#include "open_driftmoor/career_ui/program.hpp"
#include "open_driftmoor/guard.hpp"
#include "open_driftmoor/main/config.hpp"
#include "open_driftmoor/main/handoff.hpp"
#include "open_driftmoor/main/player_car.hpp"
#include "open_driftmoor/main/race_choice.hpp"
#include "open_driftmoor/netplay.hpp"
#include "open_driftmoor/netplay/lobby.hpp"
#include "open_driftmoor/netplay/session.hpp"

namespace open_driftmoor::main::startup {
namespace {

KVQ_LOG_TARGET("open_driftmoor::main");

namespace settings = kvq_game::enhanced::settings;
using kvq_platform::env::Environment;

}  // namespace

std::expected<std::optional<app::state::AppState>, kvq_base::Error> prepare_app_state(const CommandLineOptions& options,
                                                                       const kvq_assets::GameDataRoot& root,
                                                                       bool headless) {
  const Environment& env = Environment::process();

  // 6. The re-simulation package; an unusable one ends the process here.
  std::optional<kvq_game::resim::run::ResimRun> resim_plan;
  if (options.resim) resim_plan = app::replay::load_resim_setup(root, *options.resim, options.resim_out);

  // The LAN listing needs neither a replay, nor a track, nor a car: it
  // lists and ends the start before any of them is read.
  if (options.net_browse) {
    auto listing = netplay::lobby::browse_listing(options.net_browse_seconds,
                                                  netplay::lobby::BrowserContext::from_process());
    if (!listing) return std::unexpected(kvq_base::Error(listing.error().message()).context("--net-browse"));
    std::fwrite(listing->data(), 1, listing->size(), stdout);
    std::fflush(stdout);
    return std::optional<app::state::AppState>{};
  }

  // 7. The replay named on the command line. One that cannot be read ends
  // the start: racing without it would pass the failure off as a success.
  std::optional<kvq_game::replay::ReplayRecord> replay_record;
  if (options.replay) {
    const std::string context = "--replay " + *options.replay;
    auto bytes = kvq_formats::files::read_file(*options.replay, kvq_game::replay::kMaxReplayFileBytes);
    if (!bytes) {
      return std::unexpected(
          kvq_base::Error(bytes.error().message()).context("replay unreadable").context(context));
    }
    auto record = app::replay::read_rpl_file(*bytes);
    if (!record) {
      return std::unexpected(kvq_base::Error("it reads neither as an own replay (.prpl) nor as a title replay (.rpl)")
                                 .context("not a replay file")
                                 .context(context));
    }
    replay_record = std::move(*record);
    app::replay::resolve_replay_car(*replay_record, kvq_assets::fe_data_dir(root) / "Data" / "kvq5.car");
  }
  const kvq_game::replay::ReplayRecord* replay = replay_record ? &*replay_record : nullptr;
  // A re-simulation launches from its plan's replay record.
  if (resim_plan) replay = &resim_plan->replay;

  // 8-9. Career, race choice and the track.
  const auto& switches = kvq_game::enhanced::ensure_env_switches();
  auto choice = race_choice::choose_race(options, replay, root, switches, career_ui::career_service());
  if (!choice) return std::unexpected(std::move(choice.error()));

  // 10. The player car.
  player_car::PlayerCarInputs car_inputs;
  car_inputs.root = root;
  car_inputs.car_name = choice->names.car;
  car_inputs.track_name = choice->names.track;
  car_inputs.replay = replay;
  car_inputs.positional = options.positional;
  if (choice->event) {
    car_inputs.event = &*choice->event;
    if (choice->career) car_inputs.owned_car = choice->career->garage_car();
  }
  car_inputs.choice = switches.text(kvq_game::enhanced::Switch::kvq_choice);
  car_inputs.start_time = choice->start_time;
  auto car = player_car::load_player_car(car_inputs, player_car::field_maps::field_maps(root.path), env);
  if (!car) {
    // A replay names its own car: the player is told which file did.
    if (replay_record && options.replay)
      return std::unexpected(std::move(car.error()).context("--replay " + *options.replay));
    return std::unexpected(std::move(car.error()));
  }

  // 11. Process flags and the front end's cursor for unattended runs.
  NO_FOCUS.store(options.no_focus || env.get("KVQ_NO_FOCUS").has_value());
  PLAY_INTRO.store(env.get("KVQ_PLAY_INTRO").has_value());
  PERF_BENCH_VALUE.store(options.perf_bench.value_or(0));
  if (NO_FOCUS.load() && !env.get_utf8("KVQ_FE_CURSOR")) {
    guard::set_process_var("KVQ_FE_CURSOR", "-1000,-1000");
  }

  // 13. A layout sweep runs the front end's clock fast.
  if (options.layout_sweep && !env.get_utf8("KVQ_FE_CLOCK")) {
    guard::set_process_var("KVQ_FE_CLOCK", "5000");
  }

  // 14. The enhancement levels of this start.
  // The pack is looked up once, lazily, and only when the title's look was not forced.
  const StartupEnhancements enhancements = settle_enhancement_levels(settings::settings_environment(env), [&root] {
    return kvq_assets::hdpack::global_hd_pack(root.path).has_value();
  });

  // 15. The race and front-end configuration.
  const auto fe_txt = kvq_formats::fetxt::load_fe_txt(root.path);
  config::ConfigInputs config_inputs;
  config_inputs.options = &options;
  config_inputs.replay = replay;
  config_inputs.front_end_start = choice->front_end_start;
  config_inputs.fe_txt = &fe_txt;
  config_inputs.switches = &switches;
  config_inputs.root = &root;
  config_inputs.event = choice->event ? &*choice->event : nullptr;
  config_inputs.career = choice->career.get();
  config_inputs.car_db = car->car_db;
  config_inputs.car_entry = app::catalogue::find_by_model_name(car->car_db, choice->names.car);
  config_inputs.original_look = original_look();
  if (resim_plan) config_inputs.resim_ticks = kvq_game::resim::run::frames_ticks(*resim_plan);
  config::RaceConfig race_config = config::build_race_config(config_inputs);

  // 16. A named session is opened here and handed to the application state
  // below (--net-browse has ended the start before the replay).
  std::optional<netplay::session::NetSession> net_session;
  if (options.net_address) {
    std::string name = options.net_name.value_or(options.net_address->starts_with("host") ? "host" : "race");
    netplay::session::SessionConfig net;
    net.net_text = *options.net_address;
    net.player_name.assign(name.begin(), name.end());
    net.game_name = name + "'s race";
    net.default_port = netplay::net_port(switches);
    net.game_version = netplay::game_version(root);
    auto opened = netplay::session::open_session(net);
    if (!opened) return std::unexpected(kvq_base::Error(opened.error().text));
    net_session = std::move(*opened);
  }

  // 18. The application state, built once, here on the main thread.
  app::state::StartupConfig startup;
  startup.game_data_root = root.path;
  startup.options = options;
  startup.enhancements = enhancements.levels;
  // The car's engine sound set is its catalogue entry's short name, as a
  // front-end start's finishing step sets it.
  if (config_inputs.car_entry != nullptr)
    startup.race_settings.sound_set = std::string(app::catalogue::short_name(*config_inputs.car_entry));
  startup.car_db = std::move(car->car_db);
  startup.selected_car = choice->names.car;
  startup.replay = replay_record;
  startup.race_settings.track = choice->track.name;
  startup.race_settings.car = car->files.name;
  startup.race_settings.sim_name = car->physics_name;
  startup.race_settings.fetxt_car = !choice->front_end_start;
  startup.race_settings.race.paint = car->colour;
  startup.fe_start_screen = race_config.fe_start_screen;
  startup.traffic_level = race_config.traffic_level;
  startup.police = race_config.police;
  startup.race_settings.camera_cycle = race_config.camera_cycle;
  startup.race_settings.race.opponents = race_config.opponents;
  startup.race_settings.race.laps = race_config.race_count;
  startup.race_settings.race.backwards = race_config.backwards;
  startup.race_settings.race.mirror = race_config.mirror;
  startup.race_settings.race.damage = race_config.damage;
  startup.race_settings.race.quick_knockout = options.quick_knockout;
  startup.race_settings.knockout = race_config.knockout;
  startup.race_settings.seed = race_config.seed;
  startup.prepared.headless = headless;
  startup.prepared.front_end_start = choice->front_end_start;
  startup.prepared.track_name = choice->names.track;
  startup.prepared.car_name = choice->names.car;
  startup.prepared.track = std::move(choice->track);
  startup.prepared.hard_original = enhancements.hard_original;
  startup.prepared.kept_levels = enhancements.kept_levels;
  if (choice->event) {
    // The career's race: its opponents, grid, colours and mission over the start's settings.
    startup.race_settings = career_ui::career_race_settings(*choice->event, std::move(startup.race_settings));
    startup.race_settings.race.laps = race_config.race_count;
    startup.prepared.event_list = choice->event->opponent_car_ids;
  }
  startup.prepared.car = std::move(*car);
  startup.prepared.config = std::move(race_config);
  startup.career = std::move(choice->career);
  app::state::AppState state = app::state::AppState::make(std::move(startup));
  career_ui::bind_race_career(state);
  state.net_session = std::move(net_session);
  // The re-simulation's plan becomes the record its blocking run keeps.
  if (resim_plan) app::glue::scripted::resim_record(state, std::move(*resim_plan));
  handoff::finish_app_state(state, kvq_game::career::save_folder::save_dir(env));
  // ---- the replay load: a replay named on the command line plays its
  // stream from the first launch, with a network race's seats and traffic ----
  if (!resim_plan) app::replay::load::install_startup_replay(state);
  // ---- end of the replay load block ----
  return std::optional<app::state::AppState>(std::move(state));
}

}  // namespace open_driftmoor::main::startup
