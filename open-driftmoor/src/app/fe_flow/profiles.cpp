/*
 * Runs the menus' profile operations on the career session's save folder, or on the default folder
 * when app has no session. Listing, checking and deleting work in both cases, while loading and
 * creating need a session and return false without one. Loading and deleting also keep shared
 * state in step: app.player_name follows a profile that was loaded, and the session starts a new
 * career when its own profile is deleted.
 */
#include "open_driftmoor/app/fe_flow/profiles.hpp"

#include <algorithm>
#include <system_error>

#include "kvq_base/log.hpp"
#include "open_driftmoor/app/fe_lists/cars.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/session.hpp"

namespace open_driftmoor::app::fe_flow::profiles {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::fe_flow::profiles");

namespace sf = kvq_game::career::save_folder;

}  // namespace

std::filesystem::path menu_save_dir(const state::AppState& app) {
  if (const auto* s = fe_lists::career_session(app)) return s->save_dir;
  return sf::save_dir();
}

std::vector<ProfileId> menu_profiles(const state::AppState& app) { return sf::list_profiles(menu_save_dir(app)); }

std::optional<ProfileId> career_menu_profile(const state::AppState& app) {
  const auto* s = fe_lists::career_session(app);
  if (s == nullptr) return std::nullopt;
  return s->profile;
}

bool menu_profile_exists(const state::AppState& app, std::string_view name) {
  return sf::profile_slot_exists(menu_save_dir(app), name);
}

bool load_menu_profile(state::AppState& app, const ProfileId& id) {
  auto* s = fe_lists::career_session(app);
  if (s == nullptr) return false;
  const bool loaded = career_ui::load_profile(*s, id);
  // A player list that could not be written still leaves the profile loaded.
  if (s->profile_loaded && s->profile == id) app.player_name = id.name;
  KVQ_INFO("profile chosen", field("profile", id.name), field("slot", id.slot), field("loaded", loaded));
  return loaded;
}

bool create_menu_profile(state::AppState& app, const ProfileId& id) {
  auto* s = fe_lists::career_session(app);
  if (s == nullptr) return false;
  // A new profile starts from the settings of the one now loaded, or from default settings when
  // none is.
  const auto settings = s->profile_loaded ? s->settings : career_ui::ProfileSettings{};
  const bool created = career_ui::create_profile(*s, id.name, id.slot, settings);
  KVQ_INFO("profile created", field("profile", id.name), field("slot", std::min<std::uint8_t>(id.slot, 9)),
           field("created", created));
  return created;
}

// Returns nullopt on success, otherwise the error text; a failure returns before the player list
// or the session is touched.
std::optional<std::string> delete_menu_profile(state::AppState& app, const ProfileId& id) {
  const auto dir = menu_save_dir(app);
  if (auto removed = sf::delete_profile_files(dir, id); !removed) return removed.error().message();
  KVQ_INFO("profile deleted", field("profile", id.name), field("slot", id.slot));
  // A player list naming it would bring it back, blank, at the next start.
  if (sf::read_player_list(dir) == std::to_string(id.slot) + id.name) {
    // The list matches when it holds the slot digits followed by the name, so slot 2 and Ann
    // compare as 2Ann. A failed removal is ignored, and the deletion still counts as done.
    std::error_code ignored;
    std::filesystem::remove(dir / "player.lst", ignored);
  }
  // The deleted profile is no longer the one saves go to.
  if (auto* s = fe_lists::career_session(app); s != nullptr && s->profile_loaded && s->profile == id)
    career_ui::new_career(*s);
  return std::nullopt;
}

}  // namespace open_driftmoor::app::fe_flow::profiles
