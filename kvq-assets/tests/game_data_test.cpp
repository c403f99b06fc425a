/*
 * Checks how the game data folder is found, which folders are derived from it or from the
 * environment, and how registry exports are collected. The search takes KVQ5_GAME_PATH first, then
 * folders near the executable, then folders under HOME, and stops at the first that holds both
 * data folders. Each rejected folder is listed in the error and logged with a reason. Tests pass a
 * made-up Environment and build their folders in a TempDir, so the order and the fallbacks can be
 * checked exactly.
 */
#include "kvq_assets/game_data.hpp"

#include <gtest/gtest.h>

#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/temp_dir.hpp"

namespace {

using kvq_assets::GameDataRoot;
using kvq_platform::env::Environment;
using kvq_testkit::TempDir;
namespace fs = std::filesystem;

// A folder holding the two data folders (and what a test adds).
void make_game(const fs::path& at) {
  fs::create_directories(at / "GameData");
  fs::create_directories(at / "FEData");
}

// Goes through the states of FEData in turn: absent, a plain file, then a link to a folder. Only
// the last passes. The second folder swaps the roles, with GameData as the plain file.
TEST(IsGameDataDir, NeedsBothFoldersAsFolders) {
  TempDir d;
  EXPECT_FALSE(kvq_assets::is_game_data_dir(d.path()));
  fs::create_directories(d.path() / "GameData");
  EXPECT_FALSE(kvq_assets::is_game_data_dir(d.path()));
  d.write("FEData", "not a folder");
  EXPECT_FALSE(kvq_assets::is_game_data_dir(d.path()));
  fs::remove(d.path() / "FEData");
  fs::create_directory_symlink(d.path() / "GameData", d.path() / "FEData");  // links are followed
  EXPECT_TRUE(kvq_assets::is_game_data_dir(d.path()));

  TempDir file_game;
  file_game.write("GameData", "plain file");
  fs::create_directories(file_game.path() / "FEData");
  EXPECT_FALSE(kvq_assets::is_game_data_dir(file_game.path()));
}

TEST(LocateGameData, GamePathHoldingTheDataIsTheRootVerbatim) {
  TempDir d;
  make_game(d.path() / "inst");
  // A relative path shows that the variable's value is returned as given; an absolute one could
  // not tell that from a canonical result.
  const fs::path relative = fs::relative(d.path() / "inst");
  ASSERT_TRUE(relative.is_relative());
  // The exe folder also holds a game: it must not be tested first.
  make_game(d.path() / "exe" / "game");
  const auto env = Environment::from_map({{"KVQ5_GAME_PATH", relative.native()}});
  const auto root = kvq_assets::locate_game_data(env, d.path() / "exe");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->path, relative);
}

TEST(LocateGameData, RejectedFoldersAreListedInTestOrder) {
  TempDir d;
  // With GameData but no FEData this folder must be rejected, yet still head the list.
  fs::create_directories(d.path() / "half" / "GameData");
  const fs::path exe = d.path() / "bin";
  const fs::path home = d.path() / "home";
  const auto env = Environment::from_map(
      {{"KVQ5_GAME_PATH", (d.path() / "half").native()}, {"HOME", home.native()}});
  const auto root = kvq_assets::locate_game_data(env, exe);
  ASSERT_FALSE(root);
  const std::vector<fs::path> tried = {
      d.path() / "half",
      exe / "game",
      exe / "../Resources/game",
      home / "Games/KVQ-Torvane-Driftmoor/game_info/data",
      home / "Games/KVQ-Torvane-Driftmoor",
  };
  // Paths are compared piece by piece without resolving "..", so the list must hold
  // exe/../Resources/game in just that form.
  EXPECT_EQ(root.error().tried, tried);
  // The candidates leave out the KVQ5_GAME_PATH folder, which the search puts in front, hence the
  // comparison from the second element.
  EXPECT_EQ(kvq_assets::game_data_candidates(env, exe),
            std::vector<fs::path>(tried.begin() + 1, tried.end()));

  // A later candidate holding the data ends the search at it.
  make_game(home / "Games/KVQ-Torvane-Driftmoor");
  const auto found = kvq_assets::locate_game_data(env, exe);
  ASSERT_TRUE(found);
  // The match is the last candidate, so the search went past all the earlier ones. Unlike the path
  // from the variable, a candidate comes back in canonical form.
  EXPECT_EQ(found->path, fs::canonical(home / "Games/KVQ-Torvane-Driftmoor"));
}

// The cases vary the folder named by the variable, while the two executable candidates stay the
// same: exe/game has GameData only, and exe/../Resources/game does not exist. GameData is judged
// before FEData, so an empty folder gives "no GameData". A plain file in place of the folder
// counts as "missing".
TEST(LocateGameData, EachFolderPassedOverIsLoggedWithItsReason) {
  struct Case {
    const char* name;
    void (*make)(const TempDir&);
    const char* reason;
  };
  // Each builds the folder "given" inside the test's folder.
  const Case cases[] = {
      {"missing", [](const TempDir&) {}, "missing"},
      {"plain file", [](const TempDir& d) { d.write("given"); }, "missing"},
      {"empty", [](const TempDir& d) { fs::create_directories(d.path() / "given"); }, "no GameData"},
      {"file as GameData",
       [](const TempDir& d) {
         d.write("given/GameData");
         fs::create_directories(d.path() / "given/FEData");
       },
       "no GameData"},
      {"no FEData", [](const TempDir& d) { fs::create_directories(d.path() / "given/GameData"); },
       "no FEData"},
      {"file as FEData",
       [](const TempDir& d) {
         fs::create_directories(d.path() / "given/GameData");
         d.write("given/FEData");
       },
       "no FEData"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    const fs::path given = d.path() / "given";
    c.make(d);
    const fs::path exe = d.path() / "bin";
    fs::create_directories(exe / "game" / "GameData");
    kvq_testkit::LogCapture log;
    const auto root = kvq_assets::locate_game_data(
        Environment::from_map({{"KVQ5_GAME_PATH", given.native()}}), exe);
    ASSERT_FALSE(root);
    // The environment has no HOME here, so the search ends after these three folders, and the log
    // must have three lines in the same order.
    EXPECT_EQ(root.error().tried, (std::vector<fs::path>{given, exe / "game", exe / "../Resources/game"}));
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 3u);
    const std::string want = "dir=\"" + given.string() + "\" reason=\"" + c.reason + "\"";
    // The folder from the variable has its own wording, so it can be told apart from a candidate
    // in the log.
    EXPECT_NE(lines[0].find(" WARN kvq_assets::game_data: KVQ5_GAME_PATH folder passed over " + want),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("game data folder passed over dir=\"" + (exe / "game").string() +
                            "\" reason=\"no FEData\""),
              std::string::npos)
        << lines[1];
    EXPECT_NE(lines[2].find("reason=\"missing\""), std::string::npos) << lines[2];
  }
  // A folder that holds the data logs nothing.
  TempDir d;
  make_game(d.path());
  kvq_testkit::LogCapture log;
  EXPECT_TRUE(kvq_assets::locate_game_data(Environment::from_map({{"KVQ5_GAME_PATH", d.path().native()}}),
                                           std::nullopt));
  EXPECT_TRUE(log.lines().empty());
}

TEST(LocateGameData, EmptyUnsetAndNonUtf8GamePath) {
  // Without an executable folder the environment alone decides what is tried, and the tail of the
  // message shows it.
  const auto message = [](const Environment& env) {
    const auto r = kvq_assets::locate_game_data(env, std::nullopt);
    return r ? std::string("found") : r.error().message();
  };
  // Nothing known: an empty list. (The test's working folder holds no game.)
  ASSERT_FALSE(kvq_assets::is_game_data_dir(""));
  EXPECT_TRUE(message(Environment::from_map({})).ends_with("Tried: []"));
  // An empty HOME counts as unset; otherwise relative Games folders would appear in the list.
  EXPECT_TRUE(message(Environment::from_map({{"HOME", ""}})).ends_with("Tried: []"));
  // Empty: the working folder is tried and listed as "".
  kvq_testkit::LogCapture log;
  EXPECT_TRUE(message(Environment::from_map({{"KVQ5_GAME_PATH", ""}})).ends_with("Tried: [\"\"]"));
  // The reason is "no GameData" and not "missing": the empty path is looked at as the existing
  // working folder.
  EXPECT_EQ(log.count({"dir=\"\" reason=\"no GameData\""}), 1u);
  // Not UTF-8: ignored and not listed.
  EXPECT_TRUE(message(Environment::from_map({{"KVQ5_GAME_PATH", "/x\xFF"}})).ends_with("Tried: []"));
}

TEST(LocateGameData, CandidateRootIsCanonical) {
  TempDir d;
  make_game(d.path() / "real" / "game");
  fs::create_directories(d.path() / "real" / "sub");
  fs::create_directory_symlink(d.path() / "real", d.path() / "link");
  // The path has both a link and a "..": link leads to real, sub/.. leads back to it, and adding
  // game gives real/game, the folder made above.
  const fs::path exe = d.path() / "link" / "sub" / "..";
  const auto root = kvq_assets::locate_game_data(Environment::from_map({}), exe);
  ASSERT_TRUE(root);
  // The temporary folder may itself lie behind a link, so its path is made canonical too before
  // comparing.
  EXPECT_EQ(root->path, fs::canonical(d.path()) / "real" / "game");
  EXPECT_TRUE(root->path.is_absolute());
}

TEST(GameDataRoot, SubFoldersAreJoinedNotChecked) {
  // The folder /g need not exist, since these functions only append names to the root.
  const GameDataRoot root{"/g"};
  EXPECT_EQ(kvq_assets::game_data_dir(root), fs::path("/g/GameData"));
  EXPECT_EQ(kvq_assets::fe_data_dir(root), fs::path("/g/FEData"));
  EXPECT_EQ(kvq_assets::car_model_dir(root), fs::path("/g/GameData/CarModel"));
  EXPECT_EQ(kvq_assets::car_data_dir(root), fs::path("/g/GameData/Simulation/CarData"));
  EXPECT_EQ(kvq_assets::render_data_dir(root), fs::path("/g/GameData/Render"));
  EXPECT_EQ(kvq_assets::track_data_dir(root), fs::path("/g/GameData/Track"));
}

// The order is XDG_DATA_HOME, then .local/share under HOME, then the working folder. An empty
// variable is treated like an unset one, so { "", home } gives the same folder as HOME alone.
TEST(UserFolders, UserDataDirFallsBackAndIsNeverCreated) {
  TempDir d;
  const auto xdg = (d.path() / "xdg").native();
  const auto home = (d.path() / "home").native();
  struct Case {
    Environment::Map vars;
    fs::path expected;
  };
  const Case cases[] = {
      {{{"XDG_DATA_HOME", xdg}, {"HOME", home}}, d.path() / "xdg/TorvaneDriftmoor"},
      {{{"XDG_DATA_HOME", ""}, {"HOME", home}}, d.path() / "home/.local/share/TorvaneDriftmoor"},
      {{{"HOME", home}}, d.path() / "home/.local/share/TorvaneDriftmoor"},
      {{{"XDG_DATA_HOME", ""}, {"HOME", ""}}, "./TorvaneDriftmoor"},
      {{}, "./TorvaneDriftmoor"},
  };
  for (const auto& c : cases) EXPECT_EQ(kvq_assets::user_data_dir(Environment::from_map(c.vars)), c.expected);
  // Two of the cases point into this folder, one through each variable, so anything created on the
  // way would show here.
  EXPECT_TRUE(fs::is_empty(d.path()));
}

// KVQ_PHOTO_DIR is used as it stands, with no game folder added, while the Pictures folder gets
// one. A relative XDG_PICTURES_DIR such as "pics" is ignored in favour of Pictures under HOME.
TEST(UserFolders, PhotoDirFromItsVariableOrPictures) {
  struct Case {
    Environment::Map vars;
    fs::path expected;
  };
  const Case cases[] = {
      {{{"KVQ_PHOTO_DIR", "/shots"}, {"HOME", "/h"}}, "/shots"},
      {{{"KVQ_PHOTO_DIR", ""}, {"HOME", "/h"}}, "/h/Pictures/TorvaneDriftmoor"},
      {{{"HOME", "/h"}, {"XDG_PICTURES_DIR", "/pics"}}, "/pics/TorvaneDriftmoor"},
      {{{"HOME", "/h"}, {"XDG_PICTURES_DIR", "pics"}}, "/h/Pictures/TorvaneDriftmoor"},
      // The Pictures folder is asked for only with a known profile.
      {{{"XDG_PICTURES_DIR", "/pics"}}, "TorvaneDriftmoor"},
      {{}, "TorvaneDriftmoor"},
  };
  for (const auto& c : cases) EXPECT_EQ(kvq_assets::photo_dir(Environment::from_map(c.vars)), c.expected);
}

// Builds an export with one key and one value. The text goes between the quotes unescaped, so it
// must hold no quote or backslash.
std::string reg_file(const std::string& value) {
  return "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Game]\r\n"
         "\"Version\"=\"" + value + "\"\r\n";
}

std::vector<std::string> versions(const kvq_formats::reg::RegExport& exp) {
  std::vector<std::string> out;
  for (const auto& key : exp.keys) {
    // std::get throws for a value of another type, so this fits only exports whose values are all
    // strings, as reg_file makes them.
    for (const auto& v : key.values) out.push_back(std::get<kvq_formats::reg::Str>(v.data).text);
  }
  return out;
}

// The regs folder next to the game folder is read before the one inside it. Files are written here
// in reverse name order within each folder, so the order they were made in cannot pass for
// sorting.
TEST(ReadRegExports, BesideThenInsideEachInByteOrder) {
  TempDir d;
  const GameDataRoot root{d.path() / "game"};
  make_game(root.path);
  d.write("regs/b.reg", reg_file("beside-b"));
  d.write("regs/A.REG", reg_file("beside-A"));
  d.write("regs/notes.txt", reg_file("notes"));
  // A name that is nothing but .reg has no extension in std::filesystem terms, and its text must
  // not turn up in the result.
  d.write("regs/.reg", reg_file("dot"));
  d.write("game/regs/z.Reg", reg_file("inside-z"));
  d.write("game/regs/c.reg", reg_file("inside-c"));
  fs::create_directories(d.path() / "game/regs/dir.reg");  // unreadable as a file: passed over

  const auto exp = kvq_assets::read_reg_exports(root);
  // By bytes "A" (0x41) sorts before "b" (0x62), and the extension matches in any case: .REG and
  // .Reg are both read.
  EXPECT_EQ(versions(exp), (std::vector<std::string>{"beside-A", "beside-b", "inside-c", "inside-z"}));
  const auto* v = kvq_formats::reg::reg_lookup(exp, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Game", "Version");
  ASSERT_NE(v, nullptr);
  // All four files set the same value under the same key, and the lookup gives the last one read,
  // so an export inside the game folder overrides one beside it.
  EXPECT_EQ(std::get<kvq_formats::reg::Str>(*v).text, "inside-z");
}

TEST(ReadRegExports, NoFoldersGiveAnEmptyExport) {
  TempDir d;
  // Neither regs folder exists, nor the root itself, and the result is an export without keys
  // instead of an error.
  EXPECT_TRUE(kvq_assets::read_reg_exports(GameDataRoot{d.path() / "game"}).keys.empty());
}

}  // namespace
