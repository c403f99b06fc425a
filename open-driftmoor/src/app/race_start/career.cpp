/*
 * Starts races that come from the career. The three entry points, for a selected event, a factory
 * mission and the era final, snapshot the profile, get a launch from StartServices and pass it to
 * start_career_event, which applies the settings, loads the race data and builds the player's car.
 * They then set skill, damage and cameras on top and go on to launch_from_menus. A step that
 * yields nothing ends the start with false.
 */
#include "open_driftmoor/app/race_start/career.hpp"

#include <algorithm>

#include "kvq_assets/track.hpp"
#include "kvq_base/log.hpp"
#include "kvq_game/career/catalogues.hpp"
#include "kvq_game/career/parts.hpp"
#include "open_driftmoor/app/catalogue.hpp"
#include "open_driftmoor/app/loop_state.hpp"
#include "open_driftmoor/app/race_start/player_car.hpp"
#include "open_driftmoor/app/race_start/race_data.hpp"
#include "open_driftmoor/app/race_start/settings_snapshot.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/program.hpp"

namespace open_driftmoor::app::race_start::career {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::race_start");

using kvq_base::log::field;
namespace specs = kvq_physics::specs;
namespace cat = kvq_game::career::catalogues;

// Gives null when there is no career or when it isn't a SessionCareer, so callers must test it.
// The session stays owned by the career.
career_ui::CareerSession* session_of(state::AppState& app) {
  auto* career = dynamic_cast<career_ui::SessionCareer*>(app.career.get());
  return career ? career->session().get() : nullptr;
}

// The career's garage car of the event: set by the career screens.
std::optional<std::size_t> event_garage_marker(state::AppState& app) {
  const auto* s = session_of(app);
  // Only a pending event of kind 1 names a garage row; for the others the row is ignored.
  if (!s || !s->pending_event || s->pending_event->kind != 1) return std::nullopt;
  return s->pending_event->garage_row;
}

// Setting the kind to 0 is enough to make event_garage_marker return none; the pending event
// itself stays.
void clear_event_garage_marker(state::AppState& app) {
  auto* s = session_of(app);
  if (s && s->pending_event) s->pending_event->kind = 0;
}

std::size_t garage_size(state::AppState& app) {
  if (const auto* s = session_of(app)) return s->career.garage.size();
  return app.career ? app.career->garage_size() : 0;
}

// The load can fail in two ways, with an error or with no scene in the result, and the log tells
// them apart. Either way skill_test stays false and the race goes on without the objects.
void load_skill_test_scene(state::AppState& app, kvq_assets::track::TrackAssets& track, const std::string& suffix) {
  auto scene = kvq_assets::track::load_track_scn(track, suffix);
  if (scene && *scene) {
    career_ui::career_service().collect_skill_test_objects(std::move(**scene), track);
    app.race.settings.skill_test = true;
    return;
  }
  const std::string result = scene ? std::string("None") : "Some(" + scene.error().debug() + ")";
  KVQ_ERROR("skill-test scene missing", field("suffix", suffix), field("result", result));
}

}  // namespace

// Fails only when the race data can't be loaded. By then the event's settings are already in
// place, so the failure path takes back the parts that belong to this event.
bool start_career_event(state::AppState& app, career_ui::CareerEventLaunch event) {
  auto& settings = app.race.settings;
  auto next = career_ui::career_race_settings(event, settings);
  apply_race_settings(app, std::move(next.race));
  settings.car_id = event.car.car_id;
  // The entry returned here, not event.car, supplies the model, sim, camera and AI names below,
  // while settings.car_id keeps the event's own car.
  const auto entry = race_data::catalogue_car_override(settings.cheat_bits, event.car);
  settings.mission = std::move(next.mission);
  settings.skill_test = false;
  app.race.skill_test.reset();

  race_data::RaceDataRequest request;
  request.driver_camera = catalogue::driver_camera(entry);
  request.convertible = catalogue::convertible(entry) ? 1 : 0;
  request.part_swaps = player_car::part_swaps(event.parts);
  request.track = event.track_name;
  request.car = std::string(catalogue::model_name(entry));
  request.sim = std::string(catalogue::sim_name(entry));
  request.failure_text = "career event load failed";
  request.cheat_track = true;
  request.default_sim = false;
  auto data = race_data::load_race_data(app, std::move(request));
  if (!data) {
    // Without this the garage row and the career opponents of the failed event would still be set
    // at the next start.
    if (app.career) clear_event_garage_marker(app);
    settings.race.career_opponents.reset();
    return false;
  }
  // Has to run before take_race_data, because that call moves the track out of data.
  if (event.mission && event.mission_scene) load_skill_test_scene(app, data->track, *event.mission_scene);

  player_car::take_race_data(app, std::move(*data));
  player_car::build_player_specs(app, entry);
  const auto* services = app.window_loop.launch_services.get();
  const bool automatic =
      race_data::transmission_choice(app, services ? *services : launch_services::null_launch_services());
  const auto marker = event_garage_marker(app);
  // An event with no parts and no garage row drives a stock car. A garage car takes the other
  // branch even without parts, since its own setup must still be applied.
  if (event.parts.empty() && app.career && !marker) {
    KVQ_DEBUG("parts applied", field("parts", 0), field("grip_ratio", 0.0f));
    player_car::fold_stock_parts(app, entry, automatic);
  } else if (app.prepared.car) {
    auto& sp = app.prepared.car->specs;
    std::vector<std::uint16_t> ids;
    for (const auto& p : event.parts) ids.push_back(p.part_id);
    const auto records = player_car::physics_parts(app, ids);
    const float grip_ratio = specs::apply_car_parts(sp, records, catalogue::ai_name(entry));
    KVQ_DEBUG("parts applied", field("parts", event.parts.size()), field("grip_ratio", grip_ratio));
    if (app.career) {
      const auto* s = session_of(app);
      // The row is checked against the garage, so a stale one gives no owned car, and then the
      // part values are empty and the setup is neutral.
      const kvq_game::career::record::OwnedCar* owned =
          s && marker && *marker < s->career.garage.size() ? &s->career.garage[*marker] : nullptr;
      const auto values = owned ? player_car::part_values_of(*owned) : std::vector<race_data::PartValue>{};
      // The list is emptied first so that it holds only this event's parts, then filled, and
      // indexed once it is complete.
      sp.parts.clear();
      race_data::part_entries_fold(records, values, sp.parts);
      specs::index_part_zones(sp);
      specs::apply_car_setup(sp, owned ? player_car::car_setup_of(owned->setup) : player_car::kNeutralSetup,
                             automatic);
    }
  }
  player_car::finish_catalogue_values(app, entry);
  // The names are recorded only after a successful load, in both the settings and the prepared
  // data.
  settings.track = event.track_name;
  settings.car = std::string(catalogue::model_name(entry));
  app.prepared.track_name = settings.track;
  app.prepared.car_name = settings.car;
  return true;
}

// Picks the first mission whose state isn't 1; a mission beyond the end of states counts as not 1.
// With four missions, {1, 1, 0} gives 2 and so does {1, 1}. When all are 1, or there are none, the
// result is 0.
std::size_t next_mission_number(std::size_t mission_count, std::span<const std::int16_t> states) {
  for (std::size_t i = 0; i < mission_count; ++i)
    if (i >= states.size() || states[i] != 1) return i;
  return 0;
}

// The damage choice is read from the live set-up, then the parked one, then the current settings,
// but it counts only when mission_flag is set; otherwise damage is on.
void apply_career_race_options(state::AppState& app, std::uint8_t skill, bool mission_flag) {
  auto& r = app.race.settings.race;
  bool damage = r.damage;
  if (app.race_setup) damage = app.race_setup->damage;
  else if (app.parked_race_setup) damage = app.parked_race_setup->damage;
  r.skill = skill;
  r.damage = mission_flag ? damage : true;
  app.race.settings.camera_cycle = fe_start::camera_values(app);
}

bool start_selected_career_event(state::AppState& app, ActiveLoop* loop, StartServices& services) {
  app.services.front_end->snapshot_profile();
  if (!app.career || garage_size(app) == 0) return false;
  // An index past the end becomes the last car: 5 in a garage of three gives 2. The empty garage
  // was ruled out above, so the subtraction can't wrap.
  const std::size_t g = std::min(app.career->selected_garage_index(), garage_size(app) - 1);
  auto launch = services.tournament_event_launch(app, g, app.tournament_event_index);
  if (!launch) return false;
  // Copies, so that the paint step after the start doesn't depend on pointers into the session.
  std::optional<kvq_game::career::record::OwnedCar> owned;
  std::optional<kvq_formats::career::CarDbEntry> entry;
  if (const auto* s = session_of(app); s && g < s->career.garage.size()) {
    owned = s->career.garage[g];
    if (const auto* e = cat::find_car(s->catalogues, owned->car_id)) entry = *e;
  }
  // Read now because launch is moved from on the next line.
  const std::uint8_t skill = launch->car_class;
  if (!start_career_event(app, std::move(*launch))) return false;
  auto& r = app.race.settings.race;
  r.skill = skill;
  r.damage = true;
  app.race.settings.camera_cycle = fe_start::camera_values(app);
  if (owned && entry) {
    if (auto paint = player_car::owned_car_paint(*entry, *owned)) {
      paint->owned_car = 1;
      // A negative decal gives race number 0.
      paint->race_number = owned->trim.decal >= 0 ? static_cast<std::uint8_t>(owned->trim.decal) : 0;
      r.garage_paint = paint;
    }
  }
  return fe_start::launch_from_menus(app, 4, loop);
}

bool start_factory_mission(state::AppState& app, ActiveLoop* loop, StartServices& services) {
  app.services.front_end->snapshot_profile();
  if (!app.career) return false;
  app.window_loop.hooks->save_profile(app);
  // Tested again because the save hook is handed the whole app and could change the career.
  if (!app.career) return false;
  const auto* s = session_of(app);
  const std::size_t number =
      s ? next_mission_number(s->catalogues.factories.size(), s->career.missions) : std::size_t{0};
  auto launch = services.mission_launch(app, number);
  if (!launch) return false;
  // True when at least one of the mission's part ids is nonzero; this lets the player's damage
  // choice stand.
  const bool flag = launch->mission && std::any_of(launch->mission->part_ids.begin(), launch->mission->part_ids.end(),
                                                   [](std::uint16_t v) { return v != 0; });
  const std::uint8_t skill = launch->car_class;
  if (!start_career_event(app, std::move(*launch))) return false;
  apply_career_race_options(app, skill, flag);
  return fe_start::launch_from_menus(app, 9, loop);
}

bool start_era_final(state::AppState& app, ActiveLoop* loop, StartServices& services) {
  app.services.front_end->snapshot_profile();
  if (!app.career) return false;
  auto launch = services.era_event_launch(app);
  if (!launch) return false;
  if (!start_career_event(app, std::move(*launch))) return false;
  // Read before launch_from_menus, which parks the live set-up. With neither set-up present, skill
  // and damage stay as the event set them.
  const auto* setup = app.race_setup ? &*app.race_setup : app.parked_race_setup ? &*app.parked_race_setup : nullptr;
  if (setup) {
    app.race.settings.race.skill = std::min<std::uint8_t>(setup->difficulty, 2);
    app.race.settings.race.damage = setup->damage;
  }
  app.race.settings.camera_cycle = fe_start::camera_values(app);
  return fe_start::launch_from_menus(app, 10, loop);
}

}  // namespace open_driftmoor::app::race_start::career
