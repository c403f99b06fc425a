// The car model's two options from the catalogue entry the start finds.
#include <gtest/gtest.h>

#include "kvq_testkit/car.hpp"
#include "kvq_testkit/career.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/main/player_car.hpp"

namespace player_car_options_test {

namespace pc = open_driftmoor::main::player_car;
using kvq_platform::env::Environment;

// Checks where the two model options come from: a replay's car id is tried first, then the
// KVQ_CAR_ID variable, and with no match both read 0. The car's name plays no part, since "abc"
// matches entry 12 in each case and still gives 0 when no id is named.
TEST(PlayerCarOptions, CatalogueEntryByReplayIdThenCarIdSwitch) {
  kvq_testkit::TempDir dir;
  kvq_testkit::demo::write_demo_data(dir.path());
  // Entry 12 (the demo car) with options 5 and the roof; entry 13 with a negative value.
  auto twelve = kvq_testkit::car_db_record();
  // The id is the 16-bit value at byte 0, the option the one at 448, and the roof byte is at 447.
  twelve.poke_u16(0, 12);
  kvq_testkit::poke_text(twelve, 127, "abc");
  kvq_testkit::poke_text(twelve, 177, "abc");
  twelve.poke_u16(448, 5);
  twelve.poke_u8(447, 1);
  auto thirteen = kvq_testkit::car_db_record();
  thirteen.poke_u16(0, 13);
  kvq_testkit::poke_text(thirteen, 127, "zzz");
  // As a signed 16-bit value this is -1, which the loader turns into 0.
  thirteen.poke_u16(448, 0xFFFF);
  // Written after the demo data so that it takes the place of the demo's own catalogue.
  kvq_testkit::car::write_bytes(dir.path() / "FEData/Data/kvq5.car", kvq_testkit::db_file({&twelve, &thirteen}));
  const std::filesystem::path folders[] = {dir.path()};
  const auto maps = pc::field_maps::load_field_maps(folders);

  struct Case {
    const char* what;
    std::optional<std::int16_t> replay_id;
    std::optional<std::string> car_id;
    std::uint16_t option;
    std::uint8_t byte;
  };
  // The text must be a number as a whole. A plus sign is accepted, while trailing letters or a
  // negative id make the variable count as unset.
  const Case cases[] = {
      {"nothing names an id", std::nullopt, std::nullopt, 0, 0},
      {"+12", std::nullopt, "+12", 5, 1},
      {"12a is ignored", std::nullopt, "12a", 0, 0},
      {"-1 is ignored", std::nullopt, "-1", 0, 0},
      {"a negative value reads as 0", std::nullopt, "13", 0, 0},
      {"the replay's id", 12, "13", 5, 1},
      {"a replay id matching nothing goes on to KVQ_CAR_ID", 99, "12", 5, 1},
  };
  for (const auto& c : cases) {
    // Declared outside the condition because the inputs keep a pointer to it, which must hold
    // until the car is loaded.
    kvq_game::replay::ReplayRecord replay;
    pc::PlayerCarInputs in;
    in.root = kvq_assets::GameDataRoot{dir.path()};
    in.car_name = "abc";
    in.track_name = "alps";
    if (c.replay_id) {
      replay.car_file_name = "abc";
      replay.car_spec_name = "abc";
      replay.local_car_type = *c.replay_id;
      in.replay = &replay;
    }
    Environment::Map env;
    if (c.car_id) env["KVQ_CAR_ID"] = *c.car_id;
    auto car = pc::load_player_car(in, maps, Environment::from_map(env));
    ASSERT_TRUE(car) << c.what << ": " << car.error().full_message();
    EXPECT_EQ(car->model_option, c.option) << c.what;
    EXPECT_EQ(car->model_byte, c.byte) << c.what;
  }
}

}  // namespace player_car_options_test
