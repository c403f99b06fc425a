// The replay list, the load of a saved replay from the front end and the
// network replay's tables, on the demo tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvq_replay/replay/prpl.hpp"
#include "kvq_replay/replay/stream.hpp"
#include "kvq_replay/replay/title_rpl_writer.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/physics.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/race_start/launch.hpp"
#include "open_driftmoor/app/replay/listing.hpp"
#include "open_driftmoor/app/replay/load.hpp"
#include "open_driftmoor/app/replay/network.hpp"
#include "open_driftmoor/app/replay/race_replay.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fixture.hpp"

namespace replay_load_test {
namespace {

namespace fs = std::filesystem;
namespace rs = open_driftmoor::app::race_start;
namespace ld = open_driftmoor::app::replay::load;
namespace net = open_driftmoor::app::replay::network;
namespace ts = open_driftmoor::testing;
using kvq_game::replay::ReplayRecord;
using kvq_game::replay::StreamState;
using open_driftmoor::app::replay::listing::list_replay_files;
using open_driftmoor::app::state::AppState;

// The clock is fixed so that a launch in these tests does not depend on the wall time. Nothing
// else of the launch services is overridden here.
struct LoadClock : rs::launch_services::LaunchServices {
  std::int64_t clock_seconds() const override { return 1'700'000'000; }
};

// A replay of the demo car on the demo track.
ReplayRecord demo_record() {
  // The baseline that each test edits. Its values differ from those LoadRig puts in the settings
  // (2 laps against 5, cameras 1, 2 against 9, 8, seed 777 against 0), so a check after a load can
  // tell a value read from the file from one left over. It carries no car record, mission or
  // launch stream; the tests that need those add them.
  ReplayRecord r;
  r.track_name = kvq_testkit::demo::kDemoTrack;
  r.car_file_name = kvq_testkit::demo::kDemoCar;
  r.car_spec_name = kvq_testkit::demo::kDemoCar;
  r.local_car_type = static_cast<std::int16_t>(kvq_testkit::demo::kDemoCarId);
  r.laps = 2;
  r.opponent_count = 1;
  r.race_type = 0;
  r.fegame_type = 0;
  r.local_transmission = true;
  r.camera_list = std::vector<std::int32_t>{1, 2};
  r.rand_seed = 777;
  r.car_colour = {10, 20, 30};
  r.stream.assign(40, 0x11);
  // The load turns this into the recorder's stop_tick, which TableOfTheLoadsEdges checks on every
  // row.
  r.end_tick = 300;
  return r;
}

// The demo tree, a save folder and a state that has run a race: a kept
// launch, its services and the renderer front back in the state.
struct LoadRig {
  // Members are destroyed in reverse order, so both folders outlive the state, whose paths point
  // into them.
  kvq_testkit::TempDir data;
  kvq_testkit::TempDir saves;
  AppState app;
  LoadClock services;
  rs::launch::LoopContext loop;

  LoadRig() {
    ts::prepare_demo_launch(app, data.path());
    auto& s = app.race.settings;
    // These stand for the last race's settings. A test that still finds cycle 9, 8 after a load
    // knows the file's list was not used, and traffic id 30 must be gone.
    s.camera_cycle = {9, 8};
    s.race.laps = 5;
    s.race.traffic_ids = std::vector<std::uint16_t>{30};
    // The load finds its folder through this path. The rig writes no replay.prpl; the files lie
    // beside it under the names given to save().
    app.own_replay_path = saves.path() / "replay.prpl";
    app.race.recorder = kvq_game::replay::new_recording();
    app.front = kvq_renderer::front::new_headless_front(64, 64);
    // The record is built after the edits above, so that the kept launch carries them too.
    app.replay_state.last_launch = open_driftmoor::app::replay::state::LaunchRecord{s};
    // The state holds the address of the rig's own member. A rig must therefore stay where it was
    // built: a copy or a move would leave the pointer on the old object.
    app.replay_state.launch_assets = &services;
  }
  // Writes the pair the load works with: the own .prpl file and its title twin .rpl, both from the
  // same record. As both carry the same laps and seed, those values alone do not show which file
  // was read; the tests use the log for that.
  void save(const std::string& name, const ReplayRecord& r, bool damaged_own = false) const {
    const auto own = kvq_game::replay::write_prpl_replay(r);
    if (damaged_own) {
      // Half the bytes leave a file that is present under the right name but does not read, which
      // is a different case from a missing one. The twin below is still written whole.
      saves.write(name + ".prpl", std::span<const std::uint8_t>(own.data(), own.size() / 2));
    } else {
      saves.write(name + ".prpl", own);
    }
    const auto title = kvq_game::replay::encode_title_rpl(r, r.end_tick, r.stream, 0, 1, {});
    saves.write(name + ".rpl", title);
  }
  // Passes no hooks. Tests that need a mission lookup or a first launch call load_replay
  // themselves.
  void load() { ld::load_replay(app, loop); }
};

TEST(ReplayList, NamesOfTheFolderInByteOrder) {
  kvq_testkit::TempDir dir;
  // The extension matches in any case, so A, b and e are listed. c.prpl has no .rpl twin, .rpl has
  // no name before the extension, and d.rpl.bak ends in another extension. Byte order puts A
  // (0x41) before b (0x62).
  for (const char* n : {"b.rpl", "A.RPL", "c.prpl", ".rpl", "d.rpl.bak", "e.Rpl"}) dir.write(n);
  // The name is not valid UTF-8, and the listing leaves it out instead of failing.
  dir.write(std::string("\xff\xfe.rpl"));
  EXPECT_EQ(list_replay_files(dir.path() / "replay.prpl"), (std::vector<std::string>{"A", "b", "e"}));
  // The argument is a file path whose folder is listed. A bare file name has no folder part, so
  // the list is empty.
  EXPECT_TRUE(list_replay_files("replay.prpl").empty());                    // no folder
  EXPECT_TRUE(list_replay_files(dir.path() / "missing" / "replay.prpl").empty());
  EXPECT_TRUE(list_replay_files(dir.path() / "b.rpl" / "replay.prpl").empty());  // a file, not a folder
}

// Each row edits the baseline record, and if need be the rig, then checks its own outcome after
// the load. The lambdas capture nothing, as they must to become plain function pointers, so a row
// can pass values on only through the rig or the record.
TEST(ReplayLoad, TableOfTheLoadsEdges) {
  struct Case {
    const char* name;
    void (*edit)(LoadRig&, ReplayRecord&);
    void (*check)(const LoadRig&);
  };
  // In the camera row 65537 is 0x10001, whose low 16 bits are 1, so the cycle becomes 1, 3.
  const Case cases[] = {
      {"laps 0 races one lap; traffic word 9 gives 7 cars",
       [](LoadRig&, ReplayRecord& r) { r.laps = 0; r.setup_word_48 = 9; },
       [](const LoadRig& g) {
         EXPECT_EQ(g.app.race.settings.race.laps, 1u);
         EXPECT_EQ(g.app.race.settings.race.traffic, 7u);
       }},
      {"a stream longer than the buffer is cut",
       [](LoadRig&, ReplayRecord& r) { r.stream.assign(150000, 0x11); },
       [](const LoadRig& g) {
         // write_pos is cut along with the bytes: 150000 becomes 102400, so it does not point past
         // the buffer's end.
         EXPECT_EQ(g.app.race.recorder->write_pos, 102400u);
         EXPECT_EQ(g.app.race.recorder->bytes.size(), 102400u);
       }},
      {"a short stream is padded",
       [](LoadRig&, ReplayRecord& r) { r.stream.assign(10, 0x11); },
       [](const LoadRig& g) {
         // write_pos keeps the real length while the buffer grows to its full size. The recorded
         // bytes are all 0x11, so a 0 at index 10 is the first byte of padding.
         EXPECT_EQ(g.app.race.recorder->write_pos, 10u);
         EXPECT_EQ(g.app.race.recorder->bytes.size(), 102400u);
         EXPECT_EQ(g.app.race.recorder->bytes[10], 0u);
       }},
      {"camera entries are narrowed to 16 bits",
       [](LoadRig&, ReplayRecord& r) { r.camera_list = std::vector<std::int32_t>{65537, 3}; },
       [](const LoadRig& g) { EXPECT_EQ(g.app.race.settings.camera_cycle, (std::vector<std::uint16_t>{1, 3})); }},
      {"the car record's parts with their damage",
       [](LoadRig&, ReplayRecord& r) {
         kvq_game::replay::ReplayCarRecord car;
         // Ids and damage are paired by index: part 1 has damage 7, part 77 has damage 3.
         car.part_ids = std::vector<std::int16_t>{1, 77};
         car.part_damage = {7, 3};
         car.damage_zones[2] = 0.75f;  // the body's zones keep their fractions
         r.local_car = car;
       },
       [](const LoadRig& g) {
         // The fitted parts and the header's record differ on purpose: the car gets just the parts
         // the catalogue knows, while the header below keeps both recorded ids, 1 and 77.
         const auto& parts = g.app.prepared.car->specs.parts;
         ASSERT_EQ(parts.size(), 1u);  // part 77 is not in the catalogue
         EXPECT_EQ(parts[0].state, 7.0f);
         EXPECT_EQ(g.app.race.settings.car_id, std::optional<std::uint16_t>(12));
         // Both optionals must be filled before the next lines dereference them, hence ASSERT and
         // not EXPECT.
         ASSERT_TRUE(g.app.race.header && g.app.race.header->player_car);
         EXPECT_EQ(g.app.race.header->player_car->part_ids, (std::vector<std::uint16_t>{1, 77}));
         EXPECT_EQ(g.app.race.header->player_car->carried_damage[2], 0.75f);
       }},
      {"no catalogue entry: no parts, the catalogue values cleared",
       [](LoadRig& g, ReplayRecord& r) {
         r.local_car_type = 0;
         r.car_spec_name.clear();  // the default simulation data
         kvq_game::replay::ReplayCarRecord car;
         // The same part id is fitted in the row before, where the car has a catalogue entry. Here
         // its damage, 9, must turn up on no fitted part.
         car.part_ids = std::vector<std::int16_t>{1};
         car.part_damage = {9};
         r.local_car = car;
         // Set beforehand so that the check sees the id cleared, not merely never filled in.
         g.app.race.settings.car_id = 12;
       },
       [](const LoadRig& g) {
         EXPECT_FALSE(g.app.race.settings.car_id);
         for (const auto& part : g.app.prepared.car->specs.parts) EXPECT_NE(part.state, 9.0f);  // not fitted
         EXPECT_EQ(g.app.race.settings.sim_name, "");
       }},
      {"race types and the cop count",
       [](LoadRig&, ReplayRecord& r) { r.race_type = 1; r.fegame_type = 9; r.setup_flag_44 = true; },
       [](const LoadRig& g) {
         // This row sets no setup_half_2200 and gets 2 cops; EachFallbackLogsItsLineOnce stores 4
         // there and gets 4.
         const auto& s = g.app.race.settings.race;
         EXPECT_TRUE(s.cops_race);
         EXPECT_FALSE(s.quick_knockout);
         EXPECT_EQ(s.cop_count, 2u);
         EXPECT_TRUE(s.cops);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new rig for each row keeps one row's settings and files out of the next.
    LoadRig g;
    auto r = demo_record();
    // The edit has to come before the save: the load reads the record back from the files, so a
    // later change to r would go unseen.
    c.edit(g, r);
    g.save("Lap", r);
    g.load();
    // The lines below dereference the recorder, so a refused load must stop the row here.
    ASSERT_TRUE(g.app.race.recorder);
    EXPECT_EQ(g.app.race.recorder->state, StreamState::Playing);
    EXPECT_EQ(g.app.race.recorder->stop_tick, 300u);
    ASSERT_TRUE(g.app.replay);
    EXPECT_TRUE(g.app.replay->stream.empty());  // the set-up keeps no stream
    EXPECT_EQ(g.app.race.settings.seed, 777u);
    EXPECT_EQ(g.app.race.settings.race.paint, (rs::settings::Rgb24{10, 20, 30}));
    EXPECT_FALSE(g.app.race.settings.race.traffic_ids);  // the last race's list does not leak in
    EXPECT_TRUE(g.app.replay_state.started_from_replay_screen);
    EXPECT_TRUE(g.app.replay_state.last_launch);  // the launch ran and kept itself again
    EXPECT_TRUE(g.app.front);
    c.check(g);
  }
}

// From the menus the load parks them as a race from them does, so the
// replay's end goes back to the menus; without menus nothing is parked.
TEST(ReplayLoad, FromTheMenusParksThem) {
  for (const bool menus : {true, false}) {
    LoadRig g;
    g.save("Lap", demo_record());
    g.app.fe.started = menus;
    // Set in both runs, so the 0 expected in parked_game_type without menus shows that the type is
    // not copied unless the menus are parked.
    g.app.fe.fe_game_type = 2;
    if (menus) {
      g.app.fe.fe_screen.emplace();
      g.app.fe.fe_screen_name = "loadreplay";
    }
    g.load();
    // Makes sure the load went through; otherwise the run without menus would also pass when the
    // load is refused, since nothing is parked then either.
    ASSERT_TRUE(g.app.replay_state.started_from_replay_screen) << menus;
    EXPECT_EQ(g.app.fe_parked, menus);
    EXPECT_EQ(g.app.parked_game_type, menus ? 2 : 0);
    EXPECT_FALSE(g.app.fe.fe_screen);
  }
}

// Before any race there is no kept launch: the menus' own launch plays the
// replay (and is kept for its end); without one the load still refuses.
TEST(ReplayLoad, BeforeAnyRaceTheFirstLaunchPlaysIt) {
  LoadRig g;
  g.save("Lap", demo_record());
  // The rig fills in both the launch record and its services. Each one missing is enough for a
  // refusal, as FailuresBeforeTheLaunchChangeNothing shows, so both are taken away to stand for a
  // program that has run no race.
  g.app.replay_state.last_launch.reset();
  g.app.replay_state.launch_assets = nullptr;
  ld::LoadHooks hooks;
  hooks.first_launch = &g.services;
  ld::load_replay(g.app, g.loop, hooks);
  ASSERT_TRUE(g.app.race.recorder);
  EXPECT_EQ(g.app.race.recorder->state, StreamState::Playing);
  EXPECT_TRUE(g.app.replay_state.started_from_replay_screen);
  EXPECT_TRUE(g.app.replay_state.last_launch);
  // The hook's services become the kept ones by address, so they must live as long as the state
  // may launch from them.
  EXPECT_EQ(g.app.replay_state.launch_assets, &g.services);
}

TEST(ReplayLoad, PicksTheRowAndFallsBackToTheTitleFile) {
  // An index past the end loads the last replay.
  {
    LoadRig g;
    auto a = demo_record();
    // The lap count marks the file: A has 3, B has 4. With two rows, index 9 comes down to the
    // last one, B.
    a.laps = 3;
    g.save("A", a);
    auto b = demo_record();
    b.laps = 4;
    g.save("B", b);
    g.app.replay_state.replay_list_index = 9;
    g.load();
    EXPECT_EQ(g.app.race.settings.race.laps, 4u);
    // The second load runs on the state the first one left playing, so a load must also work from
    // within a playback.
    g.app.replay_state.replay_list_index = 0;
    g.load();
    EXPECT_EQ(g.app.race.settings.race.laps, 3u);
  }
  // The list matches the extension in any case, and so does the load.
  {
    LoadRig g;
    auto r = demo_record();
    r.laps = 7;
    // On a case-sensitive file system, opening the listed name plus a lower-case .prpl would miss
    // this file and fall back to the twin.
    g.saves.write("Up.PRPL", kvq_game::replay::write_prpl_replay(r));
    g.saves.write("Up.RPL", kvq_game::replay::encode_title_rpl(r, r.end_tick, r.stream, 0, 1, {}));
    kvq_testkit::LogCapture log;
    g.load();
    // The laps below cannot prove this, as both files carry 7; the missing log line does.
    EXPECT_EQ(log.count("original-format .rpl"), 0u);  // the own file was found
    EXPECT_EQ(g.app.race.settings.race.laps, 7u);
  }
  // A damaged own file: the title twin loads (its stream and set-up).
  {
    LoadRig g;
    kvq_testkit::LogCapture log;
    auto r = demo_record();
    r.laps = 6;
    g.save("Crash", r, true);
    g.load();
    // Again both files carry the same laps, so this line is the proof that the twin was read.
    EXPECT_EQ(log.count("original-format .rpl"), 1u);
    EXPECT_EQ(g.app.race.settings.race.laps, 6u);
    EXPECT_EQ(g.app.race.recorder->state, StreamState::Playing);
  }
}

// Each row prepares one obstacle, takes a snapshot, loads and compares. What the load reads from a
// record must not reach the settings unless the launch succeeds.
TEST(ReplayLoad, FailuresBeforeTheLaunchChangeNothing) {
  struct Case {
    const char* name;
    void (*prepare)(LoadRig&);
    // Null where the row checks no log line.
    const char* line;
  };
  const Case cases[] = {
      {"no launch record",
       [](LoadRig& g) {
         g.save("Lap", demo_record());
         g.app.replay_state.last_launch.reset();
       },
       "WARN open_driftmoor::app::replay: replay load: no race to launch from"},
      {"no launch services",
       [](LoadRig& g) {
         g.save("Lap", demo_record());
         g.app.replay_state.launch_assets = nullptr;
       },
       "WARN open_driftmoor::app::replay: replay load: no race to launch from"},
      {"neither file reads",
       [](LoadRig& g) {
         g.saves.write("Junk.prpl", "junk");
         g.saves.write("Junk.rpl", "junk");
       },
       "WARN open_driftmoor::app::replay: not a replay file"},
      {"the track does not load",
       [](LoadRig& g) {
         auto r = demo_record();
         // The files read well here, so this row fails later than the others, at the track. By
         // then the record's 2 laps, cameras 1, 2 and seed 777 are known, and none of them may
         // show in the settings.
         r.track_name = "nowhere";
         g.save("Lap", r);
       },
       "ERROR open_driftmoor::app::race_start: replay load failed"},
      {"an empty folder", [](LoadRig&) {}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoadRig g;
    c.prepare(g);
    // Taken after prepare, so that the row's own changes do not count as the load's.
    const auto settings = g.app.race.settings.race;
    const auto cycle = g.app.race.settings.camera_cycle;
    // The first row has already removed the launch record, so the check compares with this value
    // instead of expecting true.
    const bool kept = g.app.replay_state.last_launch.has_value();
    kvq_testkit::LogCapture log;
    g.load();
    if (c.line != nullptr) {
      EXPECT_EQ(log.count(c.line), 1u);
    }
    // The recorder is still the one the rig made; a load that got through would have left it
    // Playing.
    EXPECT_EQ(g.app.race.recorder->state, StreamState::Recording);
    EXPECT_FALSE(g.app.replay);
    EXPECT_FALSE(g.app.race.header);
    EXPECT_EQ(g.app.race.settings.race, settings);
    EXPECT_EQ(g.app.race.settings.camera_cycle, cycle);
    EXPECT_EQ(g.app.race.settings.seed, 0u);
    EXPECT_EQ(g.app.replay_state.last_launch.has_value(), kept);
    EXPECT_FALSE(g.app.replay_state.started_from_replay_screen);
    EXPECT_TRUE(g.app.front);
  }
}

// Takes optional values out of the record one by one and expects the load to go on with a
// substitute for each. The missing car record comes from demo_record, which sets none.
TEST(ReplayLoad, EachFallbackLogsItsLineOnce) {
  LoadRig g;
  auto r = demo_record();
  r.local_transmission.reset();
  r.camera_list.reset();
  // fegame_type stays at 0, hence Some(0) in the expected line: one missing value of the two is
  // enough for the fallback.
  r.race_type.reset();
  r.mission = std::array<std::int32_t, 12>{1, 2, 3};
  // This one value has two effects here: it asks for a scene ending in _st4.scn, which is not in
  // the demo tree, and it gives the cop count of 4.
  r.setup_half_2200 = 4;
  g.save("Lap", r);
  kvq_testkit::LogCapture log;
  g.load();
  for (const char* line : {
           "INFO open_driftmoor::app::replay: replay: no .TRANSMISSION in the setup, the session's Car.Transmission "
           "option is used (PORT-DEVIATION D22)",
           "INFO open_driftmoor::app::replay: replay: no car record in the setup, the car is a fresh catalogue car "
           "(PORT-DEVIATION D22)",
           "INFO open_driftmoor::app::replay: replay: no camera list in the setup, the last launch's stays "
           "(PORT-DEVIATION D22) cycle=\"[9, 8]\"",
           "INFO open_driftmoor::app::replay: replay: no RACE_TYPE / FEGAME_TYPE in the setup, a single race under "
           "the current Game.GameType (PORT-DEVIATION D22) race_type=None fegame_type=Some(0)",
           "INFO open_driftmoor::app::replay: replay: the recorded mission matches no kvq5.fac record, no mission "
           "HUD (PORT-DEVIATION D22)",
       }) {
    EXPECT_EQ(log.count(line), 1u) << line;
  }
  EXPECT_EQ(log.count({"ERROR open_driftmoor::app::replay: replay: the recorded skill-test scene is missing",
                       "suffix=\"_st4.scn\"", "result=None"}),
            1u);
  EXPECT_EQ(log.count({"INFO open_driftmoor::app::replay: front end: start replay", "track=\"alps\"", "car=\"abc\""}),
            1u);
  // The rig's own cycle, kept because the record has no list.
  EXPECT_EQ(g.app.race.settings.camera_cycle, (std::vector<std::uint16_t>{9, 8}));
  // No match and no scene leave both features off, but neither stops the replay.
  EXPECT_FALSE(g.app.race.settings.mission);
  EXPECT_FALSE(g.app.race.settings.skill_test);
  EXPECT_EQ(g.app.race.settings.race.cop_count, 4u);
  EXPECT_FALSE(g.app.race.settings.race.cops_race);
  EXPECT_FALSE(g.app.race.settings.race.quick_knockout);
}

TEST(ReplayLoad, SkillTestSceneAndMissionLookup) {
  LoadRig g;
  // An empty file is enough for the scene to be found and counted in extra_scenes. Its number must
  // equal the setup_half_2200 set below.
  g.data.write(std::string("GameData/Track/") + kvq_testkit::demo::kDemoTrack + "_st2.scn", "");
  auto r = demo_record();
  r.setup_half_2200 = 2;
  // The key is the words' bytes, lowest first: 0x04030201 gives 1, 2, 3, 4 at indices 0 to 3, and
  // -1 gives 0xFF from index 4. The words not listed are 0, which index 8 shows.
  r.mission = std::array<std::int32_t, 12>{0x04030201, -1};
  g.save("Lap", r);
  ld::LoadHooks hooks;
  ld::MissionKey seen{};
  // The hook copies the key out for the checks after the load. seen starts as zeros, so a hook
  // that was never called fails at seen[0].
  hooks.find_fac_mission = [&](const kvq_assets::GameDataRoot&, const ld::MissionKey& key, bool has_stage,
                               std::int16_t stage) -> std::optional<rs::settings::MissionRef> {
    seen = key;
    EXPECT_TRUE(has_stage);
    EXPECT_EQ(stage, 2);
    return rs::settings::MissionRef{29};
  };
  kvq_testkit::LogCapture log;
  ld::load_replay(g.app, g.loop, hooks);
  EXPECT_EQ(seen[0], 1);
  EXPECT_EQ(seen[3], 4);
  EXPECT_EQ(seen[4], 0xFF);
  EXPECT_EQ(seen[8], 0);
  ASSERT_TRUE(g.app.race.settings.mission);
  EXPECT_EQ(g.app.race.settings.mission->kind, 29u);
  EXPECT_EQ(log.count("skill-test scene is missing"), 0u);
  EXPECT_TRUE(g.app.race.settings.skill_test);
  EXPECT_EQ(g.app.prepared.track.extra_scenes.size(), 1u);
}

TEST(ReplayLoad, LaunchFlagsBitSevenFromTheFirstValueKept) {
  LoadRig g;
  // 0x81 is bit 7 and bit 0. With setup_choice_24 false the load clears bit 7 and leaves 0x01,
  // while launch_flags_first keeps the whole 0x81.
  g.app.race.settings.cheat_bits = 0x81;
  auto r = demo_record();
  r.setup_choice_24 = false;
  g.save("Lap", r);
  g.load();
  EXPECT_EQ(g.app.race.settings.cheat_bits, 0x01u);
  EXPECT_EQ(g.app.replay_state.launch_flags_first, 0x81u);
  EXPECT_FALSE(g.app.grid_spread);
  // A later load starts again from the kept first value.
  g.app.race.settings.cheat_bits = 0x04;
  r.setup_choice_24 = true;
  r.launch = kvq_game::replay::LaunchStream{};
  g.save("Lap", r);
  g.load();
  EXPECT_EQ(g.app.race.settings.cheat_bits, 0x81u);
  EXPECT_TRUE(g.app.grid_spread);  // open-ended with launch records
}

TEST(ReplayLoad, HandlingBitScalesTheNewSpecsOnce) {
  float wheelbase[2]{};
  float grip[2]{};
  // Bits 0 and 2 halve to indices 0 and 1, so the plain values land in slot 0 and the scaled ones
  // in slot 1.
  for (const std::uint32_t bits : {0u, 2u}) {
    // Each run starts from new specs, so the second does not scale what the first has loaded.
    LoadRig g;
    g.app.race.settings.cheat_bits = bits;
    g.save("Lap", demo_record());
    g.load();
    ASSERT_EQ(g.app.race.recorder->state, StreamState::Playing);
    wheelbase[bits / 2] = g.app.prepared.car->specs.wheelbase;
    grip[bits / 2] = g.app.prepared.car->specs.grip;
  }
  // Scaling twice would give 0.64 and 1.5625 instead. The exact comparison holds as long as the
  // load does this same single float multiplication.
  EXPECT_EQ(wheelbase[1], wheelbase[0] * 0.8f);
  EXPECT_EQ(grip[1], grip[0] * 1.25f);
}

TEST(ReplayLoad, RacingClassNamesAndMissionKey) {
  EXPECT_FALSE(ld::is_racing_class("gt500", {}));  // no names set: nothing races
  ld::LoadHooks hooks;
  // The prefix matches in any case, so gt accepts GT500. The designation below is case-sensitive:
  // RZ9x matches and rz9x does not.
  hooks.racing_prefix = "gt";
  hooks.racing_designation = "RZ9";
  EXPECT_TRUE(ld::is_racing_class("GT500", hooks));
  EXPECT_TRUE(ld::is_racing_class("RZ9x", hooks));
  EXPECT_FALSE(ld::is_racing_class("rz9x", hooks));
  EXPECT_FALSE(ld::is_racing_class("abc", hooks));
  // The bytes of 0x80000001 are 01 00 00 80 from the lowest up, so the top bit must come out as
  // 0x80 at index 3. The second word starts at index 4.
  const auto key = ld::mission_key({static_cast<std::int32_t>(0x80000001u), 2});
  EXPECT_EQ(key[0], 0x01);
  EXPECT_EQ(key[3], 0x80);
  EXPECT_EQ(key[4], 0x02);
}

// ---- the network replay ----

kvq_game::replay::LaunchSeat seat(std::uint32_t slot, const char* name) {
  // starting_pos stays unset, which the seat tables must report as nullopt and not as position 0.
  kvq_game::replay::LaunchSeat s;
  s.slot = slot;
  s.name = name;
  return s;
}

// Smaller than LoadRig: no replay file and no launch. It puts a record straight into the state and
// runs only the step that fills the network tables, with the demo data as the car catalogue.
struct NetRig {
  kvq_testkit::TempDir data;
  AppState app;
  NetRig() {
    kvq_testkit::demo::write_demo_data(data.path());
    app.game_data_root = data.path();
  }
  void play(const kvq_game::replay::LaunchStream& launch) {
    ReplayRecord r = demo_record();
    r.launch = launch;
    // The record must be in place before the call, which gets nothing but the state to read it
    // from.
    app.replay = r;
    net::play_network_replay(app);
  }
};

TEST(NetworkReplayTables, TableOfItsEdges) {
  // No launch records: the tables clear, nothing logged.
  {
    NetRig g;
    g.play({});
    g.app.replay->launch.reset();
    kvq_testkit::LogCapture log;
    // Gives the second run something to clear. The log capture starts after the first run, so it
    // covers only the one without launch records.
    g.app.replay_state.network_tables.traffic_colours = {1};
    net::play_network_replay(g.app);
    EXPECT_EQ(g.app.replay_state.network_tables, net::NetworkReplayTables{});
    EXPECT_FALSE(g.app.replay_state.network_replay);
    EXPECT_EQ(log.count("network replay"), 0u);
  }
  // Two traffic models the catalogue lacks: no lists, two cars.
  {
    NetRig g;
    kvq_game::replay::LaunchStream l;
    // The two models get no ids and no colours, yet both still count as traffic and stay in
    // traffic_cars.
    l.extra_cars = {{"nope", {}, 0}, {"none", {}, 0}};
    g.play(l);
    EXPECT_FALSE(g.app.race.settings.race.traffic_ids);
    EXPECT_TRUE(g.app.replay_state.network_tables.traffic_colours.empty());
    EXPECT_EQ(g.app.race.settings.race.traffic, 2u);
    EXPECT_EQ(g.app.replay_state.network_tables.traffic_cars.size(), 2u);
  }
  // Colour words against the entry's first colour read in reverse order:
  // tfa's is 30 50 70, tfb has none (8C 8C 90).
  {
    NetRig g;
    kvq_game::replay::LaunchStream l;
    // Model names match in any case, so TFA and tfa both give id 30. The word 0x305070 counts as
    // the entry's own colour and gives 0; 0x705030 differs, and its bytes reversed above a low 01
    // give 0x30507001. The word 0x8C8C90 matches what tfb falls back to, so it gives 0. The
    // unknown model adds to the count of 4 but not to the three-entry lists.
    l.extra_cars = {{"TFA", {}, 0x305070}, {"tfa", {}, 0x705030}, {"tfb", {}, 0x8C8C90}, {"gone", {}, 1}};
    g.play(l);
    ASSERT_TRUE(g.app.race.settings.race.traffic_ids);
    EXPECT_EQ(*g.app.race.settings.race.traffic_ids, (std::vector<std::uint16_t>{30, 30, 31}));
    EXPECT_EQ(g.app.replay_state.network_tables.traffic_colours,
              (std::vector<std::uint32_t>{0, 0x30507001u, 0}));
    EXPECT_EQ(g.app.race.settings.race.traffic, 4u);
    ASSERT_EQ(g.app.race.traffic_colour_overrides.size(), 3u);
    // The override keeps the word's byte order, 70 50 30, unlike the reversed entry in
    // traffic_colours. It shares its index with the id list.
    EXPECT_EQ(g.app.race.traffic_colour_overrides[1], (rs::settings::Rgb24{0x70, 0x50, 0x30}));
    EXPECT_FALSE(g.app.race.traffic_colour_overrides[0]);
  }
  // Scene names are matched exactly.
  {
    NetRig g;
    kvq_game::replay::LaunchStream l;
    // Weather is dropped because of its capital letter. The value -1 is kept as the unsigned word
    // 0xFFFFFFFF.
    l.environment = {{"Weather", 3}, {"fog", -1}};
    g.play(l);
    EXPECT_EQ(g.app.replay_state.network_tables.scene_values,
              (std::map<std::string, std::uint32_t>{{"fog", 0xFFFFFFFFu}}));
  }
  // The viewed car and the seats.
  {
    NetRig g;
    kvq_game::replay::LaunchStream l;
    l.seats = {seat(5, "e"), seat(2, "b"), seat(7, "g")};
    l.seats[1].starting_pos = 4;
    // None of the seats has slot 3, yet the number is stored as it stands and the view is still 1.
    l.local_slot = 3;
    // 0x10002 keeps its low 16 bits, 2, as the camera entries of an ordinary replay do.
    l.camera_words = std::vector<std::int32_t>{0x10002, 7};
    kvq_testkit::LogCapture log;
    g.play(l);
    EXPECT_EQ(g.app.replay_state.network_view, 1u);
    ASSERT_TRUE(g.app.replay_state.network_replay);
    // Slots, names and starting positions are parallel lists in the file's order, not sorted by
    // slot, so one index means the same seat in each.
    EXPECT_EQ(g.app.replay_state.network_replay->slots, (std::vector<std::uint32_t>{5, 2, 7}));
    EXPECT_EQ(g.app.replay_state.network_replay->names, (std::vector<std::string>{"e", "b", "g"}));
    EXPECT_EQ(g.app.replay_state.network_replay->local_slot, 3u);
    EXPECT_EQ(g.app.replay_state.network_tables.seat_starting_positions,
              (std::vector<std::optional<std::uint32_t>>{std::nullopt, 4u, std::nullopt}));
    EXPECT_EQ(g.app.race.settings.race.opponents, 3u);
    EXPECT_EQ(g.app.race.settings.race.traffic, 0u);
    EXPECT_EQ(g.app.race.settings.camera_cycle, (std::vector<std::uint16_t>{2, 7}));
    EXPECT_EQ(log.count({"INFO open_driftmoor::app::net::race: network replay: the race's humans and traffic from "
                         "the file",
                         "local=3", "seats=3", "traffic=0"}),
              1u);
  }
  {
    NetRig g;
    kvq_game::replay::LaunchStream l;
    l.seats = {seat(0xFFFFFFFFu, "x"), seat(4, "d")};
    l.local_slot = 6;
    g.play(l);
    EXPECT_EQ(g.app.replay_state.network_view, 1u);
    EXPECT_EQ(g.app.race.settings.race.opponents, 1u);  // the empty seat is not counted
  }
}

TEST(NetworkReplayTables, TheRaceReplayServiceReadsTheSeatsOnlyWhilePlaying) {
  NetRig g;
  kvq_game::replay::LaunchStream l;
  l.seats = {seat(0xFFFFFFFFu, "x"), seat(4, "d"), seat(2, "b")};
  l.local_slot = 1;
  g.play(l);
  open_driftmoor::app::replay::StreamRaceReplay replay(g.app);
  // The seats from play() are still in the state, but a recorder that is recording hides them. The
  // service was built before this line, so it must look at the state on every call.
  g.app.race.recorder = kvq_game::replay::new_recording();
  EXPECT_FALSE(replay.network_replay_loaded());  // a later ordinary race
  EXPECT_EQ(replay.network_replay_record(), nullptr);
  g.app.race.recorder = kvq_game::replay::new_playback(std::vector<std::uint8_t>(64, 0), 100);
  EXPECT_TRUE(replay.network_replay_loaded());
  EXPECT_TRUE(replay.recorded_network_game());
  const auto* record = replay.network_replay_record();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->local_seat, 1u);
  // The empty seat is left out and the others keep the file's order.
  EXPECT_EQ(record->keys, (std::vector<std::uint32_t>{4, 2}));
  EXPECT_EQ(replay.read_sample(40), 0u);  // past the stream's slots
  // A playback alone is not enough either: without seats it is an ordinary replay.
  g.app.replay_state.network_replay.reset();
  EXPECT_FALSE(replay.network_replay_loaded());
}

}  // namespace
}  // namespace replay_load_test
