/*
 * Moves a career kept in career.json into the profile's .sav, then renames the JSON so that it is
 * not migrated again. If the profile's .sav cannot be read, a whole one is built from the JSON. If
 * it can, that save stays the authority: at most its mission prizes are updated, and only when
 * both sides agree on the mission results. A failed write or rename is logged but does not show in
 * the outcome.
 */
#include "kvq_game/career/migration.hpp"

#include <algorithm>
#include <system_error>

#include "kvq_assets/game_data.hpp"
#include "kvq_base/log.hpp"
#include "kvq_game/career/career_json.hpp"
#include "kvq_game/career/condition.hpp"
#include "kvq_game/career/economy.hpp"
#include "kvq_game/career/rules.hpp"
#include "kvq_game/career/sav_career.hpp"
#include "kvq_game/career/sav_settings.hpp"

namespace kvq_game::career::migration {
namespace {

KVQ_LOG_TARGET("kvq_game::career::migration");

const char* outcome_name(MigrationOutcome o) {
  switch (o) {
    case MigrationOutcome::NoCareerJson: return "NoCareerJson";
    case MigrationOutcome::Merged: return "Merged";
    case MigrationOutcome::SavDiffers: return "SavDiffers";
    case MigrationOutcome::Created: return "Created";
    case MigrationOutcome::Unreadable: return "Unreadable";
  }
  return "";
}

// Compares the first n mission results and reads an entry past the end of a list as 0, so a short
// list agrees with a longer one whose extra entries are all 0.
bool missions_agree(const record::Career& a, const record::Career& b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const std::int16_t x = i < a.missions.size() ? a.missions[i] : 0;
    const std::int16_t y = i < b.missions.size() ? b.missions[i] : 0;
    if (x != y) return false;
  }
  return true;
}

// Writes the profile; true when it was written.
bool write_profile(const std::filesystem::path& save_folder, const save_folder::ProfileId& profile,
                   const kvq_formats::sav::SavFile& file) {
  if (auto written = save_folder::write_sav_profile(save_folder, profile, file); !written) {
    KVQ_WARN("migration: writing the .sav failed", field("error", written.error().message));
    return false;
  }
  return true;
}

}  // namespace

std::filesystem::path career_json_path(const kvq_platform::env::Environment& env) {
  if (auto dir = env.get("KVQ5_SAVE_DIR")) return std::filesystem::path(*dir) / "career.json";
  return kvq_assets::user_data_dir(env) / "career.json";
}

bool set_aside_career_json(const std::filesystem::path& career_json) {
  std::filesystem::path aside = career_json;
  aside += ".migrated";
  // A hard link, then the old name removed: unlike a rename, this never
  // replaces an existing file.
  std::error_code ec;
  // If the .migrated name is already taken the link fails and career.json stays in place. If only
  // the removal fails, both names remain and the result is still false.
  std::filesystem::create_hard_link(career_json, aside, ec);
  if (!ec) std::filesystem::remove(career_json, ec);
  if (ec) {
    KVQ_WARN("career.json could not be set aside", field("path", career_json.string()), field("error", ec.message()));
    return false;
  }
  return true;
}

MigrationResult migrate_career_json(const std::filesystem::path& career_json, const std::filesystem::path& save_folder,
                                    const save_folder::ProfileId& profile, const catalogues::GameCatalogues& c) {
  std::error_code ec;
  // A failed existence check also counts as no file, and the default result is returned with
  // nothing touched.
  if (!std::filesystem::exists(career_json, ec)) return {};
  auto read = career_json::read_career_json(career_json);
  if (!read) {
    KVQ_WARN("career.json unreadable; set aside without migrating", field("error", read.error().message()));
    // Set aside as well, since otherwise the same file would be read and fail again on the next
    // call.
    set_aside_career_json(career_json);
    return {MigrationOutcome::Unreadable, 0};
  }
  record::Career& career = read->career;
  const auto& groups = read->promotions.promotions_accepted;
  MigrationResult result;
  // Stays true when nothing needs writing, so a differing save or an unchanged merge also sets the
  // JSON aside.
  bool written = true;
  if (auto sav = save_folder::read_sav_profile(save_folder, profile); !sav) {
    result.outcome = MigrationOutcome::Created;
    // The damage summary is given the car with its stock parts filled in, so the parts have to be
    // completed first.
    if (career.version < 2) {
      for (auto* list : {&career.garage, &career.market})
        for (record::OwnedCar& car : *list) {
          economy::complete_stock_parts(car, c);
          car.damage_pct = condition::car_damage_summary(c, car).overall;
        }
      career.version = 2;
    }
    // Has to run before the rows are built, so that prizes already accepted reach the new .sav.
    rules::mark_mission_prizes(career, c.factories, groups);
    written = write_profile(save_folder, profile, sav_settings::build_default_sav_rows(career, c, profile));
  } else {
    record::Career saved = sav_career::sav_career_mapping(*sav, c);
    // An empty factory catalogue leaves nothing to compare and counts as agreement; the marking
    // below then finds no mission and nothing is written.
    if (!c.factories.empty() && !missions_agree(career, saved, c.factories.size())) {
      result.outcome = MigrationOutcome::SavDiffers;
    } else {
      result.outcome = MigrationOutcome::Merged;
      if (rules::mark_mission_prizes(saved, c.factories, groups)) {
        // Counts all the flags now set in the save, not just the new ones. When no flag changed,
        // the count keeps its default.
        result.prizes_taken = static_cast<std::uint32_t>(std::count(saved.prize_taken.begin(), saved.prize_taken.end(), true));
        // Only the missions are replaced; the rest of the save goes back as it was read.
        sav->missions = sav_career::patch_factory_missions(c.factory_bytes, saved);
        written = write_profile(save_folder, profile, *sav);
      }
    }
  }
  KVQ_INFO("career.json migrated into the profile's .sav (one-time)", field("path", career_json.string()),
           field("profile", std::to_string(profile.slot) + profile.name), field("outcome", outcome_name(result.outcome)));
  // A .sav that could not be written leaves career.json for the next start.
  if (written) set_aside_career_json(career_json);
  return result;
}

}  // namespace kvq_game::career::migration
