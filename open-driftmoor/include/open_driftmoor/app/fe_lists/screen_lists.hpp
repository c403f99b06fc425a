#pragma once

// The lists of the music panel, the player list, the career's tournaments
// and the LAN browser's address history. Each is built afresh; none means
// its source is not there now.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "open_driftmoor/app/fe_lists.hpp"

namespace open_driftmoor::app::fe_lists {

// The music panel's song names: the running player's, else those kept for it.
const std::vector<std::string>& playlist_titles(const state::AppState& app);

// "CDPlayer.AvailableList" and "CDPlayer.SelectedList"; none for other names.
std::optional<ListValue> cd_player_list(const state::AppState& app, std::string_view name);
// "UserList.UserList": the save folder's profiles.
std::optional<ListValue> user_list(const state::AppState& app);
// "Tournament.Tournament" and "Tournament.RemainingTracks"; none without a
// career, for an empty list and for other names. The tournament records
// carry one name text, so the "SHORT" form shows it too.
std::optional<ListValue> tournament_list(state::AppState& app, std::string_view name);
// "Comms.IPList": the LAN browser's addresses; none without a browser.
std::optional<ListValue> address_list(const state::AppState& app);

}  // namespace open_driftmoor::app::fe_lists
