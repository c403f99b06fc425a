// The way back to the menus after a race: the screen the race came from,
// with the history a player walking there from "gamesetup" would leave.
#include <algorithm>
#include <utility>

#include "kvq_base/log.hpp"
#include "kvq_game/career/save_folder.hpp"
#include "kvq_game/career/standings.hpp"
#include "kvq_game/career/track_records.hpp"
#include "kvq_ui/layout/pointer.hpp"
#include "open_driftmoor/app/audio/fe_sound.hpp"
#include "open_driftmoor/app/fe_choices/levels.hpp"
#include "open_driftmoor/app/fe_flow.hpp"
#include "open_driftmoor/app/fe_lists/cars.hpp"
#include "open_driftmoor/app/fe_screens.hpp"
#include "open_driftmoor/app/loading.hpp"
#include "open_driftmoor/app/race_audio/race_sound.hpp"
#include "open_driftmoor/app/race_end/race_end.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/session.hpp"
#include "open_driftmoor/career_ui/summary.hpp"
#include "open_driftmoor/netplay/cars.hpp"

namespace open_driftmoor::app::race_end {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::race_end");

using kvq_base::log::field;
namespace nav = kvq_game::layout::nav;
namespace sf = kvq_game::career::save_folder;

using Names = std::vector<std::string>;

// Gives the screens to step through, the screen to show and an optional popup. Types 4 to 11 are
// settled in the first switch, before a running knockout series is considered.
ReentryScreens by_game_type(const ReentryInput& in) {
  const auto& f = in.event_flags;
  switch (in.game_type) {
    case 4:
      // Without the first flag the player returns to the event's prerace screen. With all three
      // set the era's end is shown, and otherwise the tournament screen.
      if (!f[0]) return {{"gamesetup", "tournament"}, "prerace", {}};
      if (f[1] && f[2]) return {{"gamesetup", "VictoryRoom"}, "endofera", {}};
      return {{"gamesetup"}, "tournament", {}};
    case 5: return {{"gamesetup", "tournament"}, "prerace", {}};
    case 6: return {{"gamesetup", "tournament", "garage"}, "dealership", {}};
    case 7: return {{"gamesetup", "tournament", "garage"}, "usedcars", {}};
    case 8: return {{"gamesetup", "tournament", "garage"}, "carsetup", {}};
    case 9:
      if (in.every_stage_done) return {{}, "gamesetup", {}};
      return {{"gamesetup"}, "factorydriver", {}};
    case 10: return {{"gamesetup"}, "tournament", {}};
    case 11: return {{"gamesetup"}, "victoryroom", {}};
    default: break;
  }
  // A running series overrides the plain screens: type 2 goes to knockoutraceinfo while it runs
  // and to knockout once it does not.
  if (in.knockout_running) return {{"gamesetup"}, "knockoutraceinfo", {}};
  switch (in.game_type) {
    case 0: return {{"gamesetup"}, "quickrace", {}};
    case 1: return {{"gamesetup"}, "quickknockout", {}};
    case 2: return {{"gamesetup"}, "knockout", {}};
    default: return {{}, "gamesetup", {}};
  }
}

// Rebuilds the path to the room screen from the connection mode. Mode 0 adds two screens, modes 1
// to 3 add one, and any other value leaves gamesetup alone in the history.
ReentryScreens network_screens(const ReentryInput& in) {
  Names history{"gamesetup"};
  switch (in.comms_mode) {
    case 0: history.insert(history.end(), {"serverlist", "udpip"}); break;
    case 1: history.emplace_back("local"); break;
    case 2: history.emplace_back("modem"); break;
    case 3: history.emplace_back("peertopeerip"); break;
    default: break;
  }
  return {std::move(history), in.host ? "creategame" : "joingame", {}};
}

bool network_game(const state::AppState& app) { return app.net_session.has_value(); }

bool session_host(const state::AppState& app) {
  if (!app.launch_session) return false;
  const auto& s = *app.launch_session;
  const auto players = s.player_table();
  // The host is the player whose id equals the seat of the first table entry. The empty test must
  // come before front(), and a negative own id never counts as host.
  return s.own_id() >= 0 && !players.empty() && static_cast<std::int64_t>(players.front().seat) == s.own_id();
}

void draw_loading(state::AppState& app, std::uint32_t step) {
  loading::FeLoadingHost host;
  host.root = kvq_assets::GameDataRoot{app.game_data_root};
  host.screens = &app.loading_screens;
  loading::show_fe_return_loading(host, app.front ? &*app.front : nullptr, step);
}

// The race's output, music and speech serve the menus again (one device
// a process: the menus must not open a second one).
void take_back_race_audio(state::AppState& app) {
  // The race's songs played in place of the menus': the screen loaded next
  // chooses its music afresh.
  app.fe_music.last_music_pattern.clear();
  // A sound service of another type has nothing to hand back, but the music pattern is cleared by
  // then in either case.
  auto* sound = dynamic_cast<race_audio::AudioRaceSound*>(app.services.sound.get());
  if (!sound) return;
  auto& held = sound->binding().components();
  auto& fe = app.fe_audio;
  // A part moves over only where the menus have none of their own. The resets below then make the
  // race side let go of whatever was left, including parts the menus did not need.
  if (!fe.output && held.output) fe.output = std::move(held.output);
  if (!fe.music && held.music) fe.music = std::move(held.music);
  if (!fe.speech && held.speech) fe.speech = std::move(held.speech);
  held.output.reset();
  held.music.reset();
  held.speech.reset();
}

// Drops the open screen and all stacked layouts along with the old navigation. A screen must be
// loaded after this call, not before, or it would be thrown away.
void install_stack(state::AppState& app, nav::NavStack stack) {
  auto& fe = app.fe;
  fe.layout_stack.clear();
  fe.fe_screen.reset();
  fe.fe_screen_name.reset();
  fe.nav_stack = std::move(stack);
}

// Opens the name entry over gamesetup, so that gamesetup lies beneath it in the navigation.
void no_profile_entry(state::AppState& app, std::uint8_t game_type) {
  auto& fe = app.fe;
  nav::NavStack stack;
  nav::nav_stack_step(stack, "gamesetup", 0, true);
  install_stack(app, std::move(stack));
  sync_tournament_event_type(app);
  fe_screens::load_fe_screen(app, "gamesetup");
  fe_flow::open_fe_screen(app, "selectname", 1, true);
  fe.fe_pointer = std::pair{320.0f, 394.0f};
  // The pointer position is kept in fe_pointer and also in the screen itself; the second is
  // written only when a screen is loaded and the cursor switch is off.
  const auto& switches = kvq_game::enhanced::ensure_env_switches();
  if (fe.fe_screen && !switches.is_set(kvq_game::enhanced::Switch::kvq_fe_cursor))
    kvq_game::layout::pointer::set_screen_pointer(*fe.fe_screen, kvq_game::layout::pointer::Point{320.0f, 394.0f});
  KVQ_INFO("front end: back from the race, no profile to load (0x4D3B63) \u2014 selectname",
           field("game_type", game_type),
           field("screen", fe.fe_screen_name ? std::string_view(*fe.fe_screen_name) : std::string_view("none")),
           field("nav", fe_flow::nav_text(fe.nav_stack)));
  draw_loading(app, 9);
}

}  // namespace

// The cases are tried in order of precedence: replay, factory victory, aborted race, network game,
// then the game type. A replay started from the menus therefore goes to loadreplay whatever the
// other fields say.
ReentryScreens reentry_screens(const ReentryInput& in) {
  if (in.replay_from_fe) return {{}, "gamesetup", "loadreplay"};
  const bool t5_9 = in.game_type >= 5 && in.game_type <= 9;
  if (!in.aborted && in.game_type == 9 && in.factory_victory_due && !in.network_game) {
    // Once every stage is done the factorydriver screen is left out of the history, so the way
    // back leads straight to gamesetup.
    if (in.every_stage_done) return {{"gamesetup"}, "factoryvictory", "levelvictory"};
    return {{"gamesetup", "factorydriver"}, "factoryvictory", "levelvictory"};
  }
  // Outside network games, aborted races of types 5 to 8 return where a finished one would, and
  // type 9 goes to factorydriver even with every stage done. Network games return to their room
  // screens only for types 5 to 9. Of the rest, type 11 keeps its victory room and the others land
  // on gamesetup: an aborted type 4 goes there, not to the tournament.
  if (in.aborted) {
    if (in.game_type >= 5 && in.game_type <= 8 && !in.network_game) return by_game_type(in);
    if (in.game_type == 9 && !in.network_game) return {{"gamesetup"}, "factorydriver", {}};
    if (t5_9 && in.network_game) return network_screens(in);
    if (in.game_type == 11) return {{"gamesetup"}, "victoryroom", {}};
    return {{}, "gamesetup", {}};
  }
  if (in.network_game) return network_screens(in);
  return by_game_type(in);
}

// Finds the save file of the player named in the player list. Nothing is returned if the list is
// missing, too large or unparsable, or if the profile it names cannot be read, so a path returned
// here has just been read successfully.
std::optional<std::filesystem::path> last_profile_file(const std::filesystem::path& save_folder) {
  const auto list = sf::read_player_list(save_folder);
  if (!list || list->size() > sf::kPlayerListMaxBytes) return std::nullopt;
  const auto parsed = sf::parse_leading_number(*list);
  if (!parsed) return std::nullopt;
  // The name becomes a file name: the gate refuses separators, ".." and NUL.
  if (!sf::profile_name_is_safe(parsed->second)) return std::nullopt;
  // The list gives the number first and the name second, while the profile id takes them the other
  // way round.
  const sf::ProfileId id{parsed->second, parsed->first};
  if (!sf::read_sav_profile(save_folder, id)) return std::nullopt;
  return sf::profile_file_path(save_folder, id);
}

void reenter_fe_after_race(state::AppState& app, bool aborted) { reenter_fe_after_race(app, aborted, sf::save_dir()); }

// Brings the menus back in a fixed order: leave the room, take the audio back, choose the screens,
// install the navigation, then load. The debug menu and a missing profile each end it early, with
// their own closing loading step.
void reenter_fe_after_race(state::AppState& app, bool aborted, const std::filesystem::path& save_folder) {
  auto& fe = app.fe;
  // 1-4.
  const bool replay = std::exchange(app.replay_from_fe, false);
  // The room is left even when no menus are parked. The session object itself stays, and
  // network_game still finds it further down.
  if (app.net_session) netplay::cars::leave_race_room(*app.net_session);
  // Clearing the flag here makes a repeated call stop at this line, so the audio and screens are
  // handed back once.
  if (!std::exchange(app.fe_parked, false)) return;
  const std::uint8_t game_type = app.parked_game_type;
  take_back_race_audio(app);
  // 5.
  if (aborted && !app.track_records_copy.empty()) {
    app.track_records = kvq_game::career::track_records::load_track_records(
        kvq_assets::GameDataRoot{app.game_data_root}, app.track_records_copy);
    KVQ_DEBUG("track records reloaded (0x4FAE20, aborted-race entry)",
              field("path", app.track_records_copy.string()));
  }
  draw_loading(app, 0);
  // The debug menu's races come back to its text screen: no layout screen
  // was up when the race started, and loading one would leave the menu (and
  // its career screen, now showing the event's standings) behind for good.
  if (app.debug_menu && !replay) {
    // This path returns before sync_tournament_event_type, which would otherwise clear the index.
    if (game_type == 4) app.tournament_event_index = 0;
    KVQ_INFO("front end: back from the race to the debug menu", field("game_type", game_type),
             field("aborted", aborted));
    draw_loading(app, 9);
    return;
  }
  // 7.
  if (!last_profile_file(save_folder)) {
    no_profile_entry(app, game_type);
    return;
  }
  // 8.
  fe.services->refresh_fe_lists(app);
  if (game_type == 4) app.tournament_event_index = 0;
  // 9.
  ReentryInput in;
  in.replay_from_fe = replay;
  in.aborted = aborted;
  in.game_type = game_type;
  in.network_game = network_game(app);
  in.host = session_host(app);
  in.comms_mode = fe.comms_mode;
  in.career = app.career != nullptr;
  in.knockout_running = app.knockout && kvq_game::career::standings::series_running(app.knockout->series);
  const auto screens = reentry_screens(in);
  // 10.
  nav::NavStack stack;
  // Each screen is stepped through as if visited, with 0 for a screen and 1 for a popup. Type 6
  // gives gamesetup, tournament, garage and then dealership.
  for (const auto& name : screens.history) nav::nav_stack_step(stack, name, 0, true);
  nav::nav_stack_step(stack, screens.target, 0, true);
  if (screens.popup) nav::nav_stack_step(stack, *screens.popup, 1, true);
  // 11.
  const auto nav_names = fe_flow::nav_text(stack);
  // 12-14.
  install_stack(app, std::move(stack));
  // This may change the menus' game type, but the screens were already chosen from the parked
  // type.
  sync_tournament_event_type(app);
  fe_screens::load_fe_screen(app, screens.target);
  // The popup needs a loaded screen beneath it: the target is pushed onto the layout stack first,
  // and if it did not load the popup is left out.
  if (screens.popup && fe.fe_screen) {
    fe_screens::push_layout_stack(app);
    fe_screens::load_fe_screen(app, *screens.popup);
  }
  KVQ_INFO("front end: back from the race (0x4D3420)", field("game_type", game_type), field("aborted", aborted),
           field("replay", replay), field("flags", 0),
           field("screen", fe.fe_screen_name ? std::string_view(*fe.fe_screen_name) : std::string_view("none")),
           field("nav", nav_names));
  draw_loading(app, 9);
}

void reload_profile_at_fe_entry(state::AppState& app) {
  if (!app.career) return;
  auto* session = fe_lists::career_session(app);
  const auto profile = app.career->loaded_profile();
  // 1-3.
  const std::int64_t money_before = session != nullptr ? session->career.money : 0;
  if (!profile || session == nullptr || !career_ui::load_profile(*session, sf::ProfileId{profile->first, profile->second})) {
    KVQ_DEBUG("front end: profile reload at FE entry found nothing on disk yet (0x4D3B52) \u2014 keeping the live career");
    return;
  }
  // 4.
  KVQ_DEBUG("front end: profile reloaded from disk (0x501340 + 0x4D3B52)", field("profile", profile->first),
            field("money", session->career.money), field("money_before", money_before),
            field("state", career_ui::career_summary_line(*session)));
  // 5. The parked set-up stands in for the call when none is active.
  const bool borrowed = !app.race_setup && app.parked_race_setup;
  if (borrowed) app.race_setup = std::exchange(app.parked_race_setup, std::nullopt);
  app.fe.callbacks->apply_profile_options(app);
  // Hands the set-up back with whatever the options changed in it, so restore_parked_state still
  // finds it and no active set-up is left behind.
  if (borrowed) app.parked_race_setup = std::exchange(app.race_setup, std::nullopt);
  // 6.
  const auto level = [&](std::string_view name) {
    const auto v = fe_choices::level_setting_value(app, name);
    return v ? v->value : 0;
  };
  KVQ_INFO("front end: the profile's accessors re-applied (0x4D3B52 \u2192 0x4B7FD0)",
           field("music", level("Audio.MusicLevel")), field("sfx", level("Audio.SfxLevel")));
}

// Brings the stored event type within what the career has open, and folds game types that belong
// to the tournament into type 4. It runs before the screen is loaded on both ways back to the
// menus.
void sync_tournament_event_type(state::AppState& app) {
  constexpr std::string_view kKey = "Tournament.EventType";
  if (app.career) {
    const auto it = app.fe_settings.find(kKey);
    const std::uint64_t stored = it == app.fe_settings.end() ? 0 : it->second;
    const auto [all_events, highest] = app.career->event_types_open();
    // With all events open, any stored value above 1 counts as 2, so 7 becomes 2.
    const std::uint64_t type = all_events && stored > 1 ? 2 : stored;
    // The value is capped before the cast, so a large stored number cannot wrap round to a small
    // type.
    app.career->select_tournament_event_type(static_cast<std::uint32_t>(std::min<std::uint64_t>(type, UINT32_MAX)));
    // The limit is the first value not allowed. With all events open it is 3; with highest at 1 it
    // is 2, so a stored 2 is reset to 0.
    const std::int64_t limit = all_events ? 3 : static_cast<std::int64_t>(highest) + 1;
    app.fe_settings[std::string(kKey)] = static_cast<std::int64_t>(type) < limit ? type : 0;
  }
  // A reference, so the change reaches the menus' own game type: 5, 10 and 11 become 4. This and
  // the index reset below happen without a career too.
  auto& t = app.fe.fe_game_type;
  if (t == 5 || t == 10 || t == 11) t = 4;
  app.tournament_event_index = 0;
}

}  // namespace open_driftmoor::app::race_end
