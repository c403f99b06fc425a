// The launch's pure reads: catalogues, the camera questions, the options
// and seeds, the header values, the race data load and the paint chain.

#include <fstream>

#include <gtest/gtest.h>

#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "kvq_formats/fetxt.hpp"
#include "kvq_world/world.hpp"
#include "open_driftmoor/app/camera.hpp"
#include "open_driftmoor/app/fe_choices.hpp"
#include "open_driftmoor/app/opponents/catalogues.hpp"
#include "open_driftmoor/app/race_stages/program_launch.hpp"
#include "open_driftmoor/app/race_start/header.hpp"
#include "open_driftmoor/app/race_start/loads.hpp"
#include "open_driftmoor/app/race_start/options.hpp"
#include "open_driftmoor/app/race_start/race_data.hpp"
#include "open_driftmoor/app/state.hpp"

namespace race_launch_reads_test {

using open_driftmoor::app::state::AppState;
namespace rs = open_driftmoor::app::race_start;
namespace opts = open_driftmoor::app::race_start::options;
using kvq_game::enhanced::EnvSwitches;
using kvq_game::replay::StreamState;

// Option choices and a profile, as a test gives them.
struct FakeInputs : rs::launch_services::LaunchServices {
  // The transparent std::less<> lets find() take the string_view that option_choice gets, with no
  // std::string built for the lookup.
  std::map<std::string, std::uint32_t, std::less<>> choices;
  std::optional<rs::launch_services::ProfileView> profile_view;
  // An option that was not set comes back as nullopt and not as 0. The callers tell the two apart:
  // for Car.Transmission an absent choice means automatic, while a stored 0 means manual.
  std::optional<std::uint32_t> option_choice(std::string_view name) const override {
    const auto it = choices.find(name);
    if (it == choices.end()) return std::nullopt;
    return it->second;
  }
  std::optional<rs::launch_services::ProfileView> profile() const override { return profile_view; }
};

// Writes a file of zero bytes under the exact name given, so a case can ask for upper or lower
// case. The stream is a temporary that closes at the end of its statement, so the whole file is on
// disk before a reader opens it.
void write_catalogue(const std::filesystem::path& root, const char* name, std::size_t bytes) {
  std::filesystem::create_directories(root / "FEData" / "Data");
  std::ofstream(root / "FEData" / "Data" / name, std::ios::binary) << std::string(bytes, '\0');
}

// Sizes stand for record counts here: 88 bytes are two records of 44, while 90 bytes leave a
// remainder of 2 and give no records at all instead of the two that would fit. The upper-case name
// must be found as well, also where the file system tells the cases apart.
TEST(LaunchCatalogues, MissingShortAndEmptyFilesGiveEmptyLists) {
  struct Case {
    const char* file;
    std::optional<std::size_t> bytes;  // none: no file
    std::size_t personalities;
  };
  const Case cases[] = {{"kvq5.per", std::nullopt, 0}, {"kvq5.per", 88, 2}, {"kvq5.per", 90, 0},
                        {"kvq5.per", 0, 0}, {"KVQ5.PER", 44, 1}};
  for (const auto& c : cases) {
    // A new directory for each case, or the file of one case would still be there for the next and
    // the "no file" row would prove nothing.
    kvq_testkit::TempDir dir;
    if (c.bytes) write_catalogue(dir.path(), c.file, *c.bytes);
    const kvq_assets::GameDataRoot root{dir.path()};
    EXPECT_EQ(open_driftmoor::app::opponents::catalogues::read_personalities(root).size(), c.personalities)
        << c.file << " " << c.bytes.value_or(999);
    // This loop writes only the personalities file, so these two readers meet a missing file each
    // time and must answer with an empty list, not an error.
    EXPECT_TRUE(open_driftmoor::app::opponents::catalogues::read_car_catalogue(root).empty());
    EXPECT_TRUE(open_driftmoor::app::opponents::catalogues::read_parts_catalogue(root).empty());
  }
  kvq_testkit::TempDir demo;
  kvq_testkit::demo::write_demo_data(demo.path());
  const kvq_assets::GameDataRoot root{demo.path()};
  // The player's car, the opponents, the traffic, the cop and the dealer's second car.
  EXPECT_EQ(open_driftmoor::app::opponents::catalogues::read_car_catalogue(root).size(),
            1u + std::size(kvq_testkit::demo::kDemoOpponents) + std::size(kvq_testkit::demo::kDemoTraffic) + 1u + 1u);
  EXPECT_EQ(open_driftmoor::app::opponents::catalogues::read_parts_catalogue(root).size(), 2u);
}

// With the mark set and an "fe" text that reads as 0, linear_track alone decides: "1" is linear,
// and "+0", a lone sign, an empty text or no text is a circuit. In the other cases the track's
// record decides, and a track without a record counts as not linear.
TEST(LaunchCamera, LinearTrackFromFeTxtOrTheRecords) {
  // The flag is the record's low bit, and a clear bit means linear. "Alps" is spelt with a capital
  // while the cases ask for "alps", so the lookup must ignore case.
  const open_driftmoor::career_ui::TrackRecords records{{}, {{"Alps", false}, {"loop", true}}};
  struct Case {
    const char* what;
    bool mark;
    // Optional, because a key that is absent and a key with an empty text are separate cases.
    std::optional<std::string> fe, linear;
    const char* track;
    bool expected;
  };
  const Case cases[] = {
      {"records: low bit clear", false, std::nullopt, std::nullopt, "alps", true},
      {"records: low bit set", false, std::nullopt, std::nullopt, "loop", false},
      {"records: no entry", false, std::nullopt, std::nullopt, "other", false},
      {"fe 0 without linear_track is a circuit", true, " 0 ", std::nullopt, "alps", false},
      {"fe 0, linear_track 1", true, "0", "1", "loop", true},
      {"fe 0, linear_track +0", true, "0", "+0", "alps", false},
      {"fe 0, linear_track lone sign", true, "0", "+", "alps", false},
      {"fe 0, linear_track empty", true, "0", "", "alps", false},
      {"fe 1 goes to the records", true, "1", "1", "loop", false},
      {"fe not a number goes to the records", true, "x", "1", "alps", true},
      {"without the mark fe.txt is not read", false, "0", "1", "loop", false},
  };
  for (const auto& c : cases) {
    AppState app;
    app.race.settings.fetxt_car = c.mark;
    app.race.settings.track = c.track;
    // The keys are set only where the case has them. The last row sets both but leaves the mark
    // off, and must still get the answer of the "loop" record.
    if (c.fe) app.fe_text["fe"] = *c.fe;
    if (c.linear) app.fe_text["linear_track"] = *c.linear;
    EXPECT_EQ(open_driftmoor::app::camera::track_is_linear(app, records), c.expected) << c.what;
  }
}

// The answer is 2 on a track of another name, whatever else is set. On the skidpad it is 1 in a
// skill test and 0 outside one. The name is compared whole and without regard to case: "SkidPad"
// matches and "skidpads" does not.
TEST(LaunchCamera, SkidpadFlag) {
  AppState app;
  app.race.settings.track = "alps";
  app.race.settings.skill_test = true;
  EXPECT_EQ(open_driftmoor::app::camera::skidpad_flag(app), 2);
  app.race.settings.track = "SkidPad";
  EXPECT_EQ(open_driftmoor::app::camera::skidpad_flag(app), 1);
  app.race.settings.skill_test = false;
  EXPECT_EQ(open_driftmoor::app::camera::skidpad_flag(app), 0);
  app.race.settings.track = "skidpads";
  EXPECT_EQ(open_driftmoor::app::camera::skidpad_flag(app), 2);
}

TEST(LaunchOptions, CameraSeedAndGenerators) {
  // The switch must be a whole number that fits 8 bits. 256 is refused instead of wrapping to view
  // 0, which a caller could not tell from a real choice of 0; a leading plus is accepted.
  const struct {
    const char* value;
    std::optional<std::uint8_t> view;
  } cameras[] = {{"7", 7}, {"+7", 7}, {"256", std::nullopt}, {"-1", std::nullopt}, {"", std::nullopt}};
  for (const auto& c : cameras) {
    EXPECT_EQ(opts::camera_view_switch(EnvSwitches::from_map({{"KVQ_CAMERA", c.value}})), c.view) << c.value;
  }
  AppState app;
  opts::reset_race_camera(app, EnvSwitches::from_map({{"KVQ_CAMERA", "7"}}));
  EXPECT_EQ(app.race.camera_view, 7);
  EXPECT_FALSE(app.race.camera_anim_pick);
  // Run on the app that still holds view 7, so the reset has to overwrite both fields: a refused
  // value puts the view back to 0 and turns the pick on again.
  opts::reset_race_camera(app, EnvSwitches::from_map({{"KVQ_CAMERA", "256"}}));
  EXPECT_EQ(app.race.camera_view, 0);
  EXPECT_TRUE(app.race.camera_anim_pick);

  const kvq_formats::fetxt::FeTextTable fe{{"rand_seed", "77"}, {"time", "+5"}};
  // The seed comes from the first source that gives a usable number: the environment switch, then
  // the value passed in, then fe.txt's rand_seed, then 0. "-4" is not usable, so the next line
  // gets the 9 that was passed in.
  EXPECT_EQ(opts::resolve_seed(EnvSwitches::from_map({{"KVQ_TRAFFIC_SEED", "+42"}}), 9, fe), 42u);
  EXPECT_EQ(opts::resolve_seed(EnvSwitches::from_map({{"KVQ_TRAFFIC_SEED", "-4"}}), 9, fe), 9u);
  EXPECT_EQ(opts::resolve_seed(EnvSwitches{}, std::nullopt, fe), 77u);
  // 4294967296 is 2^32, one more than 32 bits hold. It is refused and not cut down, and with no
  // further source the seed is 0.
  EXPECT_EQ(opts::resolve_seed(EnvSwitches{}, std::nullopt, {{"rand_seed", "4294967296"}}), 0u);
  // Same order for the time: a value passed in wins, and fe.txt's "+5" counts only when there is
  // none.
  EXPECT_EQ(opts::time_of_day(std::nullopt, fe), 5u);
  EXPECT_EQ(opts::time_of_day(3, fe), 3u);
  {
    kvq_testkit::LogCapture log;
    // Only the seed, the time and the pass flag are passed in, yet the line must also show
    // weather=0.
    opts::trace_network_options(42, 5, true);
    EXPECT_EQ(log.count({"INFO netplay: network race: the option values in force (0x414EE9 RAND_SEED", "rand_seed=42",
                         "time=5", "weather=0", "car_car_pass_skipped=true"}),
              1u);
  }

  // The state depends on the argument's place in a cycle of 500: 500 gives what 0 gives, and 501
  // gives what 1 gives.
  EXPECT_EQ(opts::shared_generator_state(500), 987654321u);
  EXPECT_EQ(opts::shared_generator_state(0), 987654321u);
  EXPECT_EQ(opts::shared_generator_state(1), 21381u);
  EXPECT_EQ(opts::shared_generator_state(501), 21381u);

  // KVQ_FE_TIME words: a fixed base gives the same state; a bad one falls to the clock.
  const auto fixed = EnvSwitches::from_map({{"KVQ_FE_TIME", "+10"}});
  EXPECT_EQ(opts::cosmetic_base(fixed, 99), 10u);
  // Trailing text spoils the whole value: "10s" is not read as 10, so the clock's 99 is used.
  EXPECT_EQ(opts::cosmetic_base(EnvSwitches::from_map({{"KVQ_FE_TIME", "10s"}}), 99), 99u);
  // A clock before the epoch gives base 0. Converting -5 straight to unsigned would give a huge
  // base instead.
  EXPECT_EQ(opts::cosmetic_base(EnvSwitches{}, -5), 0u);
  // A base this large carries the arithmetic past 32 bits, so the expected words hold only with
  // unsigned wrap-around. Wider integers in the calculation would change them.
  const auto words = opts::cosmetic_state(0x10000000u);
  EXPECT_EQ(words[0], 0x022D0E56u);  // wraps
  EXPECT_EQ(words[5], 0x7FDF3B64u);

  FakeInputs in;
  EXPECT_EQ(opts::sky_level(EnvSwitches{}, in), 0u);
  in.choices["Graphics.SkyRendering"] = 2;
  EXPECT_EQ(opts::sky_level(EnvSwitches{}, in), 2u);
  // The stored choice of 2 is still in place, so the 3 shows that the switch goes before the
  // option. With neither, the level is 0.
  EXPECT_EQ(opts::sky_level(EnvSwitches::from_map({{"KVQ_SKY_LEVEL", "3"}}), in), 3u);
}

// The recorded name is used in playback unless it is empty. Live, fe.txt's trimmed name is used if
// the mark is set and the name is not blank, then the profile's name. If none of them gives a
// name, the field keeps what it held.
TEST(LaunchOptions, DriverNameChain) {
  struct Case {
    const char* what;
    std::optional<std::string> profile;
    bool mark;
    std::optional<std::string> fe_name;
    std::optional<std::string> recorded;  // in playback
    std::string expected;
  };
  const Case cases[] = {
      {"nothing: the previous name stays, no tuning", std::nullopt, false, std::nullopt, std::nullopt, "OLD"},
      {"the profile's name", "Ann", false, std::nullopt, std::nullopt, "Ann"},
      {"a blank fe.txt name keeps the profile's", "Ann", true, " \t ", std::nullopt, "Ann"},
      {"fe.txt's trimmed name", "Ann", true, "  Bo  ", std::nullopt, "Bo"},
      {"fe.txt's name only with the mark", "Ann", false, "Bo", std::nullopt, "Ann"},
      {"the recording's name in playback", "Ann", false, std::nullopt, "Rec", "Rec"},
      {"an empty recorded name gives the profile's", "Ann", false, std::nullopt, "", "Ann"},
  };
  for (const auto& c : cases) {
    AppState app;
    // A known old value makes "left alone" visible. An empty start could not be told from a name
    // that was overwritten with nothing.
    app.race.driver_name = "OLD";
    app.prepared.car.emplace();
    app.race.settings.fetxt_car = c.mark;
    if (c.fe_name) app.fe_text["car[0].drivername"] = *c.fe_name;
    if (c.recorded) {
      // Playback needs both parts: the recorder's state says that a recording runs, and the header
      // holds the name that was recorded with it.
      app.race.recorder.emplace();
      app.race.recorder->state = StreamState::Playing;
      app.race.header.emplace();
      app.race.header->driver_name = *c.recorded;
    }
    FakeInputs in;
    // The second value is the profile's driver number, which the name chain does not use;
    // loads::driver_number reads it.
    if (c.profile) in.profile_view = rs::launch_services::ProfileView{*c.profile, 3};
    opts::apply_driver_name(app, in);
    EXPECT_EQ(app.race.driver_name, c.expected) << c.what;
  }
  // The cheat name tunes the car specs once: a relaunch reusing it does not compound.
  AppState app;
  app.prepared.car.emplace();
  app.prepared.car->specs.grip = 1.0f;
  FakeInputs in;
  in.profile_view = rs::launch_services::ProfileView{std::string(kvq_physics::specs::kCheatCodeGrip), 8};
  opts::apply_driver_name(app, in);
  EXPECT_TRUE(app.prepared.car->specs.driver_cheat);
  EXPECT_FLOAT_EQ(app.prepared.car->specs.grip, 1.5f);
  // The second call stands for a relaunch with the same prepared car. Grip must stay at 1.0 x 1.5
  // = 1.5; applying the factor again would give 2.25.
  opts::apply_driver_name(app, in);
  EXPECT_FLOAT_EQ(app.prepared.car->specs.grip, 1.5f);
  // No candidate: no tuning.
  AppState none;
  none.prepared.car.emplace();
  none.race.settings.fetxt_car = true;
  // The trailing space must be trimmed before the name is compared with the cheat code, and the
  // tuning must work although the services passed in have no profile.
  none.fe_text["car[0].drivername"] = std::string(kvq_physics::specs::kCheatCodeGrip) + " ";
  opts::apply_driver_name(none, FakeInputs{});
  EXPECT_TRUE(none.prepared.car->specs.driver_cheat);  // fe.txt's name counts on its own
}

// The sources are asked in this order: the recording's first value, the manual mission, the
// recording's second value, the option. A recorded 1 is automatic, 0 is manual and 2 means that
// nothing was recorded. Example: {2, 1} with the mission is manual, because the first value is
// absent and the mission is asked before the second value 1 is reached.
TEST(LaunchOptions, GearboxRuleLiveAndRecorded) {
  struct Case {
    const char* what;
    std::optional<std::uint32_t> transmission;
    bool manual_mission;
    std::optional<std::array<std::uint8_t, 2>> recorded;
    bool automatic;
  };
  const Case cases[] = {
      {"option absent", std::nullopt, false, std::nullopt, true},
      {"option choice 1", 1, false, std::nullopt, true},
      {"option choice 0", 0, false, std::nullopt, false},
      {"mission kind 29", 1, true, std::nullopt, false},
      {"recorded first value wins over the mission", 0, true, std::array<std::uint8_t, 2>{1, 0}, true},
      {"recorded second after the mission", 1, true, std::array<std::uint8_t, 2>{2, 1}, false},
      {"recorded second without a mission", 1, false, std::array<std::uint8_t, 2>{2, 0}, false},
      {"recorded both absent: the option", 0, false, std::array<std::uint8_t, 2>{2, 2}, false},
  };
  for (const auto& c : cases) {
    AppState app;
    // Kind 29 is the mission that forces a manual gearbox, even though its row also stores the
    // automatic choice 1.
    if (c.manual_mission) app.race.settings.mission = rs::settings::MissionRef{29};
    if (c.recorded) {
      app.race.recorder.emplace();
      app.race.recorder->state = StreamState::Ended;  // still playing a recording
      app.race.header.emplace();
      app.race.header->gearbox_first = (*c.recorded)[0];
      app.race.header->gearbox_second = (*c.recorded)[1];
    }
    FakeInputs in;
    if (c.transmission) in.choices["Car.Transmission"] = *c.transmission;
    EXPECT_EQ(opts::automatic_gearbox(app, in), c.automatic) << c.what;
    // The race data load decides the gearbox through its own entry point. Both must agree in each
    // case, or the car would be loaded for one gearbox and driven with the other.
    EXPECT_EQ(rs::race_data::transmission_choice(app, in), c.automatic) << c.what;
  }
}

TEST(LaunchOptions, HudDisplayOptions) {
  AppState app;
  FakeInputs in;
  // No option is set yet, so this shows the defaults: map mode 1, scale 4, no mirror, translucent.
  opts::apply_hud_options(app, in);
  EXPECT_EQ(app.race.hud_display.map_mode, 1);
  EXPECT_EQ(app.race.hud_display.map_scale, 4.0f);
  EXPECT_FALSE(app.race.hud_display.rear_view);
  EXPECT_TRUE(app.race.hud_display.translucent);
  // Display.Translucency works the other way round from its name: a stored 1 turns translucent
  // off. The map scale of 4 equals the default and so cannot show that the option is read; the
  // step with 3 below does that.
  in.choices = {{"Display.Map", 2}, {"Display.MapScale", 4}, {"Display.RearView", 1}, {"Display.Translucency", 1}};
  opts::apply_hud_options(app, in);
  EXPECT_EQ(app.race.hud_display.map_mode, 2);
  EXPECT_EQ(app.race.hud_display.map_scale, 4.0f);
  EXPECT_TRUE(app.race.hud_display.rear_view);
  EXPECT_FALSE(app.race.hud_display.translucent);
  in.choices["Display.MapScale"] = 3;
  opts::apply_hud_options(app, in);
  EXPECT_EQ(app.race.hud_display.map_scale, 3.0f);
}

// The program's own launch asks the front end's options, so a stored choice
// reaches a race started without menus: the demo tree's fe.txt turns the
// mirror and the map on.
TEST(LaunchOptions, TheProgramsLaunchAnswersWithTheFrontEndsChoices) {
  kvq_testkit::TempDir dir;
  kvq_testkit::demo::write_demo_data(dir.path());
  AppState app;
  app.game_data_root = dir.path();
  app.fe_text = kvq_formats::fetxt::load_fe_txt(dir.path());
  // Binding has to come before the first question, since the program's services answer out of the
  // front end's options. The plain loading services asked next are not tied to this app and still
  // answer nothing.
  open_driftmoor::app::fe_choices::bind_option_front_end(app);
  EXPECT_EQ(rs::launch_services::loading_launch_services().option_choice("Display.RearView"), std::nullopt)
      << "unbound, it answers nothing";

  const open_driftmoor::app::race_stages::ProgramLaunchServices services(app);
  EXPECT_EQ(services.option_choice("Display.RearView"), 1u);
  // An unknown name gives nullopt, not 0, so the caller's own default applies.
  EXPECT_EQ(services.option_choice("No.Such.Option"), std::nullopt);
  opts::apply_hud_options(app, services);
  EXPECT_TRUE(app.race.hud_display.rear_view);
  EXPECT_EQ(app.race.hud_display.map_mode, 1);
  // The front end knows a default of its own for this option, so the level is 2 here. With
  // services that give no answer the same call returns 0.
  EXPECT_EQ(opts::sky_level(EnvSwitches{}, services), 2u) << "the sky option's default";

  // The services object stays the same while fe_text is emptied under it. The mirror must go off,
  // so answers follow the app's present text and are not fixed when the services are built.
  app.fe_text = {};
  opts::apply_hud_options(app, services);
  EXPECT_FALSE(app.race.hud_display.rear_view) << "the option is off by default";
}

// The rows set several flags at once to fix which one wins. Quick knockout goes before knockout,
// and a skill test goes before the police. A game type other than 0 gives race type 2 even with
// the police flag on, while a game type of 0 does not. The second number is the game type, and a
// mission without one gets 9.
TEST(LaunchHeader, RaceAndGameTypes) {
  using rs::header::RaceTypes;
  struct Case {
    const char* what;
    bool quick_knockout, knockout, mission, skill_test, cops_race;
    std::optional<std::uint8_t> game_type, recorded;
    RaceTypes expected;
  };
  const Case cases[] = {
      {"plain race", false, false, false, false, false, std::nullopt, std::nullopt, {0, 0}},
      {"quick knockout that is also a round", true, true, false, false, false, std::nullopt, std::nullopt, {3, 1}},
      {"knockout round", false, true, false, false, false, std::nullopt, std::nullopt, {2, 2}},
      {"mission default game type", false, false, true, false, false, std::nullopt, std::nullopt, {0, 9}},
      {"career with police", false, false, false, false, true, 4, std::nullopt, {2, 4}},
      {"skill test", false, false, false, true, true, 0, std::nullopt, {4, 0}},
      {"police race", false, false, false, false, true, std::nullopt, std::nullopt, {1, 0}},
      {"recorded game type wins", false, false, false, false, false, 0, 4, {2, 4}},
  };
  for (const auto& c : cases) {
    rs::settings::RaceStartSettings s;
    s.race.quick_knockout = c.quick_knockout;
    s.knockout = c.knockout;
    if (c.mission) s.mission = rs::settings::MissionRef{1};
    s.skill_test = c.skill_test;
    s.race.cops_race = c.cops_race;
    s.game_type = c.game_type;
    EXPECT_EQ(rs::header::race_types(s, c.recorded), c.expected) << c.what;
  }
  // The classes do not rise evenly with the setting: 5 gives 2 and 7 gives 3, but 4 and 8 both
  // give 0. A division or a clamp could not replace the mapping.
  const std::pair<std::uint32_t, std::uint32_t> traffic[] = {{0, 0}, {2, 1}, {4, 0}, {5, 2}, {7, 3}, {8, 0}};
  for (const auto& [in, out] : traffic) EXPECT_EQ(rs::header::traffic_class(in), out) << in;

  using Gear = std::array<std::uint8_t, 2>;
  // Without a recording the pair follows the last argument, and the manual mission sets only the
  // first value to 0. With one, a recorded 2 (absent) is filled from the other recorded value: {2,
  // 0} becomes {0, 0} although the option says automatic, and {1, 2} becomes {1, 1} although it
  // says manual.
  EXPECT_EQ(rs::header::gearbox_values(std::nullopt, false, true), (Gear{1, 1}));
  EXPECT_EQ(rs::header::gearbox_values(std::nullopt, true, true), (Gear{0, 1}));
  EXPECT_EQ(rs::header::gearbox_values(rs::header::RecordedGearbox{2, 0}, false, true), (Gear{0, 0}));
  EXPECT_EQ(rs::header::gearbox_values(rs::header::RecordedGearbox{1, 2}, true, false), (Gear{1, 1}));
}

// The header is built from the settings plus a few fields that live elsewhere in the app: the
// driver name, the selected car id and the prepared car. Traffic 7 is stored as its class, 3, and
// not as the raw setting.
TEST(LaunchHeader, WrittenFromTheSettingsWithoutASession) {
  AppState app;
  auto& s = app.race.settings;
  s.track = "alps";
  s.car = "abc";
  s.race.laps = 3;
  s.race.traffic = 7;
  s.cheat_bits = 0x80;
  s.seed = 11;
  app.selected_car_id = 12;
  app.race.driver_name = "Ann";
  app.prepared.car.emplace();
  rs::header::write_race_header(app, true);
  // A hard stop is needed here, because the next line dereferences the optional.
  ASSERT_TRUE(app.race.header);
  const auto& h = *app.race.header;
  EXPECT_EQ(h.track, "alps");
  EXPECT_EQ(h.driver_name, "Ann");
  EXPECT_EQ(h.traffic_class, 3u);
  EXPECT_EQ(h.car_id, 12);
  EXPECT_EQ(h.open_ended, 1);
  EXPECT_EQ(h.seed, 11u);
  EXPECT_FALSE(h.player_car);  // a car without parts or set-up
  app.prepared.car->specs.applied_part_ids = {4, 5};
  // The second write has to pick up the parts added since the first one. The checks go through
  // app.race.header again, since h was bound to the header of the first write.
  rs::header::write_race_header(app, true);
  ASSERT_TRUE(app.race.header->player_car);
  EXPECT_EQ(app.race.header->player_car->part_ids, (std::vector<std::uint16_t>{4, 5}));
}

// Track, car and sim are each tried and then reported together in one ERROR line, where None means
// that this load had no error and Some( opens its error text. One failed load is enough to leave
// the caller without data.
TEST(LaunchRaceData, LoadsAndTheirFailureEvent) {
  kvq_testkit::TempDir dir;
  kvq_testkit::demo::write_demo_data(dir.path());
  // Without default.sim a missing simulation name fails.
  std::filesystem::remove(kvq_assets::car_data_dir(kvq_assets::GameDataRoot{dir.path()}) / "default.sim");
  struct Case {
    const char* what;
    std::string track, car, sim;
    bool default_sim, cheat_track;
    std::uint32_t cheat_bits;
    bool ok;
    std::vector<std::string> fields;  // pieces of the ERROR line
  };
  const Case cases[] = {
      {"all load", "alps", "abc", "abc", false, false, 0, true, {}},
      {"only the sim fails", "alps", "abc", "nosuch", false, false, 0, false,
       {"track=None", "car=None", "sim=Some("}},
      {"empty sim without default_sim", "alps", "abc", "", false, false, 0, false, {"sim=Some("}},
      {"cheat track over a track that loads", "alps", "abc", "abc", false, true, 0x80, false,
       {"track=Some(", "car=None", "sim=None"}},
  };
  for (const auto& c : cases) {
    AppState app;
    app.game_data_root = dir.path();
    // The cheat bits are read from the settings, not from the request, so both places have to be
    // filled.
    app.race.settings.cheat_bits = c.cheat_bits;
    rs::race_data::RaceDataRequest req;
    req.track = c.track;
    req.car = c.car;
    req.sim = c.sim;
    req.default_sim = c.default_sim;
    req.cheat_track = c.cheat_track;
    req.failure_text = "cannot start the test drive";
    // A negative camera number must come out as 0 in the loaded car, while the part swaps are
    // handed through with their count unchanged.
    req.driver_camera = -3;
    req.part_swaps = std::vector<kvq_formats::career::GeometrySwap>{{1, 2, 3}};
    kvq_testkit::LogCapture log;
    // The request is moved into the load, so each case builds its own and must not read req
    // afterwards.
    auto data = rs::race_data::load_race_data(app, std::move(req));
    EXPECT_EQ(data.has_value(), c.ok) << c.what;
    if (data) {
      EXPECT_EQ(data->car.driver_camera, 0) << c.what;
      EXPECT_EQ(data->car.part_swaps.size(), 1u) << c.what;
    }
    if (!c.fields.empty()) {
      std::vector<std::string_view> pieces{"ERROR", "cannot start the test drive"};
      for (const auto& f : c.fields) pieces.push_back(f);
      // Counts the lines that hold all the pieces together. Looking for each piece on its own
      // would also pass if the errors were spread over several lines.
      std::size_t n = 0;
      for (const auto& line : log.lines()) {
        bool all = true;
        for (auto p : pieces) all = all && line.find(p) != std::string::npos;
        n += all;
      }
      EXPECT_EQ(n, 1u) << c.what;
    }
    // The cheat track together with bit 0x80 switches quick knockout on in the app's settings, and
    // that change stays although the load itself fails.
    EXPECT_EQ(app.race.settings.race.quick_knockout, c.cheat_track && (c.cheat_bits & 0x80) != 0) << c.what;
  }
}

// The sim name is left empty in both runs, and default.sim is still in the demo tree, so both
// loads succeed. The flag only decides whether the fallback is expected and silent or is reported
// once.
TEST(LaunchRaceData, EmptySimNameAndDefaultSim) {
  kvq_testkit::TempDir dir;
  kvq_testkit::demo::write_demo_data(dir.path());
  for (const bool default_sim : {true, false}) {
    AppState app;
    app.game_data_root = dir.path();
    rs::race_data::RaceDataRequest req;
    req.track = "alps";
    req.car = "abc";
    req.default_sim = default_sim;
    kvq_testkit::LogCapture log;
    ASSERT_TRUE(rs::race_data::load_race_data(app, std::move(req)));
    // The empty name reaches the loader, which falls back with a WARN.
    EXPECT_EQ(log.count("no such .sim"), default_sim ? 0u : 1u) << default_sim;
  }
}

// Turns the parts' records into installed parts, one for one and in the same order. State and
// carried both start from the table's value for the part id, or from the record's damage constant
// if the table has no such id.
TEST(LaunchRaceData, PartEntriesFold) {
  using kvq_physics::specs::InstalledPart;
  std::vector<kvq_physics::specs::PhysicsPartEntry> records(2);
  records[0].part_id = 7;
  records[0].kind = 3;
  records[0].condition = 40.0f;
  records[0].damage_constant = 12.0f;
  // A zone counts as covered when its value is not zero, so 5 and 1 both set the mask, and the
  // untouched zone 0 stays false.
  records[0].zones[1] = 5;
  records[0].zones[9] = 1;
  records[1].part_id = 8;
  records[1].damage_constant = 2.0f;
  std::vector<InstalledPart> out;
  rs::race_data::part_entries_fold(records, {}, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_FLOAT_EQ(out[0].scale, 1.3f);
  EXPECT_EQ(out[0].state, 12.0f);  // an empty table: the record's own value
  EXPECT_EQ(out[0].carried, 12.0f);
  EXPECT_EQ(out[0].kind, 3);
  EXPECT_TRUE(out[0].mask[1] && out[0].mask[9] && !out[0].mask[0]);
  // Id 7 is not in this table, so the first part keeps its own 12, while id 8 appears twice.
  const rs::race_data::PartValue table[] = {{8, 4.5f}, {8, 9.0f}};
  out.clear();
  rs::race_data::part_entries_fold(records, table, out);
  EXPECT_EQ(out[0].state, 12.0f);
  EXPECT_EQ(out[1].state, 4.5f);  // the first match of a repeated id
  EXPECT_EQ(out[1].carried, 4.5f);
}

// The cheat scales the base values and must then bring the stored reciprocals into line. Grip goes
// from 1.0 to 1.25, so inv_grip has to be 1 / 1.25 = 0.8. If one is changed without the other,
// code that reads the reciprocal would still drive the untuned car.
TEST(LaunchRaceData, HandlingCheatAndCatalogueFinish) {
  kvq_physics::specs::CarSpecs specs;
  specs.wheelbase = 2.5f;
  specs.grip = 1.0f;
  specs.pitch_ret = 0.6f;
  specs.roll_ret = 0.3f;
  rs::race_data::apply_handling_cheat(specs);
  EXPECT_FLOAT_EQ(specs.wheelbase, 2.0f);
  EXPECT_FLOAT_EQ(specs.grip, 1.25f);
  EXPECT_FLOAT_EQ(specs.yaw_lever, 6.4f);
  EXPECT_FLOAT_EQ(specs.inv_yaw_lever, 1.0f / 6.4f);
  EXPECT_FLOAT_EQ(specs.inv_grip, 0.8f);
  // The factor is five sixths: 0.6 becomes 0.5.
  EXPECT_FLOAT_EQ(specs.pitch_ret, 0.6f * 0.8333333f);

  kvq_formats::career::CarDbEntry entry;
  entry.model_code = "abc";
  // With bit 0x08 set, an entry for "abc" must keep its model code.
  const auto same = rs::race_data::catalogue_car_override(0x08, entry);
  EXPECT_EQ(same.model_code, "abc");
}

TEST(LaunchLoads, FeTxtColoursAndTheCatalogue) {
  using kvq_assets::car::Rgb;
  // The lowest byte is red and the next one is green: 255 is pure red, and 65280, which is 0xFF00,
  // is pure green. -1 has all its bits set and gives white.
  EXPECT_EQ(rs::loads::fetxt_colour(255), (Rgb{0xFF, 0, 0}));
  EXPECT_EQ(rs::loads::fetxt_colour(65280), (Rgb{0, 0xFF, 0}));
  EXPECT_EQ(rs::loads::fetxt_colour(-1), (Rgb{0xFF, 0xFF, 0xFF}));
  // One piece that is empty or not a number refuses the whole list. Skipping it would move the
  // later numbers up into the wrong colour's place. Blanks around a number and a leading sign are
  // fine.
  EXPECT_FALSE(rs::loads::parse_colour_list("1,2,x,4"));
  EXPECT_FALSE(rs::loads::parse_colour_list("1,,2"));
  EXPECT_EQ(rs::loads::parse_colour_list(" -1 , +2,3"), (std::vector<std::int64_t>{-1, 2, 3}));

  struct Case {
    const char* what;
    std::optional<std::string> config;
    bool mark;
    Rgb body, interior;
  };
  const Rgb paint{1, 2, 3};
  // A config counts only with the mark and exactly four numbers. The first is the body and the
  // last the interior, so "255,0,0,65280" gives a red body, black stripes and a green interior.
  const Case cases[] = {
      {"no key: the race's paint", std::nullopt, true, paint, paint},
      {"four numbers with the mark", "255,0,0,65280", true, {0xFF, 0, 0}, {0, 0xFF, 0}},
      {"without the mark", "255,0,0,65280", false, paint, paint},
      {"three numbers leave the catalogue's", "255,0,0", true, paint, paint},
      {"a bad piece: ignored", "1,2,x,4", true, paint, paint},
  };
  for (const auto& c : cases) {
    AppState app;
    // A name that no catalogue has, together with the empty list passed below, leaves the race's
    // own paint as the fallback for each colour.
    app.race.settings.car = "not-in-the-catalogue";
    app.race.settings.race.paint = paint;
    app.race.settings.fetxt_car = c.mark;
    if (c.config) app.fe_text["car[0].colorconfig"] = *c.config;
    app.fe_text["car[0].stripepackage"] = "5";
    const auto colours = rs::loads::resolve_car_paint(app, {});
    EXPECT_EQ(colours.body, c.body) << c.what;
    // A body that differs from the paint marks the one row whose config is taken. There the first
    // stripe comes from the config's 0 and is black; in the other rows it is the paint.
    EXPECT_EQ(colours.stripe1, c.mark && c.config && c.body != paint ? Rgb{} : paint) << c.what;
    EXPECT_EQ(colours.interior, c.interior) << c.what;
    // The body colour is also written back to the settings, so what reads the race's paint later
    // sees the same colour as the model.
    EXPECT_EQ(app.race.settings.race.paint, c.body) << c.what;
  }

  // The demo car's first colour set is 0x6E96BE with stripes 0x28323C, 0x46505A.
  kvq_testkit::TempDir dir;
  kvq_testkit::demo::write_demo_data(dir.path());
  const auto db = open_driftmoor::app::opponents::catalogues::read_car_catalogue(kvq_assets::GameDataRoot{dir.path()});
  rs::settings::RaceStartSettings s;
  s.car = "ABC";
  s.sim_name = "abc";
  // The body colour picks the colour set. This one equals the first set's body, so that set's
  // stripes come along with it. The 9, 9, 9 further down matches no set and is then used for the
  // stripe too.
  s.race.paint = {0x6E, 0x96, 0xBE};
  const auto found = rs::loads::catalogue_paint(db, s);
  EXPECT_EQ(found.stripe1, (Rgb{0x28, 0x32, 0x3C}));
  EXPECT_EQ(found.interior, found.body);  // no interior colours
  s.race.paint = {9, 9, 9};
  EXPECT_EQ(rs::loads::catalogue_paint(db, s).stripe1, (Rgb{9, 9, 9}));
}

// One RMth entry whose 16-byte head is followed by `words`, its data at
// directory slot `index` + `offset`.
struct NightFixture {
  std::vector<std::uint8_t> bytes;
  kvq_formats::crp::CrpEntry entry;
  // The data starts at byte 32, and its first 16 bytes are the head. The words follow lowest byte
  // first. len_extra makes the entry claim more bytes than the file has.
  NightFixture(std::vector<std::uint32_t> words, std::uint64_t len_extra = 0) {
    bytes.assign(32 + 16, 0);
    for (auto w : words) {
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
    }
    entry.id = kvq_formats::crp::CrpTagId{kvq_formats::crp::tag_code("RMth")};
    entry.index = 0;
    entry.offset = 16;
    // The size sits above the low 8 bits of info. Two words give 16 + 8 = 24 bytes, stored as 24
    // << 8 = 0x1800.
    entry.info = static_cast<std::uint32_t>((bytes.size() - 32 + len_extra) << 8);
  }
  bool night() const {
    const kvq_formats::crp::CrpEntry entries[] = {entry};
    return rs::loads::is_night_track(bytes, entries);
  }
};

// The six limits have fixed slots. The third limit goes to slot 2 for the first kind and to slot 3
// for the second, and the slot not used holds -1. The last two slots are the signed value and the
// fourth limit, which are 0 when not given. Without a mission the whole array is zero, so -1 also
// shows that a mission is there.
TEST(LaunchHeader, MissionValuesLimitsAndNumber) {
  using Limits = std::array<std::int32_t, 6>;
  rs::settings::MissionRef full;
  full.number = 7;
  // Values that differ from each other, 1 and upwards, make a copy that is shifted or out of order
  // show up.
  for (std::size_t i = 0; i < full.values.size(); ++i) full.values[i] = static_cast<std::uint8_t>(i + 1);
  full.first_limit = 0xFFFF;  // widened without sign
  full.second_limit = 2;
  full.third_limit = 30;
  full.signed_value = -5;
  full.fourth_limit = 9;
  rs::settings::MissionRef second_kind = full;
  second_kind.third_of_second_kind = true;
  struct Case {
    const char* name;
    std::optional<rs::settings::MissionRef> mission;
    Limits limits;
  };
  const Case cases[] = {
      {"no mission", std::nullopt, Limits{}},
      {"nothing optional", rs::settings::MissionRef{}, Limits{-1, -1, -1, -1, 0, 0}},
      {"first kind", full, Limits{0xFFFF, 2, 30, -1, -5, 9}},
      {"second kind", second_kind, Limits{0xFFFF, 2, -1, 30, -5, 9}},
  };
  for (const auto& c : cases) {
    AppState app;
    app.race.settings.mission = c.mission;
    rs::header::write_race_header(app, true);
    const auto& h = *app.race.header;
    EXPECT_EQ(h.mission_present, c.mission ? 1u : 0u) << c.name;
    EXPECT_EQ(h.mission_limits, c.limits) << c.name;
    EXPECT_EQ(h.mission_values, (c.mission ? c.mission->values : std::array<std::uint8_t, 24>{})) << c.name;
    EXPECT_EQ(h.mission_number, c.mission ? c.mission->number : 0) << c.name;
    EXPECT_EQ(h.mark, 1) << c.name;
  }
}

// Only choice 1 keeps the headlight flags. An absent option, 0 and 2 all clear them.
TEST(LaunchLoads, HeadlightOptionClearsTheSceneFlags) {
  const std::pair<std::optional<std::uint32_t>, std::uint8_t> cases[] = {
      {std::nullopt, 0}, {0u, 0}, {1u, 1}, {2u, 0}};
  for (const auto& [choice, lit] : cases) {
    kvq_game::world::TrackWorld world;
    world.prop_items.resize(2);
    world.sections.resize(1);
    // The first variant stays without items, so the walk must pass over it and still reach the
    // second one.
    world.sections[0].variants.resize(2);
    world.sections[0].variants[1].items.resize(3);
    // Every flag starts at 1, so the cases show clearing only. A 1 at the end means that the
    // option left the flag alone.
    for (auto& item : world.prop_items) item.headlit = 1;
    for (auto& item : world.sections[0].variants[1].items) item.headlit = 1;
    rs::loads::apply_headlight_option(world, choice);
    for (const auto& item : world.prop_items) EXPECT_EQ(item.headlit, lit) << choice.value_or(99);
    for (const auto& item : world.sections[0].variants[1].items) EXPECT_EQ(item.headlit, lit) << choice.value_or(99);
  }
}

// The words after the head are searched for certain codes, which may stand at any place. Each word
// is compared in full: 0x18011 has the low half of a matching code but does not count.
TEST(LaunchLoads, NightTrackTest) {
  EXPECT_TRUE(NightFixture({1, 0x8011}).night());
  EXPECT_TRUE(NightFixture({0x8002}).night());
  EXPECT_TRUE(NightFixture({0x8003, 0}).night());
  EXPECT_FALSE(NightFixture({0x8004, 0x18011}).night());
  EXPECT_FALSE(NightFixture({}).night());
  // A size past the file's end is refused whole, not read short.
  EXPECT_FALSE(NightFixture({0x8011}, 4).night());
  NightFixture huge({0x8011});
  // 16 x 2^62 is 2^66, which is 0 in 64 bits. A wrapped offset would land on the real data, find
  // the code there and answer yes, so the range check must not rely on that product.
  huge.entry.index = std::uint64_t{1} << 62;  // 16 x index would wrap
  EXPECT_FALSE(huge.night());
  NightFixture other({0x8011});
  other.entry.id = kvq_formats::crp::CrpTagId{kvq_formats::crp::tag_code("RMtx")};
  EXPECT_FALSE(other.night());
  // The code inside the head does not count.
  NightFixture head({});
  // Stored lowest byte first, these two bytes spell 0x8011 at offset 4 of the head. A search that
  // began at the start of the data would find it.
  head.bytes[32 + 4] = 0x11;
  head.bytes[32 + 5] = 0x80;
  EXPECT_FALSE(head.night());
}

// Begins with nothing set: the plate is the driver's name, the race number is 0 and the driver
// number is 8. The same calls are then repeated as the profile, fe.txt and the garage paint are
// added.
TEST(LaunchLoads, PlateNumbersAndStageRandom) {
  AppState app;
  app.race.driver_name = "Ann";
  FakeInputs in;
  EXPECT_EQ(rs::loads::licence_plate(app), "Ann");
  EXPECT_EQ(rs::loads::race_number(app), 0);
  EXPECT_EQ(rs::loads::driver_number(app, in), 8);
  in.profile_view = rs::launch_services::ProfileView{"x", 5};
  EXPECT_EQ(rs::loads::driver_number(app, in), 5);
  app.race.settings.fetxt_car = true;
  // The race number is signed, so -12 is kept. The driver number 256 does not fit, and the result
  // is 0, not the profile's 5.
  app.fe_text = {{"car[0].license", "  PL 1 "}, {"car[0].racenumber", "-12"}, {"car[0].driver", "256"}};
  EXPECT_EQ(rs::loads::licence_plate(app), "PL 1");
  EXPECT_EQ(rs::loads::race_number(app), -12);
  EXPECT_EQ(rs::loads::driver_number(app, in), 0);  // out of range: the default
  // The garage paint's number goes before fe.txt's, which still says -12 at this point.
  app.race.settings.race.garage_paint = rs::settings::GaragePaint{1, 0, {}, {}, {}, {}, 1, 44};
  EXPECT_EQ(rs::loads::race_number(app), 44);
  // One step of seed x 214013 + 2531011 in 32 bits. Seed 0 leaves just the added constant; seed
  // 0xFFFFFFFF acts as -1 and wraps to 2531011 - 214013 = 2316998.
  EXPECT_EQ(rs::loads::stage_random_state(0), 2531011u);
  EXPECT_EQ(rs::loads::stage_random_state(0xFFFFFFFFu), 0xFFFFFFFFu * 214013u + 2531011u);
}

}  // namespace race_launch_reads_test
