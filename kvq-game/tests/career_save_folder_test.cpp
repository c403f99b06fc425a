#include "kvq_game/career/save_folder.hpp"

#include <gtest/gtest.h>

#include <string>

#include "kvq_formats/files.hpp"
#include "kvq_game/career/track_records.hpp"
#include "kvq_testkit/temp_dir.hpp"

namespace {

namespace sf = kvq_game::career::save_folder;
using kvq_platform::env::Environment;

TEST(SaveFolder, SaveDirFromTheVariableElseTheUserFolder) {
  EXPECT_EQ(sf::save_dir(Environment::from_map({{"KVQ5_SAVE_DIR", "/tmp/saves"}})), "/tmp/saves");
  EXPECT_EQ(sf::save_dir(Environment::from_map({{"KVQ5_SAVE_DIR", ""}})), "");
  const auto dir = sf::save_dir(Environment::from_map({{"XDG_DATA_HOME", "/data"}}));
  EXPECT_EQ(dir.filename(), "SaveData");
  EXPECT_EQ(dir.parent_path().parent_path(), "/data");
}

TEST(SaveFolder, PlayerListLengthsAndLatin1) {
  struct Case {
    const char* what;
    std::optional<std::string> bytes;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"no file", std::nullopt, std::nullopt},
      {"slot and name", std::string("4Bob"), std::string("4Bob")},
      {"empty file", std::string(), std::string()},
      {"100 bytes read", std::string(100, 'a'), std::string(100, 'a')},
      {"101 bytes none", std::string(101, 'a'), std::nullopt},
      {"a Latin-1 byte", std::string("1Ren\xE9"), std::string("1Ren\xC3\xA9")},
      {"a UTF-8 name stays", std::string("2Zo\xC3\xAB"), std::string("2Zo\xC3\xAB")},
  };
  for (const auto& c : cases) {
    kvq_testkit::TempDir dir;
    if (c.bytes) dir.write("player.lst", *c.bytes);
    EXPECT_EQ(sf::read_player_list(dir.path()), c.expected) << c.what;
  }
}

std::string read_text(const std::filesystem::path& p) {
  const auto bytes = kvq_formats::files::read_file(p);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<none>");
}

kvq_formats::sav::SavFile small_sav() {
  kvq_formats::sav::SavFile f;
  f.missions = std::vector<std::uint8_t>{1, 2, 3};
  f.track_records = true;
  return f;
}

TEST(SaveFolder, ListingFiltersAndSortsByName) {
  kvq_testkit::TempDir dir;
  for (const char* f : {"3Anna.sav", "0bob.SAV", "XXDefXX.sav", "Anna.sav", "7.sav", "2Anna.backup.sav", "5x.txt"})
    dir.write(f);
  dir.write("1" + std::string(95, 'n') + ".sav");  // 100 bytes
  dir.write("1" + std::string(94, 'n') + ".sav");  // 99 bytes: listed
  const auto listed = sf::list_profiles(dir.path());
  ASSERT_EQ(listed.size(), 5u);
  EXPECT_EQ(listed[0], (sf::ProfileId{"", 7}));
  EXPECT_EQ(listed[1], (sf::ProfileId{"Anna", 2})) << "the stem ends at the first dot";
  EXPECT_EQ(listed[2], (sf::ProfileId{"Anna", 3}));
  EXPECT_EQ(listed[3], (sf::ProfileId{"bob", 0}));
  EXPECT_EQ(listed[4].name, std::string(94, 'n'));
  EXPECT_TRUE(sf::list_profiles(dir.path() / "missing").empty());
}

TEST(SaveFolder, LeadingNumberAndSlots) {
  EXPECT_EQ(sf::parse_leading_number(""), std::nullopt);
  EXPECT_EQ(sf::parse_leading_number("x1"), std::nullopt);
  EXPECT_EQ(sf::parse_leading_number("\xC3\xA9" "1"), std::nullopt) << "a two-byte first character";
  EXPECT_EQ(sf::parse_leading_number("4Bob"), (std::pair<std::uint8_t, std::string>{4, "Bob"}));
  EXPECT_EQ(sf::parse_leading_number("7"), (std::pair<std::uint8_t, std::string>{7, ""}));
  kvq_testkit::TempDir dir;
  dir.write("9Anna.sav");
  EXPECT_TRUE(sf::profile_slot_exists(dir.path(), ""));
  EXPECT_TRUE(sf::profile_slot_exists(dir.path(), "Anna"));
  EXPECT_FALSE(sf::profile_slot_exists(dir.path(), "Bob"));
  EXPECT_TRUE(sf::profile_file_exists(dir.path(), "Anna", 9));
  EXPECT_FALSE(sf::profile_file_exists(dir.path(), "Anna", 8));
}

TEST(SaveFolder, WritesTheSavThenThePlayerList) {
  kvq_testkit::TempDir dir;
  const auto folder = dir.path() / "deep" / "saves";
  ASSERT_TRUE(sf::write_sav_profile(folder, {"Bob", 4}, small_sav()).has_value());
  EXPECT_EQ(read_text(folder / "player.lst"), "4Bob");
  const auto read = sf::read_sav_profile(folder, {"Bob", 4});
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->missions, small_sav().missions);
  EXPECT_EQ(sf::read_sav_profile(folder, {"Bob", 3}), std::nullopt);
  dir.write("deep/saves/1Bad.sav", "not a profile");
  EXPECT_EQ(sf::read_sav_profile(folder, {"Bad", 1}), std::nullopt);

  const auto refused = sf::write_sav_profile(folder, {"", 1}, small_sav());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "SaveInfo refuses the empty name (0x4DEDB9)");
  EXPECT_FALSE(std::filesystem::exists(folder / "1.sav"));
  EXPECT_EQ(read_text(folder / "player.lst"), "4Bob");
}

TEST(SaveFolder, NamesThatWouldLeaveTheFolderAreRefused) {
  kvq_testkit::TempDir dir;
  const auto folder = dir.path() / "saves";
  for (const char* name : {"../x", "a/b", "..", ".hidden", "a\\b", "tab\there"}) {
    EXPECT_FALSE(sf::write_sav_profile(folder, {name, 1}, small_sav()).has_value()) << name;
    EXPECT_FALSE(sf::profile_name_is_safe(name)) << name;
  }
  EXPECT_FALSE(sf::profile_name_is_safe(std::string(95, 'n')));
  EXPECT_TRUE(sf::profile_name_is_safe(std::string(94, 'n')));
  EXPECT_TRUE(sf::profile_name_is_safe("Jos\xC3\xA9"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "x.sav"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "1.sav"));
}

TEST(SaveFolder, AUtf8NameIsFoundAgainThroughThePlayerList) {
  kvq_testkit::TempDir dir;
  const std::string name = "Zo\xC3\xAB";
  ASSERT_TRUE(sf::write_sav_profile(dir.path(), {name, 2}, small_sav()).has_value());
  const auto listed = sf::read_player_list(dir.path());
  ASSERT_TRUE(listed.has_value());
  const auto split = sf::parse_leading_number(*listed);
  ASSERT_TRUE(split.has_value());
  EXPECT_TRUE(sf::read_sav_profile(dir.path(), {split->second, split->first}).has_value());
}

TEST(SaveFolder, DeletingKeepsHudCopiesAnotherSlotUses) {
  kvq_testkit::TempDir dir;
  for (const char* f : {"1Ann.sav", "2Ann.sav", "Ann1.hud", "Ann2.hud", "3Bob.sav", "Bob1.hud"}) dir.write(f);
  ASSERT_TRUE(sf::delete_profile_files(dir.path(), {"Ann", 1}).has_value());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "1Ann.sav"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "Ann1.hud")) << "slot 2 still holds the name";
  ASSERT_TRUE(sf::delete_profile_files(dir.path(), {"Ann", 2}).has_value());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "Ann1.hud"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "Ann2.hud"));
  ASSERT_TRUE(sf::delete_profile_files(dir.path(), {"Bob", 3}).has_value()) << "Bob2.hud missing is no error";
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "Bob1.hud"));
  EXPECT_FALSE(sf::delete_profile_files(dir.path(), {"Bob", 3}).has_value()) << "no .sav left";
}

TEST(SaveFolder, WritingFlushesTheStagedTrackRecords) {
  namespace tr = kvq_game::career::track_records;
  kvq_testkit::TempDir dir;
  tr::TrackRecordsState state;
  state.image.assign(1192, 7);
  const auto copy = dir.path() / "saves" / "kvq5.trk";
  tr::stage_track_records_save(state, copy);
  ASSERT_TRUE(sf::write_sav_profile(dir.path() / "saves", {"Bob", 1}, small_sav()).has_value());
  EXPECT_EQ(read_text(copy), std::string(1192, '\x07'));
  EXPECT_FALSE(tr::track_records_save_pending(copy));
}

}  // namespace
