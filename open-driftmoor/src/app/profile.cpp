/*
 * Moves settings between the running game and the player's profile record. Loading goes from file
 * bytes to bindings, then to a ProfileSettings record, whose named rows apply_row spreads over the
 * app state. Saving goes the other way: build_profile_settings gathers the live values, and
 * snapshot_profile merges them into the career session's record. profile_setting_rows writes rows
 * in the form apply_row reads, so names, offsets and ranges have to match in both. What lies
 * beyond the app state goes through ProfileServices.
 */
#include "open_driftmoor/app/profile.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <fstream>
#include <iterator>

#include "kvq_base/log.hpp"
#include "kvq_game/career/rules.hpp"
#include "kvq_game/career/save_folder.hpp"
#include "open_driftmoor/app/controllers.hpp"
#include "open_driftmoor/app/fe_choices.hpp"
#include "open_driftmoor/app/fe_choices/levels.hpp"
#include "open_driftmoor/app/fe_choices/race_setup_steps.hpp"
#include "open_driftmoor/app/fe_colour.hpp"
#include "open_driftmoor/app/fe_lists/cars.hpp"
#include "open_driftmoor/app/audio/fe_sound.hpp"
#include "open_driftmoor/app/hud_config.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/session.hpp"
#include "open_driftmoor/career_ui/tournaments.hpp"
#include "open_driftmoor/hud_cfg.hpp"

KVQ_LOG_TARGET("open_driftmoor::app::profile");

namespace open_driftmoor::app::profile {
namespace {

namespace sav = kvq_formats::sav;
namespace ss = kvq_game::career::sav_settings;
using state::AppState;

// Left out of the option table's rows both when they are applied and when they are gathered.
constexpr std::string_view kPackageRow = "OwnedCar.PackageNum";
// A profile file larger than this is no profile; it is skipped like a bad one.
constexpr std::uintmax_t kMaxProfileBytes = 64u << 20;

// The live race set-up comes first, then the parked one, else null. The pointer leads into the app
// state, so it must not be kept across a change of either.
race_setup::RaceSetupState* setup_in_use(AppState& app) {
  if (app.race_setup) return &*app.race_setup;
  if (app.parked_race_setup) return &*app.parked_race_setup;
  return nullptr;
}

// An upper bound below the lower one gives the lower one. An index into an empty list, with bounds
// 0 and -1, thus becomes 0 instead of breaking std::clamp's precondition.
std::int32_t clamp32(std::int32_t v, std::int64_t lo, std::int64_t hi) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, lo, std::max(lo, hi)));
}

// Nothing comes back for a file that is missing, too large or unreadable. The size is checked
// first, so an oversized file is never loaded.
std::optional<std::vector<std::uint8_t>> read_whole(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size > kMaxProfileBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return out;
}

// "Track" n "." field with n a decimal 1 to 7 (one leading "+" allowed).
std::optional<std::pair<std::uint32_t, std::string_view>> track_row(std::string_view name) {
  constexpr std::string_view kPrefix = "Track";
  if (!name.starts_with(kPrefix)) return std::nullopt;
  name.remove_prefix(kPrefix.size());
  const auto dot = name.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string_view number = name.substr(0, dot);
  // from_chars accepts no plus sign, so one is taken off here: "+3" reads as 3, "++3" is refused.
  if (!number.empty() && number.front() == '+') number.remove_prefix(1);
  if (number.empty() || number.front() == '+' || number.front() == '-') return std::nullopt;
  std::uint32_t n = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
  // The whole number must be used up, so "3x" is refused while "03" still reads as 3.
  if (ec != std::errc() || end != number.data() + number.size() || n < 1 || n > 7) return std::nullopt;
  return std::pair{n, name.substr(dot + 1)};
}

// Returns false for a field it does not claim, before anything is stored. Laps and traffic of
// track 1 are among these; apply_row takes them from the record instead.
bool apply_track_row(race_setup::RaceSetupState& s, std::uint32_t n, std::string_view field, std::int32_t value) {
  // Rows count tracks from 1, slots from 0.
  const std::uint64_t slot = n - 1;
  auto t = fe_choices::track_slot(s, slot);
  if (field == "Track") {
    t.track = static_cast<std::uint64_t>(clamp32(value, 0, static_cast<std::int64_t>(s.tracks.size()) - 1));
  } else if (field == "Direction") {
    // Two bits in one number: 1 is backwards, 2 is mirrored and 3 is both.
    const auto d = clamp32(value, 0, 3);
    t.backwards = (d & 1) != 0;
    t.mirror = (d & 2) != 0;
  } else if (n >= 2 && field == "Laps") {
    // The row holds laps less one, so 0 to 7 means 1 to 8 laps.
    t.laps = static_cast<std::uint32_t>(clamp32(value, 0, 7) + 1);
  } else if (n >= 2 && field == "Traffic") {
    t.traffic = static_cast<std::uint32_t>(clamp32(value, 0, 3));
  } else {
    return false;
  }
  // The slot was changed as a separate value, so it has to be handed back to take effect.
  fe_choices::set_track_slot(s, slot, t);
  return true;
}

// Brings the list to exactly kKnockoutRaces entries, adding default ones or cutting extra ones.
void pad_slots(race_setup::RaceSetupState& s) { s.knockout_races.resize(race_setup::kKnockoutRaces); }

using PendingHud = std::vector<std::pair<std::size_t, std::int32_t>>;

// One settings row through the first rule that claims it.
void apply_row(AppState& app, const ProfileSettings& record, std::string_view name, std::int32_t value, bool full,
               PendingHud& pending_hud, ProfileServices& services) {
  // May be null. The option, camera, level and game mode rows do not need a set-up, so the test
  // comes after them.
  auto* setup = setup_in_use(app);
  if (name != kPackageRow) {
    if (const auto* def = fe_choices::find_option(name)) {
      // The choice is held to the option's own list, so a value from a longer list ends on the
      // last choice.
      const auto v = clamp32(value, 0, static_cast<std::int64_t>(def->choices.size()) - 1);
      const std::string_view key = def->profile_key.empty() ? def->accessor : def->profile_key;
      if (const auto slot = hud_cfg::hud_key_slot(key)) {
        // HUD options are collected here and stored together once the rows are through; other
        // options go straight into the settings map.
        pending_hud.emplace_back(*slot, v);
      } else {
        app.fe_settings.insert_or_assign(std::string(key), static_cast<std::uint64_t>(v));
      }
      // The quality comes from the record's own field and not from this row's value. The sound is
      // reopened after it is set.
      if (name == "Audio.Quality") {
        app.audio_levels.audio_quality = record.audio_quality;
        services.reopen_fe_sound(app);
      }
      return;
    }
  }
  if (fe_colour::read_camera_row(name, value, app.camera_choice)) return;
  if (const auto* level = fe_choices::find_level_setting(name)) {
    // The row counts from the level's minimum: with a range of -10 to 10, a row value of 5 means
    // -5. profile_setting_rows subtracts the same minimum.
    const auto v = level->minimum + clamp32(value, 0, std::int64_t{level->maximum} - level->minimum);
    // Levels with a byte in the audio state go there, held to 0 to 127; the others go into the
    // settings map under their profile key.
    if (auto* byte = fe_choices::audio_level_byte(app, name)) {
      *byte = static_cast<std::uint8_t>(std::clamp(v, 0, 127));
      const auto& music = app.fe_audio.music;
      // The new level is passed on to the music only if there is a playlist with something in it.
      if (name == "Audio.MusicLevel" && music && !music->playlist.empty()) services.music_set_level(app, *byte);
    } else {
      app.fe_settings.insert_or_assign(std::string(level->profile_key), static_cast<std::uint64_t>(v));
    }
    return;
  }
  if (name == "Comms.GameMode" || name == "Game.GameType" || name == "Factory.ProfileNum") {
    // Without a full load these rows are still claimed here, so they change nothing and reach no
    // later rule.
    if (!full) return;
    if (name == "Comms.GameMode") app.fe.comms_mode = static_cast<std::uint8_t>(clamp32(value, 0, 3));
    else if (name == "Game.GameType") app.fe.fe_game_type = static_cast<std::uint8_t>(clamp32(value, 0, 12));
    else app.factory_profile_number = static_cast<std::uint8_t>(clamp32(value, 0, 5));
    return;
  }
  if (setup == nullptr) return;
  if (const auto track = track_row(name)) {
    // A refused track row falls through, which is how "Track1.Laps" and "Track1.Traffic" reach
    // their own cases below.
    if (apply_track_row(*setup, track->first, track->second, value)) return;
  }
  if (name == "Game.Damage") {
    setup->damage = value > 0;
  } else if (name == "Game.Difficutly") {
    // The row name above is spelled as profile_setting_rows writes it. The two must stay the same
    // or the difficulty is lost between saving and loading.
    setup->difficulty = static_cast<std::uint8_t>(clamp32(value, 0, 2));
  } else if (name == "LoopedTrack.Track") {
    setup->looped_track =
        static_cast<std::uint64_t>(clamp32(value, 0, static_cast<std::int64_t>(setup->looped_tracks.size()) - 1));
  } else if (name == "Knockout.TrackNumber") {
    // 0 to 6, one for each of seven races.
    setup->knockout_race = static_cast<std::uint64_t>(clamp32(value, 0, 6));
    pad_slots(*setup);
  } else if (name == "Track1.Laps") {
    // The row is just the trigger here: the count comes from the record's laps field, with
    // negatives raised to 0. Traffic and both opponent counts below work the same way.
    setup->race_laps = static_cast<std::uint32_t>(std::max(record.laps, 0));
    pad_slots(*setup);
  } else if (name == "Track1.Traffic") {
    setup->race_traffic = static_cast<std::uint32_t>(std::max(record.traffic, 0));
    pad_slots(*setup);
  } else if (name == "Game.NumOpponents") {
    setup->opponents = static_cast<std::uint32_t>(std::max(record.num_opponents, 0));
    pad_slots(*setup);
  } else if (name == "Game.NumKOOpponents") {
    setup->knockout_opponents = static_cast<std::uint32_t>(std::max(record.num_ko_opponents, 0));
    pad_slots(*setup);
  }
}

// The remaining-track choice as the profile keeps it: the chosen event's
// index as a float's bits, the choice held to the last remaining event; 0
// without a selected tournament or with nothing left.
std::uint32_t remaining_track_key(const career_ui::CareerSession& session, std::uint64_t choice) {
  const auto* chosen = career_ui::selected_tournament(session);
  if (chosen == nullptr) return 0;
  const auto remaining = kvq_game::career::rules::remaining_tournament_events(session.career, *chosen);
  if (remaining.empty()) return 0;
  // A choice past the end takes the last event still open: choice 9 with four left is entry 3.
  const auto event = remaining[std::min<std::uint64_t>(choice, remaining.size() - 1)];
  // The bits of the float are kept, not a converted number: event 3 is stored as 0x40400000.
  return std::bit_cast<std::uint32_t>(static_cast<float>(event));
}

// Writes the collected HUD choices into the HUD configuration in one go. Nothing happens without
// any, or once hud_options_stored is set.
void store_pending_hud(AppState& app, const PendingHud& pending) {
  if (pending.empty()) return;
  hud_cfg::ensure_hud_config(app);
  if (app.hud_options_stored) return;
  const auto layout = hud_cfg::screen_layout(app);
  const auto [w, h] = hud_cfg::section_size(app);
  const hud_cfg::WriteBorrow borrow(app);
  if (!app.hud_config) return;
  auto& config = *app.hud_config;
  // Only the profile's values are written; what an option screen left
  // pending stays pending.
  const auto kept = config.pending;
  // The pending list is emptied so that applying it writes the profile's values alone; the saved
  // copy goes back afterwards.
  config.pending.fill(std::nullopt);
  // A slot beyond the list is skipped, and of two values for one slot the later one stays.
  for (const auto& [slot, value] : pending)
    if (slot < config.pending.size()) config.pending[slot] = value;
  hud_config::apply_pending_hud_options(config, layout, w, h);
  config.pending = kept;
}

}  // namespace

// Spreads a record over the running game. The full flag matters for the game mode, game type and
// factory profile rows, which are skipped without it.
void apply_profile_record(AppState& app, const ProfileSettings& record, bool full, ProfileServices& services) {
  auto* session = fe_lists::career_session(app);
  if (record.ip_list) {
    const auto count = static_cast<std::int64_t>(record.ip_list->size());
    // An empty name list gives index 0, as the clamp never goes below its lower bound.
    services.set_network_name(app, *record.ip_list,
                              static_cast<std::size_t>(clamp32(record.ip_list_index, 0, count - 1)));
  }
  PendingHud pending_hud;
  // Rows are applied in the record's order, so a repeated name ends with its last value.
  for (const auto& [name, value] : record.kept_value_rows) apply_row(app, record, name, value, full, pending_hud, services);
  // Must follow the loop, which fills the list it stores.
  store_pending_hud(app, pending_hud);
  if (record.opponent_cars) {
    if (auto* setup = setup_in_use(app)) setup->opponent_car = static_cast<std::uint8_t>(clamp32(record.opponent_car_value, 0, 4));
    services.set_live_opponent_cars(app, *record.opponent_cars);
  }
  std::vector<std::uint64_t> playlist;
  playlist.reserve(record.cd_playlist.size());
  // Goes through 32 bits so that a negative entry is not widened with its sign: -1 becomes
  // 4294967295 and not the largest 64-bit value.
  for (const auto n : record.cd_playlist) playlist.push_back(static_cast<std::uint32_t>(n));
  audio::set_music_playlist(app, std::move(playlist));
  // Without an answer the current remaining-track choice stays.
  if (const auto remaining = services.restore_tournament_selection(app, record)) app.remaining_track_index = *remaining;
  services.set_live_knockout(app, record.knockout);
  if (app.career) {
    const auto cars = static_cast<std::int64_t>(app.career->garage_size());
    // Held to the cars in the garage; an empty garage gives 0.
    app.career->set_selected_garage_index(static_cast<std::size_t>(clamp32(record.selected_car, 0, cars - 1)));
  }
  // The session keeps the whole record, also the parts not applied here, and snapshot_profile
  // later updates it in place.
  if (session != nullptr) session->settings = record;
}

// The order matters: an entry's position is the slot its binding takes in the record's bindings.
// Moving a name would shift what is saved where.
const std::array<std::string_view, 19> kBindingAccessors{
    "Controller.Accel",       "Controller.Brake",          "Controller.HandBrake",  "Controller.SteerLeft",
    "Controller.SteerRight",  "Controller.ShiftUp",        "Controller.ShiftDown",  "Controller.Horn",
    "Controller.LookBehind",  "Controller.Lights",         "Controller.ResetCar",   "Controller.CameraView",
    "Controller.Pause",       "Controller.LeftTurnSignal", "Controller.RightTurnSignal",
    "Controller.Hazards",     "Controller.LookLeft",       "Controller.LookRight",  "Controller.LookForward",
};

namespace {
// The key of the binding map an accessor's action is bound under.
std::optional<std::uint16_t> binding_key(std::string_view accessor) {
  const auto action = controllers::controller_action_index(accessor);
  // Checked before the table is indexed; an accessor with no known action has no key and is passed
  // over by the callers.
  if (action == controllers::kNoAction || action >= kvq_input::bindings::kActionCount) return std::nullopt;
  return kvq_input::bindings::kInputActions[action].code;
}
}  // namespace

// One shared instance, created on first use, for callers that have no services of their own.
ProfileServices& null_profile_services() {
  static ProfileServices services;
  return services;
}

// Picks the controller bindings out of a parsed file's rows; rows of another type or name are left
// out.
std::vector<std::pair<std::string, kvq_input::bindings::Binding>> sav_binding_rows(
    std::span<const sav::SavAccessorRow> rows) {
  std::vector<std::pair<std::string, kvq_input::bindings::Binding>> out;
  for (const auto& row : rows) {
    const auto* b = std::get_if<sav::accessor::ControllerBinding>(&row.value);
    if (b == nullptr || row.name.size() < 11 || !row.name.starts_with("Controller.")) continue;
    const auto& w = b->values;
    // A kind the input layer does not know binds nothing.
    kvq_input::bindings::Binding binding;
    if (w[0] <= static_cast<std::uint32_t>(kvq_input::bindings::BindingKind::Hat)) {
      binding.kind = static_cast<kvq_input::bindings::BindingKind>(w[0]);
      binding.device = w[1];
      binding.index = w[2];
      // The word is stored unsigned but means a signed direction: 0xFFFFFFFF becomes -1.
      binding.direction = static_cast<std::int32_t>(w[3]);
      binding.hat_direction = w[4];
      binding.character = w[5];
    }
    // Added even when the kind was unknown. The empty binding then replaces what the action had
    // before.
    out.emplace_back(row.name, binding);
  }
  return out;
}

// Does nothing without a career session. Bytes that cannot be parsed change neither bindings nor
// settings, but the keyboard rows and car lists are still brought up to date.
void apply_profile_bytes(AppState& app, std::span<const std::uint8_t> bytes, bool full, ProfileServices& services) {
  if (fe_lists::career_session(app) == nullptr) return;
  // Bindings first, then the settings from a second read of the same bytes.
  if (auto file = sav::parse_sav(bytes); file && file->accessors) {
    for (const auto& [name, binding] : sav_binding_rows(*file->accessors))
      if (const auto key = binding_key(name)) app.input.binding_map.insert_or_assign(*key, binding);
  }
  // Runs after the profile's bindings are in the map, because it acts only if the binding rows are
  // still the factory ones.
  rebind_keyboard_rows(app, services);
  if (auto file = sav::parse_sav(bytes)) apply_profile_record(app, ss::read_settings_rows(*file), full, services);
  refresh_car_lists(app, services);
}

// The same as apply_profile_bytes, with the bytes read from the session's own profile file.
void apply_profile_options(AppState& app, bool full, ProfileServices& services) {
  auto* session = fe_lists::career_session(app);
  if (session == nullptr) return;
  const auto path = kvq_game::career::save_folder::profile_file_path(session->save_dir, session->profile);
  const auto bytes = read_whole(path);
  if (!bytes) {
    // Without the file both steps are skipped; the companions still run.
    rebind_keyboard_rows(app, services);
    refresh_car_lists(app, services);
    return;
  }
  apply_profile_bytes(app, *bytes, full, services);
}

// The counterpart of apply_row: each value is written in the form that one reads back, such as
// levels counted from their minimum.
std::vector<std::pair<std::string, std::int32_t>> profile_setting_rows(AppState& app) {
  std::vector<std::pair<std::string, std::int32_t>> rows;
  for (const auto& def : fe_choices::OPTION_TABLE) {
    if (def.accessor == kPackageRow) continue;
    // An option without a current choice gets no row, so loading leaves it alone.
    if (const auto c = fe_choices::option_choice(app, def.accessor))
      rows.emplace_back(std::string(def.accessor), static_cast<std::int32_t>(c->index));
  }
  for (auto& row : fe_colour::camera_rows(app.camera_choice)) rows.push_back(std::move(row));
  rows.emplace_back("Game.GameType", app.fe.fe_game_type);
  rows.emplace_back("Comms.GameMode", app.fe.comms_mode);
  rows.emplace_back("Factory.ProfileNum", app.factory_profile_number);
  for (const auto& def : fe_choices::LEVEL_SETTINGS)
    if (const auto v = fe_choices::level_setting_value(app, def.accessor))
      rows.emplace_back(std::string(def.accessor), v->value - v->minimum);
  if (const auto* s = setup_in_use(app)) {
    for (std::uint32_t n = 1; n <= 7; ++n) {
      // Rows are named from 1 to 7 while slots run from 0 to 6.
      const auto t = fe_choices::track_slot(*s, n - 1);
      const std::string prefix = "Track" + std::to_string(n) + ".";
      rows.emplace_back(prefix + "Track", static_cast<std::int32_t>(t.track));
      rows.emplace_back(prefix + "Direction", static_cast<std::int32_t>(race_setup::direction_bits(t.backwards, t.mirror)));
      if (n >= 2) {
        // Laps less one, which apply_track_row adds again: 3 laps are written as 2. Zero stays 0,
        // since subtracting from it would wrap around.
        rows.emplace_back(prefix + "Laps", t.laps == 0 ? 0 : static_cast<std::int32_t>(t.laps - 1));
        rows.emplace_back(prefix + "Traffic", static_cast<std::int32_t>(t.traffic));
      }
    }
    rows.emplace_back("Knockout.TrackNumber", static_cast<std::int32_t>(s->knockout_race));
    rows.emplace_back("Game.Difficutly", s->difficulty);
    rows.emplace_back("Game.Damage", s->damage ? 1 : 0);
    rows.emplace_back("LoopedTrack.Track", static_cast<std::int32_t>(s->looped_track));
  }
  return rows;
}

// Gathers the live values into a fresh record. The playlist, knockout series, opponent cars and
// car selection are not filled in here; snapshot_profile and startup_profile_record add them.
ProfileSettings build_profile_settings(AppState& app, const ProfileServices& services) {
  ProfileSettings out;
  const auto& a = app.audio_levels;
  out.music_level = a.music_level;
  out.sfx_level = a.sfx_level;
  out.engine_level = a.engine_level;
  out.speech_level = a.speech_level;
  out.ambient_level = a.ambient_level;
  out.audio_quality = a.audio_quality;
  const auto view = fe_choices::option_choice(app, "Graphics.ViewDistance");
  out.view_distance = view ? static_cast<std::uint8_t>(view->index) : 0;
  if (app.race_setup) {
    const auto& s = *app.race_setup;
    out.laps = static_cast<std::int32_t>(s.race_laps);
    out.num_opponents = static_cast<std::int32_t>(s.opponents);
    out.traffic = static_cast<std::int32_t>(s.race_traffic);
    out.num_ko_opponents = static_cast<std::int32_t>(s.knockout_opponents);
  } else {
    // Without a race set-up the counts come from the prepared race, with no traffic and four
    // knockout opponents.
    out.laps = static_cast<std::int32_t>(app.prepared.config.laps);
    out.num_opponents = static_cast<std::int32_t>(app.prepared.config.opponents);
    out.traffic = 0;
    out.num_ko_opponents = 4;
  }
  // The full range stands for each axis unless an open screen supplies its dead zones.
  out.axis_bounds.fill(ss::AxisBounds{0, 127});
  if (app.fe.fe_screen)
    if (const auto zones = services.screen_dead_zones(app)) out.axis_bounds = *zones;
  for (std::size_t i = 0; i < kBindingAccessors.size(); ++i) {
    const auto key = binding_key(kBindingAccessors[i]);
    if (!key) continue;
    // An action with nothing bound leaves its slot at the default, and the slots after it keep
    // their places.
    if (const auto it = app.input.binding_map.find(*key); it != app.input.binding_map.end())
      out.bindings[i] = ss::BindingSlot{std::string(kBindingAccessors[i]), it->second};
  }
  out.kept_value_rows = profile_setting_rows(app);
  // Without network names the list stays unset, and a later load then leaves the network name
  // alone.
  if (const auto names = services.network_names(app)) {
    out.ip_list = names->first;
    out.ip_list_index = names->second;
  }
  return out;
}

// Updates the session's record from the running game field by field. What is not assigned here
// keeps the value it was loaded with, so the record must not simply be replaced by the built one.
void snapshot_profile(AppState& app, const ProfileServices& services) {
  std::vector<std::int32_t> playlist;
  for (const auto n : app.prepared.config.audio.playlist) playlist.push_back(static_cast<std::int32_t>(n));
  ProfileSettings built = build_profile_settings(app, services);
  auto* session = fe_lists::career_session(app);
  if (session == nullptr) return;
  auto& record = session->settings;
  // Without a live series the one already in the record stays.
  if (auto knockout = services.live_knockout_record(app)) record.knockout = std::move(knockout);
  if (const auto* setup = setup_in_use(app)) {
    // An empty list counts as none, so the record keeps its cars and the choice that belongs to
    // them.
    if (auto cars = services.live_opponent_cars(app); cars && !cars->empty()) {
      record.opponent_cars = std::move(cars);
      record.opponent_car_value = setup->opponent_car;
    }
  }
  record.cd_playlist = std::move(playlist);
  record.kept_value_rows = std::move(built.kept_value_rows);
  record.ip_list = std::move(built.ip_list);
  record.ip_list_index = built.ip_list_index;
  record.axis_bounds = built.axis_bounds;
  record.bindings = std::move(built.bindings);
  record.laps = built.laps;
  record.num_opponents = built.num_opponents;
  record.traffic = built.traffic;
  record.num_ko_opponents = built.num_ko_opponents;
  record.music_level = built.music_level;
  record.sfx_level = built.sfx_level;
  record.engine_level = built.engine_level;
  record.speech_level = built.speech_level;
  record.ambient_level = built.ambient_level;
  record.audio_quality = built.audio_quality;
  record.view_distance = built.view_distance;
  const auto cars = app.career ? app.career->garage_size() : 0;
  const auto selected = app.career ? app.career->selected_garage_index() : 0;
  // The empty garage is tested first because cars - 1 is unsigned and would wrap around at 0.
  record.selected_car = cars == 0 ? 0 : static_cast<std::int32_t>(std::min(selected, cars - 1));
  // Just this word changes; the other tournament words stay as they are in the record.
  record.tournament_words[1] = remaining_track_key(*session, app.remaining_track_index);
}

// The record for a start without a loaded profile: live settings and playlist, with an empty
// knockout series, no opponent cars, zeroed tournament words and the first car. It needs no career
// session.
ProfileSettings startup_profile_record(AppState& app, const ProfileServices& services) {
  ProfileSettings out = build_profile_settings(app, services);
  for (const auto n : app.prepared.config.audio.playlist) out.cd_playlist.push_back(static_cast<std::int32_t>(n));
  out.knockout = kvq_game::career::standings::KnockoutSeries{};
  out.opponent_cars.reset();
  out.tournament_words = kvq_game::career::sav_career::TournamentWords{0, 0, 0, 0};
  out.selected_car = 0;
  return out;
}

void reset_car_list_selection(AppState& app) {
  // Copied before the reset so that the log line can still tell the old values.
  const auto dealer = app.dealer_index, paint = app.dealer_paint_index, interior = app.dealer_interior_index;
  const auto used = app.used_car_index;
  // Paint and interior go back to 0 together with the dealer car. If that is already the first one
  // they stay as they are, and with the used car at 0 as well nothing is changed or logged.
  if (dealer != 0) {
    app.dealer_index = 0;
    app.dealer_paint_index = 0;
    app.dealer_interior_index = 0;
  } else if (used == 0) {
    return;
  }
  app.used_car_index = 0;
  KVQ_INFO("DealerCar.Car / UsedCar.Car slot 11(0) (0x4F3E40's head)", field("dealer_car", dealer),
           field("paint", paint), field("interior", interior), field("used", used));
}

void refresh_car_lists(AppState& app, ProfileServices& services) {
  // Without a race set-up, live or parked, there are no lists to rebuild.
  if (setup_in_use(app) == nullptr) return;
  const auto* session = fe_lists::career_session(app);
  // The career's year decides the lists; outside a career the fixed track list year stands in.
  const std::uint32_t year = session ? session->career.year : race_setup::kTrackListYear;
  services.rebuild_race_lists(app, year);
}

void rebind_keyboard_rows(AppState& app, ProfileServices& services) {
  const auto pad = services.first_connected_controller(app);
  // Needs a connected pad and untouched factory rows, so bindings the player has changed are never
  // overwritten.
  if (!pad || !services.binding_rows_are_factory(app)) return;
  services.set_factory_keyboard_rows(app, *pad);
  // The list index is one above the pad's number, so pad 0 is entry 1.
  app.controller_list_index[0] = *pad + 1;
  KVQ_INFO("the keyboard's factory rows take the connected pad's layout (D44 item 9)", field("pad", *pad));
}

}  // namespace open_driftmoor::app::profile
