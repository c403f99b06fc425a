/*
 * Writes a small carcmn.fsh and checks which of the three shared textures come back from it. The
 * room flag chooses the set of names looked for, and a missing name leaves its own slot empty
 * without moving the others.
 */
#include "kvq_world/world/car_model/common_textures.hpp"

#include <gtest/gtest.h>

#include "kvq_testkit/car.hpp"
#include "kvq_testkit/temp_dir.hpp"

namespace world_car_model_common_textures_test {

namespace {

namespace ct = kvq_game::world::car_model::common_textures;
namespace tkc = kvq_testkit::car;

struct CommonFile {
  kvq_testkit::TempDir dir;
  kvq_assets::GameDataRoot root{dir.path()};
  explicit CommonFile(std::vector<std::string> names) {
    std::vector<tkc::CarFshEntry> entries;
    for (auto& n : names) entries.push_back(tkc::CarFshEntry{n, 4, 4, 0, 0, false, {1, 2, 3, 255}, 1, {}});
    tkc::write_bytes(dir.path() / "GameData" / "CarModel" / "carcmn.fsh", tkc::car_fsh(entries));
  }
};

TEST(CarCommonTextures, RaceAndRoomNames) {
  struct Case {
    std::vector<std::string> names;
    bool room;
    std::array<bool, 3> present;
  };
  // SPC1 and SPC3 without SPC2 fill slots 0 and 2. Room mode looks for FEDU, FEFE and SH with two
  // trailing spaces, so the SPC names count for nothing there. A name given twice still fills just
  // its one slot.
  for (const Case& c : {Case{{"SPC1", "SPC3"}, false, {true, false, true}},
                        Case{{"FEDU", "FEFE", "SH  "}, true, {true, true, true}},
                        Case{{"SPC1", "SPC2", "SPC3"}, true, {false, false, false}},
                        Case{{"SPC2", "SPC2"}, false, {false, true, false}}}) {
    CommonFile f(c.names);
    auto front = kvq_renderer::front::new_headless_front(8, 8);
    const auto ids = ct::load_car_common_textures(front, f.root, c.room);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(ids[i].has_value(), c.present[i]) << c.names[0] << " " << i;
  }
}

TEST(CarCommonTextures, AMissingOrBrokenFileGivesNone) {
  kvq_testkit::TempDir dir;
  kvq_assets::GameDataRoot root{dir.path()};
  auto front = kvq_renderer::front::new_headless_front(8, 8);
  EXPECT_EQ(ct::load_car_common_textures(front, root, false), ct::CommonTextures{});
  // Three bytes are too short for a header. The result is the same three empty slots as for a
  // missing file, with no error to handle.
  tkc::write_bytes(dir.path() / "GameData" / "CarModel" / "carcmn.fsh", std::vector<std::uint8_t>{'S', 'H', 'P'});
  EXPECT_EQ(ct::load_car_common_textures(front, root, false), ct::CommonTextures{});
}

}  // namespace

}  // namespace world_car_model_common_textures_test
