// The configuration steps that read the career, the replay's flags, the
// data root's audio, texts and music, and the owned car's colours.
#include "open_driftmoor/main/config.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/car.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/music.hpp"
#include "kvq_testkit/temp_dir.hpp"

namespace startup_config_test {

namespace cfg = open_driftmoor::main::config;
namespace ce = open_driftmoor::career_ui;
using open_driftmoor::main::CommandLineOptions;

// What the config steps passed to the career service. An optional that is still empty shows that
// its method was not called.
struct Asked {
  std::filesystem::path records_path;
  std::optional<std::uint32_t> list_mode;
  std::optional<std::array<std::int32_t, 3>> fac;
};

// A career service with canned answers that notes its arguments, so the tests can check what
// build_race_config asks for without real career data.
struct RecordingCareers : ce::CareerService {
  Asked asked;
  // Handed out by read_fac_records; empty by default, which stands for a mission without a
  // matching record.
  std::optional<ce::MissionHud> fac;
  std::expected<std::unique_ptr<ce::ProgramCareer>, std::string> load_career_at_startup(
      const kvq_assets::GameDataRoot&) override {
    // Loading always fails here; a test that needs a career passes one in through ConfigRun
    // instead.
    return std::unexpected(std::string("none"));
  }
  void collect_skill_test_objects(kvq_assets::track::ScnFile, kvq_assets::track::TrackAssets&) override {}
  ce::TrackRecords load_track_records(const kvq_assets::GameDataRoot&, const std::filesystem::path& p) override {
    asked.records_path = p;
    return {p, {{"alps", true}}};
  }
  ce::TrackCatalogue load_track_catalogue(const kvq_assets::GameDataRoot&) override {
    ce::TrackCatalogue c;
    c.tracks.resize(1);
    c.tracks[0].name = "alps";
    return c;
  }
  // Offers the whole catalogue whatever the mode is, so a wrong mode shows only in asked.list_mode
  // and not in the tracks.
  ce::OfferedTracks available_track_list(const ce::TrackCatalogue& c, std::uint32_t, std::uint32_t mode) override {
    asked.list_mode = mode;
    ce::OfferedTracks out;
    for (const auto& t : c.tracks) out.tracks.push_back(t.name);
    return out;
  }
  std::optional<ce::MissionHud> read_fac_records(const kvq_assets::GameDataRoot&, std::int32_t m, std::uint16_t a,
                                                    std::uint16_t b) override {
    // The two 16-bit arguments are widened to fit one array, which loses nothing.
    asked.fac = std::array<std::int32_t, 3>{m, a, b};
    return fac;
  }
};

// A career that remembers its play mode and counts how often the current event is cleared.
// Launching a mission or an event always fails.
struct ModeCareer : ce::ProgramCareer {
  std::pair<bool, bool> mode{false, false};
  int cleared = 0;
  std::optional<ce::RacedGarageCar> owned;
  std::pair<bool, bool> play_mode() const override { return mode; }
  void set_play_mode(bool a, bool b) override { mode = {a, b}; }
  void clear_current_event() override { ++cleared; }
  std::expected<ce::CareerEventLaunch, std::string> start_career_mission() override { return std::unexpected(std::string()); }
  std::vector<std::uint16_t> tournament_list() const override { return {}; }
  void select_current_tournament(std::size_t) override {}
  std::expected<ce::CareerEventLaunch, std::string> check_car_for_action() override { return std::unexpected(std::string()); }
  // The pointer refers into owned and is null while no car is set, which is how a test plays a
  // career without a garage car.
  const ce::RacedGarageCar* garage_car() const override { return owned ? &*owned : nullptr; }
};

// Collects the inputs of one build_race_config call. The pointers are borrowed, so what they refer
// to must outlive the call, and a null one means that the source is absent. A test can change a
// field and run again, since the call changes nothing in here.
struct ConfigRun {
  CommandLineOptions options;
  kvq_platform::env::Environment::Map env;
  const kvq_game::replay::ReplayRecord* replay = nullptr;
  const ce::CareerEventLaunch* event = nullptr;
  ce::ProgramCareer* career = nullptr;
  const kvq_assets::GameDataRoot* root = nullptr;
  const kvq_formats::career::CarDbEntry* car_entry = nullptr;
  bool front_end_start = false;
  std::optional<std::uint64_t> resim_ticks;
  kvq_formats::fetxt::FeTextTable fe;

  cfg::RaceConfig operator()(RecordingCareers& careers) const {
    const auto switches = kvq_game::enhanced::EnvSwitches::from_map(env);
    cfg::ConfigInputs in;
    in.options = &options;
    in.replay = replay;
    in.front_end_start = front_end_start;
    in.fe_txt = &fe;
    in.switches = &switches;
    in.root = root;
    in.event = event;
    in.career = career;
    in.car_entry = car_entry;
    in.resim_ticks = resim_ticks;
    // Only the career service is replaced; the other services keep their defaults.
    cfg::ConfigServices services;
    services.careers = &careers;
    return cfg::build_race_config(in, services);
  }
};

TEST(StartupConfig, ReplayFlags) {
  struct Case {
    const char* what;
    std::optional<std::uint8_t> race_type;
    std::optional<std::uint8_t> fegame_type;
    bool quick_knockout;
    bool kind_one;
    bool knockout;
    std::uint32_t mode;
  };
  // The recorded kind decides the knockout when there is one: 3 turns it on, and 2 keeps it off
  // even with --quick-knockout. The option counts only when the replay has no kind. Of the
  // sub-kinds tried, 9 gives replay mode 2, while 8 or none gives 4.
  const Case cases[] = {
      {"no event flags", std::nullopt, std::nullopt, false, false, false, 4},
      {"no event flags, --quick-knockout", std::nullopt, std::nullopt, true, false, true, 4},
      {"kind 1", 1, std::nullopt, false, true, false, 4},
      {"kind 3 is a knockout", 3, std::nullopt, false, false, true, 4},
      {"kind 2 overrides --quick-knockout", 2, std::nullopt, true, false, false, 4},
      {"sub-kind 9", std::nullopt, 9, false, false, false, 2},
      {"sub-kind 8", std::nullopt, 8, false, false, false, 4},
  };
  for (const auto& c : cases) {
    kvq_game::replay::ReplayRecord replay;
    replay.race_type = c.race_type;
    replay.fegame_type = c.fegame_type;
    RecordingCareers careers;
    ConfigRun run;
    run.replay = &replay;
    run.options.quick_knockout = c.quick_knockout;
    const auto r = run(careers);
    EXPECT_EQ(r.kind_one, c.kind_one) << c.what;
    EXPECT_EQ(r.knockout, c.knockout) << c.what;
    EXPECT_EQ(r.replay_mode, c.mode) << c.what;
  }
}

TEST(StartupConfig, ReplayAndEventSourcesOfCountsTrafficAndPolice) {
  RecordingCareers careers;
  kvq_game::replay::ReplayRecord replay;
  // Both values disagree with the switches set below, so the result shows that the replay's
  // traffic level and police setting win.
  replay.setup_word_48 = 3;
  replay.setup_flag_44 = false;
  ConfigRun with_replay;
  with_replay.replay = &replay;
  with_replay.env = {{"KVQ_TRAFFIC", "1"}, {"KVQ_COPS", "1"}};
  auto r = with_replay(careers);
  EXPECT_EQ(r.traffic_level, 3u);
  EXPECT_FALSE(r.police);

  ce::CareerEventLaunch event;
  event.opponent_count = 5;
  // An event's lap count of 0 is raised to 1; it does not fall back to the 4 laps of the command
  // line.
  event.laps = 0;
  event.reverse = 1;
  ConfigRun with_event;
  with_event.event = &event;
  with_event.options.opponents = 2;  // only without an event
  with_event.options.laps = 4;
  r = with_event(careers);
  EXPECT_EQ(r.opponents, 5u);
  EXPECT_EQ(r.laps, 1u);
  EXPECT_TRUE(r.backwards);
}

TEST(StartupConfig, RecordsTrackListAndPlayMode) {
  struct Case {
    const char* what;
    kvq_platform::env::Environment::Map env;
    bool records_named;
    std::uint32_t list_mode;
    std::pair<bool, bool> mode;
  };
  // Only KVQ_ALL_TRACKS "1" asks for list mode 3; with "0" the mode stays 0, as when it is unset.
  // KVQ_MENU_MODE 2 sets the first of the two play mode flags and 3 the second.
  const Case cases[] = {
      {"defaults", {}, false, 0, {false, false}},
      {"records file named, all tracks", {{"KVQ5_RECORDS_SAVE", "/tmp/x.trk"}, {"KVQ_ALL_TRACKS", "1"}}, true, 3,
       {false, false}},
      {"KVQ_ALL_TRACKS 0 keeps the list restricted", {{"KVQ_ALL_TRACKS", "0"}}, false, 0, {false, false}},
      {"menu mode 2", {{"KVQ_MENU_MODE", "2"}}, false, 0, {true, false}},
      {"menu mode 3", {{"KVQ_MENU_MODE", "3"}}, false, 0, {false, true}},
  };
  for (const auto& c : cases) {
    RecordingCareers careers;
    ModeCareer career;
    ConfigRun run;
    run.env = c.env;
    run.front_end_start = true;
    run.career = &career;
    const auto r = run(careers);
    if (c.records_named) {
      EXPECT_EQ(careers.asked.records_path, "/tmp/x.trk") << c.what;
    } else {
      // Only the file name is compared, as the folder of the default path depends on the
      // surroundings.
      EXPECT_EQ(careers.asked.records_path.filename(), "kvq5.trk") << c.what;
    }
    EXPECT_EQ(careers.asked.list_mode, c.list_mode) << c.what;
    ASSERT_TRUE(r.race_setup) << c.what;
    // The tracks come from the offered list and the record names from the records file; the fake
    // service answers "alps" for both.
    EXPECT_EQ(r.race_setup->tracks, std::vector<std::string>{"alps"}) << c.what;
    EXPECT_EQ(r.race_setup->record_names, std::vector<std::string>{"alps"}) << c.what;
    EXPECT_EQ(career.mode, c.mode) << c.what;
    // Choosing a mode also drops the career's current event, exactly once; without a menu mode the
    // career is left alone.
    EXPECT_EQ(career.cleared, (c.mode == std::pair{false, false} ? 0 : 1)) << c.what;
  }
  RecordingCareers careers;
  EXPECT_FALSE(ConfigRun{}(careers).race_setup);  // only in a front-end start
}

TEST(StartupConfig, MissionHuds) {
  RecordingCareers careers;
  kvq_testkit::TempDir dir;
  const kvq_assets::GameDataRoot root{dir.path()};
  kvq_game::replay::ReplayRecord replay;
  // The second number does not fit the 16-bit parameter of read_fac_records, so only its low half
  // is passed on: 0x12345 becomes 0x2345.
  replay.mission = std::array<std::int32_t, 12>{4, 0x12345, 7};
  ConfigRun replay_run;
  replay_run.replay = &replay;
  replay_run.root = &root;
  {
    kvq_testkit::LogCapture log;
    const auto r = replay_run(careers);
    // A mission without a record is no error: the config is built without the display and a single
    // message is logged.
    EXPECT_FALSE(r.replay_mission_hud);
    EXPECT_EQ(log.count("the recorded mission matches no kvq5.fac record"), 1u);
    EXPECT_EQ(careers.asked.fac, (std::array<std::int32_t, 3>{7, 0x2345, 7}));
  }
  // The same run now finds a record, and its texts must reach the config unchanged.
  careers.fac = ce::MissionHud{{"FAC"}, {}, {}, std::nullopt};
  EXPECT_EQ(replay_run(careers).replay_mission_hud->texts, std::vector<std::string>{"FAC"});
}

TEST(StartupConfig, AudioTextsAndMusicOfTheDataRoot) {
  kvq_testkit::TempDir dir;
  kvq_testkit::demo::write_demo_data(dir.path());
  // The demo tree's song is taken away: first a root without songs.
  std::filesystem::remove_all(dir.path() / "GameData" / "Music");
  // Appended to the demo's own table, so the other entries stay and only the music level is given
  // a known value.
  std::ofstream(dir.path() / "fe.txt", std::ios::app) << "musiclevel=40\n";
  const kvq_assets::GameDataRoot root{dir.path()};
  RecordingCareers careers;
  ConfigRun run;
  run.root = &root;
  auto r = run(careers);
  EXPECT_EQ(r.audio.music, 40);
  EXPECT_EQ(r.audio_first_level, 40);
  EXPECT_TRUE(r.songs.empty());  // no music archive
  EXPECT_TRUE(r.song_lengths.empty());
  EXPECT_FALSE(r.texts.fe_texts.empty());  // the enhancement texts at least

  // In a front-end start the levels go to 127 whatever the table says, while audio_first_level
  // still keeps the 40 read from it.
  run.front_end_start = true;
  r = run(careers);
  EXPECT_EQ(r.audio.music, 127);
  EXPECT_EQ(r.audio.ambient, 127);
  EXPECT_EQ(r.audio.quality, 0);
  EXPECT_EQ(r.audio_first_level, 40);

  // Songs in the music archive of a folder named in another case.
  const std::vector<kvq_testkit::SongFile> songs = {{"a-one-x", std::vector<std::uint8_t>(348)},
                                                    {"b-two-y", std::vector<std::uint8_t>(696)}};
  kvq_testkit::car::write_bytes(dir.path() / "GameData" / "MUSIC" / "zzzymus.viv", kvq_testkit::song_archive(songs));
  r = run(careers);
  EXPECT_EQ(r.songs, (std::vector<std::string>{"a-one-x", "b-two-y"}));
  EXPECT_EQ(r.song_lengths, (std::vector<std::uint32_t>{10, 20}));
}

TEST(StartupConfig, OwnedCarColoursOnlyWithAnEventAndAGarageCar) {
  kvq_formats::career::CarDbEntry entry;
  kvq_formats::career::PaintSet set;
  // These colours differ from the override set further down, so the check on the body can tell the
  // two sources apart.
  set.rgb = {kvq_formats::career::Rgb{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  entry.paint_sets = {set};
  ModeCareer career;
  ce::CareerEventLaunch event;
  RecordingCareers careers;
  ConfigRun run;
  run.career = &career;
  run.car_entry = &entry;
  // The career, the database entry, the event and the garage car are added step by step; the
  // colours stay empty until all are there.
  EXPECT_FALSE(run(careers).car_colours);  // no event
  run.event = &event;
  EXPECT_FALSE(run(careers).car_colours);  // no garage car
  career.owned.emplace();
  career.owned->colour_byte = 6;
  // The packed number is split into its bytes from the top, 0x0A, 0x0B and 0x0C, giving 10, 11 and
  // 12; it wins over the paint set.
  career.owned->colour_overrides.body = 0x0A0B0C;
  const auto r = run(careers);
  ASSERT_TRUE(r.car_colours);
  EXPECT_EQ(r.car_colours->body, (kvq_assets::car::Rgb{10, 11, 12}));
  EXPECT_EQ(r.car_colour_byte, 6);
}

TEST(StartupConfig, TheCareerServiceOffersTheDemoTreesTracks) {
  kvq_testkit::TempDir dir;
  kvq_testkit::demo::write_demo_data(dir.path());
  // Uses the program's own service and not the recording one, so the catalogue is really read from
  // the demo tree.
  auto& careers = ce::career_service();
  const kvq_assets::GameDataRoot root{dir.path()};
  const auto catalogue = careers.load_track_catalogue(root);
  // An ASSERT, because the lists compared below make no sense with another number of tracks.
  ASSERT_EQ(catalogue.tracks.size(), 2u) << "the track and its night copy";
  const auto offered = careers.available_track_list(catalogue, 1950, 0);
  EXPECT_EQ(offered.tracks, (std::vector<std::string>{kvq_testkit::demo::kDemoTrack, kvq_testkit::demo::kDemoNightTrack}));
  // The night copy is offered too but is not listed among the looped tracks.
  EXPECT_EQ(offered.looped, std::vector<std::string>{kvq_testkit::demo::kDemoTrack}) << "the day track races in laps";
  // Without the data nothing is offered.
  EXPECT_TRUE(careers.available_track_list(careers.load_track_catalogue({dir.path() / "none"}), 1950, 3).tracks.empty());
}

TEST(StartupConfig, RunDuration) {
  RecordingCareers careers;
  ConfigRun run;
  // With neither a replay to run again nor a length on the command line, the run has no time
  // limit.
  EXPECT_FALSE(run(careers).run_seconds);
  run.resim_ticks = 640;
  // Without a length on the command line, the run time is derived from the ticks: 640 of them give
  // 11 seconds.
  EXPECT_EQ(run(careers).run_seconds, 11.0f);
  run.options.autotest_seconds = 3.5f;  // the command line's length wins
  EXPECT_EQ(run(careers).run_seconds, 3.5f);
}

}  // namespace startup_config_test
