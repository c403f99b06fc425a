// End to end: the demo tree's profile races the demo tournament in a child
// process; the result is logged and saved.
#include <filesystem>

#include <gtest/gtest.h>

#include "kvq_game/career/catalogues.hpp"
#include "kvq_game/career/sav_career.hpp"
#include "kvq_game/career/save_folder.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/demo_profile.hpp"
#include "kvq_testkit/process.hpp"
#include "kvq_testkit/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace kc = kvq_game::career;

// Builds the demo data and profile in a temporary folder, runs the game as a child process for one
// career race, then reads the save back here. The two processes meet only through files,
// environment, arguments, exit code and error text, so the last checks show that the result
// reached the disk. The demo tree has to exist before the child starts, and the save is read only
// after the child has ended.
TEST(CareerSessionEndToEnd, DemoTournamentRaceIsFiledAndSaved) {
  kvq_testkit::TempDir dir;
  const fs::path data = dir.path() / "title";
  kvq_testkit::demo::write_demo_data(data);
  kvq_testkit::demo::write_demo_profile(data);
  const fs::path save = kvq_testkit::demo::demo_save_folder(data);
  fs::create_directories(dir.path() / "run");
  // XDG expects a runtime directory that its owner alone can enter, so the mode is replaced, not
  // added to.
  fs::permissions(dir.path() / "run", fs::perms::owner_all, fs::perm_options::replace);
  const kvq_testkit::EnvChanges env{{"KVQ_NO_FOCUS", "1"},
                                    {"SDL_VIDEODRIVER", "dummy"},
                                    {"WGPU_BACKEND", "vulkan"},
                                    {"XDG_RUNTIME_DIR", (dir.path() / "run").string()},
                                    {"KVQ5_SAVE_DIR", save.string()},
                                    {"HOME", (dir.path() / "home").string()},
                                    {"KVQ5_GAME_PATH", data.string()},
                                    {"KVQ5_PROFILE", std::nullopt},
                                    {"KVQ_AUTOPILOT", "ai"},
                                    {"KVQ_RACE_PLACE", "1"},
                                    {"KVQ_ENH", std::nullopt},
                                    {"KVQ_LOG", std::nullopt},
                                    {"KVQ_NO_LOG_FILE", "1"}};
  const auto r = kvq_testkit::run_child(KVQ_EXE_PATH, {"--career", "0", "--laps", "1", "--autotest", "300", "alps", "abc"},
                                        env);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("career unavailable"), std::string::npos);
  // The pattern ends at the amount, so whatever follows it in the message is left untested.
  EXPECT_NE(r.err.find("message=\"RESULT: P1  PRIZE $2000"), std::string::npos) << r.err;

  const auto catalogues = kc::catalogues::load_game_catalogues(kvq_assets::GameDataRoot{data});
  ASSERT_TRUE(catalogues);
  const auto file = kc::save_folder::read_sav_profile(save, {kvq_testkit::demo::kDemoProfile, 0});
  ASSERT_TRUE(file);
  const auto career = kc::sav_career::sav_career_mapping(*file, *catalogues);
  // The prize, the rank payout, and the one event's result.
  EXPECT_EQ(career.money, 11000 + 2000 + 3000);
  // Stops the test here when the entry is missing, since at(0) below would throw.
  ASSERT_TRUE(career.tournaments.contains(0));
  EXPECT_TRUE(career.tournaments.at(0).completed);
}

}  // namespace
