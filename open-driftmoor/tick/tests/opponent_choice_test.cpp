/*
 * Checks how opponents are chosen and described, from catalogue and files on disk to the finished
 * race entry, and then how damage decides which cars stay within their limits. Candidates are
 * catalogue indices, a draw turns them into choices, and an entry resolves a choice against the
 * paint, interior, personality and text tables. The tests that read files write them into a
 * temporary Tree first. Drawing opponents also advances the title seed, which is shared state
 * outside the objects of a test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kvq_testkit/log_capture.hpp"
#include "open_driftmoor/app/opponents/catalogues.hpp"
#include "open_driftmoor/app/opponents/choice.hpp"
#include "open_driftmoor/app/opponents/damage_flags.hpp"
#include "open_driftmoor/app/state.hpp"

namespace opponent_choice_test {

namespace fs = std::filesystem;
namespace opp = open_driftmoor::app::opponents;
using kvq_formats::career::CarDbEntry;

CarDbEntry car(std::uint16_t id, std::string model, std::string sim, std::uint16_t car_class = 1) {
  CarDbEntry e;
  e.car_id = id;
  // The name must be built before model is moved into model_code on the next line.
  e.name = "Car " + model;
  e.model_code = std::move(model);
  e.variant_key = std::move(sim);
  e.car_class = car_class;
  return e;
}

// A temporary game data directory, removed at the end of the test. Its name comes from the running
// test, so a Tree can be made only inside a test body, and two in one test would share a
// directory.
struct Tree {
  fs::path root = fs::temp_directory_path() / fmt_name();
  static std::string fmt_name() {
    return "opponent_choice_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  Tree() { fs::create_directories(root / "GameData" / "CarModel"); }
  ~Tree() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(root, ec);
  }
  void file(const fs::path& rel, std::string_view text = "x") {
    fs::create_directories((root / rel).parent_path());
    // Binary mode keeps the bytes exact, and the temporary stream is closed at the end of the
    // statement, so the file is complete before the next call reads it. Writing to an existing
    // path replaces its content.
    std::ofstream(root / rel, std::ios::binary) << text;
  }
  kvq_assets::GameDataRoot data() const { return {root}; }
};

TEST(OpponentCandidates, ModelFileFoundWithoutCaseSimNamedNotExcluded) {
  Tree t;
  t.file("GameData/CarModel/AAA.CRP");
  t.file("GameData/CarModel/bbb.crp");
  t.file("GameData/CarModel/ccc.crp");
  t.file("GameData/CarModel/eee.crp");
  std::vector<CarDbEntry> cat = {car(1, "aaa", "s"), car(2, "bbb", ""), car(3, "ccc", "s"), car(4, "ddd", "s"),
                                 car(5, "eee", "s"), car(6, "../eee", "s")};
  cat[2].unlisted = 1;
  // The results are catalogue indices, not car ids. Index 1 has no sim, 2 is unlisted, 3 has no
  // model file, and 5 names a path outside CarModel.
  EXPECT_EQ(opp::opponent_candidates(t.data(), cat), (std::vector<std::uint64_t>{0, 4}));
}

TEST(ChooseOpponentCars, EmptyCatalogueOrPlayerOutsideDrawsNothing) {
  Tree t;
  std::uint32_t seed = 9;
  EXPECT_TRUE(opp::choose_opponent_cars(t.data(), kvq_game::opponents::OpponentCarRule::random_car, {}, 0, seed).empty());
  const std::vector<CarDbEntry> cat = {car(1, "aaa", "s")};
  // Player index 1 is one past the end of this catalogue of one car. The seed check below covers
  // both calls.
  EXPECT_TRUE(opp::choose_opponent_cars(t.data(), kvq_game::opponents::OpponentCarRule::same_car, cat, 1, seed).empty());
  EXPECT_EQ(seed, 9u);
}

TEST(DrawOpponents, SameCarSevenTimesLoggedOnePersonalityOneDriver) {
  Tree t;
  t.file("GameData/CarModel/aaa.crp");
  t.file("GameData/CarModel/packages.ini", "count=3\n");
  // Two personalities, one of skill group 2.
  std::string per(88, '\0');
  per[0] = 21;
  per[8] = 2;
  per[44] = 22;
  per[52] = 5;
  t.file("FEData/Data/kvq5.per", per);
  const std::vector<CarDbEntry> cat = {car(1, "aaa", "s"), car(2, "bbb", "s")};
  kvq_testkit::LogCapture log;
  const std::uint32_t before = kvq_game::opponents::title_seed();
  const auto d = opp::draw_opponents(t.data(), 2, kvq_game::opponents::opponent_car_rule(0), cat, 1, 3);
  ASSERT_EQ(d.choices.size(), 7u);
  // The player's car is repeated although bbb has no model file and is no candidate; the log line
  // counts one candidate, aaa.
  for (const auto& c : d.choices) EXPECT_EQ(c.car, 1u);
  EXPECT_EQ(d.driver_ids, std::vector<std::uint16_t>{21});
  EXPECT_NE(kvq_game::opponents::title_seed(), before);
  EXPECT_EQ(log.count({"opponent cars (0x4F4FA0)", "choice=\"SAME CAR\"", "candidates=1", "player=\"Car bbb\""}), 1u);
  EXPECT_EQ(opp::catalogues::read_personalities(t.data()).size(), 2u);
  // 90 bytes is two records and 2 bytes over, so the whole file is refused instead of its first
  // two records being read.
  t.file("FEData/Data/kvq5.per", std::string(90, '\0'));
  EXPECT_TRUE(opp::catalogues::read_personalities(t.data()).empty());
  EXPECT_TRUE(opp::catalogues::read_car_catalogue(t.data()).empty());
}

TEST(BuildOpponentEntry, PaintInteriorAndDriverFallbacks) {
  std::vector<CarDbEntry> cat = {car(1, "aaa", "s"), car(2, "bbb", "s")};
  kvq_formats::career::PaintSet paint;
  paint.rgb = {{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}};
  cat[1].paint_sets = {paint};
  cat[1].interior_colours = {{10, 11, 12}};
  kvq_formats::career::PersonalityRecord named, unnamed;
  named.word_0 = 30;
  // The first byte makes text id 100, which the tables below contain. The other record asks for
  // 101, which they lack.
  named.raw_4 = {100, 0, 0, 0, 0, 0, 0, 0};
  const float two = 2.0f;
  // Puts the bits of 2.0f at the start of raw_12, where driving[0] is read from.
  std::memcpy(named.raw_12.data(), &two, 4);
  unnamed.word_0 = 31;
  unnamed.raw_4 = {101, 0, 0, 0, 0, 0, 0, 0};
  const std::vector<kvq_formats::career::PersonalityRecord> per = {named, unnamed};
  kvq_formats::fe_strings::FeStringTables texts;
  texts.fe_texts[100] = "Ann";
  texts.all_texts[100] = "Ann";

  // The choice gives, in order, car index, paint set, interior, package and extra. Car index 1 is
  // the second catalogue entry, whose id is 2.
  const auto e = opp::build_opponent_entry(texts, per, cat, {1, 0, 0, 2, 17}, 1, 30);
  EXPECT_EQ(e.car.car_id, 2);
  EXPECT_EQ(e.paint, (std::array<open_driftmoor::app::race_start::settings::Rgb24, 3>{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}}));
  EXPECT_EQ(e.main_colour, (open_driftmoor::app::race_start::settings::Rgb24{1, 2, 3}));
  EXPECT_EQ(e.interior, (open_driftmoor::app::race_start::settings::Rgb24{10, 11, 12}));
  EXPECT_EQ(e.driver_name, "Ann");
  EXPECT_EQ(e.driving[0], 2.0f);
  EXPECT_EQ(e.personality, 30);
  EXPECT_EQ(e.package, 2u);
  EXPECT_EQ(e.extra, 17);
  EXPECT_FALSE(e.grid_slot);

  // A missing name text keeps the values and the id; the car's name drives.
  const auto missing = opp::build_opponent_entry(texts, per, cat, {0, 0, 0, 0, -1}, 1, 31);
  EXPECT_EQ(missing.driver_name, "Car aaa");
  EXPECT_EQ(missing.personality, 31);
  // Outside the catalogue and the lists: the first car, red paint, blue main, white inside.
  const auto out = opp::build_opponent_entry(texts, per, cat, {9, 5, 5, 0, -1}, 0, 30);
  EXPECT_EQ(out.car.car_id, 1);
  EXPECT_EQ(out.paint[2], (open_driftmoor::app::race_start::settings::Rgb24{255, 0, 0}));
  EXPECT_EQ(out.main_colour, (open_driftmoor::app::race_start::settings::Rgb24{32, 64, 192}));
  EXPECT_EQ(out.interior, (open_driftmoor::app::race_start::settings::Rgb24{255, 255, 255}));
  // The entry falls back to alternating 1 and 0 and to personality 0, even though a record with id
  // 30 is in the list.
  EXPECT_EQ(out.driving, (std::array<float, 8>{1, 0, 1, 0, 1, 0, 1, 0}));
  EXPECT_EQ(out.personality, 0);

  const std::vector<kvq_game::opponents::OpponentChoice> choices = {{1, 3, 4, 5, 6}, {7, 0, 0, 0, -1}};
  // The car index is replaced by the car id, stored last: {1, 3, 4, 5, 6} becomes {3, 4, 5, 6, 2}.
  // The choice with car index 7 lies outside the catalogue and is dropped.
  EXPECT_EQ(opp::store_knockout_drivers(choices, cat), (std::vector<opp::KnockoutDriver>{{3, 4, 5, 6, 2}}));
}

using open_driftmoor::app::state::AppState;

TEST(DamageFlags, SlotsTotalsAndPlayback) {
  AppState app;
  app.race.player_car.emplace();
  app.race.opponent_cars.resize(2);
  app.race.end.damage_limits = {0, 12, 12, 0, 0, 0, 0, 0};
  app.race.player_car->vehicle.damage.fill(0.6f);  // every partial sum truncates back to 0
  app.race.opponent_cars[0].vehicle.damage[0] = 12.0f;
  app.race.opponent_cars[1].vehicle.damage[0] = 13.0f;
  // Slot 0 is the player and slot i + 1 is opponent i. A total equal to the limit still passes, so
  // 12 against 12 is true and 13 is false. Slots without a car count as true.
  EXPECT_EQ(opp::cars_within_damage_limit(app), (std::array<bool, 8>{true, true, false, true, true, true, true, true}));
  // The sum is cut to an integer after each addition: 1.7 gives 1, then 1 + 1.7 gives 2, where a
  // plain float sum of 3.4 would give 3.
  EXPECT_EQ(opp::damage_total({1.7f, 1.7f}), 2);
  // A NaN sum counts as 0 and the addition goes on from there; a sum too large for the integer
  // stays at its maximum.
  EXPECT_EQ(opp::damage_total({std::numeric_limits<float>::quiet_NaN(), 5.0f}), 5);
  EXPECT_EQ(opp::damage_total({3e9f, 1.0f}), std::numeric_limits<std::int32_t>::max() == 2147483647 ? 2147483647 : 0);
  // An eighth opponent has no slot.
  app.race.opponent_cars.resize(8);
  app.race.opponent_cars[7].vehicle.damage[0] = 99.0f;
  // Slot 7 belongs to opponent 6, which is undamaged, so the 99 on opponent 7 must not show up
  // here.
  EXPECT_TRUE(opp::cars_within_damage_limit(app)[7]);
  // Playback: the recorded word whatever the cars say.
  app.race.recorded_damage_flags = opp::damage_flags_word({true, true, true, true, true, true, true, false});
  // Slot 2 is true again although opponent 1 still has 13 against a limit of 12: the recorded word
  // replaces the calculation.
  EXPECT_EQ(opp::cars_within_damage_limit(app), (std::array<bool, 8>{true, true, true, true, true, true, true, false}));
  // Slot 0 is the lowest bit of the word.
  EXPECT_EQ(opp::damage_flags_word({true, false, false, false, false, false, false, false}), 1u);
}

}  // namespace opponent_choice_test
