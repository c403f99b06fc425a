#include "open_driftmoor/netplay/barrier.hpp"
#include "open_driftmoor/netplay/race_session.hpp"
#include "open_driftmoor/app/race_start/launch.hpp"
#include "open_driftmoor/app/render_scene/service.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kvq_assets/game_data.hpp"
#include "kvq_base/log.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_physics/random.hpp"
#include "kvq_world/world/car_model/gpu_ids.hpp"
#include "open_driftmoor/app/net/race_launch.hpp"
#include "open_driftmoor/app/race_audio/race_sound.hpp"
#include "open_driftmoor/app/race_start/header.hpp"
#include "open_driftmoor/app/glue/scripted/frames.hpp"
#include "open_driftmoor/app/race_start/loads.hpp"
#include "open_driftmoor/app/race_start/options.hpp"
#include "open_driftmoor/app/replay/resim_launch.hpp"
#include "open_driftmoor/app/replay/state.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::race_start::launch {
namespace {

constexpr std::string_view kLogTarget = "open_driftmoor::app::race_start";

// Recording: the buffer is emptied; in every mode the per-car stream states
// and the totals start again.
void reset_recorder(state::AppState& app) {
  auto& rec = app.race.recorder;
  if (!rec) return;
  if (rec->state < kvq_game::replay::StreamState::Playing) {
    std::fill(rec->bytes.begin(), rec->bytes.end(), std::uint8_t{0});
    rec->write_pos = 0;
    // A full buffer records again.
    rec->state = kvq_game::replay::StreamState::Recording;
  }
  rec->slot_blocks = {};
  rec->lanes = {};
  rec->tick_in_block = 0;
  rec->ramp_flags = {};
  rec->horn = 0;
  if (rec->state == kvq_game::replay::StreamState::Playing) {
    const bool from_snapshot = app.race.header && !app.race.header->driver_name.empty();
    KVQ_LOG_INFO(kLogTarget, "playback: .DRIVERNAME resolved", field("driver", app.race.driver_name),
                 field("from_snapshot", from_snapshot));
  }
}

// The cars of the race before let go of their textures and meshes (the last
// holder frees each), or every race would leave its cars in the GPU core.
void release_race_car_models(state::AppState& app, kvq_renderer::front::RendererFront& front) {
  namespace ids = kvq_game::world::car_model::gpu_ids;
  auto& race = app.race;
  if (race.player_model) ids::release_car_model(front, *race.player_model);
  race.player_model.reset();
  for (auto* models : {&race.opponent_models, &race.traffic_models, &race.cop_models}) {
    for (const auto& model : *models) ids::release_car_model(front, model);
    models->clear();
  }
  kvq_renderer::front::push_command(front, kvq_renderer::front::CommitFrees{});
}

// Gives back what the caller moved in and drops what this launch built.
std::unexpected<std::string> fail(state::AppState& app, kvq_renderer::front::RendererFront& front,
                                  std::shared_ptr<void>& window, std::string error) {
  KVQ_LOG_ERROR(kLogTarget, "race launch failed", field("error", error));
  app.front = std::move(front);
  app.window = std::move(window);
  if (app.parked_race_setup) {
    app.race_setup = std::move(app.parked_race_setup);
    app.parked_race_setup.reset();
  }
  app.race.track_world.reset();
  app.race.player_model.reset();
  app.race.trackside_cameras.reset();
  app.race.anim_cameras.clear();
  app.race.hud_present = false;
  return std::unexpected(std::move(error));
}

}  // namespace

std::optional<std::vector<std::uint8_t>> seat_picture(const std::filesystem::path& game_data_root) {
  const auto path = kvq_formats::files::find_file_nocase(kvq_assets::game_data_dir(kvq_assets::GameDataRoot{game_data_root}),
                                                         "DashHud/pic16.fsh");
  if (!path) return std::nullopt;
  auto bytes = kvq_formats::files::read_file(*path);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::expected<void, std::string> launch_race(state::AppState& app, kvq_renderer::front::RendererFront front,
                                             std::shared_ptr<void> window, LoopContext& loop,
                                             LaunchServices& services) {
  auto& race = app.race;
  const auto& switches = services.switches();
  const bool relaunch = race.settings.keep;
  race.settings.keep = false;
  const bool playback = options::in_playback(app);
  const bool network = app.net_session.has_value() || app.launch_session != nullptr;

  // ---- the replay flows: flags of the race before, the stream's service ----
  replay::state::begin_launch(app);
  // ---- end of the replay flows block ----
  // ---- the race link: the session's race side, bound for this race ----
  // The launch's waits run over the same session; an unattended start runs
  // the network start here.
  netplay::barrier::bind_launch_session(app, services.launch_wait());
  if (app.net_session.has_value()) netplay::race_session::bind_race_session(app);
  // ---- end of the race link block ----

  // Driver name and its cheat tuning; the recorder; the camera; the HUD.
  options::apply_driver_name(app, services);
  reset_recorder(app);
  options::reset_race_camera(app, switches);
  if (!relaunch) options::apply_hud_options(app, services);
  // The order of the last race must not decide this one's ties.
  race.race_order.order.clear();
  race.race_order.place.clear();

  // Seed and header (the recording's in playback), then the trace.
  if (!playback) {
    // A re-simulation's race runs on the seed its host recorded.
    const std::optional<std::uint32_t> host_seed =
        network ? services.host_option("rand_seed") : replay::resim_launch::resim_seed(app);
    race.settings.seed = options::resolve_seed(switches, host_seed, app.fe_text);
    header::write_race_header(app, options::transmission_option_auto(services));
  }
  if (race.header) race.header->seed = race.settings.seed;
  options::set_view_codes(app);  // race rules: the view key's codes
  {
    settings::TraceHeader trace;
    trace.playback = playback;
    if (race.header) {
      if (playback) trace.game_type = race.header->game_type;
      trace.race_type = race.header->race_type.value_or(0);
    }
    settings::trace_race_settings(race.settings, trace);
  }

  const std::int64_t now = services.clock_seconds();
  race.launch_time = now < 1 ? 1u : static_cast<std::uint32_t>(std::min<std::int64_t>(now, UINT32_MAX));

  if (network) {
    race.time_of_day = options::time_of_day(services.host_option("time"), app.fe_text);
    options::trace_network_options(race.settings.seed, race.time_of_day, race.car_car_pass_skipped);
  }

  kvq_physics::random::seed_random(race.settings.seed);
  render_scene::seed_frame_random(app, race.settings.seed);
  kvq_renderer::front::push_command(front, kvq_renderer::front::PipelineWarmup{});

  services.show_loading_step(app, front, 0);
  if (network) {
    if (auto picture = seat_picture(app.game_data_root)) services.add_seat_file(app, 0, std::move(*picture));
  }
  services.show_loading_step(app, front, 1);
  services.show_loading_step(app, front, 2);
  release_race_car_models(app, front);
  if (auto r = loads::load_track_scene(app, front, services); !r) return fail(app, front, window, r.error());
  services.show_loading_step(app, front, 3);
  if (auto r = loads::load_player_car_model(app, front, services); !r) return fail(app, front, window, r.error());

  if (!relaunch) race.cosmetic_random = options::cosmetic_state(options::cosmetic_base(switches, now));
  race.sky_level = options::sky_level(switches, services);

  services.show_loading_step(app, front, 4);
  services.show_loading_step(app, front, 5);
  loads::load_hud_and_cameras(app, front, services);
  services.show_loading_step(app, front, 6);

  // Every run, headless or silent, installs it: the audio tick draws numbers.
  race_audio::install_race_sound(app, services.load_race_audio(app),
                                 race_audio::audio_levels_of(app.prepared.config.audio));
  services.build_sky(app, front);
  services.show_loading_step(app, front, 7);
  services.show_loading_step(app, front, 8);

  services.build_race_stages(app, front);
  services.place_cars(app);
  KVQ_LOG_INFO(kLogTarget, "car placed", field("pos", fmt::format("{}", race.start_position)));
  services.show_loading_step(app, front, 9);

  services.load_race_visuals(app, front);
  services.end_of_launch(app);
  // A relaunch hands its race's weather over to the tick; a fresh start
  // begins without one.
  if (relaunch) {
    race.prepared_weather = std::move(race.weather);
  } else {
    race.prepared_weather.reset();
  }
  race.weather.reset();

  if (network) services.network_barrier(app, front);
  services.show_loading_step(app, front, 10);
  app.front = std::move(front);
  app.window = std::move(window);
  render_scene::install_race_scene(app);
  services.render_frame(app, *app.front);
  net::race::after_first_frame(app, services.launch_wait(), switches.text(kvq_game::enhanced::Switch::kvq_net_dump));

  // ---- the replay flows: the launch kept for the automatic replay ----
  replay::state::keep_launch(app, services);
  // ---- end of the replay flows block ----
  services.after_first_frame(app, loop);
  // An unattended screenshot run draws its pictures now, once; a restart
  // that stops on the result pages leaves the request for that stop.
  const bool results_stop = relaunch && switches.is_set(kvq_game::enhanced::Switch::kvq_results_stop);
  if (app.session_mode != 1 && app.options.screenshot && !results_stop) {
    std::string path = std::move(*app.options.screenshot);
    app.options.screenshot.reset();
    glue::scripted::run_scripted_frames(app, std::move(path), loop);
  }
  return {};
}

std::expected<void, std::string> launch_from_state(state::AppState& app, LoopContext& loop,
                                                   LaunchServices& services) {
  auto front = std::move(*app.front);
  app.front.reset();
  auto window = std::move(app.window);
  app.window.reset();
  return launch_race(app, std::move(front), std::move(window), loop, services);
}

}  // namespace open_driftmoor::app::race_start::launch
