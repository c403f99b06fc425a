/*
 * Runs migrate_career_json on real files in a temporary folder and checks what becomes of three
 * paths: career.json, the copy set aside as career.json.migrated, and the binary profile. A run
 * reads the JSON, creates the profile or merges into an existing one, then moves the JSON aside.
 * The tests judge it by the returned outcome, by which files exist, by the profile's bytes or its
 * mapped career, and by the log. Several tests migrate more than once and clear the set-aside file
 * in between, because an old one is not overwritten.
 */
#include "kvq_game/career/migration.hpp"

#include <gtest/gtest.h>

#include "kvq_formats/files.hpp"
#include "kvq_game/career/sav_career.hpp"
#include "kvq_game/career/sav_settings.hpp"
#include "kvq_testkit/career_model.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/temp_dir.hpp"

namespace career_migration_test {

namespace mg = kvq_game::career::migration;
namespace sf = kvq_game::career::save_folder;
namespace rec = kvq_game::career::record;
using mg::MigrationOutcome;
using kvq_platform::env::Environment;

// Holds the paths, profile and catalogues for one test. GoogleTest builds a new fixture for each
// test, so no files or catalogue changes carry over.
struct Migration : ::testing::Test {
  // Must stay the first member: json and saves are initialised from its path, and members are
  // initialised in order of declaration.
  kvq_testkit::TempDir dir;
  std::filesystem::path json = dir.path() / "career.json";
  std::filesystem::path saves = dir.path() / "SaveData";
  sf::ProfileId profile{"Ann", 1};
  kvq_game::career::catalogues::GameCatalogues c = kvq_testkit::career_model::catalogues({}, {});
  void SetUp() override {
    // Two factory missions of group 7.
    c.factories.resize(2);
    for (auto& f : c.factories) f.word_32 = 7;
    // The byte table is sized together with the factories list, at 240 zero bytes for each of the
    // two missions. Change both if the number of missions changes.
    c.factory_bytes.assign(2 * 240, 0);
  }
  void write_json(std::string_view extra) { dir.write("career.json", kvq_testkit::career_model::career_json(extra)); }
  std::filesystem::path aside() const { return dir.path() / "career.json.migrated"; }
  // The ASSERT ends this helper only. After a failed write the calling test goes on, already
  // marked as failed.
  void write_sav(const rec::Career& career) {
    ASSERT_TRUE(sf::write_sav_profile(saves, profile, kvq_game::career::sav_settings::build_default_sav_rows(career, c, profile)).has_value());
  }
  // A file that cannot be read gives an empty vector instead of an error.
  std::vector<std::uint8_t> sav_bytes() const {
    return kvq_formats::files::read_file(sf::profile_file_path(saves, profile)).value_or(std::vector<std::uint8_t>{});
  }
};

// With KVQ5_SAVE_DIR set, career.json lies directly in that folder. Otherwise it lies next to the
// save folder, in its parent. The maps stand in for the process environment, so the machine's own
// settings do not matter.
TEST_F(Migration, ThePathFollowsTheSaveFolderVariable) {
  EXPECT_EQ(mg::career_json_path(Environment::from_map({{"KVQ5_SAVE_DIR", "/s"}})), "/s/career.json");
  const auto plain = mg::career_json_path(Environment::from_map({{"XDG_DATA_HOME", "/d"}}));
  EXPECT_EQ(plain.filename(), "career.json");
  EXPECT_EQ(plain.parent_path(), sf::save_dir(Environment::from_map({{"XDG_DATA_HOME", "/d"}})).parent_path());
}

TEST_F(Migration, NoFileAndUnreadableFiles) {
  EXPECT_EQ(mg::migrate_career_json(json, saves, profile, c).outcome, MigrationOutcome::NoCareerJson);
  // One text is valid JSON with a version that is too new, the other is broken after the root.
  // Both are moved aside and must leave no profile behind.
  for (const std::string& text : {std::string(R"({"version": 3, "era": "Classic", "money": 0, "garage": [], "tournaments": {}})"),
                                 kvq_testkit::career_model::career_json() + " trailing"}) {
    // Without this the second round would find the first round's set-aside file and career.json
    // would stay in place. Removing a file that does not exist is not an error, so the first round
    // passes too.
    std::filesystem::remove(aside());
    dir.write("career.json", text);
    EXPECT_EQ(mg::migrate_career_json(json, saves, profile, c).outcome, MigrationOutcome::Unreadable) << text;
    EXPECT_FALSE(std::filesystem::exists(json));
    EXPECT_TRUE(std::filesystem::exists(aside()));
    EXPECT_FALSE(std::filesystem::exists(sf::profile_file_path(saves, profile)));
  }
}

TEST_F(Migration, ANewProfileFromCareerJson) {
  write_json(R"(, "missions": [1, 0], "promotions_accepted": [7])");
  EXPECT_EQ(mg::migrate_career_json(json, saves, profile, c).outcome, MigrationOutcome::Created);
  EXPECT_FALSE(std::filesystem::exists(json));
  EXPECT_TRUE(std::filesystem::exists(aside()));
  const auto sav = sf::read_sav_profile(saves, profile);
  ASSERT_TRUE(sav.has_value());
  const auto career = kvq_game::career::sav_career::sav_career_mapping(*sav, c);
  // 5000 comes from the JSON, while a default career has 11000, so this shows that the file's own
  // values reached the profile.
  EXPECT_EQ(career.money, 5000);
  EXPECT_EQ(career.missions, (std::vector<std::int16_t>{1, 0}));
  EXPECT_EQ(career.prize_taken, (std::vector<bool>{false, true})) << "the group's last mission";
}

TEST_F(Migration, AnExistingProfileMergesOrDiffers) {
  // Walks one profile through three migrations in a row: a merge without effect, a merge that adds
  // a prize, and a refusal.
  rec::Career saved;
  saved.missions = {1};
  write_sav(saved);
  const auto before = sav_bytes();
  // Agreeing in the first two (padded with 0), differing after them.
  write_json(R"(, "missions": [1, 0, 5], "promotions_accepted": [3])");
  // Promotion group 3 has no missions in the catalogue, so no prize is added and the count is 0.
  EXPECT_EQ(mg::migrate_career_json(json, saves, profile, c), (mg::MigrationResult{MigrationOutcome::Merged, 0}));
  EXPECT_EQ(sav_bytes(), before) << "nothing changed: not rewritten";
  EXPECT_TRUE(std::filesystem::exists(aside()));

  std::filesystem::remove(aside());
  write_json(R"(, "missions": [1], "promotions_accepted": [7])");
  // Group 7 exists and its last mission is not yet marked, so one prize is added and the profile
  // is rewritten.
  EXPECT_EQ(mg::migrate_career_json(json, saves, profile, c), (mg::MigrationResult{MigrationOutcome::Merged, 1}));
  const auto merged = kvq_game::career::sav_career::sav_career_mapping(*sf::read_sav_profile(saves, profile), c);
  EXPECT_EQ(merged.prize_taken, (std::vector<bool>{false, true}));
  EXPECT_EQ(merged.money, 11000) << "only the prizes enter an existing profile";

  std::filesystem::remove(aside());
  // Taken again because the merge before has changed the file.
  const auto merged_bytes = sav_bytes();
  write_json(R"(, "missions": [2], "promotions_accepted": [7])");
  // Mission 0 is 2 in the JSON but 1 in the profile. The profile wins and keeps its bytes, and
  // career.json is still moved away.
  EXPECT_EQ(mg::migrate_career_json(json, saves, profile, c).outcome, MigrationOutcome::SavDiffers);
  EXPECT_EQ(sav_bytes(), merged_bytes);
  EXPECT_FALSE(std::filesystem::exists(json));
}

TEST_F(Migration, AFailedWriteKeepsCareerJson) {
  // A plain file at the folder's path makes the write fail on any system, without changing
  // permissions.
  dir.write("SaveData", "a file where the folder should be");
  write_json("");
  kvq_testkit::LogCapture log;
  // The outcome is Created even though nothing was written. The failure shows in the log and in
  // career.json staying where it is.
  EXPECT_EQ(mg::migrate_career_json(json, saves, profile, c).outcome, MigrationOutcome::Created);
  EXPECT_EQ(log.count("migration: writing the .sav failed"), 1u);
  EXPECT_TRUE(std::filesystem::exists(json)) << "left for the next start";
  EXPECT_FALSE(std::filesystem::exists(aside()));
}

TEST_F(Migration, AnExistingSetAsideFileIsNotReplaced) {
  dir.write("career.json.migrated", "older");
  write_json("");
  kvq_testkit::LogCapture log;
  EXPECT_EQ(mg::migrate_career_json(json, saves, profile, c).outcome, MigrationOutcome::Created);
  EXPECT_EQ(log.count("career.json could not be set aside"), 1u);
  // The profile has been written by now, but the JSON remains, so the next start migrates it a
  // second time.
  EXPECT_TRUE(std::filesystem::exists(json));
  const auto kept = kvq_formats::files::read_file(aside());
  EXPECT_EQ(std::string(kept->begin(), kept->end()), "older");
  // The next start finds the .sav and only merges.
  std::filesystem::remove(aside());
  EXPECT_EQ(mg::migrate_career_json(json, saves, profile, c).outcome, MigrationOutcome::Merged);
}

TEST_F(Migration, AVersionOneCareerHasItsStockPartsCompleted) {
  kvq_testkit::career_model::PartSpec part;
  part.id = 5;
  part.initial_state = 40.0f;
  kvq_testkit::career_model::CarSpec car;
  car.id = 3;
  car.stock = {5};
  // Replaces the fixture's catalogues, so the two missions from SetUp no longer exist in this
  // test.
  c = kvq_testkit::career_model::catalogues({part}, {car});
  for (const char* version : {"1", "2"}) {
    std::filesystem::remove(aside());
    // Both files must go before each round, or the second version would merge into the first one's
    // profile instead of creating its own.
    std::filesystem::remove(sf::profile_file_path(saves, profile));
    std::string text = kvq_testkit::career_model::career_json(R"(, "market": [{"car_id": 3, "paint_set": 0}])");
    // The 12 characters replaced are the key, the colon, the space and the digit.
    text.replace(text.find("\"version\": 2"), 12, std::string("\"version\": ") + version);
    dir.write("career.json", text);
    ASSERT_EQ(mg::migrate_career_json(json, saves, profile, c).outcome, MigrationOutcome::Created) << version;
    const auto sav = sf::read_sav_profile(saves, profile);
    ASSERT_TRUE(sav && sav->used_car_market && sav->used_car_market->cars.size() == 1u) << version;
    // The JSON car has no stock list. Version 1 gets one pair from the catalogue car's single
    // stock part, while version 2 is taken at its word and stays at 0. The std::string makes this
    // a comparison of text, not of pointers.
    EXPECT_EQ(sav->used_car_market->cars[0].first_pairs.size(), version == std::string("1") ? 1u : 0u)
        << "version " << version << ": the stock list as migrated";
  }
}

}  // namespace career_migration_test
