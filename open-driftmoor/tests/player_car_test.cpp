/*
 * Loads the player's car from a demo data tree in a temporary folder and checks what comes out for
 * a catalogue car, a car with model files alone, a replay, a gearbox choice and broken data. The
 * tree helper writes the data first and then reads the field maps from it; a test changes files,
 * maps or inputs after that and before it loads. The loads run with an empty environment, so
 * variables set on the machine cannot change the result.
 */
#include "open_driftmoor/main/player_car.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/temp_dir.hpp"

namespace {

namespace pc = open_driftmoor::main::player_car;
using kvq_platform::env::Environment;

// Each test makes its own tree, so files removed or copied in one cannot reach another. The maps
// are filled in the constructor's body because the demo data has to be on disk before they are
// read.
struct PlayerCarTree {
  kvq_testkit::TempDir dir;
  pc::field_maps::FieldMaps maps;
  PlayerCarTree() {
    kvq_testkit::demo::write_demo_data(dir.path());
    const std::filesystem::path folders[] = {dir.path()};
    maps = pc::field_maps::load_field_maps(folders);
  }
  pc::PlayerCarInputs inputs(std::string car = "abc") const {
    pc::PlayerCarInputs in;
    in.root = kvq_assets::GameDataRoot{dir.path()};
    in.car_name = std::move(car);
    in.track_name = "alps";
    return in;
  }
};

TEST(PlayerCar, CatalogueCarAndCarOutsideTheCatalogue) {
  PlayerCarTree tree;
  {
    // The capture lives in this inner block, so the lines of the second car's load do not enter
    // its counts.
    kvq_testkit::LogCapture log;
    auto car = pc::load_player_car(tree.inputs(), tree.maps, Environment::from_map({}));
    ASSERT_TRUE(car) << car.error().full_message();
    EXPECT_EQ(car->physics_name, "abc");
    EXPECT_EQ(car->model_label, "abc");
    EXPECT_EQ(car->colour, (kvq_formats::career::Rgb{0x6E, 0x96, 0xBE}));
    EXPECT_TRUE(car->transmission);  // fe.txt's car[0].transmission=1
    EXPECT_EQ(log.count({"car specs", "sim=\"abc\""}), 1u);
    EXPECT_EQ(log.count({"assets loaded", "track=\"alps\"", "car=\"abc\"", "secs="}), 1u);
    EXPECT_EQ(log.count("stock parts and neutral set-up folded"), 1u);
  }
  // A car folder no catalogue entry names.
  std::filesystem::copy_file(tree.dir.path() / "GameData/CarModel/abc.crp", tree.dir.path() / "GameData/CarModel/xyz.crp");
  std::filesystem::copy_file(tree.dir.path() / "GameData/CarModel/abc.tpg", tree.dir.path() / "GameData/CarModel/xyz.tpg");
  // Copies of abc's model files give xyz a model to load but no catalogue entry. The load
  // therefore succeeds with the default physics, the fallback label and the default colour instead
  // of failing.
  auto other = pc::load_player_car(tree.inputs("xyz"), tree.maps, Environment::from_map({}));
  ASSERT_TRUE(other) << other.error().full_message();
  EXPECT_EQ(other->physics_name, "default");
  EXPECT_EQ(other->model_label, "sd7a");
  EXPECT_EQ(other->colour, pc::kDefaultColour);
}

TEST(PlayerCar, FatalFailures) {
  struct Case {
    const char* what;
    const char* remove;  // a file of the tree, or none
    bool no_maps;
    const char* expected;
  };
  const Case cases[] = {
      {"no kvq5.car", "FEData/Data/kvq5.car", false, "kvq5.car"},
      {"no car files", "GameData/CarModel/abc.crp", false, "abc"},
      {"no field maps", nullptr, true, "field maps: field-maps.ini (not found)"},
  };
  // A fresh tree for each case, since a removed file stays removed.
  for (const auto& c : cases) {
    PlayerCarTree tree;
    if (c.remove) std::filesystem::remove(tree.dir.path() / c.remove);
    if (c.no_maps) tree.maps = {};
    auto car = pc::load_player_car(tree.inputs(), tree.maps, Environment::from_map({}));
    ASSERT_FALSE(car) << c.what;
    // The message has to name what was missing, so a load that fails for some other reason does
    // not pass.
    EXPECT_NE(car.error().full_message().find(c.expected), std::string::npos) << c.what << ": "
                                                                               << car.error().full_message();
  }
  // With empty maps the message also names the car and a field that could not be read, beside the
  // missing map file checked above.
  PlayerCarTree tree;
  tree.maps = {};
  auto car = pc::load_player_car(tree.inputs(), tree.maps, Environment::from_map({}));
  ASSERT_FALSE(car);
  EXPECT_NE(car.error().full_message().find("car abc: mass"), std::string::npos) << car.error().full_message();
}

// The replay gives a spec name and a colour but no stored car. The load then builds the car from
// the catalogue with stock parts, as for a new race, and keeps the replay's colour, 1, 2, 3, over
// the catalogue's.
TEST(PlayerCar, ReplayWithoutACarRecordIsAFreshCatalogueCar) {
  PlayerCarTree tree;
  kvq_game::replay::ReplayRecord replay;
  replay.car_spec_name = "abc";
  replay.car_colour = {1, 2, 3};
  auto in = tree.inputs();
  in.replay = &replay;
  kvq_testkit::LogCapture log;
  auto car = pc::load_player_car(in, tree.maps, Environment::from_map({}));
  ASSERT_TRUE(car) << car.error().full_message();
  EXPECT_EQ(car->colour, (kvq_formats::career::Rgb{1, 2, 3}));
  EXPECT_EQ(log.count("(PORT-DEVIATION D22)"), 1u);
  EXPECT_EQ(log.count("stock parts and neutral set-up folded"), 1u);
}

TEST(PlayerCar, TransmissionChoiceItems) {
  struct Case {
    std::string_view choice;
    std::optional<std::uint64_t> expected;
  };
  // Items are split at commas, and blanks around the value are ignored. A blank before the equals
  // sign makes it a different key. The first matching item wins, so +7 gives 7 although a 1
  // follows, and a value that is no number counts as no choice.
  const Case cases[] = {
      {"Camera=1,Car.Transmission= 2 ", 2},
      {"Car.Transmission=x", std::nullopt},
      {"Car.Transmission=0", 0},
      {"Car.Transmission =1", std::nullopt},
      {"Car.Transmission=+7,Car.Transmission=1", 7},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(pc::choice_transmission(c.choice), c.expected) << c.choice;

  PlayerCarTree tree;
  auto in = tree.inputs();
  // A choice of 0 is still a choice: it overrides the transmission=1 in fe.txt.
  in.choice = "Car.Transmission=0";
  auto car = pc::load_player_car(in, tree.maps, Environment::from_map({}));
  ASSERT_TRUE(car);
  EXPECT_FALSE(car->transmission);
  in.choice = "Car.Transmission=x";  // fe.txt decides
  car = pc::load_player_car(in, tree.maps, Environment::from_map({}));
  ASSERT_TRUE(car);
  EXPECT_TRUE(car->transmission);
}

// The match ignores case but must sit at the start of the name, so "agt" fails although it
// contains the letters.
TEST(PlayerCar, RacingModelPrefix) {
  EXPECT_TRUE(pc::is_racing_model("GT1"));
  EXPECT_TRUE(pc::is_racing_model("gtr"));
  EXPECT_FALSE(pc::is_racing_model("agt"));
  EXPECT_FALSE(pc::is_racing_model(""));
}

}  // namespace
