#include "kvq_game/career/save_folder.hpp"

#include <gtest/gtest.h>

#include <string>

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
  };
  for (const auto& c : cases) {
    kvq_testkit::TempDir dir;
    if (c.bytes) dir.write("player.lst", *c.bytes);
    EXPECT_EQ(sf::read_player_list(dir.path()), c.expected) << c.what;
  }
}

}  // namespace
