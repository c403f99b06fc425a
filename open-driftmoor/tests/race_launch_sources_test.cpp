// What the launch takes from outside the stages: the career's garage car and
// the recording for the carried damage, the catalogue for the player's
// model, the night picture, the kept weather, the drawn drivers.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "kvq_race/opponents.hpp"
#include "kvq_testkit/car.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/physics.hpp"
#include "kvq_testkit/recording_core.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "kvq_testkit/track.hpp"
#include "open_driftmoor/app/race_stages.hpp"
#include "open_driftmoor/app/race_stages/launch_stages.hpp"
#include "open_driftmoor/app/race_start/end.hpp"
#include "open_driftmoor/app/race_start/launch.hpp"
#include "open_driftmoor/app/race_start/placement.hpp"
#include "open_driftmoor/app/state.hpp"

namespace race_launch_sources_test {

namespace rs = open_driftmoor::app::race_start;
namespace ce = open_driftmoor::career_ui;
using open_driftmoor::app::state::AppState;

// A career with one garage car; remembers the drivers it was handed.
struct GarageCareer : ce::ProgramCareer {
  std::optional<ce::RacedGarageCar> owned;
  std::vector<std::uint16_t> drivers;
  int driver_calls = 0;
  std::pair<bool, bool> play_mode() const override { return {false, false}; }
  void set_play_mode(bool, bool) override {}
  void clear_current_event() override {}
  std::expected<ce::CareerEventLaunch, std::string> start_career_mission() override {
    return std::unexpected(std::string("none"));
  }
  std::vector<std::uint16_t> tournament_list() const override { return {}; }
  void select_current_tournament(std::size_t) override {}
  std::expected<ce::CareerEventLaunch, std::string> check_car_for_action() override {
    return std::unexpected(std::string("none"));
  }
  // Null stands for "no garage car". The pointer leads into this object, so a test can change
  // owned between two launches and the next one sees the new damage.
  const ce::RacedGarageCar* garage_car() const override { return owned ? &*owned : nullptr; }
  void set_drawn_driver_ids(std::span<const std::uint16_t> ids) override {
    // The span is only a view of the caller's ids, so they are copied to be checked after the
    // launch. assign() replaces the earlier list, which is why the calls are counted separately.
    drivers.assign(ids.begin(), ids.end());
    ++driver_calls;
  }
};

// A fixed clock takes the time of day out of the launch, so two launches in one test can be
// compared value for value.
struct ClockAt : rs::launch_services::LaunchServices {
  std::int64_t clock_seconds() const override { return 1'700'000'000; }
};

struct DemoTree {
  kvq_testkit::TempDir dir;
  DemoTree() { kvq_testkit::demo::write_demo_data(dir.path()); }
  // Builds a new app for each call, with track, car files and specs already prepared, so no race
  // state passes from one launch to the next. The app keeps the path of this tree's directory, so
  // the tree has to outlive it.
  AppState app(std::uint32_t opponents) const {
    AppState a;
    a.game_data_root = dir.path();
    const kvq_assets::GameDataRoot data{dir.path()};
    a.prepared.track = *kvq_assets::track::load_track(data, kvq_testkit::demo::kDemoTrack);
    a.prepared.car.emplace();
    a.prepared.car->files =
        *kvq_assets::car::load_car_files(kvq_assets::car_model_dir(data), kvq_testkit::demo::kDemoCar);
    a.prepared.car->specs = kvq_physics::specs::build_car_specs(kvq_testkit::physics::driving_car(0), false).value();
    auto& s = a.race.settings;
    s.track = kvq_testkit::demo::kDemoTrack;
    s.car = kvq_testkit::demo::kDemoCar;
    s.sim_name = kvq_testkit::demo::kDemoCar;
    s.car_id = static_cast<std::uint16_t>(kvq_testkit::demo::kDemoCarId);
    s.race.opponents = opponents;
    // A fixed seed makes what is drawn from it the same on each run.
    a.fe_text["rand_seed"] = "1234";
    return a;
  }
  // Bytes 752.. of catalogue record `index`: the 16 bytes the launch copies.
  void poke_catalogue_bytes(std::size_t index, const std::array<std::uint8_t, 16>& bytes) const {
    const auto path = dir.path() / "FEData" / "Data" / "kvq5.car";
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    // Records are 1648 bytes long, so record 2 is patched from byte 2 x 1648 + 752 = 4048. The
    // copy overwrites in place and does not grow the buffer, so the index must be that of a record
    // the file has.
    std::copy(bytes.begin(), bytes.end(), all.begin() + static_cast<std::ptrdiff_t>(index * 1648 + 752));
    kvq_testkit::car::write_bytes(path, all);
  }
};

// A live start takes the damage from the garage car and also notes it in the header. A playback
// reads it back from the header, so it does not depend on what happened to the car in between.
TEST(CarriedDamageSources, GarageCarRecordedThenThePlaybackRestoresIt) {
  DemoTree tree;
  AppState app = tree.app(0);
  auto career = std::make_unique<GarageCareer>();
  career->owned.emplace();
  career->owned->damage = {10.0f, 30.0f, 0, 0, 0, 0, 0, 0, 0, 1.5f};
  // The app takes ownership of the career, so a plain pointer is kept to change the car later. It
  // is valid as long as the app holds this career.
  auto* garage = career.get();
  app.career = std::move(career);
  app.race.header.emplace();
  // The header needs a player car entry, since that is where the carried damage is recorded.
  app.race.header->player_car.emplace();
  open_driftmoor::app::race_stages::RaceStages none;
  {
    kvq_testkit::LogCapture log;
    rs::placement::place_cars(app, none, 5);
    EXPECT_EQ(log.count("body damage carried into the race"), 1u);
  }
  EXPECT_EQ(app.race.player_car->vehicle.damage, garage->owned->damage);
  EXPECT_EQ(app.race.header->player_car->carried_damage, garage->owned->damage);  // for a playback

  // Repaired since: the playback still starts with the recorded damage.
  const auto recorded = garage->owned->damage;
  // With the garage car now undamaged, the two sources differ, and the check below shows which of
  // them was used.
  garage->owned->damage = {};
  app.race.recorder.emplace();
  app.race.recorder->state = kvq_game::replay::StreamState::Playing;
  kvq_testkit::LogCapture log;
  rs::placement::place_cars(app, none, 5);
  EXPECT_EQ(app.race.player_car->vehicle.damage, recorded);
  EXPECT_EQ(log.count("body damage carried into the race"), 0u);

  // No career and no recording: undamaged, nothing logged.
  AppState quick = tree.app(0);
  kvq_testkit::LogCapture quiet;
  rs::placement::place_cars(quick, none, 5);
  EXPECT_EQ(quick.race.player_car->vehicle.damage, (std::array<float, 10>{}));
  EXPECT_EQ(quiet.count("body damage carried into the race"), 0u);
}

// A mission or skill test races against its course; any other race has
// none, and a launch forgets the last race's checkpoints and forced finish.
TEST(EventCourse, AMissionOrSkillTestCarriesOneAndALaunchStartsItAfresh) {
  namespace rst = open_driftmoor::app::race_start::race_state;
  // 0 is a plain race, 1 a mission and 2 a skill test.
  for (const int kind : {0, 1, 2}) {
    SCOPED_TRACE(kind);
    rst::RaceState race;
    if (kind == 1) race.settings.mission.emplace();
    if (kind == 2) race.skill_test.emplace();
    // Left over from a previous race in each case, the plain one too. The loader must therefore
    // remove the course there, and must replace it with a new one in the other two instead of
    // keeping a finished one.
    race.mission.emplace();
    race.mission->finished = true;
    race.checkpoint_queue.emplace_back();
    race.pa_finish_done = true;
    rs::placement::load_event_course(race);
    EXPECT_EQ(race.mission.has_value(), kind != 0);
    if (race.mission) {
      EXPECT_FALSE(race.mission->finished);
      EXPECT_FALSE(race.mission->time.has_value());
    }
    EXPECT_TRUE(race.checkpoint_queue.empty());
    EXPECT_FALSE(race.pa_finish_done);
  }
}

// Runs a whole launch without a window and returns where the player was put. The result is checked
// with EXPECT because the ASSERT macros return without a value and cannot be used in a function
// that returns one.
std::array<float, 3> launch_start(AppState& app) {
  ClockAt clock;
  open_driftmoor::app::race_stages::StagesLaunchServices services(clock);
  rs::launch::LoopContext loop;
  auto r = rs::launch::launch_race(app, kvq_renderer::front::new_headless_front(64, 64), nullptr, loop, services);
  EXPECT_TRUE(r);
  return app.race.start_position;
}

TEST(SkillTestLaunch, GateStartsThePlayerWithoutOneTheGridDoesAndArrowsHide) {
  DemoTree tree;
  AppState plain = tree.app(0);
  // The same tree, seed and clock without a skill test give the grid position that the case
  // without a gate must match exactly.
  const auto grid_start = launch_start(plain);
  ASSERT_TRUE(plain.race.track);
  // The slice halfway round the track serves as the gate.
  const auto& slice = plain.race.track->slices.at(plain.race.track->slices.size() / 2);

  struct Case {
    const char* name;
    bool gate;
  };
  for (const Case c : {Case{"gate", true}, Case{"no kind-2 checkpoint", false}}) {
    SCOPED_TRACE(c.name);
    AppState app = tree.app(0);
    app.race.settings.race.laps = 3;
    auto& test = app.race.skill_test.emplace();
    // Values from an earlier run: the launch must set state back to 0 and the gate counter to 1.
    // In the same way the 3 laps set above must become 99.
    test.state = 1;
    test.gate_counter = 9;
    test.checkpoints.push_back({1, {0, 0, 0}, {0, 0, 1}, std::nullopt});
    // Kind 2 is the gate, and 77 is the object that belongs to it. The same 77 is in the arrows
    // list, which the launch hides, so it has to be left out when the gate is used. Without a gate
    // both arrows are hidden.
    if (c.gate) test.checkpoints.push_back({2, slice.position, slice.forward, 77});
    test.cones = {1};
    test.arrows = {5, 77};
    kvq_testkit::LogCapture log;
    const auto start = launch_start(app);
    EXPECT_EQ(log.count({"skill test loaded", "checkpoints=" + std::to_string(test.checkpoints.size()), "cones=1",
                         "arrows=2"}),
              1u);
    EXPECT_EQ(app.race.laps, 99u);
    EXPECT_EQ(test.state, 0);
    EXPECT_EQ(test.gate_counter, 1u);
    ASSERT_TRUE(app.race.track_world);
    EXPECT_TRUE(app.race.track_world->hidden_owners.contains(5));
    EXPECT_EQ(app.race.track_world->hidden_owners.contains(77), !c.gate);  // the gate's own object shows
    if (c.gate) {
      // On the ground at the gate, facing along it.
      EXPECT_NEAR(start[0], slice.position.x, 0.5f);
      EXPECT_NEAR(start[2], slice.position.z, 0.5f);
      const auto& o = app.race.player_car->vehicle.orientation;
      // The car's forward direction is the third column of its orientation, so one element is
      // taken from each row. A dot product above 0.9 allows about 25 degrees off the gate's
      // direction.
      const kvq_physics::Vec3 forward{o[0][2], o[1][2], o[2][2]};
      EXPECT_GT(kvq_physics::dot(forward, slice.forward), 0.9f);
    } else {
      EXPECT_EQ(start, grid_start);
    }
  }
}

// An id that is found wins even if the name does not fit. Otherwise the name is compared without
// regard to case, and only entries with a simulation name count. For id 9 and "alpha", c and a are
// passed over although they come first, and b is taken.
TEST(EndOfLaunchSources, CatalogueBytesByIdThenByNameWithASimName) {
  kvq_formats::career::CarDbEntry a, b, c;
  a.car_id = 1;
  a.model_code = "Alpha";
  b.car_id = 2;
  b.model_code = "ALPHA";
  b.variant_key = "alpha_sim";
  c.car_id = 3;
  c.model_code = "alpha";  // an empty simulation name is not taken
  const std::vector<kvq_formats::career::CarDbEntry> db{c, a, b};
  struct Case {
    std::optional<std::uint16_t> id;
    std::string_view car;
    std::optional<std::uint16_t> found;
  };
  for (const Case k : {Case{1, "x", 1}, Case{9, "alpha", 2}, Case{std::nullopt, "Alpha", 2},
                       Case{std::nullopt, "beta", std::nullopt}}) {
    // The result points into db, or is null when nothing matches, so the list must outlive it.
    const auto* e = rs::end::player_catalogue_entry(db, k.id, k.car);
    EXPECT_EQ(e ? std::optional<std::uint16_t>(e->car_id) : std::nullopt, k.found) << k.car;
  }
}

TEST(EndOfLaunchSources, DemoLaunchModelBytesSkidStoreNightMapAndKeptWeather) {
  DemoTree tree;
  // Four values of 4 bytes each, lowest byte first: the floats 1.0 and 2.0, then the integers 3
  // and -1. The opponents' models are checked against these numbers further down.
  const std::array<std::uint8_t, 16> field{0, 0, 128, 63, 0, 0, 0, 64, 3, 0, 0, 0, 255, 255, 255, 255};
  for (std::size_t i = 0; i < 4; ++i) tree.poke_catalogue_bytes(i, field);  // the player's car and the opponents'
  kvq_testkit::car::write_bytes(tree.dir.path() / "GameData" / "Render" / "night.psh", kvq_testkit::track::night_psh());

  for (const bool relaunch : {false, true}) {
    SCOPED_TRACE(relaunch ? "relaunch" : "fresh start");
    AppState app = tree.app(3);
    app.race.settings.keep = relaunch;
    app.race.weather.emplace();
    // The stamp 2 identifies this weather, so the check can tell that it was moved to
    // prepared_weather and not made anew. A fresh start drops it.
    app.race.weather->tick_stamp = 2;
    // Three wheels of an earlier race. The launch has to empty the list while it fills the cells
    // for the new track.
    app.race.contacts.skidmarks.wheels.resize(3);
    auto career = std::make_unique<GarageCareer>();
    auto* seen = career.get();
    app.career = std::move(career);
    ClockAt clock;
    open_driftmoor::app::race_stages::StagesLaunchServices services(clock);
    rs::launch::LoopContext loop;
    auto r = rs::launch::launch_race(app, kvq_renderer::front::new_headless_front(64, 64), nullptr, loop, services);
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE(app.race.player_model);
    EXPECT_EQ(app.race.player_model->catalogue_bytes, field);
    EXPECT_TRUE(app.race.contacts.skidmarks.wheels.empty());
    EXPECT_FALSE(app.race.contacts.skidmarks.cells.empty()) << "filed by the track's tree";
    EXPECT_FALSE(app.race.weather);
    EXPECT_EQ(app.race.prepared_weather.has_value(), relaunch);
    if (relaunch) {
      EXPECT_EQ(app.race.prepared_weather->tick_stamp, 2u);
    }
    // Every opponent's model takes its car's four model values.
    ASSERT_EQ(app.race.opponent_models.size(), 3u);
    for (const auto& m : app.race.opponent_models) {
      EXPECT_EQ(m.catalogue_floats, (std::array<float, 2>{1.0f, 2.0f}));
      EXPECT_EQ(m.catalogue_ints, (std::array<std::int32_t, 2>{3, -1}));
    }
    // The draw hands its drivers to the career once.
    EXPECT_EQ(seen->driver_calls, 1);
    EXPECT_FALSE(seen->drivers.empty());
  }

  // A night track hands its picture to the renderer; a day track does not.
  for (const bool night : {false, true}) {
    AppState app = tree.app(0);
    app.race.night_track = night;
    auto core = std::make_unique<kvq_testkit::RecordingCore>();
    auto front = kvq_renderer::front::front_with_core(std::move(core), 64, 64);
    rs::end::hand_night_map(app, front);
    std::size_t maps = 0;
    // Counts the picture commands the front recorded. A night track must give exactly one, as a
    // second would hand the same picture over twice.
    for (const auto& c : front.commands) maps += std::holds_alternative<kvq_renderer::front::NightMap>(c) ? 1 : 0;
    EXPECT_EQ(maps, night ? 1u : 0u);
  }
}

}  // namespace race_launch_sources_test
