/*
 * Takes a race start from the front end to a running launch. start_race_from_fe sends career game
 * types to the career starts and the rest to layout_race_start, which turns the menu set-up into
 * settings, loads the data and builds the player's car. Both ways end in launch_from_menus, which
 * parks the set-up and launches from the shared state. StartServices is the seam through which the
 * starts reach the career session, and window_launch_services keeps one set of launch services for
 * the window loop.
 */
#include "open_driftmoor/app/race_start/fe_start.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

#include "kvq_base/ascii.hpp"
#include "kvq_base/log.hpp"
#include "open_driftmoor/accessors/car_sources.hpp"
#include "open_driftmoor/career_ui/keys.hpp"
#include "open_driftmoor/app/audio/fe_sound.hpp"
#include "open_driftmoor/app/catalogue.hpp"
#include "open_driftmoor/app/glue/scripted/race_loop.hpp"
#include "open_driftmoor/app/loop_state.hpp"
#include "open_driftmoor/app/net/launch.hpp"
#include "open_driftmoor/app/net/room_screens.hpp"
#include "open_driftmoor/app/race_end/knockout.hpp"
#include "open_driftmoor/app/race_stages/program_launch.hpp"
#include "open_driftmoor/app/race_start/career.hpp"
#include "open_driftmoor/app/race_start/device_audio.hpp"
#include "open_driftmoor/app/race_start/launch.hpp"
#include "open_driftmoor/app/race_start/loading_services.hpp"
#include "open_driftmoor/app/race_start/player_car.hpp"
#include "open_driftmoor/app/race_start/race_data.hpp"
#include "open_driftmoor/app/race_start/restart.hpp"
#include "open_driftmoor/app/race_start/settings_snapshot.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/missions.hpp"
#include "open_driftmoor/career_ui/program.hpp"

namespace open_driftmoor::app::race_start::fe_start {

using kvq_base::ascii::iequals;
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::race_start");

using kvq_base::log::field;

constexpr std::uint32_t kCheatPolice = 1u << 5;

career_ui::CareerSession* session_of(state::AppState& app) {
  auto* career = dynamic_cast<career_ui::SessionCareer*>(app.career.get());
  return career ? career->session().get() : nullptr;
}


// An index out of range gives the first name, and an empty list gives an empty string.
std::string pick(std::span<const std::string> names, std::uint64_t index) {
  if (names.empty()) return {};
  return names[index < names.size() ? static_cast<std::size_t>(index) : 0];
}

// Step 5 of the layout race: the knockout round's or the record of a
// quick knockout or a single race. None: the start ends.
std::optional<std::string> layout_settings(state::AppState& app, std::uint8_t type) {
  // The caller must have checked that race_setup is present.
  const auto& setup = *app.race_setup;
  // A series that isn't there or has stopped is started first; the round then supplies the track,
  // or none to end the start.
  if (type == 2) {
    if (!app.knockout || !kvq_game::career::standings::series_running(app.knockout->series))
      race_end::start_knockout_series(app);
    return race_end::start_knockout_round(app);
  }
  // Starts from the current settings, so fields not set below carry over.
  auto s = snapshot_race_settings(app);
  const std::uint32_t cheats = app.race.settings.cheat_bits;
  std::string track;
  if (type == 1) {
    const auto& slots = setup.knockout_races;
    if (!slots.empty()) {
      // A knockout_race out of range falls back to the first slot; with no slots the track name
      // stays empty.
      const auto& slot = slots[setup.knockout_race < slots.size() ? static_cast<std::size_t>(setup.knockout_race) : 0];
      track = pick(setup.tracks, slot.track);
    }
    s.opponents = setup.knockout_opponents;
    // The lap count follows the number of opponents: five opponents give five laps, and none still
    // gives one.
    s.laps = std::max<std::uint32_t>(setup.knockout_opponents, 1);
    s.cops = false;
    s.cops_race = false;
    s.quick_knockout = true;
  } else {
    track = pick(setup.tracks, setup.race_track);
    s.opponents = setup.opponents;
    // Only a looped track uses the chosen laps; any other is driven once, whatever the menu says.
    s.laps = is_looped(setup.looped_tracks, track) ? std::max<std::uint32_t>(setup.race_laps, 1) : 1;
    // The cheat bit turns on both the cops and the cops race, while the menu's police choice turns
    // on the cops alone.
    s.cops = setup.police || (cheats & kCheatPolice) != 0;
    s.cops_race = (cheats & kCheatPolice) != 0;
    s.quick_knockout = false;
  }
  s.traffic = traffic_density(setup.race_traffic);
  // These four also count in traffic_count when cops are on, which leaves less room for traffic.
  s.cop_count = 4;
  s.backwards = setup.race_backwards;
  s.mirror = setup.race_mirror;
  s.damage = setup.damage;
  // These three can be left from an earlier race, and the snapshot would bring them into this one.
  s.traffic_ids.reset();
  s.career_opponents.reset();
  s.grid.reset();
  apply_race_settings(app, std::move(s));
  return track;
}

// A launch session decides alone when there is one; only without it does an open net session
// count.
bool network_start(const state::AppState& app) {
  if (app.launch_session) return app.launch_session->needs_network_start();
  return app.net_session.has_value();
}

// Returns false before loading when the set-up, the car or the track is missing. The steps share
// state: the settings must be complete before the data is requested, and the data must be in app
// before the specs are built from it.
bool layout_race_start(state::AppState& app, ActiveLoop* loop, StartServices& services) {
  if (!app.race_setup) return false;
  const auto resolved = accessors::car_sources::resolve_car_source(app, "zMergedList.Car");
  if (!resolved || resolved->car == nullptr) return false;
  // A copy, since the steps below change the app state that the resolved pointer may lead into.
  const auto car = *resolved->car;
  auto& settings = app.race.settings;
  settings.camera_cycle = camera_values(app);
  settings.opponent_car_rule = app.race_setup->opponent_car;
  settings.car_id = car.car_id;
  settings.race.skill = std::min<std::uint8_t>(app.race_setup->difficulty, 2);

  const std::uint8_t type = app.fe.fe_game_type;
  auto track = layout_settings(app, type);
  if (!track) return false;

  app.race.seat_table.reset();
  net::launch::apply_network_settings(app, *track);

  // Done before the load, so the profile is stored even if the load then fails.
  app.services.front_end->snapshot_profile();
  if (app.career) app.window_loop.hooks->save_profile(app);
  if (app.race_setup) player_car::apply_player_colours(app, car);
  const auto entry = race_data::catalogue_car_override(settings.cheat_bits, car);
  const auto garage = player_car::garage_car_parts(app);

  KVQ_INFO("front end: start race", field("track", *track), field("car", catalogue::model_name(entry)),
           field("laps", settings.race.laps), field("opponents", settings.race.opponents));
  race_data::RaceDataRequest request;
  request.driver_camera = catalogue::driver_camera(entry);
  request.convertible = catalogue::convertible(entry) ? 1 : 0;
  request.part_swaps = garage ? player_car::part_swaps(garage->records) : std::vector<kvq_formats::career::GeometrySwap>{};
  request.track = *track;
  request.car = std::string(catalogue::model_name(entry));
  request.sim = std::string(catalogue::sim_name(entry));
  request.failure_text = "load failed";
  request.cheat_track = true;
  request.default_sim = true;
  auto data = race_data::load_race_data(app, std::move(request));
  if (!data) return false;
  // Moves the loaded data into app; the calls that follow take app and not data, so they can't
  // come earlier.
  player_car::take_race_data(app, std::move(*data));
  player_car::build_player_specs(app, entry);
  const bool automatic = race_data::transmission_choice(app, window_launch_services(app));
  player_car::fold_player_car(app, entry, garage, automatic);
  player_car::finish_catalogue_values(app, entry);
  settings.track = *track;
  settings.car = std::string(catalogue::model_name(entry));
  app.prepared.track_name = settings.track;
  app.prepared.car_name = settings.car;

  // Has to come before launch_from_menus, which clears the screen name tested here.
  if (app.fe.fe_screen_name && iequals(*app.fe.fe_screen_name, "joingame")) services.leave_join_screen(app);
  // A network start launches as game type 3 in place of the menu's type.
  return launch_from_menus(app, network_start(app) ? std::uint8_t{3} : type, loop);
}

}  // namespace

// Built on first use and then owned by the window loop, so later launches share the same object.
// The returned reference is valid as long as the loop keeps it.
launch_services::LaunchServices& window_launch_services(state::AppState& app) {
  auto& wl = app.window_loop;
  if (!wl.launch_services) {
    auto stages = std::make_unique<race_stages::ProgramLaunchServices>(app);
    stages->set_audio_loaders(&audio::program_audio_loaders(app.options.resim.has_value()));
    wl.launch_services = std::move(stages);
  }
  return *wl.launch_services;
}

std::optional<career_ui::CareerEventLaunch> StartServices::tournament_event_launch(state::AppState& app,
                                                                                   std::size_t garage_index,
                                                                                   std::size_t race_index) {
  auto* s = session_of(app);
  if (!s) return std::nullopt;
  // The row is stored on the session first, because start_tournament_event is given only the
  // session and the race index.
  s->car_row = garage_index;
  return career_ui::start_tournament_event(*s, race_index);
}

std::optional<career_ui::CareerEventLaunch> StartServices::mission_launch(state::AppState& app, std::size_t number) {
  auto* s = session_of(app);
  if (!s) return std::nullopt;
  return career_ui::start_mission(*s, number);
}

std::optional<career_ui::CareerEventLaunch> StartServices::era_event_launch(state::AppState& app) {
  auto* s = session_of(app);
  if (!s) return std::nullopt;
  return career_ui::start_era_finale(*s);
}

// A SessionCareer answers through its screen, where no launch can also mean that the session holds
// another answer. Other careers use their own check.
std::optional<career_ui::CareerEventLaunch> StartServices::check_car_for_action(state::AppState& app) {
  if (!app.career) return std::nullopt;
  // The career screen's ENTER on its selected page: a race to start, or its
  // answer (a purchase, a notice, the shopping list) left on the session.
  if (auto* career = dynamic_cast<career_ui::SessionCareer*>(app.career.get()))
    return career_ui::career_screen_enter(*career->session());
  auto launch = app.career->check_car_for_action();
  if (!launch) return std::nullopt;
  return std::move(*launch);
}

void StartServices::leave_join_screen(state::AppState& app) { net::room_screens::leave_join_screen(app); }

// One instance for the whole program, made at the first call.
StartServices& program_start_services() {
  static StartServices services;
  return services;
}

// Maps the menu choices 0 to 3 to 0, 2, 5 and 7 cars; a higher choice counts as 3. traffic_count
// may still lower the result to fit the field.
std::uint32_t traffic_density(std::uint32_t choice) {
  constexpr std::array<std::uint32_t, 4> kTable{0, 2, 5, 7};
  return kTable[std::min<std::uint32_t>(choice, 3)];
}

std::vector<std::uint16_t> camera_values(const state::AppState& app) {
  std::vector<std::uint16_t> out;
  for (const auto v : app.camera_choice.slots) out.push_back(static_cast<std::uint16_t>(v));
  return out;
}

// Track names are compared without regard to case.
bool is_looped(std::span<const std::string> looped, std::string_view track) {
  return std::any_of(looped.begin(), looped.end(), [&](const std::string& s) { return iequals(s, track); });
}

bool can_launch(const state::AppState& app) { return app.front.has_value() && app.window != nullptr; }

// True means that the race was launched or the loop was told to end; false means that the front
// end stays. The game type goes into the parked field and both settings fields, so the three
// agree.
bool launch_from_menus(state::AppState& app, std::uint8_t game_type, ActiveLoop* loop) {
  // Nothing is parked or dropped when the launch could not run anyway.
  if (!can_launch(app)) {
    KVQ_ERROR("race launch without a renderer / window");
    return false;
  }
  app.fe_parked = true;
  app.parked_game_type = game_type;
  // The reset makes race_setup test as absent, and code that needs the set-up during the race
  // looks at the parked copy.
  app.parked_race_setup = std::move(app.race_setup);
  app.race_setup.reset();
  app.fe.fe_screen.reset();
  app.fe.fe_screen_name.reset();
  app.race.settings.game_type = game_type;
  app.race.settings.fe_game_type = game_type;
  app.race.race_tick = 0;
  // The run's first race keeps the keys read with the state; a later one
  // takes its own script, as an automated session's next race does (the
  // session loads those itself).
  if (app.session_mode != 1 && std::exchange(app.window_loop.menu_race_launched, true))
    restart::reload_race_key_script(app);
  auto& services = window_launch_services(app);
  launch::LoopContext context;
  auto launched = launch::launch_from_state(app, context, services);
  if (!launched) {
    // The launch gave the front and the set-up back: the front end stays.
    app.fe_parked = false;
    if (loop) loop->exit_with_error(kvq_base::Error(launched.error()));
    return false;
  }
  // A launch that asked the loop to end still counts as a success, and the frame clock no longer
  // matters.
  if (launch_services::end_loop_if_asked(loop, context)) return true;
  // An automated run blocks in the race loop and the program ends with it.
  if (app.session_mode == 1) {
    glue::scripted::run_pending_race_loop(app, context, services);
    launch_services::end_loop(loop, context);
    return true;
  }
  // Loading took real time. Restarting the clock and emptying the accumulator keeps the first
  // frame from catching up on it with a burst of ticks.
  app.last_frame = std::chrono::steady_clock::now();
  app.tick_accumulator = std::chrono::nanoseconds{0};
  if (app.window_loop.window) app.window_loop.window->request_redraw();
  return true;
}

// The result is whether a race is present afterwards, not what the start call returned.
bool try_start_game_from_fe(state::AppState& app, ActiveLoop* loop) {
  auto& fe = app.fe;
  if (!fe.services->playgame_start(app)) return false;
  fe.services->prepare_fe_race(app);
  fe.services->start_race_from_fe(app, loop);
  return loop_state::race_present(app);
}

// Types 10, 9 and 4 need a career; without one they fall through to the layout race, which treats
// types other than 1 and 2 as a single race.
bool start_race_from_fe(state::AppState& app, ActiveLoop* loop, StartServices& services) {
  const std::uint8_t type = app.fe.fe_game_type;
  if (app.career && type == 10) return career::start_era_final(app, loop, services);
  if (app.career && type == 9) return career::start_factory_mission(app, loop, services);
  if (app.career && type == 4) return career::start_selected_career_event(app, loop, services);
  return layout_race_start(app, loop, services);
}

}  // namespace open_driftmoor::app::race_start::fe_start
