/*
 * Moves the setting named by an accessor path by a signed number of steps. step_fe_option offers
 * the name to a fixed chain of handlers, and the first that claims it ends the search; claiming a
 * name does not mean that a value changed. Names that no handler claims go on to
 * step_race_setup_option. Choice lists mostly wrap through wrap_step, while sliders, levels,
 * controllers and resolutions stop at their ends. The handlers write straight into the shared
 * application state, so their order decides which part of it a name reaches.
 */
#include "open_driftmoor/app/fe_choices/option_steps.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "kvq_audio/music/player.hpp"
#include "kvq_game/career/catalogues.hpp"
#include "open_driftmoor/app/audio.hpp"
#include "open_driftmoor/app/carsetup/sliders.hpp"
#include "open_driftmoor/app/enhancements.hpp"
#include "open_driftmoor/app/fe_choices.hpp"
#include "open_driftmoor/app/fe_choices/colour_lists.hpp"
#include "open_driftmoor/app/fe_choices/levels.hpp"
#include "open_driftmoor/app/fe_choices/race_setup_steps.hpp"
#include "open_driftmoor/app/fe_lists.hpp"
#include "open_driftmoor/app/fe_lists/cars.hpp"
#include "open_driftmoor/app/fe_lists/screen_lists.hpp"
#include "open_driftmoor/app/net/comms.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/session.hpp"
#include "open_driftmoor/career_ui/tournaments.hpp"
#include "open_driftmoor/netplay/internet.hpp"
#include "open_driftmoor/hud_cfg.hpp"

namespace open_driftmoor::app::fe_choices {
namespace {

constexpr std::uint64_t kPackageChoices = 8;
constexpr std::uint64_t kMinPlayerSlots = 8;

// Works in slider positions and converts back to a stored value at the end. The result is true
// even without a career or a car, and step_fe_option does not look at it.
bool step_setup_value(state::AppState& app, std::size_t s, std::int32_t delta) {
  auto* session = fe_lists::career_session(app);
  if (session == nullptr) return true;
  auto& garage = session->career.garage;
  if (garage.empty()) return true;
  // The selected index may lie past the end of the garage; it is then taken as the last car. The
  // empty garage was ruled out above, so size minus one cannot underflow.
  auto& car = garage[std::min(app.career->selected_garage_index(), garage.size() - 1)];
  const auto& row = carsetup::kSetupSliders[s];
  const auto now = carsetup::slider_position(row, car.setup[s]);
  // Keeps the upper bound at 0 or more, as std::clamp needs its bounds in order. With 11
  // positions, position 9 and a delta of 5 give 10.
  const std::int32_t last = std::max(now.count - 1, 0);
  const std::int64_t next = std::clamp<std::int64_t>(std::int64_t{now.position} + delta, 0, last);
  car.setup[s] = carsetup::slider_value(row, next);
  return true;
}

// False when there is no garage car or the catalogue does not know it, which lets step_fe_option
// try the later handlers with the same name.
bool step_package(state::AppState& app, std::int32_t delta) {
  auto* session = fe_lists::career_session(app);
  if (session == nullptr || session->career.garage.empty()) return false;
  auto& garage = session->career.garage;
  auto& car = garage[std::min(app.career->selected_garage_index(), garage.size() - 1)];
  if (kvq_game::career::catalogues::find_car(session->catalogues, car.car_id) == nullptr) return false;
  const auto* row = find_option("OwnedCar.PackageNum");
  // The option table's own choice count wins; the constant serves when the row is absent or lists
  // no choices. With eight choices, a step up from 7 returns to 0.
  const std::uint64_t n = row != nullptr && !row->choices.empty() ? row->choices.size() : kPackageChoices;
  car.trim.package = static_cast<std::uint8_t>(wrap_step(car.trim.package, delta, n));
  return true;
}

bool step_option_row(state::AppState& app, std::string_view name, std::int32_t delta) {
  const auto choice = option_choice(app, name);
  if (!choice) return false;
  const std::uint64_t next = wrap_step(choice->index, delta, choice->choices.size());
  const OptionDef* row = find_option(name);
  // Settings are stored under the row's profile key when it has one, otherwise under the option
  // name itself.
  const std::string_view key = row == nullptr || row->profile_key.empty() ? name : row->profile_key;
  // HUD keys are kept as pending changes in the HUD configuration and do not reach fe_settings.
  // The name counts as handled even if no configuration could be made present.
  if (const auto slot = hud_cfg::hud_key_slot(key)) {
    hud_cfg::ensure_hud_config(app);
    if (app.hud_config) {
      app.hud_config->changed = true;
      app.hud_config->pending[*slot] = static_cast<std::int32_t>(next);
    }
    return true;
  }
  if (name == "Audio.Quality") {
    // This choice lives in audio_levels, not in fe_settings, and the value is stored before the
    // front-end sound is reopened.
    app.audio_levels.audio_quality = static_cast<std::uint8_t>(next);
    if (app.services.sound) app.services.sound->reopen_fe_sound();
    return true;
  }
  // Runs while fe_settings still holds the previous layout; below the insert it would find the new
  // one.
  if (name == "Display.ScreenLayout") hud_cfg::store_hud_options(app, false);
  app.fe_settings.insert_or_assign(std::string(key), next);
  return true;
}

bool step_playlist_title(state::AppState& app, std::string_view name, std::int32_t delta) {
  if (name != "CDPlayer.Title") return false;
  const std::uint64_t n = fe_lists::playlist_titles(app).size();
  if (n == 0) return true;
  // The stored index may be beyond the present titles, so it is brought back to the last one
  // before stepping. With 4 titles and a stored 9, a step of 1 goes from 3 to 0.
  select_playlist_title(app, wrap_step(std::min<std::uint64_t>(app.selected_song_index, n - 1), delta, n));
  return true;
}

// The network session is asked before the LAN browser. A session without a lobby still lets the
// games and server lists fall through to the browser, if there is one.
bool step_network_list(state::AppState& app, std::string_view name, std::int32_t delta) {
  if (app.net_session) {
    // The lobby link keeps one selection for its games and its servers.
    if (auto& lobby = app.net_session->lobby; lobby && name == "Comms.GamesList") {
      lobby->selection = static_cast<std::size_t>(
          wrap_step(lobby->selection, delta, netplay::internet::lobby_game_rows(*app.net_session).size()));
      return true;
    }
    if (auto& lobby = app.net_session->lobby; lobby && name == "Comms.ServerList") {
      lobby->selection = static_cast<std::size_t>(
          wrap_step(lobby->selection, delta, netplay::internet::lobby_entry_rows(*app.net_session).size()));
      return true;
    }
    // With no slot chosen yet, the first step lands on slot 0 whatever its direction.
    if (name == "Comms.PlayerList") {
      // The slot count is at least the eight the list shows.
      app.selected_player_slot =
          app.selected_player_slot ? wrap_step(*app.selected_player_slot, delta, kMinPlayerSlots) : 0;
      return true;
    }
  }
  if (app.fe.lan_browser) {
    auto& b = *app.fe.lan_browser;
    // These four lists share one selection, which wraps over the number of found games. With none
    // found, wrap_step yields 0.
    if (name == "Comms.GamesList" || name == "Comms.ServerList" || name == "Comms.PlayerList" ||
        name == "Comms.LobbyPlayerList") {
      b.selection = static_cast<std::size_t>(wrap_step(b.selection, delta, b.found.size()));
      return true;
    }
    // A two-state switch: a step flips it, whatever its sign or size.
    if (name == "Comms.Positional") {
      app.fe.lan_positional_updates = !app.fe.lan_positional_updates;
      return true;
    }
    if (name == "Comms.IPList") {
      net::comms::pick_recent_address(app, static_cast<std::size_t>(wrap_step(b.history_index, delta, b.history.size())));
      return true;
    }
  }
  return false;
}

bool step_tournament_list(state::AppState& app, std::string_view name, std::int32_t delta) {
  if (name != "Tournament.RemainingTracks" && name != "Tournament.Tournament") return false;
  auto* session = fe_lists::career_session(app);
  if (session == nullptr) return false;
  namespace cat = kvq_game::career::catalogues;
  const auto* chosen = career_ui::selected_tournament(*session);
  if (name == "Tournament.RemainingTracks") {
    if (chosen == nullptr) return false;
    const auto it = session->career.tournaments.find(cat::tournament_id(*chosen));
    // Events already filed in the career count as done, and a tournament without a record has none
    // filed. With 5 events and 2 filed, 3 remain, so a step up from index 2 returns to 0.
    const std::uint64_t filed = it == session->career.tournaments.end() ? 0 : it->second.events.size();
    if (chosen->events.size() > filed) {
      const std::uint64_t remaining = chosen->events.size() - filed;
      app.remaining_track_index = wrap_step(std::min(app.remaining_track_index, remaining - 1), delta, remaining);
    }
    return true;
  }
  const auto type = option_choice(app, "Tournament.EventType");
  const std::uint32_t choice = type ? type->index : 0;
  const auto list = career_ui::tournaments_of_era(*session, choice);
  if (list.empty()) return true;
  // Stays 0 when the chosen tournament is not in this list, so the step then counts from the first
  // entry.
  std::uint64_t at = 0;
  for (std::size_t k = 0; k < list.size(); ++k)
    if (chosen != nullptr && cat::tournament_id(*list[k]) == cat::tournament_id(*chosen)) at = k;
  const auto id = cat::tournament_id(*list[wrap_step(at, delta, list.size())]);
  // The club events are the types 1 to 3, counted one on once the evolution is complete.
  const std::uint32_t k = choice + (session->career.evolution_complete ? 1 : 0);
  session->club_mode = k >= 1 && k <= 3;
  // The list is taken after club_mode is set, and the new tournament is found in it by id. A
  // position in the list stepped above need not be the same position here, so it cannot be stored
  // directly.
  const auto now = career_ui::tournament_list(*session);
  for (std::size_t i = 0; i < now.size(); ++i)
    if (cat::tournament_id(*now[i]) == id) session->tournament_index = i;
  app.remaining_track_index = 0;
  return true;
}

bool step_career_list(state::AppState& app, std::string_view name, std::int32_t delta) {
  // Without a career these names are left unclaimed, and step_race_setup_option handles them on
  // its own car list.
  if (!app.career) return false;
  if (name == "DealerCar.Car") {
    const auto cars = fe_lists::dealer_cars(app);
    const std::uint64_t n = cars.size();
    const std::uint64_t old = app.dealer_index;
    const std::uint64_t next = n == 0 ? 0 : wrap_step(std::min<std::uint64_t>(old, n - 1), delta, n);
    // Paint and interior belong to the dealer car shown, so they start again when it changes. A
    // list of one car wraps onto itself and keeps them.
    if (next != old) {
      app.dealer_index = next;
      app.dealer_paint_index = 0;
      app.dealer_interior_index = 0;
    }
    return true;
  }
  if (name == "OwnedCars.Car") {
    const auto cars = fe_lists::usable_garage_cars(app);
    if (!cars.empty()) {
      const std::size_t selected = app.career->selected_garage_index();
      // Steps among the usable cars, then stores the garage index of the one reached. If usable
      // cars have garage indices 0, 2 and 5 and 2 is selected, a step of 1 stores 5, not 2 + 1.
      std::uint64_t at = 0;
      for (std::size_t k = 0; k < cars.size(); ++k)
        if (cars[k].index == selected) at = k;
      app.career->set_selected_garage_index(cars[wrap_step(at, delta, cars.size())].index);
    }
    // The selection is the session's car row itself: only the part row
    // beside it starts again.
    if (auto* s = fe_lists::career_session(app)) s->part_row = 0;
    return true;
  }
  return false;
}

// Treats owned and offered cars as one ring, owned cars first. With e = 2 owned cars, offered car
// 3 is entry 5, and a step down from entry 2 crosses into the garage at entry 1.
void step_merged_list(state::AppState& app, std::int32_t delta) {
  app.join_car_changed = true;
  if (!app.race_setup) return;
  auto& s = *app.race_setup;
  s.merged_changed = false;
  const auto owned = fe_lists::usable_garage_cars(app);
  const std::uint64_t e = owned.size();
  const std::uint64_t g = s.offered_cars.size();
  std::uint64_t current = e + s.selected_car;
  if (s.owned_car_selected && e != 0) {
    current = 0;
    const std::size_t selected = app.career ? app.career->selected_garage_index() : 0;
    for (std::size_t k = 0; k < owned.size(); ++k)
      if (owned[k].index == selected) current = k;
  }
  // The ring has at least one entry, so with no cars at all the result is 0 and falls to the
  // offered branch.
  const std::uint64_t next = wrap_step(current, delta, std::max<std::uint64_t>(e + g, 1));
  const bool was_owned = s.owned_car_selected;
  const auto old_car = s.selected_car;
  if (next < e) {
    s.owned_car_selected = true;
    if (app.career) app.career->set_selected_garage_index(owned[next].index);
  } else {
    s.owned_car_selected = false;
    s.selected_car = next - e;
  }
  // The colour starts again if the step began on an owned car or changed the offered car. A step
  // from an offered car into the garage leaves it alone.
  if (was_owned || s.selected_car != old_car) {
    s.colour_index = 0;
    s.custom_colour.reset();
  }
}

bool step_other_list(state::AppState& app, std::string_view name, std::int32_t delta) {
  if (name == "zMergedList.Car") {
    step_merged_list(app, delta);
    return true;
  }
  if (name == "Controller.AllControllers" || name == "Controller.AllPads") {
    const bool pads = name == "Controller.AllPads";
    const auto count = static_cast<std::int64_t>(fe_lists::list_builders().controller_names(app, pads).size());
    // Slot 1 holds the position among pads and slot 0 the position among all controllers, so the
    // two lists do not disturb each other.
    auto& index = app.controller_list_index[pads ? 1 : 0];
    // The cap keeps the conversion to a signed number in range, and leaves room to add a 32-bit
    // delta without overflow.
    const auto now = static_cast<std::int64_t>(std::min<std::uint64_t>(index, std::uint64_t{1} << 62));
    index = static_cast<std::uint64_t>(clamp_step(now, delta, 0, std::max<std::int64_t>(count - 1, 0)));
    return true;
  }
  if (name == "Graphics.Resolutions") {
    const auto count = static_cast<std::int64_t>(fe_lists::display_resolutions(app).size());
    const auto now = static_cast<std::int64_t>(std::min<std::uint64_t>(app.resolution_index, std::uint64_t{1} << 62));
    app.resolution_index = static_cast<std::uint64_t>(clamp_step(now, delta, 0, std::max<std::int64_t>(count - 1, 0)));
    // The choice is applied with the step itself, once the index has been brought into range.
    fe_lists::apply_resolution_choice(app);
    return true;
  }
  return false;
}

}  // namespace

// An index past the end changes nothing. Otherwise the choice is recorded even when playback
// cannot follow, because the audio is not open or a scripted plan is held.
void select_playlist_title(state::AppState& app, std::uint64_t index) {
  const auto& titles = fe_lists::playlist_titles(app);
  if (index >= titles.size()) return;
  app.selected_song_index = index;
  auto& fe = app.fe_audio;
  if (!fe.music || !fe.output || audio::scripted_plan_held(app)) return;
  const std::string song = titles[index];  // the player's list may be the one read
  kvq_audio::music::player::music_stop(*fe.music, *fe.output);
  kvq_audio::music::player::music_set_playlist(*fe.music, *fe.output, song, 0, fe.music_random);
}

// The returned index is used for both kSetupSliders and a car's setup array, so these must keep
// the same order as the table searched here.
std::optional<std::size_t> setup_value_index(std::string_view name) {
  for (std::size_t i = 0; i < kvq_game::career::record::car_setup_sliders.size(); ++i)
    if (kvq_game::career::record::car_setup_sliders[i].name == name) return i;
  return std::nullopt;
}

// The order of the tests matters because several handlers can accept the same name. Setup values
// and colours are settled first, and a handler returning true stops the chain.
void step_fe_option(state::AppState& app, std::string_view path, std::int32_t delta) {
  const std::string_view name = fe_lists::split_path(path).name;
  if (const auto s = setup_value_index(name)) {
    step_setup_value(app, *s, delta);
    return;
  }
  if (is_colour_name(name)) {
    step_colour_list(app, name, delta);
    return;
  }
  if (name == "OwnedCar.PackageNum" && step_package(app, delta)) return;
  // Audio names skip the general level settings, so they reach the option rows and finally the
  // audio levels, which move in steps of 8.
  if (!name.starts_with("Audio.")) {
    if (const auto level = level_setting_value(app, name)) {
      const auto* row = find_level_setting(name);
      // Levels stop at their minimum and maximum and do not wrap; the result is stored under the
      // row's profile key.
      const auto v = clamp_step(level->value, delta, level->minimum, level->maximum);
      app.fe_settings.insert_or_assign(std::string(row->profile_key), static_cast<std::uint64_t>(v));
      return;
    }
  }
  if (name.starts_with("Enh.") && enhancements::change_enhancement_row(app, name, delta)) return;
  if (step_option_row(app, name, delta)) return;
  if (step_playlist_title(app, name, delta)) return;
  if (step_network_list(app, name, delta)) return;
  if (step_career_list(app, name, delta)) return;
  if (step_tournament_list(app, name, delta)) return;
  if (step_other_list(app, name, delta)) return;
  step_race_setup_option(app, name, delta);
}

}  // namespace open_driftmoor::app::fe_choices
