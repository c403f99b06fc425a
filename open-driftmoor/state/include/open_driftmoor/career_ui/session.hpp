#pragma once

// The running career of the program: one session record holding the career,
// the catalogues, the profile it saves to and the career screen's selection,
// and the operations that load, save, create and reset it. Main thread only.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kvq_assets/game_data.hpp"
#include "kvq_game/career/catalogues.hpp"
#include "kvq_game/career/errors.hpp"
#include "kvq_game/career/record.hpp"
#include "kvq_game/career/sav_settings.hpp"
#include "kvq_game/career/save_folder.hpp"
#include "kvq_platform/env.hpp"
#include "kvq_race/race/random.hpp"

namespace open_driftmoor::career_ui {

using kvq_game::career::catalogues::GameCatalogues;
using kvq_game::career::errors::CareerError;
using kvq_game::career::record::Career;
using kvq_game::career::sav_settings::ProfileSettings;
using kvq_game::career::save_folder::ProfileId;

// The career race launched and not yet filed.
struct PendingEvent {
  std::uint8_t kind = 0;  // 1: raced in the garage car at garage_row
  std::size_t garage_row = 0;
  bool is_mission = false;
  std::size_t mission_index = 0;
  std::size_t event_index = 0;
  std::uint16_t tournament_id = 0;
  bool is_finale = false;
  bool keep_car_row = false;
  friend bool operator==(const PendingEvent&, const PendingEvent&) = default;
};

inline constexpr std::uint8_t kNoticePlain = 0;
inline constexpr std::uint8_t kNoticeConfirm = 1;
inline constexpr std::uint8_t kNoNotice = 2;
// The menus' "loading the profile failed" text.
inline constexpr std::uint32_t kNoticeProfileUnreadable = 806;

struct CareerSession {
  Career career;
  GameCatalogues catalogues;
  std::vector<std::uint16_t> shopping_list;
  std::string status_line;
  ProfileId profile;
  std::filesystem::path save_dir;
  ProfileSettings settings;
  std::optional<PendingEvent> pending_event;
  std::uint32_t notice_text_id = 0;
  std::uint8_t notice_kind = kNoNotice;
  std::size_t tournament_index = 0;
  std::size_t car_row = 0;
  std::size_t part_row = 0;
  bool factory_mode = false;
  bool club_mode = false;
  bool forfeit_confirmed = false;
  bool last_race = false;
  bool end_of_era = false;
  bool era_changed = false;
  bool finale_offer = false;
  bool profile_loaded = false;
  std::uint8_t page = 0;
  // The game generator the career's draws of opponent looks step.
  kvq_game::race::GameRandom random{};
};

// The last filed factory mission lives in the career record.
inline std::optional<std::uint64_t> last_mission(const CareerSession& s) { return s.career.current_mission; }

// The settings' tournament words: 1 the selected tournament's catalogue
// index; 4 and 5 the tournament in progress (event index, catalogue index;
// -1 for none).
std::int32_t selected_tournament_setting(const ProfileSettings& s);
std::optional<std::pair<std::uint32_t, std::int32_t>> tournament_in_progress_setting(const ProfileSettings& s);
void clear_tournament_in_progress(ProfileSettings& s);

// The profile of this start: KVQ5_PROFILE in slot 8, else player.lst, else
// the first listed profile, else "DRIVER" in slot 8. A name that may not
// become a file name is refused with a warning and the next source is tried.
ProfileId startup_profile(const kvq_platform::env::Environment& env, const std::filesystem::path& save_dir);

// Fails only when the catalogues cannot be loaded. A missing profile gives a
// fresh career that counts as loaded, so the first save creates the file; a
// profile file that cannot be read gives a fresh career that is not loaded
// (nothing is saved over the file) and leaves the unreadable-profile notice.
std::expected<CareerSession, CareerError> load_career_at_startup(
    const kvq_assets::GameDataRoot& root,
    const kvq_platform::env::Environment& env = kvq_platform::env::Environment::process());

// False, changing nothing, when the save file is missing or does not map
// (a file that is there but does not read is warned of and left as it is);
// false also when player.lst cannot be written (the profile stays loaded).
bool load_profile(CareerSession& s, const ProfileId& id);

// The warning of a profile file that is there but cannot be read, and (the
// report) the menus' notice 806 with one button besides; the file is left
// as it is.
void warn_damaged_profile(const CareerSession& s, const ProfileId& id);
void report_damaged_profile(CareerSession& s, const ProfileId& id);

// Failures are logged and put on the status line as "SAVE FAILED: ...".
void save_profile(CareerSession& s);

// False when the name is taken in any slot, is not a safe file name, holds a
// '.', or the write fails (the old career and profile then stay).
bool create_profile(CareerSession& s, std::string_view name, std::uint8_t slot, const ProfileSettings& settings);

// A fresh career with default settings; nothing is saved until a profile is
// loaded or created.
void new_career(CareerSession& s);

// The market's move: a new seed into `seed`, offers on listed garage cars,
// used cars valued, the market topped up.
void refresh_market(CareerSession& s, kvq_game::race::GameRandom& seed);

}  // namespace open_driftmoor::career_ui
