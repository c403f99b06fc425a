/*
 * Builds the lists for the CD player, the profiles, the tournaments and the network addresses.
 * Each function reads AppState afresh and returns a ListValue with the rows and, where one
 * applies, the selected row; nullopt means that there is no list to show. Cursors are kept apart
 * from the rows and can outlast them, so each function has its own rule for a cursor past the end.
 */
#include "open_driftmoor/app/fe_lists/screen_lists.hpp"

#include <algorithm>

#include "kvq_audio/music/player.hpp"
#include "kvq_game/career/catalogues.hpp"
#include "kvq_game/career/rules.hpp"
#include "open_driftmoor/app/fe_choices.hpp"
#include "open_driftmoor/app/fe_lists/cars.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/event_launch.hpp"
#include "open_driftmoor/career_ui/session.hpp"
#include "open_driftmoor/career_ui/tournaments.hpp"

namespace open_driftmoor::app::fe_lists {
namespace {

namespace cat = kvq_game::career::catalogues;
namespace save_folder = kvq_game::career::save_folder;

// A cursor past the end selects nothing and is not clamped: with 5 rows, 4 stays 4 and 5 gives
// nullopt.
std::optional<std::uint64_t> below(std::optional<std::size_t> cursor, std::size_t n) {
  if (cursor && *cursor < n) return *cursor;
  return std::nullopt;
}

std::string title_of(std::string_view song) { return kvq_audio::music::player::split_song_title(song).first; }

}  // namespace

// The music player's songs are used while there is one, else the configured songs. The playlist's
// numbers are indices into this list.
const std::vector<std::string>& playlist_titles(const state::AppState& app) {
  return app.fe_audio.music ? app.fe_audio.music->songs : app.prepared.config.songs;
}

std::optional<ListValue> cd_player_list(const state::AppState& app, std::string_view name) {
  const auto& titles = playlist_titles(app);
  ListValue v;
  if (name == "CDPlayer.AvailableList") {
    v.items.reserve(titles.size());
    for (const auto& t : titles) v.items.emplace_back(TextItem{title_of(t)});
    v.selected = below(app.fe_music.available_row, titles.size());
    return v;
  }
  if (name == "CDPlayer.SelectedList") {
    // Rows follow the playlist's order, repeats included. A number beyond the known songs adds no
    // row.
    const auto& picks = app.prepared.config.audio.playlist;
    for (const auto song : picks)
      if (song < titles.size()) v.items.emplace_back(TextItem{title_of(titles[song])});
    v.selected = below(app.fe_music.selected_row, picks.size());
    return v;
  }
  return std::nullopt;
}

std::optional<ListValue> user_list(const state::AppState& app) {
  const auto* session = career_session(app);
  // The save folder's listing: the career's folder read now, else the start's.
  const auto profiles = session != nullptr ? save_folder::list_profiles(session->save_dir) : app.profile_slots;
  ListValue v;
  v.items.reserve(profiles.size());
  for (const auto& p : profiles) v.items.emplace_back(TextItem{p.name});
  // The front end's own cursor goes first; if it is missing or past the end, the loaded profile is
  // highlighted instead.
  if (const auto cursor = app.fe.services->user_list_selection(app); cursor && *cursor < profiles.size()) {
    v.selected = *cursor;
  } else if (session != nullptr) {
    // The loaded profile: its name and its slot both.
    const auto it = std::find(profiles.begin(), profiles.end(), session->profile);
    if (it != profiles.end()) v.selected = static_cast<std::uint64_t>(it - profiles.begin());
  }
  return v;
}

// Tournament.Tournament works without a chosen tournament and then highlights row 0, but
// Tournament.RemainingTracks needs one, since its rows are that tournament's events.
std::optional<ListValue> tournament_list(state::AppState& app, std::string_view name) {
  if (name != "Tournament.Tournament" && name != "Tournament.RemainingTracks") return std::nullopt;
  const auto* session = career_session(app);
  if (session == nullptr) return std::nullopt;
  const auto* chosen = career_ui::selected_tournament(*session);
  ListValue v;
  if (name == "Tournament.Tournament") {
    const auto type = fe_choices::option_choice(app, "Tournament.EventType");
    // With no event type chosen, era 0 is listed.
    const auto list = career_ui::tournaments_of_era(*session, type ? type->index : 0);
    if (list.empty()) return std::nullopt;
    v.selected = 0;
    for (std::size_t k = 0; k < list.size(); ++k) {
      v.items.emplace_back(TextItem{fe_text(app, cat::tournament_name_text_id(*list[k]))});
      // Compared by id, so the match does not depend on both pointers leading to the same object.
      if (chosen != nullptr && cat::tournament_id(*list[k]) == cat::tournament_id(*chosen)) v.selected = k;
    }
    return v;
  }
  if (chosen == nullptr) return std::nullopt;
  for (const auto e : kvq_game::career::rules::remaining_tournament_events(session->career, *chosen))
    if (e < chosen->events.size())
      v.items.emplace_back(
          TextItem{cat::catalogue_entry_text(session->catalogues, career_ui::event_fields(chosen->events[e]).track_id)});
  // Leaving here on an empty list also keeps size() - 1 below from wrapping. With 3 rows, an index
  // of 7 then becomes 2.
  if (v.items.empty()) return std::nullopt;
  v.selected = std::min<std::uint64_t>(app.remaining_track_index, v.items.size() - 1);
  return v;
}

// Exists only while a LAN browser is open. The selected row may lie past the last address, so code
// that indexes with it must check first.
std::optional<ListValue> address_list(const state::AppState& app) {
  if (!app.fe.lan_browser) return std::nullopt;
  const auto& b = *app.fe.lan_browser;
  ListValue v;
  v.items.reserve(b.history.size());
  for (const auto& a : b.history) v.items.emplace_back(TextItem{a});
  v.selected = b.history_index;  // as kept, not clamped
  return v;
}

}  // namespace open_driftmoor::app::fe_lists
