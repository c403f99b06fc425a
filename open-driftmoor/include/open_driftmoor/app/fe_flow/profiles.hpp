#pragma once

// The menus' players over the career session: the save folder's profiles
// listed, one chosen (loaded, its options applied, player.lst written), one
// created (the name's rules, the slot check, written through the save
// folder's one writer) and one deleted. Main thread only.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kvq_game/career/save_folder.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::fe_flow::profiles {

using kvq_game::career::save_folder::ProfileId;

// The career's save folder, else the start's (KVQ5_SAVE_DIR or the user
// folder's SaveData).
std::filesystem::path menu_save_dir(const state::AppState& app);
// The folder's profiles, sorted by name.
std::vector<ProfileId> menu_profiles(const state::AppState& app);
// The career's player: the profile it was loaded from or is to be saved
// to (also after the game set-up's fresh career, which keeps the start's
// player, as the user list's highlighted row does); none without a career.
std::optional<ProfileId> career_menu_profile(const state::AppState& app);
// Whether any slot holds the name (true for the empty name, and without a
// career for a name the start's folder holds).
bool menu_profile_exists(const state::AppState& app, std::string_view name);
// The profile loaded into the career and made the player's name; false
// without a career or when its file is missing or unreadable.
bool load_menu_profile(state::AppState& app, const ProfileId& id);
// A fresh career's profile written for the name and slot (clamped to 9),
// with the loaded profile's settings, else the defaults; false without a
// career, for a taken or unusable name, or when the write fails.
bool create_menu_profile(state::AppState& app, const ProfileId& id);
// The profile's files removed; the error's text on failure.
std::optional<std::string> delete_menu_profile(state::AppState& app, const ProfileId& id);

}  // namespace open_driftmoor::app::fe_flow::profiles
