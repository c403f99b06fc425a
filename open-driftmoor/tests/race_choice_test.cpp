/*
 * Pins down how the start options become a race: whether the program opens on the front end,
 * whether the career is wanted, and which track and car names are used. The front-end answer is
 * itself an input of the career answer, so the first test computes them in that order for each
 * row. The second test goes through the name sources from weakest to strongest and then reads the
 * default car out of an environment map.
 */
#include "open_driftmoor/main/race_choice.hpp"

#include <gtest/gtest.h>

namespace {

namespace rc = open_driftmoor::main::race_choice;
using open_driftmoor::main::CommandLineOptions;

TEST(RaceChoice, FrontEndStartAndCareerLoad) {
  struct Case {
    const char* what;
    CommandLineOptions options;
    bool replay;
    kvq_platform::env::Environment::Map env;
    bool front_end;
    bool career;
  };
  CommandLineOptions autotest;
  autotest.autotest = true;
  CommandLineOptions positional;
  positional.positional = {"alps"};
  CommandLineOptions mission;
  mission.mission = true;
  CommandLineOptions career;
  career.career = 7;
  // Autotest alone turns both answers off, and each of the two environment switches turns both
  // back on. The mission and career rows skip the front end yet still want the career, so that
  // answer cannot simply copy the first.
  const Case cases[] = {
      {"plain start", {}, false, {}, true, true},
      {"autotest alone", autotest, false, {}, false, false},
      {"autotest with KVQ_FE_KEYS", autotest, false, {{"KVQ_FE_KEYS", ""}}, true, true},
      {"autotest with KVQ_FE_PLAYGAME", autotest, false, {{"KVQ_FE_PLAYGAME", "1"}}, true, true},
      {"a positional argument", positional, false, {}, false, false},
      {"a replay", {}, true, {}, false, false},
      {"--mission", mission, false, {}, false, true},
      {"--career", career, false, {}, false, true},
  };
  for (const auto& c : cases) {
    const auto switches = kvq_game::enhanced::EnvSwitches::from_map(c.env);
    const bool fe = rc::front_end_start(c.options, c.replay, switches);
    EXPECT_EQ(fe, c.front_end) << c.what;
    EXPECT_EQ(rc::career_wanted(c.options, fe), c.career) << c.what;
  }
}

TEST(RaceChoice, NamesFromReplayThenArgumentsThenDefaults) {
  kvq_game::replay::ReplayRecord replay;
  replay.track_name = "";
  replay.car_file_name = "rpl";
  const std::vector<std::string> two = {"coast", "abc"};
  const std::vector<std::string> one = {"coast"};
  EXPECT_EQ(rc::choose_race_names(nullptr, nullptr, {}), (rc::RaceNames{"alps", std::string(rc::kDefaultCar)}));
  EXPECT_EQ(rc::choose_race_names(nullptr, nullptr, one), (rc::RaceNames{"coast", std::string(rc::kDefaultCar)}));
  EXPECT_EQ(rc::choose_race_names(nullptr, nullptr, two), (rc::RaceNames{"coast", "abc"}));
  // The default car is a setting.
  EXPECT_EQ(rc::choose_race_names(nullptr, nullptr, {}, "abc"), (rc::RaceNames{"alps", "abc"}));
  // A car given as the second argument beats the default setting, so "xyz" goes unused.
  EXPECT_EQ(rc::choose_race_names(nullptr, nullptr, two, "xyz"), (rc::RaceNames{"coast", "abc"}));
  using kvq_platform::env::Environment;
  EXPECT_EQ(rc::default_car_name(Environment::from_map({})), "");
  EXPECT_EQ(rc::default_car_name(Environment::from_map({{"KVQ_DEFAULT_CAR", " abc "}})), "abc");
  EXPECT_EQ(rc::default_car_name(Environment::from_map({{"KVQ_DEFAULT_CAR", "  "}})), "");
  // The byte 0xFF never occurs in UTF-8, and such a value gives the same result as an unset
  // variable.
  EXPECT_EQ(rc::default_car_name(Environment::from_map({{"KVQ_DEFAULT_CAR", "\xFF"}})), "");
  // An empty text in the replay counts as a name.
  EXPECT_EQ(rc::choose_race_names(&replay, nullptr, two), (rc::RaceNames{"", "rpl"}));
}

}  // namespace
