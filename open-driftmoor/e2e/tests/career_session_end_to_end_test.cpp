// End to end: the demo tree's profile races the demo tournament, and then
// its first factory mission, in a child process; each result is logged and
// saved.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "kvq_game/career/catalogues.hpp"
#include "kvq_game/career/sav_career.hpp"
#include "kvq_game/career/save_folder.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/demo_profile.hpp"
#include "kvq_testkit/layout_text.hpp"
#include "kvq_testkit/process.hpp"
#include "kvq_testkit/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace kc = kvq_game::career;

struct DemoRun {
  kvq_testkit::TempDir dir;
  fs::path data = dir.path() / "title";
  fs::path save;
  DemoRun() {
    kvq_testkit::demo::write_demo_data(data);
    kvq_testkit::demo::write_demo_profile(data);
    save = kvq_testkit::demo::demo_save_folder(data);
    fs::create_directories(dir.path() / "run");
    fs::permissions(dir.path() / "run", fs::perms::owner_all, fs::perm_options::replace);
  }
  kvq_testkit::ChildResult run(std::vector<std::string> args, const kvq_testkit::EnvChanges& more = {}) const {
    kvq_testkit::EnvChanges env{{"KVQ_NO_FOCUS", "1"},
                                      {"SDL_VIDEODRIVER", "dummy"},
                                      {"WGPU_BACKEND", "vulkan"},
                                      {"XDG_RUNTIME_DIR", (dir.path() / "run").string()},
                                      {"KVQ5_SAVE_DIR", save.string()},
                                      {"HOME", (dir.path() / "home").string()},
                                      {"KVQ5_GAME_PATH", data.string()},
                                      {"KVQ5_PROFILE", std::nullopt},
                                      {"KVQ_MISSION", std::nullopt},
                                      {"KVQ_AUTOPILOT", "ai"},
                                      {"KVQ_RACE_PLACE", "1"},
                                      {"KVQ_ENH", std::nullopt},
                                      {"KVQ_LOG", std::nullopt},
                                      {"KVQ_NO_LOG_FILE", "1"}};
    for (const auto& [k, v] : more) env.insert_or_assign(k, v);
    return kvq_testkit::run_child(KVQ_EXE_PATH, args, env);
  }
  kc::record::Career saved_career() const {
    const auto catalogues = kc::catalogues::load_game_catalogues(kvq_assets::GameDataRoot{data});
    EXPECT_TRUE(catalogues);
    const auto file = kc::save_folder::read_sav_profile(save, {kvq_testkit::demo::kDemoProfile, 0});
    EXPECT_TRUE(file);
    if (!catalogues || !file) return {};
    return kc::sav_career::sav_career_mapping(*file, *catalogues);
  }
};

TEST(CareerSessionEndToEnd, DemoTournamentRaceIsFiledAndSaved) {
  const DemoRun demo;
  const auto r = demo.run({"--career", "0", "--laps", "1", "--autotest", "300", "alps", "abc"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("career unavailable"), std::string::npos);
  EXPECT_NE(r.err.find("message=\"RESULT: P1  PRIZE $2000"), std::string::npos) << r.err;
  const auto career = demo.saved_career();
  // The prize, the rank payout, and the one event's result.
  EXPECT_EQ(career.money, 11000 + 2000 + 3000);
  ASSERT_TRUE(career.tournaments.contains(0));
  EXPECT_TRUE(career.tournaments.at(0).completed);
}

// From the menus: the player list's choice loads the demo profile, the
// front end's PLAYGAME of a career event races the selected tournament's
// event in the garage car, the menus come back and the profile on disk holds
// the filed result (the run then ends at its autotest time). The player list is a layout of this test's own (the
// demo's front end has none), pressed by its callback.
TEST(CareerSessionEndToEnd, MenusCareerEventIsRacedFiledAndSaved) {
  namespace lt = kvq_testkit::layout_text;
  const DemoRun demo;
  const std::vector<lt::LayElement> userlist{
      {"KVQ5.HEADER", {{"callbacklist", "ID_USERLIST"}}},
      {"KVQ5.GOTOBUTTON", {{"name", "ID_OKBUTTON"}, {"callback", "SETNAMETHENBACK"}, {"pos", "240,300"}}}};
  std::ofstream(demo.data / "FEData" / "Layouts" / "userlist.lay", std::ios::binary) << lt::lay_script(userlist);
  const auto r = demo.run({"--autotest", "300"},
                          {{"KVQ_FE_KEYS", "open:userlist:1, cb:SETNAMETHENBACK"}, {"KVQ_FE_PLAYGAME", "4"}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("PANIC"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("profile chosen profile=\"DEMO\""), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("career event start"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("front end: back from the race"), std::string::npos) << r.err;
  const auto career = demo.saved_career();
  EXPECT_EQ(career.money, 11000 + 2000 + 3000);
  ASSERT_TRUE(career.tournaments.contains(0));
  EXPECT_TRUE(career.tournaments.at(0).completed);
}

TEST(CareerSessionEndToEnd, DemoFactoryMissionIsFiledAndSaved) {
  const DemoRun demo;
  const auto r = demo.run({"--mission", "--autotest", "300"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("career unavailable"), std::string::npos);
  EXPECT_NE(r.err.find("mission start"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("message=\"PASSED: DEMO M1  ("), std::string::npos) << r.err;
  const auto career = demo.saved_career();
  ASSERT_FALSE(career.missions.empty());
  EXPECT_EQ(career.missions[0], 1);
  ASSERT_FALSE(career.mission_stats.empty());
  EXPECT_NE(career.mission_stats[0][0], 0);  // the time
}

}  // namespace
