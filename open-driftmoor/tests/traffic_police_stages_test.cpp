// The traffic and police stages over the demo tree, and their launch.
#include <gtest/gtest.h>

#include "kvq_race/opponents.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_testkit/bytes.hpp"
#include "kvq_testkit/car.hpp"
#include "kvq_testkit/career.hpp"
#include "kvq_testkit/demo.hpp"
#include "race_fixture.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/physics.hpp"
#include "kvq_testkit/process.hpp"
#include "kvq_platform/env.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/race_stages.hpp"
#include "open_driftmoor/app/race_stages/launch_stages.hpp"
#include "open_driftmoor/app/race_stages/police_stage.hpp"
#include "open_driftmoor/app/race_stages/traffic_stage.hpp"
#include "open_driftmoor/app/race_start/launch.hpp"
#include "open_driftmoor/app/state.hpp"

namespace traffic_police_stages_test {

namespace rst = open_driftmoor::app::race_stages;
namespace rs = open_driftmoor::app::race_start;
using open_driftmoor::app::state::AppState;
using Rgb = std::array<std::uint8_t, 3>;

// A race prepared just far enough for the stages to be built, without the launch around them. The
// folder is declared before the state and so is destroyed after it. A test changes settings or
// files first and then calls build.
struct StagesRace {
  kvq_testkit::TempDir dir;
  AppState app;
  kvq_renderer::front::RendererFront front = kvq_renderer::front::new_headless_front(64, 64);
  std::uint32_t seed = 77;
  // The demo tree has to be written first, since the track is loaded from it straight away. The
  // settings then name the same track and car, and an empty player car stands in the race.
  StagesRace() {
    kvq_testkit::demo::write_demo_data(dir.path());
    app.game_data_root = dir.path();
    app.prepared.track = kvq_assets::track::load_track({dir.path()}, kvq_testkit::demo::kDemoTrack).value();
    auto& s = app.race.settings;
    s.track = kvq_testkit::demo::kDemoTrack;
    s.car = kvq_testkit::demo::kDemoCar;
    s.car_id = static_cast<std::uint16_t>(kvq_testkit::demo::kDemoCarId);
    app.race.player_car.emplace();
  }
  // The title seed is set to 5 on each call, so builds repeat whatever ran earlier in the process.
  // The member seed is advanced by the build, which lets a test count the draws made from 77.
  rst::RaceStages build() {
    kvq_game::opponents::set_title_seed(5);
    rst::StageInputs in;
    in.front = &front;
    return rst::build_race_stages(app, in, seed);
  }
  // Replaces the track catalogue with one record for ALPS that holds the given ids. Traffic ids
  // are 16-bit words from byte 124 and cop ids from byte 138, so seven traffic ids fit before they
  // would run into the cops; the third one lands at byte 128. An empty list leaves the record's
  // own bytes. Call it before build.
  void write_track_cars(std::initializer_list<std::uint16_t> traffic, std::initializer_list<std::uint16_t> cops) {
    auto record = kvq_testkit::trk_db_record(1, "ALPS");
    std::size_t at = 124;
    for (auto id : traffic) record.poke_u16(at, id), at += 2;
    at = 138;
    for (auto id : cops) record.poke_u16(at, id), at += 2;
    kvq_testkit::car::write_bytes(dir.path() / "FEData" / "Data" / "kvq5.trk", kvq_testkit::db_file({&record}));
  }
  std::filesystem::path scripts() const { return dir.path() / "GameData" / "Simulation" / "AI" / "scripts.bin"; }
};

TEST(TrafficStageCount, NineCarsAtMostIn64Bits) {
  struct Case {
    std::uint64_t traffic, opponents;
    bool cops;
    std::uint64_t cop_count, want;
  };
  // The player always takes one of the nine places, then come the opponents and, if the police are
  // on, the cops; traffic gets what is left, never more than it asked for and never below zero. In
  // the fourth row eight places are free but only five cars are wanted. The last row adds up past
  // 32 bits and must still give 0.
  const Case cases[] = {
      {5, 4, true, 3, 1},           // 9 - (4 + 1 + 3)
      {5, 8, true, 2, 0},           // 11 passes 9
      {5, 4, false, 3, 4},          // police off: the cop count takes nothing
      {5, 0, false, 0, 5},
      {UINT32_MAX, UINT32_MAX, true, UINT32_MAX, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rst::traffic_stage::traffic_count(c.traffic, c.opponents, c.cops, c.cop_count), c.want)
        << c.traffic << " " << c.opponents << " " << c.cop_count;
}

// The track lists two cars, so slots 0, 2 and 4 take the first and slots 1 and 3 the second. Each
// slot still gets its own body, model and spec entry.
TEST(TrafficStage, FiveSlotsCycleTheTracksTwoCarsWithCopiesColoursAndBus) {
  StagesRace r;
  r.app.race.settings.race.traffic = 5;
  // Indexed by slot, with nullopt keeping the car's own colour. The build uses the list up, so it
  // can't colour the next race.
  r.app.race.traffic_colour_overrides = {std::nullopt, std::nullopt, Rgb{1, 2, 3}, std::nullopt, Rgb{9, 9, 9}};
  kvq_testkit::LogCapture log;
  r.build();
  ASSERT_TRUE(r.app.race.traffic);
  const auto& t = *r.app.race.traffic;
  ASSERT_EQ(t.cars.size(), 5u);
  EXPECT_EQ(t.bodies.size(), 5u);
  EXPECT_EQ(r.app.race.traffic_models.size(), 5u);
  EXPECT_EQ(r.app.race.traffic_sound_sets,
            (std::vector<std::string>{"tfa", "TBus", "tfa", "TBus", "tfa"}));
  // Car 30 has a colour set, car 31 none: grey; overrides win per slot.
  EXPECT_EQ(r.app.race.traffic_colours,
            (std::vector<Rgb>{{0x30, 0x50, 0x70}, {140, 140, 144}, {1, 2, 3}, {140, 140, 144}, {9, 9, 9}}));
  EXPECT_TRUE(r.app.race.traffic_colour_overrides.empty());
  for (std::size_t i = 0; i < 5; ++i) {
    // The model number is the slot and not the car type, which is why two types still need five
    // models.
    EXPECT_EQ(t.cars[i].model, i);
    EXPECT_EQ(t.cars[i].variant, i % 2 == 1 ? 1 : 0) << i;  // TBus is a bus
    // Slots of the same type must agree in size, so slot 4 is compared with slot 0 and slot 3 with
    // slot 1.
    EXPECT_EQ(t.cars[i].half_extents, t.cars[i % 2].half_extents);
    EXPECT_TRUE(t.bodies[i].automatic);
  }
  EXPECT_EQ(t.specs.size(), 5u);
  EXPECT_TRUE(r.app.race.default_traffic_specs);
  // One entry for one racer: only the player drives, as there are no opponents.
  EXPECT_EQ(t.racer_personalities, std::vector<std::uint32_t>{0});
  ASSERT_TRUE(t.placement);
  EXPECT_EQ(t.placement->lanes, std::vector<std::int32_t>(5, 0));
  EXPECT_EQ(t.placement->count, 1);
  EXPECT_EQ(log.count({"traffic placed", "cars=5", "models=5"}), 1u);
  EXPECT_EQ(log.count({"scripts.bin unreadable"}), 0u);
}

// An id list in the settings replaces the track's own, even when it is empty; only a list that
// isn't set at all falls back to the track. The scripts file is optional, and a missing one is
// treated differently from a damaged one.
TEST(TrafficStage, IdListsAndScriptsFile) {
  {  // present but empty: no traffic though the track lists cars
    StagesRace r;
    r.app.race.settings.race.traffic = 3;
    r.app.race.settings.race.traffic_ids = std::vector<std::uint16_t>{};
    kvq_testkit::LogCapture log;
    r.build();
    EXPECT_FALSE(r.app.race.traffic);
    EXPECT_EQ(log.count({"traffic placed"}), 0u);
  }
  {  // given ids, one unknown to the catalogue: that slot is left out
    StagesRace r;
    r.app.race.settings.race.traffic = 3;
    // Three slots cycle over two ids, giving 31, 999, 31. The middle one is dropped rather than
    // replaced by another car, so two buses remain.
    r.app.race.settings.race.traffic_ids = std::vector<std::uint16_t>{31, 999};
    r.build();
    ASSERT_TRUE(r.app.race.traffic);
    EXPECT_EQ(r.app.race.traffic->cars.size(), 2u);
    EXPECT_EQ(r.app.race.traffic_sound_sets, (std::vector<std::string>{"TBus", "TBus"}));
  }
  {  // missing scripts.bin: default table, silent
    StagesRace r;
    r.app.race.settings.race.traffic = 1;
    // Removed after the constructor wrote the tree and before the build reads it.
    std::filesystem::remove(r.scripts());
    kvq_testkit::LogCapture log;
    r.build();
    ASSERT_TRUE(r.app.race.traffic);
    EXPECT_EQ(r.app.race.traffic->scripts, kvq_formats::career::default_scripts_table());
    EXPECT_EQ(log.count({"scripts.bin"}), 0u);
  }
  {  // damaged: one WARN, the race keeps its traffic
    StagesRace r;
    r.app.race.settings.race.traffic = 1;
    // Ten bytes that don't form a scripts table; this must cost a warning and not the traffic.
    kvq_testkit::car::write_bytes(r.scripts(), std::vector<std::uint8_t>(10, 1));
    kvq_testkit::LogCapture log;
    r.build();
    EXPECT_TRUE(r.app.race.traffic);
    EXPECT_EQ(log.count({"scripts.bin unreadable"}), 1u);
  }
}

TEST(TrafficStage, NoRecordForTheTrackNoTraffic) {
  StagesRace r;
  r.app.race.settings.race.traffic = 2;
  r.app.race.settings.track = "cany";  // kvq5.trk holds only alps
  // Changed together with the settings, so that the loaded track and the chosen one carry the same
  // name.
  r.app.prepared.track.name = "cany";
  r.build();
  EXPECT_FALSE(r.app.race.traffic);
  // The tunnel windows are asked for by name alone, so they don't depend on a catalogue record or
  // a built race.
  EXPECT_EQ(kvq_game::traffic::tunnel_windows_for("CANYON").size(), 2u);
}

TEST(PoliceStage, ThreeCopsOverTwoIdsSkippedCopsStillDrawAndCheatScale) {
  StagesRace r;
  auto& s = r.app.race.settings.race;
  s.cops = true;
  s.cop_count = 3;
  // Three cops cycle over two ids: 40, 999, 40. Cop 1 has no car and is left out, so the lists
  // below hold two entries for cops 0 and 2.
  r.write_track_cars({}, {40, 999});  // 999: not in the catalogue
  kvq_testkit::LogCapture log;
  r.build();
  ASSERT_TRUE(r.app.race.police);
  const auto& p = *r.app.race.police;
  ASSERT_EQ(p.cops.size(), 2u);  // cops 0 and 2 drive car 40
  EXPECT_EQ(r.app.race.cop_specs.size(), 2u);
  EXPECT_EQ(r.app.race.cop_sound_sets, (std::vector<std::string>{"siren", "siren"}));
  EXPECT_EQ(p.spawn_points.size(), 2u);
  EXPECT_EQ(p.stage_mode, 3u);  // no opponents
  EXPECT_EQ(log.count({"police on duty", "cars=2", "points=2"}), 1u);
  // Three draws of the title's step from 77.
  std::uint32_t want = 77;
  // The skipped cop takes its draw as well, so an unknown id doesn't shift the random numbers of
  // whatever is drawn next. Two draws would leave a different seed.
  for (int k = 0; k < 3; ++k) kvq_game::opponents::title_rand(want);
  EXPECT_EQ(r.seed, want);
  // Full size, kept as the measure for the shrunken cop below.
  const auto full = p.cops[0].vehicle.half_extents;

  // Cheat bit value 2 shrinks the cop to 0.4. The collision box and the drawn model must shrink
  // alike, or the car would hit things at a size other than the one shown; a half extent of 1.0
  // becomes 0.4.
  StagesRace tiny;
  tiny.app.race.settings.race.cops = true;
  tiny.app.race.settings.race.cop_count = 1;
  tiny.app.race.settings.cheat_bits = 2;
  tiny.build();
  ASSERT_TRUE(tiny.app.race.police);
  const auto& small = tiny.app.race.police->cops[0].vehicle;
  EXPECT_FLOAT_EQ(small.half_extents.x, full.x * 0.4f);
  EXPECT_FLOAT_EQ(small.half_extents.y, full.y * 0.4f);
  EXPECT_TRUE(small.tiny);
  EXPECT_FLOAT_EQ(tiny.app.race.cop_models[0].model_scale, 0.4f);
}

TEST(PoliceStage, NoPoliceCases) {
  {  // cop_count 0
    // Police are switched on but the count stays 0, which is the same as having none and logs
    // nothing.
    StagesRace r;
    r.app.race.settings.race.cops = true;
    kvq_testkit::LogCapture log;
    r.build();
    EXPECT_FALSE(r.app.race.police);
    EXPECT_EQ(log.count({"police on duty"}), 0u);
  }
  {  // no .cop file
    // A track without a cop file simply has no police, so the build stays silent.
    StagesRace r;
    r.app.race.settings.race.cops = true;
    r.app.race.settings.race.cop_count = 2;
    std::filesystem::remove(r.dir.path() / "GameData" / "Track" / "Cops" / "alps.cop");
    kvq_testkit::LogCapture log;
    r.build();
    EXPECT_FALSE(r.app.race.police);
    EXPECT_EQ(log.count({"cop file"}), 0u);
  }
  {  // a damaged .cop file
    // A file that is there but can't be read also means no police, but this time with exactly one
    // warning.
    StagesRace r;
    r.app.race.settings.race.cops = true;
    r.app.race.settings.race.cop_count = 2;
    kvq_testkit::car::write_bytes(r.dir.path() / "GameData" / "Track" / "Cops" / "ALPS.COP",
                                  std::vector<std::uint8_t>{1, 0, 0, 0, 9, 0, 0, 0});
    std::filesystem::remove(r.dir.path() / "GameData" / "Track" / "Cops" / "alps.cop");
    kvq_testkit::LogCapture log;
    r.build();
    EXPECT_FALSE(r.app.race.police);
    EXPECT_EQ(log.count({"cop file unreadable"}), 1u);
  }
}

// The tracker must be cleared by the build whether or not police follow, since leftovers would
// describe a slice of the race before. Each field is first given a value unlike its cleared one,
// so a field that was missed shows up.
TEST(PoliceStage, ThePreviousRacesSliceTrackerGoesWithOrWithoutPolice) {
  for (const std::uint32_t cops : {0u, 2u}) {
    StagesRace r;
    r.app.race.settings.race.cops = cops != 0;
    r.app.race.settings.race.cop_count = cops;
    auto& t = r.app.race.slice_tracker;
    t.valid = true;
    t.lateral = 3.0f;
    t.ref_forward = {0.0f, 0.0f, 1.0f};
    t.slice_centre = {5.0f, 0.0f, 5.0f};
    t.tracker.normal = {1.0f, 0.0f, 0.0f};
    t.tracker.plane_normal = {1.0f, 0.0f, 0.0f};
    r.build();
    EXPECT_EQ(r.app.race.police.has_value(), cops != 0);
    EXPECT_FALSE(t.valid) << cops;
    EXPECT_EQ(t.lateral, 0.0f) << cops;
    EXPECT_EQ(t.ref_forward, kvq_physics::Vec3{}) << cops;
    EXPECT_EQ(t.slice_centre, kvq_physics::Vec3{}) << cops;
    EXPECT_FALSE(t.tracker.patch) << cops;
    // The normals go back to straight up and not to zero, so they stay unit vectors.
    EXPECT_EQ(t.tracker.normal, (kvq_physics::Vec3{0.0f, 1.0f, 0.0f})) << cops;
    EXPECT_EQ(t.tracker.plane_normal, (kvq_physics::Vec3{0.0f, 1.0f, 0.0f})) << cops;
  }
}

// The same stages through the real launch, one racer, one cop and five traffic cars beside the
// player. It checks what the direct builds can't, that the cars have been put on the road.
TEST(TrafficPoliceLaunchEndToEnd, DemoTreeTrafficFivePoliceOnEveryCarPlaced) {
  kvq_testkit::TempDir dir;
  AppState app;
  open_driftmoor::testing::prepare_demo_launch(app, dir.path());
  auto& s = app.race.settings;
  s.car_id = static_cast<std::uint16_t>(kvq_testkit::demo::kDemoCarId);
  s.race.opponents = 1;
  s.race.traffic = 5;
  s.race.cops = true;
  s.race.cop_count = 1;
  rst::StagesLaunchServices services;
  rs::launch::LoopContext loop;
  kvq_testkit::LogCapture log;
  auto r = rs::launch::launch_race(app, kvq_renderer::front::new_headless_front(64, 64), nullptr, loop, services);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(log.count({"traffic placed", "cars=5"}), 1u);  // 9 - (1 + 1 + 1) leaves room for all five
  EXPECT_EQ(log.count({"police on duty", "cars=1"}), 1u);
  EXPECT_EQ(log.count({"car placed"}), 1u);
  ASSERT_TRUE(app.race.traffic && app.race.police && app.race.track);
  const auto slices = app.race.track->slices.size();
  for (const auto& c : app.race.traffic->cars) {
    // The slice indexes the track's list, so it must lie below the count.
    EXPECT_LT(c.slice, slices);
    EXPECT_TRUE(std::isfinite(c.position.y));
    EXPECT_NE(c.position, kvq_physics::Vec3{});  // moved off the origin onto the road
  }
  for (const auto& c : app.race.police->cops) {
    EXPECT_LT(c.slice, slices);
    EXPECT_NE(c.position, kvq_physics::Vec3{});
  }
  EXPECT_EQ(app.race.police->stage_count, 5u);
  // The demo tree's effect visuals: every slot, two flare textures (one a
  // sun's), three particle pairs and both weather kinds at level 3.
  const auto& v = app.race.visuals;
  EXPECT_EQ(v.splt.present, 1u);
  EXPECT_EQ(v.glnt.present, 1u);
  EXPECT_EQ(v.lens_flare.textures.size(), 2u);
  EXPECT_EQ(v.lens_flare.sun_textures.size(), 2u);
  EXPECT_EQ(v.lens_flare.positions[1], 0.7f);
  EXPECT_EQ(v.particle_textures.size(), 3u);
  EXPECT_EQ(v.weather_slots[0].present + v.weather_slots[1].present, 2u);
}

// The child: the fe.txt audit decides the police and the start lists.
TEST(TrafficPoliceAuditChild, PrintsTheAuditedStages) {
  // Set only by the parent test below; in an ordinary run the variable is absent and the test
  // skips itself.
  const auto root = kvq_platform::env::var_bytes("KVQ_TEST_AUDIT_CHILD");
  if (!root) GTEST_SKIP() << "run by the parent test";
  StagesRace r;
  // Each key shows up in the printed line: the cops switch turns the police on, car 2's start
  // position becomes the cop's 3, car 1's becomes the traffic car's 2, and car 0's personality is
  // the 4.
  const std::string fe = "car[0].transmission=1\ncops=+1\ncar[2].class=8\ncar[2].filename=CPA\n"
                         "car[2].startingpos=3\ncar[5].class=7\ncar[0].personality=4\ncar[1].startingpos=2\n";
  // Written before the build, as the stages read it while they are set up.
  kvq_testkit::car::write_bytes(r.dir.path() / "fe.txt",
                                std::span(reinterpret_cast<const std::uint8_t*>(fe.data()), fe.size()));
  r.app.race.settings.race.traffic = 1;
  r.app.race.settings.race.cops = false;  // the audit turns them on
  r.build();
  std::string line = "audit";
  line += " cops=" + std::to_string(r.app.race.settings.race.cops);
  line += " cop_count=" + std::to_string(r.app.race.settings.race.cop_count);
  // 99 marks a race with no police at all, apart from a police stage that holds 0 cops.
  line += " police=" + std::to_string(r.app.race.police ? r.app.race.police->cops.size() : 99);
  if (r.app.race.police && r.app.race.police->placement)
    line += " cop_start=" + std::to_string(r.app.race.police->placement->lanes.at(0));
  if (r.app.race.traffic) {
    // Prints the number of personalities and then the first, so "9:4" means nine entries led by a
    // 4.
    line += " personalities=" + std::to_string(r.app.race.traffic->racer_personalities.size()) + ":" +
            std::to_string(r.app.race.traffic->racer_personalities.at(0));
    // Traffic car 0 is car number opponents + cops + 1, counted with the
    // settings' cops before the police stage audits them: car 1.
    line += " traffic_start=" + std::to_string(r.app.race.traffic->placement->lanes.at(0));
  }
  std::printf("%s\n", line.c_str());
  // Pushed out at once, so the line doesn't wait in the buffer of a stream that is a pipe here.
  std::fflush(stdout);
}

TEST(TrafficPoliceAudit, FeTxtListsTheCopsAndTheStartPositions) {
  kvq_testkit::TempDir dir;
  // Must outlive the child's start, which takes its environment from here.
  const kvq_testkit::EnvChanges env{{"KVQ_TEST_AUDIT_CHILD", dir.path().string()}, {"KVQ_PA_FE0", "1"}};
  const auto child =
      kvq_testkit::run_child(KVQ_TESTS_PATH, {"--gtest_filter=TrafficPoliceAuditChild.PrintsTheAuditedStages"}, env);
  // A skipped child also exits with 0, so this check alone proves little; the search for the line
  // below shows that the stages were really built.
  ASSERT_EQ(child.exit_code, 0) << child.err;
  // Searched for rather than compared whole, because gtest prints its own lines around it.
  EXPECT_NE(child.out.find("audit cops=1 cop_count=1 police=1 cop_start=3 personalities=9:4 traffic_start=2"),
            std::string::npos)
      << child.out;
}

}  // namespace traffic_police_stages_test
