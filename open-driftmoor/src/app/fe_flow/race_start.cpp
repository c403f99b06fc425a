#include "open_driftmoor/app/fe_flow/race_start.hpp"

#include <algorithm>
#include <chrono>

#include "kvq_base/log.hpp"
#include "open_driftmoor/app/audio/fe_sound.hpp"
#include "open_driftmoor/app/catalogue.hpp"
#include "open_driftmoor/app/fe_choices.hpp"
#include "open_driftmoor/app/fe_choices/option_steps.hpp"
#include "open_driftmoor/app/glue/scripted/race_loop.hpp"
#include "open_driftmoor/app/loop_state.hpp"
#include "open_driftmoor/app/net/launch.hpp"
#include "open_driftmoor/app/net/launch_prepare.hpp"
#include "open_driftmoor/app/race_end/front_end.hpp"
#include "open_driftmoor/app/race_stages/launch_stages.hpp"
#include "open_driftmoor/app/race_start/device_audio.hpp"
#include "open_driftmoor/app/race_start/launch.hpp"
#include "open_driftmoor/app/race_start/loading_services.hpp"
#include "open_driftmoor/app/race_start/race_data.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::fe_flow {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::fe_flow");

using kvq_base::log::field;

bool same_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto l = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return l(x) == l(y);
         });
}

// The set-up's chosen track: an index past the end counts as 0.
std::string setup_track(const race_setup::RaceSetupState& setup) {
  if (setup.tracks.empty()) return {};
  const auto i = setup.race_track < setup.tracks.size() ? setup.race_track : 0;
  return setup.tracks[static_cast<std::size_t>(i)];
}

const kvq_formats::career::CarDbEntry* setup_car(const race_setup::RaceSetupState& setup) {
  if (setup.offered_cars.empty()) return nullptr;
  const auto i = setup.selected_car < setup.offered_cars.size() ? setup.selected_car : 0;
  return &setup.offered_cars[static_cast<std::size_t>(i)];
}

// The set-up's track and car as the race's choice; their data is loaded
// only when they differ from what the state holds. False when a load failed
// (the loader logs it) and nothing was changed.
bool take_setup_choice(state::AppState& app) {
  if (!app.race_setup) return true;
  const auto& setup = *app.race_setup;
  std::string track = setup_track(setup);
  const auto* entry = setup_car(setup);
  if (track.empty()) track = app.prepared.track_name;
  net::launch::apply_network_settings(app, track);
  const std::string car = entry ? std::string(catalogue::model_name(*entry)) : app.prepared.car_name;
  auto& s = app.race.settings;
  if (!same_nocase(track, app.prepared.track_name) || !same_nocase(car, app.prepared.car_name) || !app.prepared.car) {
    race_start::race_data::RaceDataRequest request;
    request.track = track;
    request.car = car;
    request.sim = entry ? std::string(catalogue::sim_name(*entry)) : s.sim_name;
    request.default_sim = request.sim.empty();
    request.failure_text = "front end: race data load failed";
    auto data = race_start::race_data::load_race_data(app, std::move(request));
    if (!data) return false;
    app.prepared.track_name = track;
    app.prepared.car_name = car;
    if (entry) {
      race_start::race_data::finish_player_car(app, std::move(*data), *entry);
    } else {
      app.prepared.track = std::move(data->track);
    }
  }
  s.track = track;
  s.car = car;
  if (entry) s.car_id = entry->car_id;
  auto& r = s.race;
  r.laps = std::max<std::uint32_t>(setup.race_laps, 1);
  r.opponents = setup.opponents;
  r.backwards = setup.race_backwards;
  r.mirror = setup.race_mirror;
  r.damage = setup.damage;
  return true;
}

race_start::launch::LaunchServices& window_launch_services(state::AppState& app) {
  auto& wl = app.window_loop;
  if (!wl.launch_services) {
    auto stages = std::make_unique<race_stages::StagesLaunchServices>(
        race_start::launch_services::loading_launch_services());
    stages->set_audio_loaders(&race_start::audio::program_audio_loaders(app.options.resim.has_value()));
    wl.launch_services = std::move(stages);
  }
  return *wl.launch_services;
}

}  // namespace

void park_fe_for_race(state::AppState& app, std::uint8_t game_type) {
  app.fe_parked = true;
  app.parked_game_type = game_type;
  app.parked_race_setup = std::move(app.race_setup);
  app.race_setup.reset();
  app.fe.fe_screen.reset();
  app.fe.fe_screen_name.reset();
}

bool start_race_from_fe(state::AppState& app, fe::ActiveLoop* loop) {
  // Nothing is parked or dropped when the launch could not run anyway.
  if (!app.front || !app.window) {
    KVQ_ERROR("race launch without a renderer / window");
    return false;
  }
  if (!take_setup_choice(app)) return false;
  // Any race in a network game counts as one.
  const std::uint8_t type = app.net_session ? std::uint8_t{3} : app.fe.fe_game_type;
  KVQ_INFO("front end: race start", field("track", app.race.settings.track), field("car", app.race.settings.car),
           field("game_type", type));
  park_fe_for_race(app, type);
  app.race.settings.game_type = type;
  app.race.settings.fe_game_type = type;
  app.race.race_tick = 0;
  auto& services = window_launch_services(app);
  race_start::launch::LoopContext context;
  auto launched = race_start::launch::launch_from_state(app, context, services);
  if (!launched) {
    // The launch gave the front and the set-up back: the front end stays.
    app.fe_parked = false;
    if (loop) loop->exit_with_error(kvq_base::Error(launched.error()));
    return false;
  }
  if (context.exit_requested) {
    if (loop) loop->exit();
    return true;
  }
  // An automated run blocks in the race loop and the program ends with it.
  if (app.session_mode == 1) {
    glue::scripted::run_pending_race_loop(app, context, services);
    if (loop) loop->exit();
    return true;
  }
  app.last_frame = std::chrono::steady_clock::now();
  app.tick_accumulator = std::chrono::nanoseconds{0};
  if (app.window_loop.window) app.window_loop.window->request_redraw();
  return true;
}

bool try_start_game_from_fe(state::AppState& app, fe::ActiveLoop* loop) {
  auto& fe = app.fe;
  if (!fe.services->playgame_start(app)) return false;
  fe.services->prepare_fe_race(app);
  fe.services->start_race_from_fe(app, loop);
  return loop_state::race_present(app);
}

std::optional<std::uint8_t> room_car_decal(const state::AppState& app, std::string_view source) {
  if (const auto paren = source.find('('); paren != std::string_view::npos) source = source.substr(0, paren);
  std::optional<std::int32_t> decal;
  const auto* career = app.career.get();
  const auto garage_decal = [&]() -> std::optional<std::int32_t> {
    if (!career || career->garage_size() == 0) return std::nullopt;
    return career->garage_car_decal(std::min(career->selected_garage_index(), career->garage_size() - 1));
  };
  if (source == "OwnedCars.Car") {
    decal = garage_decal();
  } else if (source == "zMergedList.Car") {
    if (app.race_setup && app.race_setup->owned_car_selected) decal = garage_decal();
  }
  // The used-car market and the factory stages are not readable through
  // the career's view yet: those names give none.
  if (!decal || *decal < 0 || *decal >= 128) return std::nullopt;
  return static_cast<std::uint8_t>(*decal);
}

void ProgramFeServices::play_fe_sound(state::AppState& app, std::uint32_t index) {
  audio::play_fe_sound(app, static_cast<int>(std::min<std::uint32_t>(index, 255)));
}

void ProgramFeServices::prepare_fe_race(state::AppState& app) { net::launch::prepare_fe_race(app); }

void ProgramFeServices::start_race_from_fe(state::AppState& app, fe::ActiveLoop* loop) {
  (void)fe_flow::start_race_from_fe(app, loop);
}

void ProgramFeServices::start_screen_music(state::AppState& app) { (void)audio::sync_fe_screen(app); }

bool ProgramFeServices::run_screen_callback_list(state::AppState& app) {
  (void)audio::sync_fe_screen(app);
  return fe::FeServices::run_screen_callback_list(app);
}

void ProgramFeServices::step_fe_option(state::AppState& app, std::string_view path, std::int32_t argument) {
  fe_choices::step_fe_option(app, path, argument);
}

void bind_program_front_end(state::AppState& app) {
  app.fe.services = std::make_unique<ProgramFeServices>();
  app.services.front_end = std::make_unique<race_end::FeFrontEnd>(app);
}

}  // namespace open_driftmoor::app::fe_flow
