#pragma once

// An earlier build kept the career in career.json; this carries it into the
// profile's .sav once and then sets the file aside (career.json.migrated),
// only after the .sav is safely written.

#include <cstdint>
#include <filesystem>

#include "kvq_game/career/catalogues.hpp"
#include "kvq_game/career/save_folder.hpp"
#include "kvq_platform/env.hpp"

namespace kvq_game::career::migration {

enum class MigrationOutcome : std::uint8_t { NoCareerJson = 0, Merged = 1, SavDiffers = 2, Created = 3, Unreadable = 4 };

struct MigrationResult {
  MigrationOutcome outcome = MigrationOutcome::NoCareerJson;
  std::uint32_t prizes_taken = 0;  // Merged: the true prize_taken entries, 0 when nothing changed
  friend bool operator==(const MigrationResult&, const MigrationResult&) = default;
};

// KVQ5_SAVE_DIR/career.json when set, else career.json in the user folder
// (one level above SaveData).
std::filesystem::path career_json_path(
    const kvq_platform::env::Environment& env = kvq_platform::env::Environment::process());

MigrationResult migrate_career_json(const std::filesystem::path& career_json, const std::filesystem::path& save_folder,
                                    const save_folder::ProfileId& profile, const catalogues::GameCatalogues& c);

// Moves the file to its name with ".migrated" appended; an existing file of
// that name is never replaced (the move then fails). False on failure, which
// is logged as "career.json could not be set aside".
bool set_aside_career_json(const std::filesystem::path& career_json);

}  // namespace kvq_game::career::migration
