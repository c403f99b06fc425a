#include <algorithm>

#include "accessors/families.hpp"
#include "kvq_audio/music/player.hpp"
#include "kvq_game/career/catalogues.hpp"
#include "kvq_game/career/save_folder.hpp"
#include "kvq_game/career/track_records.hpp"
#include "open_driftmoor/accessors/car_sources.hpp"
#include "open_driftmoor/app/replay/load.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/program.hpp"

// The selected row of the lists the screens show as one text: a plain text
// row gives its text; a row of columns, or a position past the list, the
// empty text; no list, none.
namespace open_driftmoor::accessors::families {
namespace {

using Text = std::optional<std::string>;

Text row_or_empty(const std::vector<std::string>& rows, std::size_t index) {
  return index < rows.size() ? rows[index] : std::string();
}

// The track whose records the records list shows.
std::string records_track(const AppState& app) {
  if (!app.race_setup) return app.prepared.track_name;
  const auto& s = *app.race_setup;
  if (app.fe.fe_game_type == 1) {
    if (s.looped_tracks.empty()) return {};
    return s.looped_tracks[s.looped_track < s.looped_tracks.size() ? s.looped_track : 0];
  }
  if (s.tracks.empty()) return {};
  return s.tracks[s.race_track < s.tracks.size() ? s.race_track : 0];
}

// The parts lists need a garage car whose model the catalogue knows.
bool parts_lists_exist(const AppState& app) {
  const auto* s = car_sources::career_session(app);
  const auto* car = car_sources::current_garage_car(app);
  return s != nullptr && car != nullptr && kvq_game::career::catalogues::find_car(s->catalogues, car->car_id) != nullptr;
}

// The position, clamped to the list; 0 for an empty one.
std::size_t clamped_row(std::uint64_t at, std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(at, n - 1)); }

Text user_list_row(const AppState& app) {
  const auto* s = car_sources::career_session(app);
  // The save folder is the career's: without one there is no list.
  if (s == nullptr) return std::nullopt;
  const auto profiles = kvq_game::career::save_folder::list_profiles(s->save_dir);
  // The entry picked in the list, else the loaded profile (name and slot).
  if (const auto& picked = app.fe.menu.user_selection; picked && *picked < profiles.size()) return profiles[*picked].name;
  for (const auto& p : profiles)
    if (p == s->profile) return p.name;
  return profiles.empty() ? std::string() : profiles.front().name;
}

}  // namespace

std::optional<std::string> list_row_text(AppState& app, std::string_view name, std::string_view) {
  const auto& session = app.net_session;
  const auto& browser = app.fe.lan_browser;
  if (name == "Comms.ModemList" || name == "Comms.PhoneList" || name == "Comms.LobbyPlayerList") return std::string();
  if (name == "Comms.PlayerList") {
    // Without a session: eight free-slot texts; with one: player rows.
    if (session) return std::string();
    return text_of(app, 287).value_or(std::string());
  }
  if (name == "Comms.GamesList" || name == "Comms.ServerList") {
    if ((session && session->lobby) || browser) return std::string();
    return std::nullopt;
  }
  if (name == "Comms.IPList") {
    if (!browser) return std::nullopt;
    if (browser->selection >= browser->found.size()) return std::string();
    return browser->found[browser->selection].address.to_string();
  }
  if (name == "Track.Records") {
    const auto track = records_track(app);
    if (!kvq_game::career::track_records::find_track_records(app.track_records, track)) return std::nullopt;
    return std::string();
  }
  if (name == "Replay.List") {
    const auto files = app::replay::load::replay_list(app);
    return row_or_empty(files, clamped_row(app.replay_state.replay_list_index, files.size()));
  }
  if (name == "UserList.UserList") return user_list_row(app);
  if (name == "CDPlayer.AvailableList") {
    // The music player's songs once it is open, else the start's list.
    const auto& songs = app.fe_audio.music ? app.fe_audio.music->songs : app.prepared.config.songs;
    if (songs.empty()) return std::string();
    const std::size_t at = app.fe_music.available_row.value_or(0);
    if (at >= songs.size()) return std::string();
    return kvq_audio::music::player::split_song_title(songs[at]).first;
  }
  if (name == "CDPlayer.SelectedList") {
    const auto& songs = app.prepared.config.songs;
    const auto& picks = app.prepared.config.audio.playlist;
    const auto first = std::find_if(picks.begin(), picks.end(), [&](auto song) { return song < songs.size(); });
    if (first == picks.end()) return std::string();
    return kvq_audio::music::player::split_song_title(songs[*first]).first;
  }
  if (name == "Parts.AllParts" || name == "Parts.InstallList" || name == "Parts.ShoppingList" ||
      name == "Parts.RepairShoppingList" || name == "Parts.OwnedDamageRepairList" || name == "Parts.UsedDamageList") {
    // Shop rows are rows of columns.
    if (!parts_lists_exist(app)) return std::nullopt;
    return std::string();
  }
  return std::nullopt;
}

}  // namespace open_driftmoor::accessors::families
