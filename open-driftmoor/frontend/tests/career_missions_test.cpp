/*
 * Drives factory missions from launch to filed result, over a session whose catalogues are built
 * in memory. A start call checks the mission's car and track, records a pending event in the
 * session and returns the launch, which then becomes race settings. Filing a result clears that
 * pending event, writes the status line and updates passes and statistics, and the next start
 * reads those passes to choose between a prize car and a mission. The KVQ_MISSION switch can
 * replace the chosen index, so tests that don't want it pass an empty environment. One test finds
 * a mission by key in a database file written to a temporary directory.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "kvq_formats/career/parts_db.hpp"
#include "kvq_testkit/career.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/career_ui/event_launch.hpp"
#include "open_driftmoor/career_ui/missions.hpp"
#include "open_driftmoor/career_ui/program.hpp"
#include "open_driftmoor/career_ui/session.hpp"
#include "career_session_fixture.hpp"

namespace career_missions_test {

namespace cu = open_driftmoor::career_ui;
namespace kf = kvq_formats::career;
using kvq_platform::env::Environment;

// An empty map rather than the process environment, so a KVQ_MISSION set in the shell can't change
// which mission a test starts.
const Environment kNoSwitch = Environment::from_map({});

// A variant_key of "sim" is what marks simulation data here. Without it a car is refused as a
// mission car and left out as an opponent.
kf::CarDbEntry car(std::uint16_t id, bool sim) {
  kf::CarDbEntry c;
  c.car_id = id;
  c.name = "Car " + std::to_string(id);
  c.model_code = "c" + std::to_string(id);
  if (sim) c.variant_key = "sim";
  return c;
}

// Missions 0 and 1 make stage 1 (prize car 3), 2 and 3 stage 2 (prize car 4).
kf::FactoryRecord mission(std::uint16_t stage, std::uint16_t prize, std::string name) {
  // Track 1 and car 1 both exist in the fixture, so a mission starts as built and a test breaks
  // just the field it is about.
  kf::FactoryRecord f;
  f.code = std::move(name);
  f.word_8 = 1;   // track
  f.word_16 = 1;  // car
  f.word_32 = stage;
  f.word_36 = prize;
  return f;
}

// The order of the factories vector is the mission index used throughout. Car 2 deliberately lacks
// simulation data, for the refusal and the dropped opponent.
struct Fixture : open_driftmoor::testing::CareerSessionFixture {
  Fixture() {
    add_track(1, "alps");
    s.catalogues.cars = {car(1, true), car(2, false), car(3, true), car(4, true)};
    s.catalogues.factories = {mission(1, 3, "M0"), mission(1, 3, "M1"), mission(2, 4, "M2"), mission(2, 4, "M3")};
  }
  // Files a pass straight into the session without starting the mission first, so tests can reach
  // a career state with no pending event involved.
  void pass(std::size_t i) { cu::file_mission_result(s, i, {.passed = true}, false, 0, ""); }
};

TEST(CareerMissions, MissionSwitchTable) {
  struct Case {
    const char* text;
    std::optional<std::size_t> want;
  };
  // With four missions the valid indexes are 0 to 3. "+3" and "3" both parse, "4" is one past the
  // end, and trailing text, a lone sign or a number too long for 32 bits makes the whole switch
  // ignored, not partly read.
  const Case cases[] = {{"+3", 3}, {"3", 3}, {"0", 0}, {"-3", {}}, {"3a", {}}, {"4", {}},
                        {"+", {}}, {"", {}},  {"99999999999", {}}};
  for (const auto& c : cases)
    EXPECT_EQ(cu::mission_switch(Environment::from_map({{"KVQ_MISSION", c.text}}), 4), c.want) << c.text;
  EXPECT_EQ(cu::mission_switch(kNoSwitch, 4), std::nullopt);

  Fixture f;
  // The switch beats the index argument: the call asks for mission 0 and mission 3 is launched.
  auto l = cu::start_mission(f.s, 0, Environment::from_map({{"KVQ_MISSION", "+3"}}));
  ASSERT_TRUE(l);
  EXPECT_EQ(l->mission_index, 3u);
  // The pending event must hold the switched index 3, not the 0 passed in, because it tells the
  // race end which mission is running.
  EXPECT_EQ(f.s.pending_event, (cu::PendingEvent{0, 0, true, 3, 0, 0, false, false}));
  // Ignored switches leave the caller's index.
  for (const char* t : {"-3", "3a", "4"}) {
    l = cu::start_mission(f.s, 1, Environment::from_map({{"KVQ_MISSION", t}}));
    ASSERT_TRUE(l) << t;
    EXPECT_EQ(l->mission_index, 1u) << t;
  }
  // Index 4 is one past the last of the four missions, and it is refused even when it comes from
  // the caller.
  EXPECT_FALSE(cu::start_mission(f.s, 4, kNoSwitch));
}

TEST(CareerMissions, StartRefusals) {
  Fixture f;
  // One field is wrong at a time: the car is put right again before the track is broken, so each
  // status text can come from one check alone.
  f.s.catalogues.factories[0].word_16 = 9;  // no such car: silent
  EXPECT_FALSE(cu::start_mission(f.s, 0, kNoSwitch));
  EXPECT_EQ(f.s.status_line, "");
  f.s.catalogues.factories[0].word_16 = 2;
  EXPECT_FALSE(cu::start_mission(f.s, 0, kNoSwitch));
  EXPECT_EQ(f.s.status_line, "MISSION CAR HAS NO SIMULATION DATA");
  f.s.catalogues.factories[0].word_16 = 1;
  f.s.catalogues.factories[0].word_8 = 9;
  EXPECT_FALSE(cu::start_mission(f.s, 0, kNoSwitch));
  EXPECT_EQ(f.s.status_line, "UNKNOWN TRACK 9");
  // A refused start must not leave a pending event, or a later race end would file a result for a
  // mission that never ran.
  EXPECT_FALSE(f.s.pending_event);
}

TEST(CareerMissions, LaunchFieldsSceneAndOpponents) {
  Fixture f;
  auto& m = f.s.catalogues.factories[0];
  m.word_190 = 2;  // scene stage
  // A lap count of zero is raised to one at launch, as the laps check below shows.
  m.word_34 = 0;   // laps
  m.word_28 = {3, 5, 29, 0};
  // Bytes 0 to 2 make the first colour, which is also the launch's own colour. Byte 3 is stepped
  // over, and the value at byte 4 becomes the red of the last colour.
  m.raw_160[0] = 10;
  m.raw_160[1] = 20;
  m.raw_160[2] = 30;
  m.raw_160[4] = 40;
  // The word is split into two colour bytes with red left at zero: 0x3456 gives green 0x34 and
  // blue 0x56, used for both middle colours.
  m.word_188 = 0x3456;
  m.byte_192 = 7;
  auto l = cu::start_mission(f.s, 0, kNoSwitch);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->mission_scene, std::optional<std::string>("_st2.scn"));
  EXPECT_EQ(l->laps, 1u);
  EXPECT_EQ(l->opponent_count, 8u);
  EXPECT_EQ(l->car_class, 2u);
  EXPECT_EQ(l->is_mission_launch, 1u);
  EXPECT_EQ(l->has_grid, 0u);
  EXPECT_FALSE(l->opponent_car_ids);
  EXPECT_EQ(l->colour, (cu::Rgb{10, 20, 30}));
  ASSERT_TRUE(l->mission_colours);
  EXPECT_EQ(*l->mission_colours,
            (cu::MissionColours{{10, 20, 30}, {0, 0x34, 0x56}, {0, 0x34, 0x56}, {40, 0, 0}, 7}));
  EXPECT_TRUE(l->opponents.empty());

  // With opponents there is never a scene; a car without simulation data is left out.
  m.pairs = {{5, 3}, {6, 2}, {7, 4}};
  l = cu::start_mission(f.s, 0, kNoSwitch);
  ASSERT_TRUE(l);
  EXPECT_FALSE(l->mission_scene);
  // Pairs are personality, then car. {6, 2} drops out because car 2 has no simulation data, so {7,
  // 4} closes up to index 1 and two opponents remain.
  ASSERT_EQ(l->opponents.size(), 2u);
  EXPECT_EQ(l->opponents[0].car.car_id, 3u);
  EXPECT_EQ(l->opponents[1].personality_id, 7u);
  EXPECT_FALSE(l->opponents[0].has_slot);
  EXPECT_EQ(l->opponents[0].factors, (std::array<float, 8>{1, 1, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(l->opponents[0].driver_name, "Driver 5");
  EXPECT_EQ(l->opponents[0].body_colour, (cu::Rgb{32, 64, 192}));  // no paint table
}

TEST(CareerMissions, ResultLineStatsAndStageText) {
  Fixture f;
  f.s.catalogues.texts.fe_texts[900] = "WELL DONE %s!";
  f.pass(0);
  // Gives the session a pending event, so that the check after filing proves the filing removed
  // it.
  ASSERT_TRUE(cu::start_mission(f.s, 1, kNoSwitch));
  cu::MissionResult r;
  // Times run at 64 ticks a second: 4337 / 64 is 67.766 seconds, printed as 1:07.77.
  r.ticks = 4337;
  r.cones = 3;
  r.passed = true;
  // The running total is cut to a whole number after each zone, and a tenth of it is the
  // percentage: 135 / 10 gives the 13 stored as the middle statistic.
  r.damage = {15.5f, 20.9f, 0, 0, 0, 0, 0, 0, 0, 100.0f};  // 15, 35, ..., 135
  cu::file_mission_result(f.s, 1, r, true, 900, "ANN");
  // Mission 0 was passed earlier, so passing mission 1 completes stage 1 and adds the promotion
  // text.
  EXPECT_EQ(f.s.status_line,
            "PASSED: M1  (1:07.77, 3 CONES)  WELL DONE ANN!   STAGE 1 COMPLETE: PROMOTION!");
  EXPECT_FALSE(f.s.pending_event);
  ASSERT_EQ(f.s.career.mission_stats.size(), 4u);
  EXPECT_EQ(f.s.career.mission_stats[1], (std::array<std::int16_t, 3>{4337, 13, 3}));
  EXPECT_EQ(f.s.career.current_mission, 1u);

  r.passed = false;
  r.ticks = 64 * 61;
  // Text id 0 means no message, though the two spaces after the bracket stay. An id the table
  // lacks, such as 901 below, prints "Not Found".
  cu::file_mission_result(f.s, 2, r, true, 0, "ANN");
  EXPECT_EQ(f.s.status_line, "FAILED: M2  (1:01.00, 3 CONES)  ");
  cu::file_mission_result(f.s, 2, r, true, 901, "ANN");
  EXPECT_EQ(f.s.status_line, "FAILED: M2  (1:01.00, 3 CONES)  Not Found");
}

TEST(CareerMissions, StagePrizeIsAcceptedOnce) {
  Fixture f;
  // The last mission filed is in stage 2, so the offer is that stage's car 4. Stage 1's car 3
  // isn't handed out by the second call either.
  for (std::size_t i = 0; i < 4; ++i) f.pass(i);
  const auto garage = f.s.career.garage.size();
  EXPECT_FALSE(cu::start_next_mission(f.s, kNoSwitch));
  EXPECT_EQ(f.s.status_line, "PRIZE CAR ACCEPTED: Car 4");
  ASSERT_EQ(f.s.career.garage.size(), garage + 1);
  EXPECT_EQ(f.s.career.garage.back().car_id, 4u);
  f.s.status_line.clear();
  EXPECT_FALSE(cu::start_next_mission(f.s, kNoSwitch));
  EXPECT_EQ(f.s.career.garage.size(), garage + 1);
  EXPECT_EQ(f.s.status_line, "");
  // The switch reaches a mission that is already passed, even when the normal order has nothing
  // left to start.
  const auto l = cu::start_next_mission(f.s, Environment::from_map({{"KVQ_MISSION", "2"}}));
  ASSERT_TRUE(l);
  EXPECT_EQ(l->mission_index, 2u);
}

TEST(CareerMissions, NextMissionAfterAPaidStageIsTheFirstOpenOne) {
  Fixture f;
  EXPECT_EQ(cu::start_next_mission(f.s, kNoSwitch)->mission_index, 0u);
  f.pass(0);
  EXPECT_EQ(cu::start_next_mission(f.s, kNoSwitch)->mission_index, 1u);
  f.pass(1);
  // Accepting the prize uses up the call, so it returns no launch and the next mission needs
  // another one.
  EXPECT_FALSE(cu::start_next_mission(f.s, kNoSwitch));  // stage 1's prize
  EXPECT_EQ(f.s.status_line, "PRIZE CAR ACCEPTED: Car 3");
  // The stage is paid: the next stage starts rather than ending the road here.
  const auto l = cu::start_next_mission(f.s, kNoSwitch);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->mission_index, 2u);
}

TEST(CareerMissions, FindFacMissionByKeyAndStage) {
  kvq_testkit::TempDir root;
  std::vector<kvq_testkit::ByteBuilder> records;
  for (std::uint16_t i = 0; i < 3; ++i) {
    auto r = kvq_testkit::fac_db_record();
    // Offset 88 differs per record (10, 11, 12), which keeps the three keys apart. 0xFFFE at
    // offset 112 is negative as a signed word, to show the sign extension in the key.
    r.poke_u16(88, static_cast<std::uint16_t>(10 + i)).poke_u16(112, 0xFFFE).poke_u16(190, 4);
    r.poke_u8(193, 1).poke_u16(194, 77);
    records.push_back(r);
  }
  records[2].poke_u16(190, 0);
  const auto data = root.path() / "FEData" / "Data";
  // The finder is given just the game's root directory, so the folders and file name below it must
  // be exactly these.
  std::filesystem::create_directories(data);
  const auto bytes = kvq_testkit::db_file(std::span<const kvq_testkit::ByteBuilder>(records));
  std::ofstream(data / "kvq5.fac", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                           static_cast<std::streamsize>(bytes.size()));
  const auto parsed = kf::parse_fac_db(bytes);
  ASSERT_TRUE(parsed);
  // The key is a row of 32-bit words, low byte first, so word n starts at byte 4n: word 6 at 24,
  // word 7 at 28 and word 10 at 40.
  const cu::MissionKey key = cu::mission_key_of((*parsed)[1]);
  EXPECT_EQ(key[0], 11);
  EXPECT_EQ(key[24], 77);                             // word 6: the first optional value
  EXPECT_EQ((std::array{key[28], key[31]}), (std::array<std::uint8_t, 2>{0xFF, 0xFF}));  // word 7: absent
  EXPECT_EQ((std::array{key[40], key[43]}), (std::array<std::uint8_t, 2>{0xFE, 0xFF}));  // word 10 sign-extended
  const kvq_assets::GameDataRoot game{root.path()};
  // The flag turns the stage comparison on. The record has stage 4, so 4 matches and 5 fails,
  // while 5 is accepted once the flag is false.
  auto found = cu::find_fac_mission(game, key, true, 4);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->index, 1u);
  EXPECT_EQ(found->scene, std::optional<std::string>("_st4.scn"));
  EXPECT_FALSE(cu::find_fac_mission(game, key, true, 5));
  EXPECT_TRUE(cu::find_fac_mission(game, key, false, 5));
  EXPECT_FALSE(cu::find_fac_mission(game, cu::MissionKey{}, false, 0));
  // A game directory that doesn't exist gives an empty result, the same as a key with no match.
  EXPECT_FALSE(cu::find_fac_mission(kvq_assets::GameDataRoot{root.path() / "none"}, key, false, 0));
}

TEST(CareerMissions, RaceSettingsOfAMissionLaunch) {
  Fixture f;
  auto& m = f.s.catalogues.factories[0];
  m.word_28 = {1, 0, 29, 0};
  m.flag_38 = true;
  m.raw_160[0] = 10;
  m.pairs = {{5, 3}};
  const auto l = cu::start_mission(f.s, 0, kNoSwitch);
  ASSERT_TRUE(l);
  // The front end's choices are the base that the mission is laid over. Police race and grid are
  // set here to show the mission switching them off, while the traffic value passes through.
  open_driftmoor::app::race_start::settings::RaceStartSettings front;
  front.race.cops_race = true;
  front.race.traffic = 5;
  front.race.grid = 3;
  const auto s = cu::career_race_settings(*l, front);
  ASSERT_TRUE(s.mission);
  EXPECT_EQ(s.mission->kind, 29u);
  EXPECT_EQ(s.race.opponents, 2u);
  EXPECT_TRUE(s.race.backwards);
  EXPECT_FALSE(s.race.grid);
  EXPECT_FALSE(s.race.cops_race);
  EXPECT_EQ(s.race.cop_count, 2u);
  EXPECT_EQ(s.race.traffic, 5u);  // the front end's
  EXPECT_EQ(s.race.paint, (cu::Rgb{10, 0, 0}));
  ASSERT_TRUE(s.race.garage_paint);
  EXPECT_EQ(s.race.garage_paint->exterior, (cu::Rgb{10, 0, 0}));
  ASSERT_TRUE(s.race.career_opponents);
  ASSERT_EQ(s.race.career_opponents->size(), 1u);
  EXPECT_EQ((*s.race.career_opponents)[0].car.car_id, 3u);
  EXPECT_EQ((*s.race.career_opponents)[0].personality, 5u);
  EXPECT_FALSE((*s.race.career_opponents)[0].grid_slot);
}

// The race end's mission filing over the session gives the career the
// direct filing gives, and saves it.
TEST(CareerMissions, RaceEndFilesTheMissionThroughTheSession) {
  Fixture f;
  ASSERT_TRUE(cu::start_mission(f.s, 0, kNoSwitch));
  // Copied after the start, so both sessions hold the same pending mission and differ only in the
  // way the result is filed.
  auto direct = f.s;
  auto session = std::make_shared<cu::CareerSession>(f.s);
  // The race career works on the shared session, not on a copy, which is why the checks can read
  // the outcome through the same pointer.
  cu::SessionRaceCareer career(session);
  const auto view = career.career();
  ASSERT_TRUE(view);
  EXPECT_TRUE(view->tournament_state);
  EXPECT_EQ(view->mission_marker, 1u);
  ASSERT_TRUE(career.mission_info());
  EXPECT_EQ(career.mission_info()->id, 0u);
  open_driftmoor::app::services::MissionFiling filing;
  filing.mission = 0;
  filing.time = 4337;
  filing.cones = 2;
  filing.passed = 1;
  filing.block[0] = 30.0f;
  career.file_career_mission(filing);
  // The values come in the order damage, ticks, cones, passed, and must equal the filing above
  // field by field for the comparison to mean anything.
  cu::file_mission_result(direct, 0, {{30.0f}, 4337, 2, true}, false, 0, "");
  EXPECT_EQ(session->status_line, direct.status_line);
  EXPECT_EQ(session->career.missions, direct.career.missions);
  EXPECT_EQ(session->career.mission_stats, direct.career.mission_stats);
  EXPECT_FALSE(session->pending_event);
  EXPECT_TRUE(std::filesystem::exists(f.s.save_dir / "8DRIVER.sav"));
  // Without a mission pending nothing more is filed.
  session->status_line.clear();
  // The first filing consumed the pending event, so a repeated one must change nothing. The status
  // line was cleared beforehand to make any second write visible.
  career.file_career_mission(filing);
  EXPECT_EQ(session->status_line, "");
}

TEST(CareerMissions, GoalsComeFromTheMissionRecord) {
  Fixture f;
  auto& m = f.s.catalogues.factories[0];
  // The goals are 16-bit words stored low byte first, so bytes 8 and 10 are the low halves of
  // words 4 and 5.
  m.raw_88[8] = 1;  // place goal
  m.raw_88[10] = 2;  // at most second
  ASSERT_TRUE(cu::start_mission(f.s, 0, kNoSwitch));
  cu::SessionRaceCareer career(std::make_shared<cu::CareerSession>(f.s));
  EXPECT_TRUE(career.mission_goals_met_stored(2, 100, 0, {}));
  EXPECT_FALSE(career.mission_goals_met_stored(3, 100, 0, {}));
  // Without a session there is no mission record to compare with, so even first place doesn't
  // count as meeting the goals.
  EXPECT_FALSE(cu::SessionRaceCareer().mission_goals_met_stored(1, 100, 0, {}));
}

}  // namespace career_missions_test
