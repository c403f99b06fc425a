// The profile's options: snapshot, .sav round trip, the rows' rules and the
// companions.
#include "open_driftmoor/app/profile.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <string>
#include <vector>

#include "kvq_formats/sav/file.hpp"
#include "kvq_game/career/sav_settings.hpp"
#include "kvq_game/career/track_records.hpp"
#include "kvq_testkit/net_loopback.hpp"
#include "open_driftmoor/app/fe_choices.hpp"
#include "open_driftmoor/app/fe_choices/levels.hpp"
#include "open_driftmoor/app/fe_choices/race_setup_steps.hpp"
#include "open_driftmoor/app/fe_lists/profile_services.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/program.hpp"
#include "open_driftmoor/career_ui/session.hpp"
#include "open_driftmoor/hud_cfg.hpp"
#include "open_driftmoor/netplay/lobby.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "kvq_game/career/save_folder.hpp"
#include "quiet_browser.hpp"

namespace profile_options_test {
namespace {

namespace od = open_driftmoor;
namespace pr = od::app::profile;
namespace fc = od::app::fe_choices;
namespace sav = kvq_formats::sav;
using od::app::state::AppState;
using pr::ProfileSettings;

// The app's career and the tests share one session, so a test can read what a snapshot stored
// without going through the app. The list sizes matter: four tracks and two loops set the highest
// index a profile row can select.
struct Fixture {
  AppState app;
  std::shared_ptr<od::career_ui::CareerSession> session = std::make_shared<od::career_ui::CareerSession>();
  Fixture() {
    auto& s = app.race_setup.emplace();
    s.tracks = {"a", "b", "c", "d"};
    s.looped_tracks = {"x", "y"};
    app.career = std::make_unique<od::career_ui::SessionCareer>(session);
  }
};

// An option row outside the HUD's keys with at least three choices.
const fc::OptionDef& plain_option() {
  // Takes the first graphics row that is stored as a plain value and does not belong to the HUD.
  // Three choices are needed because the tests store choice 2, which would otherwise be out of
  // range. A row without a profile key is known by its accessor.
  for (const auto& def : fc::OPTION_TABLE) {
    const auto key = def.profile_key.empty() ? def.accessor : def.profile_key;
    if (def.accessor != "OwnedCar.PackageNum" && def.accessor != "Audio.Quality" && !od::hud_cfg::hud_key_slot(key) &&
        def.accessor.starts_with("Graphics.") && def.choices.size() >= 3 &&
        sav::sav_accessor_kind(def.accessor) == sav::AccessorKind::Value)
      return def;
  }
  // This marks the test as failed without leaving the function, so a valid row still has to be
  // returned.
  ADD_FAILURE() << "no plain option";
  return fc::OPTION_TABLE[0];
}

// Builds a record from raw name and value rows alone. The decoded fields stay unset, so the rows
// decide the outcome.
ProfileSettings rows(std::vector<std::pair<std::string, std::int32_t>> r) {
  ProfileSettings s;
  s.kept_value_rows = std::move(r);
  return s;
}

// Stands in for the one service that hands over network names. It notes the number of names and
// the index as received, which shows whether the index was limited before the call.
class Recording final : public pr::ProfileServices {
 public:
  std::vector<std::string> calls;
  void set_network_name(AppState&, const std::vector<std::string>& names, std::size_t index) override {
    calls.push_back("name " + std::to_string(names.size()) + " " + std::to_string(index));
  }
};

TEST(ProfileOptions, SnapshotSaveApplyRoundTrip) {
  // Runs once as a full apply and once as a partial one; of the values checked here, the game type
  // is the one that a partial apply leaves alone.
  for (const bool full : {true, false}) {
    Fixture f;
    auto& app = f.app;
    const auto& option = plain_option();
    // The live settings are keyed by the profile key where there is one, while the kept row found
    // below is named by the accessor. The two names can differ for the same option.
    const std::string key(option.profile_key.empty() ? option.accessor : option.profile_key);
    app.fe_settings[key] = 2;
    fc::set_level_setting(app, "FF.RoadVolume", 0.3f);
    app.audio_levels.sfx_level = 40;
    app.camera_choice.slots = {3, 1, 4, 1};
    app.camera_choice.current = 2;
    app.fe.fe_game_type = 4;
    fc::set_track_slot(*app.race_setup, 0, {2, 5, 1, true, false});
    fc::set_track_slot(*app.race_setup, 3, {3, 6, 2, false, true});
    app.race_setup->difficulty = 2;
    app.race_setup->damage = false;
    app.race_setup->looped_track = 1;
    // Keeps the level as it reads back, so the later comparison does not depend on how exactly 0.3
    // is stored.
    const auto level_before = fc::level_setting_value(app, "FF.RoadVolume");

    // The snapshot goes into the session's settings, from which the save rows are built, so it has
    // to come before them.
    pr::snapshot_profile(app);
    const auto& kept = f.session->settings.kept_value_rows;
    const auto row = std::find_if(kept.begin(), kept.end(), [&](const auto& r) { return r.first == option.accessor; });
    ASSERT_NE(row, kept.end()) << option.accessor;
    EXPECT_EQ(row->second, 2) << option.accessor;
    const auto file = kvq_game::career::sav_settings::build_sav_rows(f.session->career, f.session->catalogues,
                                                                     f.session->profile, f.session->settings);
    const auto bytes = sav::serialize_sav(file);

    // Everything moved away, then the profile brings it back.
    app.fe_settings.clear();
    app.audio_levels.sfx_level = 127;
    app.camera_choice = {};
    app.fe.fe_game_type = 0;
    app.race_setup.emplace();
    // The new race setup has lost its track lists. They must be filled in before the profile is
    // applied, because the stored track and loop indexes are checked against them.
    app.race_setup->tracks = {"a", "b", "c", "d"};
    app.race_setup->looped_tracks = {"x", "y"};
    pr::apply_profile_bytes(app, bytes, full);

    EXPECT_EQ(app.fe_settings[key], 2u);
    EXPECT_EQ(fc::level_setting_value(app, "FF.RoadVolume"), level_before);
    EXPECT_EQ(app.audio_levels.sfx_level, 40);
    EXPECT_EQ(app.camera_choice.slots, (std::array<std::uint32_t, 4>{3, 1, 4, 1}));
    EXPECT_EQ(app.camera_choice.current, 2u);
    // A full apply brings back game type 4; a partial one keeps the 0 set above.
    EXPECT_EQ(app.fe.fe_game_type, full ? 4 : 0);
    EXPECT_EQ(fc::track_slot(*app.race_setup, 0), (fc::TrackSlot{2, 5, 1, true, false}));
    EXPECT_EQ(fc::track_slot(*app.race_setup, 3), (fc::TrackSlot{3, 6, 2, false, true}));
    EXPECT_EQ(app.race_setup->difficulty, 2);
    EXPECT_FALSE(app.race_setup->damage);
    EXPECT_EQ(app.race_setup->looped_track, 1u);
    EXPECT_EQ(app.race_setup->knockout_races.size(), 7u);
  }
}

// Through the profile file itself: the snapshot saved by the career's save
// and applied again from the save folder.
TEST(ProfileOptions, SnapshotSavedToTheProfileFileComesBack) {
  kvq_testkit::TempDir dir;
  Fixture f;
  auto& app = f.app;
  f.session->save_dir = dir.path();
  f.session->profile = {"ANN", 1};
  f.session->profile_loaded = true;
  const auto& option = plain_option();
  const std::string key(option.profile_key.empty() ? option.accessor : option.profile_key);
  app.fe_settings[key] = 2;
  app.camera_choice.slots = {2, 2, 3, 0};
  app.fe.fe_game_type = 4;
  fc::set_track_slot(*app.race_setup, 2, {3, 4, 1, false, true});
  pr::snapshot_profile(app);
  // The career's save writes what the session holds, so without the snapshot before it the file
  // would not carry the app's current options.
  od::career_ui::save_profile(*f.session);
  // Checked before anything is reset: without the file there would be nothing to bring the options
  // back from.
  ASSERT_TRUE(std::filesystem::exists(kvq_game::career::save_folder::profile_file_path(dir.path(), f.session->profile)));

  app.fe_settings.clear();
  app.camera_choice = {};
  app.fe.fe_game_type = 0;
  app.race_setup.emplace();
  app.race_setup->tracks = {"a", "b", "c", "d"};
  app.race_setup->looped_tracks = {"x", "y"};
  // Takes no bytes: it finds the file through the save folder and the profile in the session.
  pr::apply_profile_options(app, true);
  EXPECT_EQ(app.fe_settings[key], 2u);
  EXPECT_EQ(app.camera_choice.slots, (std::array<std::uint32_t, 4>{2, 2, 3, 0}));
  EXPECT_EQ(app.fe.fe_game_type, 4);
  EXPECT_EQ(fc::track_slot(*app.race_setup, 2), (fc::TrackSlot{3, 4, 1, false, true}));
}

TEST(ProfileOptions, RowRules) {
  struct Case {
    const char* name;
    std::int32_t value;
    std::uint64_t slot;
    fc::TrackSlot want;
  };
  // Row names count tracks from 1 and slots count from 0, so Track3 is slot 2. Laps are kept from
  // 1 to 8, and track 99 becomes the last index, 3. Direction 3 sets both flags, and negative
  // traffic becomes 0. One plus sign before the number is accepted and two are not; Track0, Track9
  // and an unknown field leave the slot at its defaults.
  const Case cases[] = {
      {"Track3.Laps", 0, 2, {0, 1, 0, false, false}},   {"Track3.Laps", 20, 2, {0, 8, 0, false, false}},
      {"Track+3.Track", 2, 2, {2, 2, 0, false, false}}, {"Track3.Track", 99, 2, {3, 2, 0, false, false}},
      {"Track2.Direction", 3, 1, {0, 2, 0, true, true}}, {"Track2.Traffic", -4, 1, {0, 2, 0, false, false}},
      {"Track0.Track", 2, 0, {0, 2, 0, false, false}},  {"Track9.Track", 2, 6, {0, 2, 0, false, false}},
      {"Track++3.Track", 2, 2, {0, 2, 0, false, false}}, {"Track3.Speed", 2, 2, {0, 2, 0, false, false}},
  };
  for (const auto& c : cases) {
    // A new fixture for each case, because the expected slot also spells out the defaults of the
    // fields the row does not touch.
    Fixture f;
    pr::apply_profile_record(f.app, rows({{c.name, c.value}}), true);
    EXPECT_EQ(fc::track_slot(*f.app.race_setup, c.slot), c.want) << c.name << " " << c.value;
  }
}

TEST(ProfileOptions, DecodedValuesWinAndFirstSlotIgnoresLapsRow) {
  Fixture f;
  // Each raw row disagrees with the decoded field set after it: laps 7 against 5, opponents 1
  // against 6, traffic 3 against 1. The decoded ones must win, here in a partial apply.
  auto record = rows({{"Track1.Laps", 7}, {"Game.NumOpponents", 1}, {"Track1.Traffic", 3}});
  record.laps = 5;
  record.num_opponents = 6;
  record.traffic = 1;
  pr::apply_profile_record(f.app, record, false);
  EXPECT_EQ(f.app.race_setup->race_laps, 5u);
  EXPECT_EQ(f.app.race_setup->opponents, 6u);
  EXPECT_EQ(f.app.race_setup->race_traffic, 1u);
}

TEST(ProfileOptions, CamerasGameTypeAndClamps) {
  Fixture f;
  auto& app = f.app;
  app.camera_choice.slots = {1, 1, 1, 1};
  // There are four camera slots counted from 1, so Camera.5 is dropped and Camera.+2 writes the
  // second. The first slot and the last two keep their values.
  pr::apply_profile_record(app, rows({{"Camera.5", 9}, {"Camera.+2", 7}}), true);
  EXPECT_EQ(app.camera_choice.slots, (std::array<std::uint32_t, 4>{1, 7, 1, 1}));
  // A negative current camera ends at the last slot, just like one that is too high, and not at
  // the first. The reset to 0 in each round keeps the first result from standing in for the
  // second.
  for (const std::int32_t v : {9, -1}) {
    app.camera_choice.current = 0;
    pr::apply_profile_record(app, rows({{"Camera.Current", v}}), true);
    EXPECT_EQ(app.camera_choice.current, 3u) << v;
  }
  // A partial apply skips the game type and the factory profile, so the two keep their 0. The same
  // rows are then applied in full to show the difference.
  pr::apply_profile_record(app, rows({{"Game.GameType", 40}, {"Comms.GameMode", -2}, {"Factory.ProfileNum", 9}}),
                           false);
  EXPECT_EQ(app.fe.fe_game_type, 0);
  EXPECT_EQ(app.factory_profile_number, 0);
  pr::apply_profile_record(app, rows({{"Game.GameType", 40}, {"Comms.GameMode", -2}, {"Factory.ProfileNum", 9}}),
                           true);
  // The full apply brings each value into its range: 40 becomes 12, -2 becomes 0 and 9 becomes 5.
  EXPECT_EQ(app.fe.fe_game_type, 12);
  EXPECT_EQ(app.fe.comms_mode, 0);
  EXPECT_EQ(app.factory_profile_number, 5);
  // Later rows of one name win; levels and loops clamp.
  pr::apply_profile_record(app, rows({{"Audio.SfxLevel", 500}, {"Game.Difficutly", 9}, {"LoopedTrack.Track", 9},
                                      {"Knockout.TrackNumber", 30}, {"Game.Difficutly", 1}}),
                           true);
  EXPECT_EQ(app.audio_levels.sfx_level, 127);
  // The 9 in the earlier row is overwritten by the 1 in the later one. The misspelt row name has
  // to stay as it is, because rows are matched by name.
  EXPECT_EQ(app.race_setup->difficulty, 1);
  // Index 9 stops at the last of the two loops; the knockout race below stops at 6, the last of
  // seven.
  EXPECT_EQ(app.race_setup->looped_track, 1u);
  EXPECT_EQ(app.race_setup->knockout_race, 6u);
}

TEST(ProfileOptions, NetworkNamesOnlyWhenStored) {
  Fixture f;
  Recording services;
  // A record without a name list must not call the service, or a profile that never stored names
  // would wipe the ones in use.
  pr::apply_profile_record(f.app, rows({}), true, services);
  EXPECT_TRUE(services.calls.empty());
  auto record = rows({});
  record.ip_list = std::vector<std::string>{"a", "b"};
  record.ip_list_index = 7;
  pr::apply_profile_record(f.app, record, true, services);
  // Two names were stored, so index 7 is brought down to the last one, 1, before the service is
  // called.
  EXPECT_EQ(services.calls, (std::vector<std::string>{"name 2 1"}));
}

// Without a career the three calls must return and change nothing. The file itself is sound and
// holds difficulty 2, so the unchanged 1 shows that the value was ignored and not that the file
// could not be read.
TEST(ProfileOptions, NoCareerNothingApplied) {
  AppState app;
  app.race_setup.emplace();
  sav::SavFile file;
  file.accessors = std::vector<sav::SavAccessorRow>{{"Game.Difficutly", sav::accessor::Value{2}}};
  pr::apply_profile_bytes(app, sav::serialize_sav(file), true);
  EXPECT_EQ(app.race_setup->difficulty, 1);
  pr::snapshot_profile(app);  // builds and drops
  pr::apply_profile_options(app, true);
}

TEST(ProfileOptions, BindingRowsAndUnparsableFile) {
  using sav::accessor::ControllerBinding;
  // Five rows with two that must drop out: "Control.Brake" lacks the full prefix, and
  // "Controller.Brake" holds a plain value instead of a binding. In a binding the first number is
  // the kind, where 3 is a key, and the third is its index, here 44.
  const std::vector<sav::SavAccessorRow> file_rows = {
      {"Controller.Accel", ControllerBinding{{3, 0, 44, 0, 0, 97}}},
      {"Controller.", ControllerBinding{{3, 0, 1, 0, 0, 0}}},
      {"Control.Brake", ControllerBinding{{3, 0, 2, 0, 0, 0}}},
      {"Controller.Brake", sav::accessor::Value{1}},
      {"Controller.Horn", ControllerBinding{{99, 1, 2, 3, 4, 5}}},
  };
  const auto pairs = pr::sav_binding_rows(file_rows);
  // "Controller." alone is 11 bytes long and counts.
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[0].first, "Controller.Accel");
  EXPECT_EQ(pairs[0].second.kind, kvq_input::bindings::BindingKind::Key);
  EXPECT_EQ(pairs[0].second.index, 44u);
  EXPECT_EQ(pairs[1].first, "Controller.");
  // A kind that is not known, 99, keeps its row and reads as unbound; the row is not dropped.
  EXPECT_EQ(pairs[2].second.kind, kvq_input::bindings::BindingKind::Unbound);

  Fixture f;
  Recording services;
  sav::SavFile file;
  file.accessors = std::vector<sav::SavAccessorRow>{file_rows[0]};
  pr::apply_profile_bytes(f.app, sav::serialize_sav(file), true, services);
  // Into the binding map the race reads, under the action's code (C1_GAS).
  ASSERT_TRUE(f.app.input.binding_map.contains(338));
  EXPECT_EQ(f.app.input.binding_map.at(338).index, 44u);
  // Bytes that do not parse skip both steps quietly.
  const std::vector<std::uint8_t> junk{1, 2, 3};
  // Set to 0 and not to the default 1, so that falling back to the defaults would show as well.
  f.app.race_setup->difficulty = 0;
  pr::apply_profile_bytes(f.app, junk, true, services);
  EXPECT_EQ(f.app.race_setup->difficulty, 0);
}

TEST(ProfileOptions, CarListSelectionReset) {
  AppState app;
  // First the case where the four indexes are already 0, then one where each has a value of its
  // own, so a selection left alone shows up in the sum.
  app.used_car_index = 0;
  pr::reset_car_list_selection(app);  // nothing to clear, nothing logged
  EXPECT_EQ(app.used_car_index, 0u);
  app.dealer_index = 3;
  app.dealer_paint_index = 2;
  app.dealer_interior_index = 1;
  app.used_car_index = 5;
  pr::reset_car_list_selection(app);
  EXPECT_EQ(app.dealer_index + app.dealer_paint_index + app.dealer_interior_index + app.used_car_index, 0u);
}

TEST(ProfileOptions, StartupRecordAndSnapshotSelection) {
  Fixture f;
  // The playlist comes from the prepared configuration. It has to reach both the startup record
  // and the settings that a snapshot leaves in the session.
  f.app.prepared.config.audio.playlist = {4, 2};
  const auto record = pr::startup_profile_record(f.app);
  EXPECT_EQ(record.cd_playlist, (std::vector<std::int32_t>{4, 2}));
  EXPECT_TRUE(record.knockout.has_value());
  // The opponent cars are left unset and not stored as an empty list, unlike the knockout part,
  // which is present from the start.
  EXPECT_FALSE(record.opponent_cars.has_value());
  EXPECT_EQ(record.selected_car, 0);
  // No screen is open in this fixture, so there is no dead-zone table to read and each axis gets
  // the full range of 0 to 127.
  for (const auto& b : record.axis_bounds) EXPECT_EQ(b, (kvq_game::career::sav_settings::AxisBounds{0, 127}));
  pr::snapshot_profile(f.app);
  EXPECT_EQ(f.session->settings.cd_playlist, (std::vector<std::int32_t>{4, 2}));
  EXPECT_EQ(f.session->settings.selected_car, 0);
}

// The address history is the process's: each test that writes it puts back
// what it found (an empty list when there was none).
struct HistoryKept {
  // Read when the guard is made, so it must be declared before a test's first write to the
  // history.
  std::optional<od::netplay::lobby::AddressHistory> before = od::netplay::lobby::stored_address_history();
  // A destructor does this because a failed fatal check leaves the test early, and the history has
  // to be put back then too.
  ~HistoryKept() {
    if (before) od::netplay::lobby::set_address_history(before->first, before->second);
    else od::netplay::lobby::set_address_history({}, 0);
  }
};

// A career with two tournaments, listed by id (40 first) but catalogued the
// other way round; tournament 40's event 1 is filed, so 0, 2 and 3 remain.
struct TournamentFixture : Fixture {
  // Runs after the base constructor, which has already made the session. Because selection goes by
  // id, index 0 means tournament 40 although 41 is first in the catalogue. An index into the
  // catalogue must not be mixed up with it.
  TournamentFixture() {
    for (const auto& [id, events] : {std::pair{41, 1}, std::pair{40, 4}}) {
      kvq_formats::career::TournamentRecord t;
      t.word_0 = static_cast<std::uint16_t>(id);
      t.events.resize(static_cast<std::size_t>(events));
      session->catalogues.tournaments.push_back(std::move(t));
    }
    kvq_game::career::record::EventResult filed;
    filed.event = 1;
    // Indexing creates the career's entry for tournament 40. Tournament 41 gets none, so its
    // results stay absent.
    session->career.tournaments[40].events = {filed};
  }
};

// The second tournament word holds the bits of a float, so its bits are reinterpreted and not
// converted as a number. It names the event itself: event 3 is stored as 3.0.
float remaining_key(const ProfileSettings& s) { return std::bit_cast<float>(s.tournament_words[1]); }

TEST(ProfileOptions, ProgramServicesComeBackFromTheProfileFile) {
  HistoryKept kept;
  kvq_testkit::TempDir dir;
  TournamentFixture f;
  auto& app = f.app;
  auto& services = od::app::fe_lists::program_profile_services();
  f.session->save_dir = dir.path();
  f.session->profile = {"ANN", 1};
  f.session->profile_loaded = true;
  f.session->tournament_index = 0;  // tournament 40
  // The index is a place among the remaining events 0, 2 and 3, so 2 selects event 3.
  app.remaining_track_index = 2;    // its event 3
  kvq_game::career::standings::KnockoutSeries raw;
  raw.round_index = 2;
  raw.opponents = 3;
  raw.active = 1;
  raw.in_series = {true, false, true, true};
  raw.drivers = {7, 8, 9};
  raw.slots = {4, 1, 2, 3};
  raw.results = {1, 99, 2, 3};
  namespace tr = kvq_game::career::track_records;
  // The series goes through the save form and back before it is used. The comparison at the end is
  // then with what the form can carry, and a value the form changes does not look like a loss in
  // the file.
  const auto series = tr::knockout_series_from_form(tr::knockout_series_save_form(raw));
  app.knockout.emplace().series = series;
  // The file holds seven opponent cars.
  std::vector<sav::SavCarRecord> cars(7);
  // Each car gets its own fill byte, from 0x50 to 0x56, and its own pairs, so cars that swap
  // places or repeat in the file make the comparison fail. The block has to have the size the file
  // format expects.
  for (std::uint32_t k = 0; k < cars.size(); ++k) {
    cars[k].block.assign(sav::kSavCarBlockSize, static_cast<std::uint8_t>(0x50 + k));
    cars[k].first_pairs = {{k, 2}};
    cars[k].second_pairs = {{3, k}, {5, 6}};
  }
  app.live_opponent_cars = cars;
  app.race_setup->opponent_car = 3;
  od::netplay::lobby::set_address_history({"10.0.0.1", "host.example"}, 1);

  pr::snapshot_profile(app, services);
  // The snapshot stores the event's number, 3, and not its place in the list, 2. The place would
  // change once another event is filed.
  EXPECT_EQ(remaining_key(f.session->settings), 3.0f);
  od::career_ui::save_profile(*f.session);

  // Each value is moved to something different before the profile is applied, so one that is right
  // afterwards must have come from the file.
  f.session->tournament_index = 1;
  app.remaining_track_index = 0;
  app.knockout.reset();
  app.live_opponent_cars.clear();
  app.race_setup->opponent_car = 0;
  od::netplay::lobby::set_address_history({"other"}, 0);
  pr::apply_profile_options(app, true, services);

  // Back from 1 to 0: the profile's tournament, 40, is found again and turned into its place by
  // id.
  EXPECT_EQ(f.session->tournament_index, 0u);
  EXPECT_EQ(app.remaining_track_index, 2u);  // event 3's place in 0, 2, 3
  ASSERT_TRUE(app.knockout);
  EXPECT_EQ(app.knockout->series, series);
  EXPECT_EQ(app.live_opponent_cars, cars);
  // Without the saved cars in place this index would point at nothing, so the cars and the index
  // are checked together.
  EXPECT_EQ(app.race_setup->opponent_car, 3);
  EXPECT_EQ(od::netplay::lobby::stored_address_history(),
            (od::netplay::lobby::AddressHistory{{"10.0.0.1", "host.example"}, 1}));

  // A record without a series leaves no live one.
  pr::apply_profile_record(app, rows({}), true, services);
  EXPECT_FALSE(app.knockout);
}

TEST(ProfileOptions, SnapshotRemainingTrackKey) {
  struct Case {
    const char* what;
    bool tournaments;
    std::size_t filed;  // events of tournament 40 filed, from event 1 on
    std::uint64_t choice;
    float key;
  };
  // With event 1 filed the remaining events are 0, 2 and 3: choice 1 is event 2, and choice 9
  // falls back to the last, event 3. With nothing left or nothing selected the key is 0, the same
  // as for event 0.
  const Case cases[] = {
      {"a choice past the end is the last event", true, 1, 9, 3.0f},
      {"the second remaining event", true, 1, 1, 2.0f},
      {"every event filed", true, 4, 0, 0.0f},
      {"no tournament selected", false, 0, 1, 0.0f},
  };
  for (const auto& c : cases) {
    TournamentFixture f;
    // The career still has results for tournament 40, but without a catalogue entry it cannot be
    // selected.
    if (!c.tournaments) f.session->catalogues.tournaments.clear();
    auto& events = f.session->career.tournaments[40].events;
    events.resize(c.filed);
    // Filing starts at event 1 and wraps round: one filed event is 1, while four are 1, 2, 3 and
    // 0, which covers the whole tournament.
    for (std::size_t k = 0; k < c.filed; ++k) events[k].event = static_cast<std::uint8_t>((k + 1) % 4);
    // A leftover pattern that matches none of the expected keys. The cases that expect 0 pass if
    // the snapshot really writes the word, and not because it was 0 before.
    f.session->settings.tournament_words[1] = 0xDEADBEEFu;
    f.app.remaining_track_index = c.choice;
    pr::snapshot_profile(f.app);
    EXPECT_EQ(remaining_key(f.session->settings), c.key) << c.what;
  }
}

TEST(ProfileOptions, NetworkNamesWithTheProgramServices) {
  // Declared first, so it is destroyed last and puts the history back after the fixture and its
  // browser are gone.
  HistoryKept kept;
  Fixture f;
  auto& services = od::app::fe_lists::program_profile_services();
  od::netplay::lobby::set_address_history({"a.example"}, 0);
  // The record has no name list, so the stored history must stay as it was, here with the real
  // services.
  pr::apply_profile_record(f.app, rows({}), true, services);
  EXPECT_EQ(od::netplay::lobby::stored_address_history(), (od::netplay::lobby::AddressHistory{{"a.example"}, 0}));

  // An open browser takes the profile's names too.
  kvq_testkit::net::ManualClock clock;
  auto browser = od::testing::quiet_lan_browser(clock, "ANA");
  ASSERT_TRUE(browser) << browser.error().message();
  f.app.fe.lan_browser.emplace(std::move(*browser));
  auto record = rows({});
  record.ip_list = std::vector<std::string>{"x.example", "y.example"};
  // Two names are given, so index 5 becomes 1. The same limited index has to reach both the stored
  // history and the open browser, or the two would select different names.
  record.ip_list_index = 5;
  pr::apply_profile_record(f.app, record, true, services);
  const od::netplay::lobby::AddressHistory want{{"x.example", "y.example"}, 1};
  EXPECT_EQ(od::netplay::lobby::stored_address_history(), want);
  EXPECT_EQ(f.app.fe.lan_browser->history, want.first);
  EXPECT_EQ(f.app.fe.lan_browser->history_index, want.second);
  // Closes the circle: a profile built now takes up the names that were just applied, so the next
  // save keeps them.
  EXPECT_EQ(pr::build_profile_settings(f.app, services).ip_list, want.first);
}

TEST(ProfileOptions, DeadZonesOfTheScreensController) {
  Fixture f;
  auto& services = od::app::fe_lists::program_profile_services();
  auto& screen = f.app.fe.fe_screen.emplace();
  kvq_game::layout::records::DeadzoneTable table;
  // The table is flat with two entries for each zone, lower bound first. Entry i holds i * 5, so
  // zone 0 takes entries 0 and 1, giving 0 and 5, and zone 7 takes entries 14 and 15, giving 70
  // and 75.
  for (std::size_t i = 0; i < table.bounds.size(); ++i) table.bounds[i] = static_cast<std::int32_t>(i * 5);
  screen.deadzones = {table};
  // The selection picks the controller's table from the screen's list, which has one entry here,
  // so 0 is the one index inside it.
  screen.controller_selection = 0;
  const auto zones = pr::build_profile_settings(f.app, services).axis_bounds;
  EXPECT_EQ(zones[0], (kvq_game::career::sav_settings::AxisBounds{0, 5}));
  EXPECT_EQ(zones[7], (kvq_game::career::sav_settings::AxisBounds{70, 75}));
  // A controller past the screen's tables has the open bounds.
  screen.controller_selection = 1;
  for (const auto& b : pr::build_profile_settings(f.app, services).axis_bounds)
    EXPECT_EQ(b, (kvq_game::career::sav_settings::AxisBounds{0, 127}));
}

}  // namespace
}  // namespace profile_options_test
