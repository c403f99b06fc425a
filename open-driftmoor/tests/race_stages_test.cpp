/*
 * Builds race stages from demo data written to a temporary folder and checks where the cars land,
 * what is logged and what the race state holds afterwards. A fixture prepares the application
 * state, a test may then change settings or files, and the build call turns both into placements,
 * opponent cars and a start pose. Changes must come before that call, because the results are read
 * from the returned stages and from the same state. The last two tests skip the fixture and call
 * the racing line reader and the slot and catalogue helpers directly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "kvq_race/opponents.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/race_stages.hpp"
#include "open_driftmoor/app/race_stages/opponent_stage.hpp"
#include "open_driftmoor/app/race_stages/track_grid.hpp"
#include "open_driftmoor/app/state.hpp"

namespace race_stages_test {

namespace rst = open_driftmoor::app::race_stages;
using open_driftmoor::app::state::AppState;

// The folder is declared before the state, so it is destroyed after it and the demo files last as
// long as the state that points to them.
struct DemoRace {
  kvq_testkit::TempDir dir;
  AppState app;
  explicit DemoRace(std::uint32_t opponents, std::uint32_t rule = 0) {
    kvq_testkit::demo::write_demo_data(dir.path());
    app.game_data_root = dir.path();
    app.prepared.track = kvq_assets::track::load_track({dir.path()}, kvq_testkit::demo::kDemoTrack).value();
    auto& s = app.race.settings;
    s.track = kvq_testkit::demo::kDemoTrack;
    s.car = kvq_testkit::demo::kDemoCar;
    s.car_id = static_cast<std::uint16_t>(kvq_testkit::demo::kDemoCarId);
    s.race.opponents = opponents;
    s.opponent_car_rule = rule;
    app.race.player_car.emplace();
  }
  // Both seeds are set anew on each call. The title seed is set through a free function and not
  // held in the fixture, so without this a second race could draw from wherever the first one left
  // off.
  rst::RaceStages build(std::uint32_t title_seed = 5) {
    kvq_game::opponents::set_title_seed(title_seed);
    std::uint32_t seed = 77;
    return rst::build_race_stages(app, {}, seed);
  }
};

// The bits of every placement and opponent body, for comparing runs.
std::vector<std::uint32_t> placement_bits(const AppState& app, const rst::RaceStages& st) {
  std::vector<std::uint32_t> out;
  // Copying the bits makes the comparison exact: 0.0 and -0.0 count as different, and a NaN equals
  // itself when its bits agree.
  auto put = [&](float f) {
    std::uint32_t w;
    std::memcpy(&w, &f, 4);
    out.push_back(w);
  };
  for (const auto& p : st.placements) {
    out.push_back(static_cast<std::uint32_t>(p.car));
    out.push_back(static_cast<std::uint32_t>(p.pose.slice));
    put(p.pose.position.x);
    put(p.pose.position.y);
    put(p.pose.position.z);
    put(p.pose.offset.x);
  }
  for (const auto& c : app.race.opponent_cars) {
    put(c.vehicle.position.x);
    put(c.vehicle.position.y);
    put(c.vehicle.position.z);
    out.push_back(c.grid_slot);
  }
  return out;
}

TEST(RaceStagesDemo, ThreeOpponentsBehindThePlayerLoggedAndRepeatable) {
  DemoRace r(3);
  kvq_testkit::LogCapture log;
  const auto st = r.build();
  ASSERT_TRUE(st.start);
  ASSERT_TRUE(st.track);
  ASSERT_EQ(r.app.race.opponent_cars.size(), 3u);
  ASSERT_EQ(st.placements.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(st.placements[i].car, i);
    EXPECT_EQ(r.app.race.opponent_cars[i].grid_slot, 2u - i);  // slots 2, 1, 0
    EXPECT_EQ(r.app.race.opponent_cars[i].ai_kind, 2);
  }
  // Slots count from 0 and the logged starting position from 1, so the player's slot 3 of four
  // cars is logged as 4.
  EXPECT_EQ(r.app.race.player_grid_slot, 3u);
  EXPECT_EQ(log.count({"grid pose", "startingpos=\"4\"", "cars=4"}), 1u);
  EXPECT_EQ(log.count({"opponents placed", "opponents=3", "racing_line=Some(240)"}), 1u);
  EXPECT_EQ(log.count("opponent cars (0x4F4FA0)"), 1u);
  EXPECT_EQ(r.app.race.opponent_names.size(), 3u);
  // This size does not follow the opponent count: three opponents still give seven entries.
  EXPECT_EQ(r.app.race.knockout_drivers.size(), 7u);
  ASSERT_TRUE(r.app.race.player_car->progress);
  EXPECT_EQ(r.app.race.player_car->progress->last_lap_tick, 448u);
  // A pending reset goes back to the start slice until something moves it.
  EXPECT_EQ(r.app.race.player_car->progress->second_slice, r.app.race.player_car->progress->slice);
  for (const auto& car : r.app.race.opponent_cars) EXPECT_EQ(car.progress->second_slice, car.progress->slice);

  // A second fixture has its own folder and state, so equal bits mean that the result depends on
  // the seeds and settings and not on the folder's path or an earlier build.
  DemoRace again(3);
  const auto st2 = again.build();
  EXPECT_EQ(placement_bits(r.app, st), placement_bits(again.app, st2));
}

TEST(RaceStagesDemo, NoOpponentsMissingFilesAndNoSimData) {
  {
    DemoRace r(0);
    kvq_testkit::LogCapture log;
    const auto st = r.build();
    EXPECT_TRUE(st.placements.empty());
    EXPECT_EQ(log.count({"grid pose", "cars=1"}), 1u);
    EXPECT_EQ(log.count({"opponents placed", "opponents=0"}), 1u);
  }
  {
    // The second drawn car's model file is gone: it is left out, the later
    // ones keep the slots of their own index.
    DemoRace r(3, 4);
    // The fixture has already written the model, so it has to be removed here, before the build
    // looks for it.
    std::filesystem::remove(r.dir.path() / "GameData" / "CarModel" / "opb.crp");
    r.app.race.settings.race.career_opponents.emplace();
    for (const char* name : {"opa", "opb", "opc"}) {
      open_driftmoor::app::race_start::settings::OpponentEntry e;
      e.car.model_code = name;
      e.car.variant_key = name;
      e.car.text_277 = name;
      e.driver_name = name;
      r.app.race.settings.race.career_opponents->push_back(e);
    }
    const auto st = r.build();
    ASSERT_EQ(st.placements.size(), 2u);
    EXPECT_EQ(st.placements[1].car, 1u);
    // opc is now second in the list but keeps its own index 2, which gives slot 4 - 2 - 2 = 0.
    // Index 1 with the same four cars would give slot 1.
    EXPECT_EQ(r.app.race.opponent_cars[1].grid_slot, 0u);
  }
  {
    // Without sim data: the player alone at the scene's start with the identity frame.
    DemoRace r(3);
    r.app.prepared.track.crp.levels.clear();
    kvq_game::world::TrackWorld world;
    // Three different coordinates, so a swapped or dropped component would show in the start
    // position.
    world.first_trigger = {1.0f, 2.0f, 3.0f};
    kvq_testkit::LogCapture log;
    std::uint32_t seed = 1;
    const auto st = rst::build_race_stages(r.app, {&world, {}, false}, seed);
    EXPECT_FALSE(st.start);
    EXPECT_FALSE(st.track);
    EXPECT_EQ(st.start_frame, kvq_physics::kIdentity);
    EXPECT_EQ(r.app.race.start_position, (std::array<float, 3>{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(log.count("grid pose"), 0u);
    EXPECT_EQ(log.count("opponents placed"), 0u);
  }
}

TEST(RaceStagesDemo, CareerOpponentsByCarNameAndFixedSlot) {
  DemoRace r(2);
  open_driftmoor::app::race_start::settings::OpponentEntry e;
  // Only the car's name is given and the model code stays empty, so the car must be found by that
  // name. The settings ask for two opponents, but the list's single entry decides the count.
  e.car_name = "'99 Demo opb";
  e.driver_name = "Rival";
  e.grid_slot = 0;
  r.app.race.settings.race.career_opponents = std::vector{e};
  const auto st = r.build();
  ASSERT_EQ(st.placements.size(), 1u);
  EXPECT_EQ(r.app.race.opponent_cars[0].grid_slot, 0u);
  EXPECT_EQ(r.app.race.opponent_names[0], "opb");
}

TEST(RaceStagesDemo, JunctionWeightsOfTheWrongLengthWarned) {
  DemoRace r(0);
  // The temporary stream closes at the end of the statement, so the byte is on disk before the
  // build. Where names are case-sensitive, removing the lower-case file leaves only this one to be
  // found.
  std::ofstream(r.dir.path() / "GameData" / "Track" / "ALPS.JNC", std::ios::binary) << "x";
  std::filesystem::remove(r.dir.path() / "GameData" / "Track" / "alps.jnc");
  kvq_testkit::LogCapture log;
  r.build();
  EXPECT_EQ(log.count("junction weights rejected: the file does not match the node count"), 1u);
}

TEST(RacingLine, FourBytesIsAnEmptyLineFiveIsNone) {
  kvq_testkit::TempDir dir;
  const auto folder = dir.path() / "GameData" / "Track" / "racer" / "work";
  std::filesystem::create_directories(folder);
  // The flag picks the digit in the name, true for 1 and false for 0, and the letters' case does
  // not matter. The count constructor is needed because a literal of zero bytes would be read as
  // empty text.
  std::ofstream(folder / "T1.LSP", std::ios::binary) << std::string(4, '\0');
  std::ofstream(folder / "t0.lsp", std::ios::binary) << std::string(5, '\0');
  const auto line = rst::track_grid::read_racing_line({dir.path()}, "t", true);
  ASSERT_TRUE(line);
  EXPECT_TRUE(line->records.empty());
  EXPECT_FALSE(rst::track_grid::read_racing_line({dir.path()}, "t", false));
}

TEST(OpponentStage, SlotsAndThePlayersCataloguePosition) {
  open_driftmoor::app::race_start::settings::OpponentEntry e;
  // Without a fixed slot the result is cars - 2 - index, held at 0: index 0 of four cars gives 2,
  // and index 3 would give -1 and so gives 0. A fixed slot past the grid is held at the last one,
  // 9 becoming 3.
  EXPECT_EQ(rst::opponent_stage::opponent_grid_slot(e, 4, 0), 2u);
  EXPECT_EQ(rst::opponent_stage::opponent_grid_slot(e, 4, 3), 0u);
  e.grid_slot = 9;
  EXPECT_EQ(rst::opponent_stage::opponent_grid_slot(e, 4, 0), 3u);
  std::vector<kvq_formats::career::CarDbEntry> cat(3);
  cat[0].model_code = "abc";
  cat[1].model_code = "ABC";
  cat[1].variant_key = "sim";
  cat[2].car_id = 40;
  // The car id wins over the model name: entry 2 is found although entry 0 is named abc. Only an
  // unmatched id falls back to the name, compared without case. When nothing matches the answer is
  // 0, which looks the same as a match on the first entry.
  EXPECT_EQ(rst::opponent_stage::player_catalogue_position(cat, 40, "abc"), 2u);
  EXPECT_EQ(rst::opponent_stage::player_catalogue_position(cat, 41, "abc"), 1u);  // empty simulation name not taken
  EXPECT_EQ(rst::opponent_stage::player_catalogue_position(cat, std::nullopt, "zzz"), 0u);
}

}  // namespace race_stages_test
