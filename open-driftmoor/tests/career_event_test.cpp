// The career-event paths of the start: mission and tournament starts, the
// event's names, car and skill-test scene, and the replay's scene.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "kvq_testkit/track.hpp"
#include "open_driftmoor/main/player_car.hpp"
#include "open_driftmoor/main/race_choice.hpp"

namespace career_event_test {

namespace rc = open_driftmoor::main::race_choice;
namespace pc = open_driftmoor::main::player_car;
namespace ce = open_driftmoor::career_ui;
using open_driftmoor::main::CommandLineOptions;
using kvq_platform::env::Environment;

// What the start did to a career; outlives the career, which a failed start drops.
struct Seen {
  // The mode starts at the opposite of what a mission sets, so the switch to {false, true} is
  // visible.
  std::pair<bool, bool> mode{true, false};
  int cleared = 0;
  std::optional<std::size_t> selected;
};

// A career with prepared answers. The mission start and the car check fail by default, so a case
// has to ask for success explicitly.
struct FakeCareer : ce::ProgramCareer {
  explicit FakeCareer(Seen& s) : seen(s) {}
  Seen& seen;
  std::expected<ce::CareerEventLaunch, std::string> mission = std::unexpected(std::string("no mission"));
  std::vector<std::uint16_t> tournaments;
  std::expected<ce::CareerEventLaunch, std::string> car_check = std::unexpected(std::string("no car"));
  std::optional<ce::RacedGarageCar> owned;

  std::pair<bool, bool> play_mode() const override { return seen.mode; }
  void set_play_mode(bool a, bool b) override { seen.mode = {a, b}; }
  void clear_current_event() override { ++seen.cleared; }
  std::expected<ce::CareerEventLaunch, std::string> start_career_mission() override { return mission; }
  std::vector<std::uint16_t> tournament_list() const override { return tournaments; }
  // Records the place in the tournament list, not the tournament's number.
  void select_current_tournament(std::size_t i) override { seen.selected = i; }
  std::expected<ce::CareerEventLaunch, std::string> check_car_for_action() override { return car_check; }
  // Returns null without an owned car; otherwise the pointer refers into this career and is valid
  // as long as the career lives.
  const ce::RacedGarageCar* garage_car() const override { return owned ? &*owned : nullptr; }
};

// Hands out one prepared career; records what the start asked of it.
struct FakeCareers : ce::CareerService {
  // The order of these members matters: the career is built with a reference to the record, and
  // the raw pointer is taken from the career, so each must follow what it uses.
  Seen seen;
  std::unique_ptr<FakeCareer> next = std::make_unique<FakeCareer>(seen);
  // Lets a test set up the career after ownership has moved into the start. A failed start
  // destroys the career, so results are read from the record instead.
  FakeCareer* career = next.get();
  int loads = 0;
  std::expected<std::unique_ptr<ce::ProgramCareer>, std::string> load_career_at_startup(
      const kvq_assets::GameDataRoot&) override {
    ++loads;
    if (!next) return std::unexpected(std::string("no profile"));
    // Ownership moves out here. A second load would find nothing and report no profile, and the
    // load count would show it.
    return std::unique_ptr<ce::ProgramCareer>(std::move(next));
  }
  // Appends the scene without reading its objects, so a test can count the scenes that got this
  // far.
  void collect_skill_test_objects(kvq_assets::track::ScnFile scene, kvq_assets::track::TrackAssets& t) override {
    t.extra_scenes.push_back(std::move(scene));
  }
  // This and the remaining services return empty results, or the path as given, since the tests
  // here do not look at their contents.
  ce::TrackRecords load_track_records(const kvq_assets::GameDataRoot&, const std::filesystem::path& p) override {
    return {p, {}};
  }
  ce::TrackCatalogue load_track_catalogue(const kvq_assets::GameDataRoot&) override { return {}; }
  ce::OfferedTracks available_track_list(const ce::TrackCatalogue&, std::uint32_t, std::uint32_t) override {
    return {};
  }
  std::optional<ce::MissionHud> read_fac_records(const kvq_assets::GameDataRoot&, std::int32_t, std::uint16_t,
                                                    std::uint16_t) override {
    return std::nullopt;
  }
};

// Names the track and car that the demo tree provides; tests change single fields of the copy they
// receive.
ce::CareerEventLaunch demo_event() {
  ce::CareerEventLaunch e;
  e.track_name = "alps";
  e.car.model_code = "abc";
  e.car.variant_key = "abc";
  return e;
}

// The folder is declared before the root that points to it, and the demo data is written on
// construction, so a test can load from the tree at once.
struct DemoTree {
  kvq_testkit::TempDir dir;
  kvq_assets::GameDataRoot root{dir.path()};
  DemoTree() { kvq_testkit::demo::write_demo_data(dir.path()); }
  // Asks the track loader for the folder instead of assembling a path, so added files land beside
  // the track's own.
  std::filesystem::path track_dir() const { return kvq_assets::track::load_track(root, "alps")->dir; }
  void write_track_file(const std::string& name, const std::string& text) const {
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before the race is chosen.
    std::ofstream(track_dir() / name) << text;
  }
};

// An empty map keeps the environment of the machine running the tests out of the results.
const auto kNoSwitches = kvq_game::enhanced::EnvSwitches::from_map({});

TEST(CareerEvent, MissionAndTournamentStarts) {
  DemoTree tree;
  struct Case {
    const char* what;
    bool mission;
    std::optional<std::int16_t> career;
    bool mission_ok;
    std::vector<std::uint16_t> tournaments;
    bool car_ok;
    const char* error;  // none: the start goes on
    std::optional<std::size_t> selected;
  };
  // The last column is an index: tournament 5 in the list {3, 5} is entry 1. A refused tournament
  // has still been selected, because the selection comes before the car check.
  const Case cases[] = {
      {"a mission starts", true, std::nullopt, true, {}, false, nullptr, std::nullopt},
      {"a mission that cannot start", true, std::nullopt, false, {}, false, "cannot start a mission: no mission",
       std::nullopt},
      {"tournament 7 missing", false, 7, false, {3, 5}, true, "tournament 7 not in the current era", std::nullopt},
      {"tournament 5 refused", false, 5, false, {3, 5}, false, "cannot start tournament 5: no car", 1},
      {"tournament 5 starts", false, 5, false, {3, 5}, true, nullptr, 1},
      {"both: the tournament's event wins", true, 3, true, {3}, true, nullptr, 0},
  };
  for (const auto& c : cases) {
    FakeCareers careers;
    auto* career = careers.career;
    if (c.mission_ok) {
      auto e = demo_event();
      e.car.has_roof_option = true;
      career->mission = e;
    }
    career->tournaments = c.tournaments;
    if (c.car_ok) {
      auto e = demo_event();
      // Marks the event from the car check. The mission's event keeps 0 here, so the value shows
      // which of the two was used when both are asked for.
      e.car.word_448 = 2;
      career->car_check = e;
    }
    CommandLineOptions o;
    o.mission = c.mission;
    o.career = c.career;
    auto choice = rc::choose_race(o, nullptr, tree.root, kNoSwitches, careers);
    EXPECT_EQ(careers.loads, 1) << c.what;
    EXPECT_EQ(careers.seen.selected, c.selected) << c.what;
    if (c.mission) {
      // The mode changes even when the mission then fails to start, so this is checked before the
      // error branch.
      EXPECT_EQ(careers.seen.mode, (std::pair{false, true})) << c.what;
    }
    if (c.error) {
      ASSERT_FALSE(choice) << c.what;
      EXPECT_EQ(choice.error().full_message(), c.error) << c.what;
      // A failed choice holds no value, so the checks below must not be reached.
      continue;
    }
    ASSERT_TRUE(choice) << c.what << ": " << choice.error().full_message();
    ASSERT_TRUE(choice->event) << c.what;
    EXPECT_EQ(choice->event->car.word_448, c.career ? 2 : 0) << c.what;
    EXPECT_FALSE(choice->front_end_start) << c.what;
  }
}

TEST(CareerEvent, MissionModeSwitchClearsTheEventOnlyWhenItChanges) {
  Seen seen;
  seen.mode = {false, true};
  FakeCareer career(seen);
  // The mode is already {false, true}, so following it again must leave the current event alone.
  ce::follow_play_mode(career, false, true);
  EXPECT_EQ(seen.cleared, 0);
  ce::follow_play_mode(career, true, false);
  EXPECT_EQ(seen.cleared, 1);
  EXPECT_EQ(seen.mode, (std::pair{true, false}));
}

TEST(CareerEvent, CareerThatFailsWarnsOnceAndNamesComeFromReplayThenEvent) {
  DemoTree tree;
  {
    FakeCareers careers;
    // With no career to hand out, the load reports no profile. The start must still succeed, just
    // without a career.
    careers.next.reset();
    kvq_testkit::LogCapture log;
    auto choice = rc::choose_race({}, nullptr, tree.root, kNoSwitches, careers);
    ASSERT_TRUE(choice);
    EXPECT_EQ(log.count({"career unavailable", "no profile"}), 1u);
    EXPECT_FALSE(choice->career);
    // No car named: the front-end start takes the catalogue's first car.
    EXPECT_EQ(choice->names.car, kvq_testkit::demo::kDemoCar);
  }
  auto event = demo_event();
  event.track_name = "coast";
  event.car.model_code = "evt";
  kvq_game::replay::ReplayRecord replay;
  replay.track_name = "rtrack";
  replay.car_file_name = "rcar";
  // The arguments name a track and a car too, but they lose to the event, and the event loses to
  // the replay.
  const std::vector<std::string> args = {"ptrack", "pcar"};
  EXPECT_EQ(rc::choose_race_names(nullptr, &event, args), (rc::RaceNames{"coast", "evt"}));
  EXPECT_EQ(rc::choose_race_names(&replay, &event, args), (rc::RaceNames{"rtrack", "rcar"}));
}

TEST(CareerEvent, SkillTestScenes) {
  const std::string scene = kvq_testkit::track::forward_start_scene();
  struct Case {
    const char* what;
    std::optional<std::string> event_scene;
    std::optional<std::int16_t> replay_number;  // setup_half_2200
    std::vector<std::pair<std::string, std::string>> files;
    std::size_t scenes;
    std::size_t missing_errors;
    bool fatal;
  };
  // The event's scene name is a suffix put after the track name, so _ev.scn becomes alps_ev.scn,
  // and replay number 3 becomes alps_st3.scn. For number 0 the file does exist, which shows that 0
  // means no scene rather than a missing one.
  const Case cases[] = {
      {"event scene found", "_ev.scn", std::nullopt, {{"alps_ev.scn", scene}}, 1, 0, false},
      {"event scene missing: warned, the race goes on", "_ev.scn", std::nullopt, {}, 0, 0, false},
      {"event scene malformed: fatal", "_ev.scn", std::nullopt, {{"alps_ev.scn", "NOT A SCENE\n"}}, 0, 0, true},
      {"replay scene 3 found", std::nullopt, 3, {{"alps_st3.scn", scene}}, 1, 0, false},
      {"replay scene 3 missing: one ERROR", std::nullopt, 3, {}, 0, 1, false},
      {"replay number 0: no scene", std::nullopt, 0, {{"alps_st0.scn", scene}}, 0, 0, false},
      {"both scenes", "_ev.scn", 2, {{"alps_ev.scn", scene}, {"alps_st2.scn", scene}}, 2, 0, false},
  };
  for (const auto& c : cases) {
    DemoTree tree;
    // The files must be in place before the race is chosen, since the scenes are looked up during
    // that call.
    for (const auto& [name, text] : c.files) tree.write_track_file(name, text);
    FakeCareers careers;
    CommandLineOptions o;
    std::optional<kvq_game::replay::ReplayRecord> replay;
    if (c.event_scene) {
      auto e = demo_event();
      e.mission_scene = c.event_scene;
      careers.career->mission = e;
      o.mission = true;
    }
    if (c.replay_number) {
      replay.emplace();
      replay->track_name = "alps";
      replay->car_file_name = "abc";
      replay->setup_half_2200 = c.replay_number;
    }
    kvq_testkit::LogCapture log;
    auto choice = rc::choose_race(o, replay ? &*replay : nullptr, tree.root, kNoSwitches, careers);
    // Counts the replay's message alone, so a missing event scene, which does not stop the race,
    // must leave this at 0.
    EXPECT_EQ(log.count({"replay: the recorded skill-test scene is missing", "_st"}), c.missing_errors) << c.what;
    if (c.fatal) {
      EXPECT_FALSE(choice) << c.what;
      continue;
    }
    ASSERT_TRUE(choice) << c.what << ": " << choice.error().full_message();
    EXPECT_EQ(choice->track.extra_scenes.size(), c.scenes) << c.what;
  }
}

// Adds the field maps to the demo tree. The base class is constructed first, so the data is
// already written when the maps are loaded from the folder.
struct CarTree : DemoTree {
  pc::field_maps::FieldMaps maps;
  CarTree() {
    const std::filesystem::path folders[] = {dir.path()};
    maps = pc::field_maps::load_field_maps(folders);
  }
  // The event and the garage car are passed on as pointers, so both have to outlive the load that
  // uses these inputs.
  pc::PlayerCarInputs inputs(const ce::CareerEventLaunch* event, const ce::RacedGarageCar* owned = nullptr) const {
    pc::PlayerCarInputs in;
    in.root = root;
    in.car_name = "abc";
    in.track_name = "alps";
    in.event = event;
    in.owned_car = owned;
    return in;
  }
};

TEST(CareerEvent, EventCarOptionsNamesColourAndTransmission) {
  CarTree tree;
  auto event = demo_event();
  event.car.variant_key = "default";
  // The field is an unsigned 16-bit word: 0xFFFB is 65531, and read as signed it is -5.
  event.car.word_448 = 0xFFFB;  // -5
  event.car.has_roof_option = true;
  event.parts = {kvq_formats::career::PartRecord{}};
  event.parts[0].part_id = 1;
  event.colour = ce::Rgb{1, 2, 3};
  // KVQ_CAR_ID is set here as well, yet the values expected below are those of the event.
  auto car = pc::load_player_car(tree.inputs(&event), tree.maps, Environment::from_map({{"KVQ_CAR_ID", "12"}}));
  ASSERT_TRUE(car) << car.error().full_message();
  EXPECT_EQ(car->model_option, 0);  // negative reads as 0
  EXPECT_EQ(car->model_byte, 1);
  EXPECT_EQ(car->installed_part_ids, std::vector<std::uint16_t>{1});
  EXPECT_EQ(car->physics_name, "default");
  EXPECT_EQ(car->colour, (kvq_formats::career::Rgb{1, 2, 3}));
  EXPECT_TRUE(car->transmission);
  EXPECT_EQ(car->specs.applied_part_ids, std::vector<std::uint16_t>{1});

  // Kind 29 turns the transmission off. Kind 28, and the event without a mission above, leave it
  // on.
  event.mission.emplace().word_28[2] = 29;  // the mission's kind
  auto mission = pc::load_player_car(tree.inputs(&event), tree.maps, Environment::from_map({}));
  ASSERT_TRUE(mission);
  EXPECT_FALSE(mission->transmission);
  event.mission->word_28[2] = 28;
  EXPECT_TRUE(pc::load_player_car(tree.inputs(&event), tree.maps, Environment::from_map({}))->transmission);
}

TEST(CareerEvent, EventCarPartsThreeCases) {
  CarTree tree;
  ce::RacedGarageCar owned;
  // 42 is neither the stock condition of 100 nor a default, so finding it proves that the garage
  // car's own state was used.
  owned.conditions = {{1, 42.0f}};
  struct Case {
    const char* what;
    std::vector<std::uint16_t> installed;
    bool owned;
    std::vector<std::uint16_t> applied;
    std::optional<float> condition;  // of the one stored part effect
  };
  // Part 1 is applied in all three cases, so the list alone cannot tell them apart; the condition
  // does, with 42 from the garage car and 100 for stock parts.
  const Case cases[] = {
      {"garage car: its conditions", {1}, true, {1}, 42.0f},
      {"installed parts, no garage car", {1}, false, {1}, std::nullopt},
      {"nothing installed: the stock parts", {}, false, {1}, 100.0f},
  };
  for (const auto& c : cases) {
    auto event = demo_event();
    for (const std::uint16_t id : c.installed) event.parts.emplace_back().part_id = id;
    auto car = pc::load_player_car(tree.inputs(&event, c.owned ? &owned : nullptr), tree.maps,
                                   Environment::from_map({}));
    ASSERT_TRUE(car) << c.what << ": " << car.error().full_message();
    EXPECT_EQ(car->specs.applied_part_ids, c.applied) << c.what;
    // The case without a garage car states no condition, so just its list of applied parts is
    // checked.
    if (c.condition) {
      ASSERT_EQ(car->specs.parts.size(), 1u) << c.what;
      EXPECT_EQ(car->specs.parts[0].state, *c.condition) << c.what;
    }
  }
}

}  // namespace career_event_test
