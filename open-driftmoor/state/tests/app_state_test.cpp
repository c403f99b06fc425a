/*
 * Checks how the app state is built from environment switches, a startup configuration and the
 * saved player list. The first test runs a table of switch settings through read_switch_values,
 * the second covers the player name rules, and the third builds a whole AppState over a temporary
 * save folder.
 */
#include "open_driftmoor/app/state.hpp"

#include <gtest/gtest.h>

#include "kvq_testkit/temp_dir.hpp"

namespace {

namespace st = open_driftmoor::app::state;
using kvq_game::enhanced::EnvSwitches;

TEST(AppStateSwitches, TableOfSwitches) {
  // A case checks only the values it is about; its name goes into the trace, so a failure tells
  // which row broke.
  struct Case {
    const char* what;
    kvq_platform::env::Environment::Map env;
    void (*check)(const st::SwitchValues&);
  };
  const Case cases[] = {
      {"nothing set", {}, [](const st::SwitchValues& v) {
         EXPECT_EQ(v.autotest_races, 1u);
         EXPECT_EQ(v.detail, 1.0f);
         EXPECT_EQ(v.cheat_bits, 0u);
         EXPECT_EQ(v.fe_clock, 0u);
         EXPECT_EQ(v.traffic_level, 5u);
         EXPECT_TRUE(v.police);
         EXPECT_EQ(v.traffic_seed, 9u);
       }},
      {"trimmed and untrimmed", {{"KVQ_AUTOTEST_RACES", " 3 "}, {"KVQ_CHEAT_BITS", " 3 "}},
       [](const st::SwitchValues& v) {
         EXPECT_EQ(v.autotest_races, 3u);
         // The same padded text is accepted for the race count but not for the cheat bits, which
         // fall back to 0.
         EXPECT_EQ(v.cheat_bits, 0u);
       }},
      {"cops 0 is off", {{"KVQ_COPS", "0"}}, [](const st::SwitchValues& v) { EXPECT_FALSE(v.police); }},
      {"cops 00 is on", {{"KVQ_COPS", "00"}}, [](const st::SwitchValues& v) { EXPECT_TRUE(v.police); }},
      {"cops empty is on", {{"KVQ_COPS", ""}}, [](const st::SwitchValues& v) { EXPECT_TRUE(v.police); }},
      {"traffic and seed", {{"KVQ_TRAFFIC", "+2"}, {"KVQ_TRAFFIC_SEED", "77"}}, [](const st::SwitchValues& v) {
         // A leading plus sign is accepted.
         EXPECT_EQ(v.traffic_level, 2u);
         EXPECT_EQ(v.traffic_seed, 77u);
       }},
      {"bad traffic keeps the configured", {{"KVQ_TRAFFIC", "-1"}},
       [](const st::SwitchValues& v) { EXPECT_EQ(v.traffic_level, 5u); }},
      {"loading frames", {{"KVQ_FE_LOADING", " 4 "}, {"KVQ_RACE_LOADING", " -2 "}, {"KVQ_FE_CLOCK", "5000"}},
       [](const st::SwitchValues& v) {
         EXPECT_EQ(v.fe_loading, 4u);
         // Unlike the traffic level, this value is signed, so -2 is kept.
         EXPECT_EQ(v.race_loading, -2);
         EXPECT_EQ(v.fe_clock, 5000u);
       }},
      {"detail non-positive", {{"KVQ_DETAIL", "-1"}}, [](const st::SwitchValues& v) { EXPECT_EQ(v.detail, 1.0f); }},
      {"detail zero", {{"KVQ_DETAIL", "0"}}, [](const st::SwitchValues& v) { EXPECT_EQ(v.detail, 1.0f); }},
      {"detail huge", {{"KVQ_DETAIL", "1e99"}}, [](const st::SwitchValues& v) { EXPECT_EQ(v.detail, 1.0f); }},
      {"detail 0.5", {{"KVQ_DETAIL", "0.5"}}, [](const st::SwitchValues& v) { EXPECT_EQ(v.detail, 0.5f); }},
      {"opponent car", {{"KVQ_OPPCAR", "+3"}}, [](const st::SwitchValues& v) { EXPECT_EQ(v.opponent_car, 3u); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // 5, true and 9 are the configured traffic level, police and seed, which show through wherever
    // a switch is unset or unusable.
    c.check(st::read_switch_values(EnvSwitches::from_map(c.env), 5, true, 9));
  }
}

TEST(AppStateSwitches, PlayerNameFromTheList) {
  // A leading digit is dropped and the rest is the name. With nothing after the digit the name is
  // empty; "DRIVER" is used only when the digit or the whole list is missing.
  EXPECT_EQ(st::player_name_from_list(std::string("4Bob")), "Bob");
  EXPECT_EQ(st::player_name_from_list(std::string("4")), "");
  EXPECT_EQ(st::player_name_from_list(std::string("Bob")), "DRIVER");
  EXPECT_EQ(st::player_name_from_list(std::nullopt), "DRIVER");
}

TEST(AppStateSwitches, BuiltFromTheConfiguration) {
  kvq_testkit::TempDir save;
  save.write("player.lst", "2Ann");
  st::StartupConfig config;
  config.game_data_root = save.path() / "none";
  // Mixed case on purpose: the start screen has to be recognised as local whatever its case.
  config.fe_start_screen = "LoCaL";
  config.options.layout_name = "Main";
  config.options.resim = "p.json";
  config.car_db.resize(2);
  config.car_db[1].car_id = 44;
  config.car_db[1].model_code = "ABC";
  // Differs in case from the model code "ABC" and must still select car 44.
  config.selected_car = "abc";
  // Points the save folder at the temporary one, where player.lst was written; the replay path is
  // expected there too.
  const auto env = kvq_platform::env::Environment::from_map({{"KVQ5_SAVE_DIR", save.path().string()}});
  const auto s = st::AppState::make(std::move(config), EnvSwitches::from_map({}), env);
  EXPECT_TRUE(s.start_screen_is_local);
  EXPECT_EQ(s.fe_start_screen, "Main");
  EXPECT_EQ(s.selected_car_id, 44);
  EXPECT_EQ(s.player_name, "Ann");
  EXPECT_EQ(s.own_replay_path, save.path() / "replay.prpl");
  EXPECT_FALSE(s.pads_opened);  // a headless re-simulation
  EXPECT_EQ(s.ff_levels, st::FfLevels{});
  EXPECT_TRUE(s.focused);
}

}  // namespace
