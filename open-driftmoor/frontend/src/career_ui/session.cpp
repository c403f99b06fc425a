/*
 * Chooses the profile to open, reads and writes its .sav file, and keeps the career, profile id
 * and settings held in the session in step with it. At start-up the catalogues load first, because
 * the migration and the .sav mapping both need them; then the profile is chosen and its file read.
 * The profile_loaded flag gates writing: save_profile does nothing while it is false. Three of the
 * settings' tournament_words carry the chosen tournament and the one in progress from one session
 * to the next, as positions in the catalogue's tournament list plus an event index.
 */
#include "open_driftmoor/career_ui/session.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "kvq_base/log.hpp"
#include "kvq_game/career/economy.hpp"
#include "kvq_game/career/migration.hpp"
#include "kvq_game/career/sav_career.hpp"
#include "kvq_game/career/used_market.hpp"
#include "kvq_race/opponents.hpp"
#include "open_driftmoor/career_ui/summary.hpp"
#include "open_driftmoor/career_ui/tournaments.hpp"

namespace open_driftmoor::career_ui {
namespace {

KVQ_LOG_TARGET("open_driftmoor::career_ui::session");

namespace sf = kvq_game::career::save_folder;
namespace ss = kvq_game::career::sav_settings;

constexpr std::uint8_t kDefaultSlot = 8;
constexpr std::string_view kDefaultName = "DRIVER";
constexpr std::string_view kBlankProfileName = "XXDefXX";

// Only the name is tested; the slot passes through as given. An empty result sends startup_profile
// on to its next candidate, and the source is used just for the warning.
std::optional<ProfileId> checked(std::string name, std::uint8_t slot, std::string_view source) {
  if (sf::profile_name_is_safe(name)) return ProfileId{std::move(name), slot};
  KVQ_WARN("profile name refused", field("source", source), field("name", name));
  return std::nullopt;
}

std::string_view era_name(kvq_game::career::record::CareerEra era) {
  switch (era) {
    case kvq_game::career::record::CareerEra::Classic: return "Classic";
    case kvq_game::career::record::CareerEra::Golden: return "Golden";
    case kvq_game::career::record::CareerEra::Modern: return "Modern";
  }
  // Reached for a value that no case names, so the log line still gets a text.
  return "Classic";
}

}  // namespace

// The position save_profile stored, counted in the whole catalogue list and not in the list on
// screen. The cast turns 0xFFFFFFFF into -1.
std::int32_t selected_tournament_setting(const ProfileSettings& s) {
  return static_cast<std::int32_t>(s.tournament_words[0]);
}

// Word 3 is the tournament's catalogue position and word 2 the event index; the pair comes back
// with the event first. The sign of word 3 alone decides: 0xFFFFFFFF reads as -1, which means that
// no tournament is in progress.
std::optional<std::pair<std::uint32_t, std::int32_t>> tournament_in_progress_setting(const ProfileSettings& s) {
  const auto index = static_cast<std::int32_t>(s.tournament_words[3]);
  if (index < 0) return std::nullopt;
  return std::pair{s.tournament_words[2], index};
}

// Word 0 is left alone, so the chosen tournament outlives the one in progress.
void clear_tournament_in_progress(ProfileSettings& s) {
  s.tournament_words[2] = 0xFFFFFFFFu;
  s.tournament_words[3] = 0xFFFFFFFFu;
}

// Candidates in order: the environment variable, player.lst, the first profile listed, then the
// default name. A name that is refused falls through to the next candidate instead of ending the
// search. In player.lst the slot stands in front of the name, so "3ANNA" gives slot 3 and the name
// ANNA.
ProfileId startup_profile(const kvq_platform::env::Environment& env, const std::filesystem::path& save_dir) {
  if (auto name = env.get_utf8("KVQ5_PROFILE")) {
    if (auto id = checked(std::move(*name), kDefaultSlot, "KVQ5_PROFILE")) return *id;
  }
  if (const auto list = sf::read_player_list(save_dir)) {
    if (auto split = sf::parse_leading_number(*list)) {
      if (auto id = checked(std::move(split->second), split->first, "player.lst")) return *id;
    }
  }
  // The listing already leaves out names that are not safe.
  const auto listed = sf::list_profiles(save_dir);
  if (!listed.empty()) return listed.front();
  return ProfileId{std::string(kDefaultName), kDefaultSlot};
}

// Only a failure to load the catalogues is returned as an error. A profile that is absent or
// unreadable still gives a session, with a default career in it.
std::expected<CareerSession, CareerError> load_career_at_startup(const kvq_assets::GameDataRoot& root,
                                                                 const kvq_platform::env::Environment& env) {
  const auto save_dir = sf::save_dir(env);
  const auto json = kvq_game::career::migration::career_json_path(env);
  auto catalogues = kvq_game::career::catalogues::load_game_catalogues(root);
  if (!catalogues) return std::unexpected(std::move(catalogues.error()));
  CareerSession s;
  s.catalogues = std::move(*catalogues);
  s.profile = startup_profile(env, save_dir);
  s.save_dir = save_dir;
  // Has to come before the read below, so that the read sees whatever the migration leaves in the
  // save folder.
  kvq_game::career::migration::migrate_career_json(json, save_dir, s.profile, s.catalogues);
  // Stays true when there is no file at all, which lets the first save create one.
  s.profile_loaded = true;
  if (const auto file = sf::read_sav_profile(save_dir, s.profile)) {
    s.career = kvq_game::career::sav_career::sav_career_mapping(*file, s.catalogues);
    KVQ_INFO("career loaded from the profile", field("path", display(sf::profile_file_path(save_dir, s.profile).string())),
             field("era", era_name(s.career.era)), field("money", s.career.money),
             field("cars", s.career.garage.size()));
  } else if (sf::profile_file_exists(save_dir, s.profile.name, s.profile.slot)) {
    // A file that is there but does not read is the player's progress all
    // the same: a first save would put a blank career over it.
    s.profile_loaded = false;
    report_damaged_profile(s, s.profile);
  }
  KVQ_DEBUG("career at start-up", field("state", career_summary_line(s)));
  return s;
}

void warn_damaged_profile(const CareerSession& s, const ProfileId& id) {
  KVQ_WARN("profile unreadable; left as it is", field("path", display(sf::profile_file_path(s.save_dir, id).string())));
}

// For a load that no menu asked for: besides the log line it leaves a notice in the session for
// the screens to show.
void report_damaged_profile(CareerSession& s, const ProfileId& id) {
  warn_damaged_profile(s, id);
  s.notice_text_id = kNoticeProfileUnreadable;
  s.notice_kind = kNoticePlain;
}

// Nothing in the session changes until the file has been read, so a refused name or an unreadable
// file leaves the current career in place. The last line records the profile in player.lst for the
// next start; false from there means that only this record failed, with the new career already in
// the session.
bool load_profile(CareerSession& s, const ProfileId& id) {
  if (!sf::profile_name_is_safe(id.name)) return false;
  const auto file = sf::read_sav_profile(s.save_dir, id);
  if (!file) {
    // The menus that asked show their own 806 for a failed load.
    if (sf::profile_file_exists(s.save_dir, id.name, id.slot)) warn_damaged_profile(s, id);
    return false;
  }
  s.career = kvq_game::career::sav_career::sav_career_mapping(*file, s.catalogues);
  // An offer belongs to the career being replaced; left set, it would make car_rows show a prize
  // car instead of the new career's cars.
  s.finale_offer = false;
  s.profile = id;
  s.settings = ss::read_settings_rows(*file);
  s.profile_loaded = true;
  return sf::write_player_list(s.save_dir, fmt::format("{}{}", id.slot, id.name)).has_value();
}

void save_profile(CareerSession& s) {
  if (!s.profile_loaded) {
    KVQ_INFO("profile save skipped: no profile loaded yet (0x4DEDB9, the empty name)");
    return;
  }
  const auto& tournaments = s.catalogues.tournaments;
  // Turns a tournament id into its place in the catalogue, comparing 16 bits. If the third record
  // has id 41, the answer for 41 is 2.
  const auto position = [&](std::uint16_t id) -> std::optional<std::int32_t> {
    for (std::size_t i = 0; i < tournaments.size(); ++i)
      if (static_cast<std::uint16_t>(tournaments[i].word_0) == id) return static_cast<std::int32_t>(i);
    return std::nullopt;
  };
  // The session's tournament_index counts in a filtered list, so it cannot be stored as it is.
  // With nothing selected the word keeps its earlier value.
  if (const auto* t = selected_tournament(s)) {
    if (const auto p = position(t->word_0)) s.settings.tournament_words[0] = static_cast<std::uint32_t>(*p);
  }
  // Missions and finales are not recorded as a tournament in progress. When this is skipped, words
  // 2 and 3 keep what they held; clear_tournament_in_progress is what empties them.
  if (s.pending_event && !s.pending_event->is_mission && !s.pending_event->is_finale) {
    if (const auto p = position(s.pending_event->tournament_id)) {
      s.settings.tournament_words[2] = static_cast<std::uint32_t>(s.pending_event->event_index);
      s.settings.tournament_words[3] = static_cast<std::uint32_t>(*p);
    }
  }
  const auto rows = ss::build_sav_rows(s.career, s.catalogues, s.profile, s.settings);
  // The caller gets no result: a failed write shows only in the log and in the status line.
  if (auto written = sf::write_sav_profile(s.save_dir, s.profile, rows); !written) {
    KVQ_ERROR("writing the .sav profile failed", field("error", written.error().message));
    s.status_line = "SAVE FAILED: " + written.error().message;
  }
}

bool create_profile(CareerSession& s, std::string_view name, std::uint8_t slot, const ProfileSettings& settings) {
  // The listing reads a name only up to its first '.': such a profile would
  // be listed under another name.
  if (name.empty() || !sf::profile_name_is_safe(name) || name.find('.') != std::string_view::npos ||
      sf::profile_slot_exists(s.save_dir, name))
    return false;
  // A slot above 9 is stored as 9, which keeps the number in front of the name in player.lst to
  // one digit.
  const ProfileId id{std::string(name), std::min<std::uint8_t>(slot, 9)};
  const Career fresh;
  auto rows = ss::build_sav_rows(fresh, s.catalogues, id, settings);
  if (rows.player_info) rows.player_info->text_a = std::string(kBlankProfileName);
  if (!sf::write_sav_profile(s.save_dir, id, rows)) return false;
  // Reached only once the file is written, so a failed write leaves the session on its former
  // career and profile.
  s.career = fresh;
  s.profile = id;
  return true;
}

// The profile id stays as it was, so profile_loaded must go false: otherwise the next save would
// put this blank career over that profile's file.
void new_career(CareerSession& s) {
  s.career = Career{};
  s.settings = ProfileSettings{};
  s.finale_offer = false;
  s.profile_loaded = false;
}

// The seed is an output: its old value is replaced, and both market steps then draw from it.
// Prices are set between the two steps, so cars added by the refill are not priced by this loop.
void refresh_market(CareerSession& s, kvq_game::race::GameRandom& seed) {
  namespace um = kvq_game::career::used_market;
  seed = kvq_game::opponents::seed_from_setting_or_clock();
  um::refresh_car_offers(s.career, s.catalogues, seed);
  for (auto& car : s.career.market) {
    // A car without a value keeps its asking price. The clamp fits the 64-bit value into the
    // unsigned field: -50 becomes 0 instead of wrapping to a huge price.
    if (const auto value = kvq_game::career::economy::owned_car_value(s.career, s.catalogues, car))
      car.asking_price = static_cast<std::uint32_t>(std::clamp<std::int64_t>(*value, 0, 0xFFFFFFFFll));
  }
  um::refill_used_market(s.career, s.catalogues, seed);
}

}  // namespace open_driftmoor::career_ui
