/*
 * Assembles the application state at start-up from the configuration, the environment switches and
 * files under the game data and save folders. Switch values are read early, because the replay
 * seed, race settings and session count build on them. The configuration is taken by value and
 * moved out piece by piece, so each step must read a field before it is moved away. The last step
 * fills the scene's phase slots with the functions that do the work.
 */
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/app/photo/mode.hpp"

#include <cmath>

#include "kvq_game/career/save_folder.hpp"
#include "numbers.hpp"
#include "open_driftmoor/app/catalogue.hpp"
#include "open_driftmoor/app/fe_room/draw.hpp"
#include "open_driftmoor/app/haze.hpp"
#include "open_driftmoor/app/render_scene/beams.hpp"
#include "open_driftmoor/app/render_scene/flare.hpp"
#include "open_driftmoor/app/render_scene/rain.hpp"
#include "open_driftmoor/app/render_scene/sky.hpp"
#include "open_driftmoor/app/render_scene/wet_road.hpp"

namespace open_driftmoor::app::state {
namespace {

using kvq_game::enhanced::EnvSwitches;
using kvq_game::enhanced::Switch;

// The result is a view into the same text, so that text must outlive it. Input of nothing but
// whitespace gives an empty view.
std::string_view trim_state(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

// An absent switch gives an empty result, which lets callers supply their own default with
// value_or. The trimmed flag decides whether whitespace around the number is stripped before
// parsing.
template <class U>
std::optional<U> switch_unsigned(const EnvSwitches& sw, Switch s, bool trimmed) {
  const auto text = sw.text(s);
  if (!text) return std::nullopt;
  return detail::parse_unsigned<U>(trimmed ? trim_state(*text) : *text);
}

// Compares without regard to ASCII case: "LOCAL" matches, "local " does not. The length check up
// front keeps the indexing below in bounds.
bool is_local(const std::optional<std::string>& screen) {
  if (!screen || screen->size() != 5) return false;
  constexpr std::string_view local = "local";
  for (std::size_t i = 0; i < 5; ++i) {
    char c = (*screen)[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != local[i]) return false;
  }
  return true;
}

}  // namespace

// A switch outranks the matching argument; traffic_level, police and traffic_seed serve as
// fallbacks.
SwitchValues read_switch_values(const EnvSwitches& sw, std::uint32_t traffic_level, bool police,
                                std::uint32_t traffic_seed) {
  SwitchValues v;
  v.fe_clock = switch_unsigned<std::uint64_t>(sw, Switch::kvq_fe_clock, false).value_or(0);
  v.fe_loading = switch_unsigned<std::uint32_t>(sw, Switch::kvq_fe_loading, true);
  if (const auto t = sw.text(Switch::kvq_race_loading)) v.race_loading = detail::parse_signed<std::int32_t>(trim_state(*t));
  v.autotest_races = switch_unsigned<std::uint32_t>(sw, Switch::kvq_autotest_races, true).value_or(1);
  v.opponent_car = switch_unsigned<std::uint32_t>(sw, Switch::kvq_oppcar, false);
  v.traffic_level = switch_unsigned<std::uint32_t>(sw, Switch::kvq_traffic, false).value_or(traffic_level);
  if (const auto t = sw.text(Switch::kvq_cops)) {
    // Only the exact text "0" turns police off; "00" or "no" turns them on.
    v.police = *t != "0";
  } else {
    v.police = police;
  }
  v.cheat_bits = switch_unsigned<std::uint32_t>(sw, Switch::kvq_cheat_bits, false).value_or(0);
  v.traffic_seed = switch_unsigned<std::uint32_t>(sw, Switch::kvq_traffic_seed, false).value_or(traffic_seed);
  if (const auto t = sw.text(Switch::kvq_detail)) {
    // A scale that is not a positive finite number counts as absent.
    const auto d = detail::parse_decimal_float<float>(*t);
    if (d && std::isfinite(*d) && *d > 0.0f) v.detail = *d;
  }
  return v;
}

// The list must start with a digit, which is dropped: "2Driver" gives "Driver", while "Driver"
// gives the default name. A lone "2" gives an empty name, not the default.
std::string player_name_from_list(const std::optional<std::string>& list) {
  if (!list || list->empty() || (*list)[0] < '0' || (*list)[0] > '9') return std::string(kDefaultPlayerName);
  return list->substr(1);
}

AppState AppState::make(StartupConfig config, const EnvSwitches& switches, const kvq_platform::env::Environment& env) {
  AppState s;
  s.game_data_root = std::move(config.game_data_root);
  s.options = std::move(config.options);
  s.enhancements = config.enhancements;
  // The option choices read KVQ_CHOICE before the front end starts too.
  s.fe.layout_env.switches = switches;
  s.debug_menu = s.options.debug_menu;
  // --layout-sweep: one sweep on the first front-end frame, then the end.
  s.fe.paint_once = s.options.layout_sweep;

  s.switches = read_switch_values(switches, config.traffic_level, config.police, config.traffic_seed);
  // KVQ_AUTOPILOT, whatever its text, is the start-up setting that hands the
  // player's car to the autopilot ("ai": to the opponents' driver).
  s.autopilot = switches.is_set(Switch::kvq_autopilot);

  // Judged from the configured screen before the move below empties it. A layout name replaces the
  // screen afterwards but does not alter this flag.
  s.start_screen_is_local = is_local(config.fe_start_screen);
  s.fe_start_screen = std::move(config.fe_start_screen);
  if (s.options.layout_name) s.fe_start_screen = s.options.layout_name;

  // Both loads use the root held in the state, since the one in config has already been moved
  // from.
  s.fe_text = kvq_formats::fetxt::load_fe_txt(s.game_data_root);
  s.ini = kvq_formats::kvq5ini::load_kvq5_ini(s.game_data_root);
  s.replay = std::move(config.replay);

  // When no entry has this model name, selected_car_id keeps its initial value.
  if (const auto* e = catalogue::find_by_model_name(config.car_db, config.selected_car)) s.selected_car_id = e->car_id;

  const auto save = kvq_game::career::save_folder::save_dir(env);
  s.own_replay_path = save / "replay.prpl";
  s.race.recorder = kvq_game::replay::new_recording();  // every race records

  // The replay record names no cheat flag yet, so bit 7 stays as the switch gave it.
  if (s.replay) s.switches.traffic_seed = s.replay->rand_seed;

  s.player_name = player_name_from_list(kvq_game::career::save_folder::read_player_list(save));

  const auto& gpu = switches.raw(Switch::kvq_resim_gpu);
  // Headless takes both the resim option and a GPU switch that is absent, empty or "0"; a value of
  // "1" leaves pads_opened true.
  const bool headless = s.options.resim && (!gpu || gpu->empty() || *gpu == "0");
  s.pads_opened = !headless;

  s.last_frame = std::chrono::steady_clock::now();
  s.timing_reference = std::chrono::steady_clock::now();
  s.race.settings = std::move(config.race_settings);
  // Must follow the move of the race settings, which would otherwise overwrite the switch's cheat
  // bits.
  s.race.settings.cheat_bits = s.switches.cheat_bits;
  // A race from the menus cycles the start's views until a profile names its own.
  s.camera_choice = fe_colour::camera_choice_from_cycle(s.race.settings.camera_cycle);

  // The start-up configuration's share.
  auto text_of = [&switches](Switch sw) -> std::optional<std::string> {
    if (const auto t = switches.text(sw)) return std::string(*t);
    return std::nullopt;
  };
  s.hud_key_script = text_of(Switch::kvq_hud_keys_1);
  // The general script is a fallback, used only when the first switch has no text.
  if (!s.hud_key_script) s.hud_key_script = text_of(Switch::kvq_hud_keys);
  // The run's first race takes its keys from here, whichever way it starts;
  // each later race reloads its own.
  const auto first_keys = glue::scripted::race_actions_from(s.hud_key_script);
  s.race.scripted_actions.assign(first_keys.begin(), first_keys.end());
  s.replay_press_script = text_of(Switch::kvq_replay_press);
  s.replay_hover_script = text_of(Switch::kvq_replay_hover);
  // ---- the replay bar's scripted queues ----
  s.replay_state.press_queue.items = glue::scripted::replay_presses_from(s.replay_press_script);
  s.replay_state.hover_queue.items = glue::scripted::replay_hovers_from(s.replay_hover_script);
  s.replay_state.replay_type_script = text_of(Switch::kvq_replay_type);
  // ---- end of the replay bar block ----
  if (s.options.screenshot || switches.is_set(Switch::kvq_race_loading) || switches.is_set(Switch::kvq_loading_shot)) {
    if (const auto size = switches.text(Switch::kvq_shot_size))
      s.still_size = glue::scripted::parse_shot_size(*size, std::nullopt);
  }
  s.sessions_left = s.switches.autotest_races;
  // The main run loads the records once; each race end reloads them.
  s.track_records_copy = config.prepared.config.track_records.path;
  // The records path was copied out before config.prepared is moved below. An empty path skips
  // loading, leaving the records at their initial value.
  if (!s.track_records_copy.empty())
    s.track_records = kvq_game::career::track_records::load_track_records(
        kvq_assets::GameDataRoot{s.game_data_root}, s.track_records_copy);
  s.prepared = std::move(config.prepared);
  {
    const auto& a = s.prepared.config.audio;
    s.audio_levels = AudioLevels{a.music, a.sfx, a.engine, a.speech, a.ambient, s.prepared.config.audio_quality};
  }
  if (s.prepared.car) s.prepared.car->car_db.clear();
  // A configured run time selects session mode 1 with that many seconds; otherwise both fields
  // keep their initial values.
  if (s.prepared.config.run_seconds) {
    s.session_mode = 1;
    s.session_seconds = *s.prepared.config.run_seconds;
  }
  s.race_setup = std::move(s.prepared.config.race_setup);
  // A move alone need not leave the source empty, so the reset makes sure the prepared
  // configuration no longer holds a race setup.
  s.prepared.config.race_setup.reset();
  s.career = std::move(config.career);
  // The room behind the menus ends the front end's frame pass.
  s.scene_state.phases.fe_room = fe_room::draw_fe_room;
  // Each slot takes a function from its own module, so replacing a pass means changing its
  // assignment here.
  s.scene_state.phases.camera_shake = camera::shake::camera_shake_phase;
  s.scene_state.phases.photo_camera = photo::mode::photo_camera_phase;
  s.scene_state.phases.race_panel_script = race_panel::race_panel_script_phase;
  s.scene_state.phases.race_panel = race_panel::race_panel_phase;
  s.scene_state.phases.sky_strip = render_scene::sky::sky_strip_phase;
  s.scene_state.phases.weather = render_scene::rain::weather_phase;
  s.scene_state.phases.lens_flare = render_scene::flare::lens_flare_pass;
  s.scene_state.phases.shadows_wet_road = render_scene::wet_road::shadows_wet_road_phase;
  s.scene_state.phases.haze = haze::haze_phase;
  s.scene_state.phases.beams = render_scene::beams::beams_phase;
  return s;
}

}  // namespace open_driftmoor::app::state
