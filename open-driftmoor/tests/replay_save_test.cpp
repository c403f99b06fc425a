// Saving replays: both files, the name box and a save folder that refuses.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

#include "kvq_formats/files.hpp"
#include "kvq_replay/replay/prpl.hpp"
#include "kvq_replay/replay/stream.hpp"
#include "kvq_replay/replay/title_rpl.hpp"
#include "kvq_platform/env.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/process.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "kill_save.hpp"
#include "open_driftmoor/app/replay/load.hpp"
#include "open_driftmoor/app/replay/name_box.hpp"
#include "open_driftmoor/app/replay/save.hpp"
#include "open_driftmoor/app/state.hpp"

namespace replay_save_test {
namespace {

namespace fs = std::filesystem;
namespace save = open_driftmoor::app::replay::save;
namespace box = open_driftmoor::app::replay::name_box;
using open_driftmoor::app::state::AppState;
using kvq_game::replay::ReplayRecord;

// A missing or unreadable file comes back as an empty vector, so comparing it with expected
// non-empty content fails instead of throwing.
std::vector<std::uint8_t> bytes_of(const fs::path& p) { return kvq_formats::files::read_file(p).value_or(std::vector<std::uint8_t>{}); }

// Empty means either that the file could not be read or that the reader turned its bytes down, so
// a true result proves a parsable file and not just an existing one.
std::optional<ReplayRecord> own_file(const fs::path& p) {
  const auto bytes = kvq_formats::files::read_file(p);
  if (!bytes) return std::nullopt;
  return kvq_game::replay::read_prpl_replay(*bytes);
}

// The size is checked before the conversion: a title file of other than 118312 bytes counts as no
// file, even if its beginning would convert.
std::optional<ReplayRecord> title_file(const fs::path& p) {
  const auto bytes = kvq_formats::files::read_file(p);
  if (!bytes || bytes->size() != 118312) return std::nullopt;
  return kvq_game::replay::convert_title_rpl(*bytes);
}

// A race that recorded `ticks` even ticks of steering, in a save folder.
struct SaveRace {
  // Declared before app, so the folder is destroyed after the state whose paths point into it.
  kvq_testkit::TempDir dir;
  AppState app;
  // The recorder, the header and race_tick are set up together because the saves below draw on all
  // three. The default of 64 ticks records 32 inputs, at ticks 0, 2, up to 62; with 0 the loop
  // does not run and the stream stays empty.
  explicit SaveRace(int ticks = 64) {
    app.own_replay_path = dir.path() / "replay.prpl";
    app.race.recorder = kvq_game::replay::new_recording();
    open_driftmoor::app::race_start::header::RaceHeader h;
    h.track = "alps";
    h.model = "abc";
    h.sim_name = "abc";
    h.laps = 2;
    h.opponents = 3;
    h.seed = 1234;
    h.car_id = 12;
    app.race.header = h;
    for (int t = 0; t < ticks; t += 2) {
      kvq_physics::vehicle::DriveInput in;
      // Steering sweeps from -50 to at most 49 so that neighbouring inputs differ: tick 0 gives
      // -50, tick 32 gives 96 - 50 = 46, and tick 34 wraps to 2 - 50 = -48.
      in.steer = (t * 3) % 100 - 50;
      // The remainder keeps the value within a byte for long races too; tick 250 starts again at
      // 0.
      in.throttle = static_cast<std::uint8_t>(t % 250);
      kvq_game::replay::replay_pad_word(*app.race.recorder, in, 0, 0, static_cast<std::uint64_t>(t));
    }
    // The race stands at the tick count itself, past the last recorded input at ticks - 2. This is
    // the number expected back as end_tick.
    app.race.race_tick = static_cast<std::uint64_t>(ticks);
    // An open box is the starting point for the name box tests; the state table overrides it per
    // row.
    app.replay_state.replay_name_box.open = true;
  }
  fs::path at(const std::string& name) const { return dir.path() / name; }
};

// Saves by bare name and expects the pair in the folder of own_replay_path, one file per
// extension. The values compared are those the SaveRace constructor put in the header.
TEST(ReplaySave, BothFilesReadBackAndTheSetUpIsTheHeaders) {
  SaveRace r;
  kvq_testkit::LogCapture log;
  save::save_replay_as(r.app, "replay");
  const auto own = own_file(r.at("replay.prpl"));
  ASSERT_TRUE(own);
  EXPECT_EQ(own->track_name, "alps");
  EXPECT_EQ(own->car_file_name, "abc");
  EXPECT_EQ(own->rand_seed, 1234u);
  EXPECT_EQ(own->opponent_count, 3u);
  EXPECT_EQ(own->end_tick, 64u);  // a running recording is closed at the save
  // The file must hold exactly the bytes the recorder holds, and the next check makes sure that
  // this is not a match of two empty streams.
  EXPECT_EQ(own->stream, std::vector<std::uint8_t>(kvq_game::replay::recorded_bytes(*r.app.race.recorder).begin(),
                                                   kvq_game::replay::recorded_bytes(*r.app.race.recorder).end()));
  EXPECT_FALSE(own->stream.empty());
  const auto title = title_file(r.at("replay.rpl"));
  ASSERT_TRUE(title);
  EXPECT_EQ(title->track_name, "alps");
  EXPECT_EQ(log.count({"INFO open_driftmoor::app::replay: replay saved", "ticks=64"}), 1u);
  // Saving changed nothing of the stream.
  EXPECT_EQ(r.app.race.recorder->state, kvq_game::replay::StreamState::Recording);
}

// Sets header fields to values that can be told apart, saves, and looks for each under the name
// the replay record gives it. Several change type on the way: numbers become optional flags, and
// part ids become signed 16-bit values.
TEST(ReplaySave, TheHeaderFieldsReachTheOwnFile) {
  SaveRace r;
  auto& h = *r.app.race.header;
  h.traffic_class = 3;
  h.race_type = 1;
  h.game_type = 9;
  h.cops = true;
  h.backwards = true;
  h.open_ended = 1;
  h.gearbox_first = 1;
  h.gearbox_second = 2;  // absent
  h.paint = {1, 2, 3};
  // 65535 must come back as 65535 and not as -1, which shows that the entry is widened without a
  // sign.
  h.camera_cycle = {4, 65535};
  open_driftmoor::app::race_start::header::PlayerCarRecord car;
  car.car_id = 12;
  // 40000 does not fit a signed 16-bit id, so it is expected back with the same bits, as 40000 -
  // 65536 = -25536.
  car.part_ids = {7, 40000};
  // A whole number here, read back below as the float 5.0 in the same zone.
  car.carried_damage[2] = 5;
  car.driver_name = "ANN";
  // The assignment copies the car, so its fields have to be filled before this line.
  h.player_car = car;
  save::save_replay(r.app, r.app.own_replay_path);
  const auto own = own_file(r.at("replay.prpl"));
  ASSERT_TRUE(own);
  EXPECT_EQ(own->setup_word_48, 3u);
  EXPECT_EQ(own->race_type, std::optional<std::uint8_t>(1));
  EXPECT_EQ(own->fegame_type, std::optional<std::uint8_t>(9));
  EXPECT_TRUE(own->setup_flag_44);
  EXPECT_TRUE(own->reverse);
  EXPECT_EQ(own->setup_choice_24, std::optional<bool>(true));
  EXPECT_EQ(own->local_transmission, std::optional<bool>(true));
  EXPECT_EQ(own->opponent_transmission, std::nullopt);
  EXPECT_EQ(own->car_colour, (kvq_game::replay::Rgb{1, 2, 3}));
  EXPECT_EQ(own->camera_list, (std::vector<std::int32_t>{4, 65535}));
  EXPECT_EQ(own->local_car_type, 12);
  ASSERT_TRUE(own->local_car);
  EXPECT_EQ(own->local_car->driver_name, "ANN");
  EXPECT_EQ(own->local_car->part_ids, (std::vector<std::int16_t>{7, static_cast<std::int16_t>(40000)}));
  EXPECT_EQ(own->local_car->damage_zones[2], 5.0f);
}

// Follows mission data from the header into the file's 32-bit words and back through setup_header,
// which must restore both arrays unchanged.
TEST(ReplaySave, AMissionsValuesAndLimitsGoAndComeBack) {
  SaveRace r;
  auto& h = *r.app.race.header;
  h.mission_present = 1;
  // Neighbouring bytes differ, so a swapped byte order or a shifted start shows up. The first
  // four, F0 F1 F2 F3, form the word 0xF3F2F1F0 checked below.
  for (std::size_t i = 0; i < h.mission_values.size(); ++i) h.mission_values[i] = static_cast<std::uint8_t>(0xF0 + i);
  h.mission_limits = {0xFFFF, -1, -1, 30, -5, 0};
  save::save_replay(r.app, r.app.own_replay_path);
  const auto own = own_file(r.at("replay.prpl"));
  ASSERT_TRUE(own);
  ASSERT_TRUE(own->mission);
  EXPECT_EQ((*own->mission)[0], static_cast<std::int32_t>(0xF3F2F1F0u));  // lowest byte first
  // The limits start at word 6 of the mission block: limit 3, which is 30, sits in word 9, and
  // limit 4, which is -5, in word 10.
  EXPECT_EQ((*own->mission)[9], 30);
  EXPECT_EQ((*own->mission)[10], -5);
  const auto back = open_driftmoor::app::replay::load::setup_header(*own);
  EXPECT_EQ(back.mission_present, 1u);
  EXPECT_EQ(back.mission_values, h.mission_values);
  EXPECT_EQ(back.mission_limits, h.mission_limits);

  // Without a mission the file holds none.
  SaveRace plain;
  save::save_replay(plain.app, plain.app.own_replay_path);
  const auto none = own_file(plain.at("replay.prpl"));
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->mission);
}

// Runs accept_name_box against folders with different contents. For a typed name only an existing
// .rpl raises the notice, whereas a number picked for an empty name must be free in both
// extensions: Replay1 is taken by its .prpl and Replay2 by its .rpl, which leaves Replay3.
TEST(ReplaySave, EdgeCasesOfTheSaveFolder) {
  struct Case {
    const char* what;
    std::vector<std::string> present;  // files there before
    std::string name;                  // typed; empty: accept picks one
    bool notice;                       // the file-exists notice shows
    std::string saved;                 // the pair written (without extension)
  };
  const std::vector<Case> cases = {
      {"Lap.rpl there, Lap.prpl not: notice", {"Lap.rpl"}, "Lap", true, "Lap"},
      {"only Lap.prpl there: replaced silently", {"Lap.prpl"}, "Lap", false, "Lap"},
      {"Replay1.prpl and Replay2.rpl taken", {"Replay1.prpl", "Replay2.rpl"}, "", false, "Replay3"},
      {"a dot is a plain name in the folder", {}, ".", false, "."},
      {"two dots too", {}, "..", false, ".."},
  };
  for (const auto& c : cases) {
    SaveRace r;
    // The text "old" is no valid replay, so a file that parses afterwards must have been written
    // by the save.
    for (const auto& f : c.present) r.dir.write(f, "old");
    r.app.replay_state.replay_name_box.name = c.name;
    // Starts paused so that the check below can see the finished save lift the pause.
    r.app.replay_state.replay_paused = true;
    box::accept_name_box(r.app);
    const auto& b = r.app.replay_state.replay_name_box;
    EXPECT_EQ(b.exists_notice, c.notice) << c.what;
    if (c.notice) {
      EXPECT_TRUE(b.choice) << c.what;  // back to editing is the default
      // While the notice is up the existing file must be untouched; it is replaced only after the
      // overwrite choice that follows.
      EXPECT_EQ(bytes_of(r.at(c.saved + ".rpl")), std::vector<std::uint8_t>({'o', 'l', 'd'})) << c.what;
      box::replay_exists_choice(r.app, false);  // overwrite
    }
    EXPECT_FALSE(b.open) << c.what;
    EXPECT_FALSE(r.app.replay_state.replay_paused) << c.what;
    EXPECT_TRUE(own_file(r.at(c.saved + ".prpl"))) << c.what;
    EXPECT_TRUE(title_file(r.at(c.saved + ".rpl"))) << c.what;
    // The box ends up holding the name really used, which matters for the row where accept picked
    // it.
    EXPECT_EQ(b.name, c.saved) << c.what;
  }
}

// A recording without inputs still has to give two readable files, and a path without a folder
// part has to work as it is.
TEST(ReplaySave, EmptyStreamAndABareFileName) {
  SaveRace r(0);
  const fs::path before = fs::current_path();
  // A bare name resolves against the working folder, so that is moved into the temporary one. It
  // is put back before the assertions, because a failing ASSERT leaves the test at once.
  fs::current_path(r.dir.path());
  r.app.own_replay_path = "replay.prpl";  // no folder: nothing is created
  save::save_replay(r.app, r.app.own_replay_path);
  fs::current_path(before);
  const auto own = own_file(r.at("replay.prpl"));
  ASSERT_TRUE(own);
  EXPECT_TRUE(own->stream.empty());
  EXPECT_TRUE(title_file(r.at("replay.rpl")));
  // The temporary file must be gone once the save is done.
  EXPECT_FALSE(fs::exists(r.at("replay.prpl.tmp")));
  EXPECT_FALSE(fs::is_directory(r.at("replay.prpl")));
}

// Two ways to save nothing: without a recorder save_replay leaves no file, and committing an empty
// name keeps the box open and the folder empty. The second differs from accept_name_box, which
// picks a name for an empty one.
TEST(ReplaySave, NoStreamWritesNothingAndAnEmptyNameNeverSaves) {
  SaveRace r;
  r.app.race.recorder.reset();
  save::save_replay(r.app, r.at("x.prpl"));
  EXPECT_FALSE(fs::exists(r.at("x.prpl")));
  SaveRace e;
  box::replay_save_or_cancel(e.app, box::kCommit);
  EXPECT_TRUE(e.app.replay_state.replay_name_box.open);
  EXPECT_TRUE(fs::is_empty(e.dir.path()));
}

// Adding an extension to an empty path gives the bare name ".rpl", which would land in the working
// folder. The test therefore works inside an empty temporary folder, where such a file would be
// noticed.
TEST(ReplaySave, AnEmptyPathWritesNoBareTwinInTheWorkingFolder) {
  SaveRace r;
  const fs::path before = fs::current_path();
  fs::current_path(r.dir.path());
  kvq_testkit::LogCapture log;
  save::save_replay(r.app, fs::path{});
  fs::current_path(before);
  EXPECT_EQ(log.count("WARN open_driftmoor::app::replay: replay save failed"), 1u);
  EXPECT_FALSE(fs::exists(r.at(".rpl")));
  EXPECT_FALSE(fs::exists(r.at(".prpl")));
}

TEST(ReplaySave, AFolderThatRefusesKeepsTheOldFilesAndWarns) {
  SaveRace r;
  r.dir.write("replay.prpl", "old own");
  r.dir.write("replay.rpl", "old title");
  // Both temporary names are taken by folders: neither write can start.
  fs::create_directories(r.at("replay.prpl.tmp") / "x");
  // The folder inside makes each blocker non-empty, so a plain remove of the temporary name cannot
  // clear it either.
  fs::create_directories(r.at("replay.rpl.tmp") / "x");
  // The title file's failure is logged at debug level only, so the filter is lowered for this save
  // and then set back from the environment for the tests that follow.
  kvq_base::log::set_filter(kvq_base::log::Filter::parse("debug"));
  kvq_testkit::LogCapture log;
  save::save_replay(r.app, r.app.own_replay_path);
  kvq_base::log::set_filter(kvq_base::log::Filter::from_environment());
  EXPECT_EQ(log.count("WARN open_driftmoor::app::replay: replay save failed"), 1u);
  EXPECT_EQ(log.count("DEBUG open_driftmoor::app::replay: writing the original-format .rpl failed"), 1u);
  EXPECT_EQ(log.count("replay saved"), 0u);
  const std::string own = "old own", title = "old title";
  EXPECT_EQ(bytes_of(r.at("replay.prpl")), std::vector<std::uint8_t>(own.begin(), own.end()));
  EXPECT_EQ(bytes_of(r.at("replay.rpl")), std::vector<std::uint8_t>(title.begin(), title.end()));

  // The own file failing still writes the title file.
  fs::remove_all(r.at("replay.rpl.tmp"));
  // Only the title file's blocker is gone now, so this save must replace the .rpl while the .prpl
  // keeps its old bytes.
  save::save_replay(r.app, r.app.own_replay_path);
  EXPECT_TRUE(title_file(r.at("replay.rpl")));
  EXPECT_EQ(bytes_of(r.at("replay.prpl")), std::vector<std::uint8_t>(own.begin(), own.end()));
}

// Traffic only fills what the other cars leave of 9 places. With cops on, 2 cops and no opponents,
// 1 + 2 = 3 are taken and 6 of the 7 traffic cars fit, giving 9. Cops and opponents are not cut,
// so 1 + 4 + 6 = 11 stands. With cops off, cop_count is ignored.
TEST(ReplaySave, TitleCarCount) {
  struct Case {
    bool cops;
    std::uint32_t cop_count, opponents, traffic, expected;
  };
  const Case cases[] = {
      {false, 4, 3, 7, 9},   // 1 + 3 + min(7, 5)
      {true, 4, 6, 7, 11},   // 9 - 11 counts as 0
      {false, 0, 0, 0, 1},
      {true, 2, 0, 7, 9},    // 1 + 2 + min(7, 6)
      {true, 0xFFFFFFFFu, 0xFFFFFFFFu, 7, 0xFFFFFFFFu},  // no wrap-around
  };
  for (const auto& c : cases) {
    open_driftmoor::app::race_start::settings::RaceSettings race;
    race.cops = c.cops;
    race.cop_count = c.cop_count;
    race.opponents = c.opponents;
    race.traffic = c.traffic;
    EXPECT_EQ(save::title_car_count(ReplayRecord{}, race), c.expected) << c.opponents << " " << c.traffic;
  }
  ReplayRecord net;
  // With launch data present the count comes from its lists: 3 seats and 2 extra cars give 6, one
  // more than their sum.
  net.launch.emplace();
  net.launch->seats.resize(3);
  net.launch->extra_cars.resize(2);
  EXPECT_EQ(save::title_car_count(net, {}), 6u);
}

// Each row puts the box into one state, fires one event, and checks the new state, the pause,
// whether a file was written and whether the stamp was renewed.
TEST(ReplayNameBox, StateTable) {
  enum class Box { closed, open, notice };
  // The two commit events make the same call; they differ only in whether Lap.rpl is already in
  // the folder.
  enum class Event { save_button, cancel, commit_free, commit_taken, resolve_back, resolve_overwrite };
  struct Row {
    Box from;
    Event event;
    Box to;
    bool pause_toggled;
    bool saved;
    bool stamp_renewed;
  };
  const Row rows[] = {
      {Box::closed, Event::save_button, Box::open, false, false, true},
      {Box::open, Event::cancel, Box::closed, true, false, false},
      {Box::open, Event::commit_free, Box::closed, true, true, false},
      {Box::open, Event::commit_taken, Box::notice, false, false, false},
      {Box::notice, Event::resolve_back, Box::open, false, false, true},
      {Box::notice, Event::resolve_overwrite, Box::closed, true, true, false},
      {Box::notice, Event::cancel, Box::notice, false, false, false},  // only the notice's keys act
      {Box::closed, Event::cancel, Box::closed, false, false, false},
  };
  using Clock = open_driftmoor::app::replay::state::Clock;
  for (const auto& row : rows) {
    SaveRace r;
    Clock::time_point now{std::chrono::seconds(100)};
    // The clock captures now by reference, so changing the variable later moves the time the app
    // sees.
    r.app.replay_state.now = [&now] { return now; };
    auto& b = r.app.replay_state.replay_name_box;
    b.open = row.from != Box::closed;
    b.exists_notice = row.from == Box::notice;
    b.name = "Lap";
    // A notice stands for a name already in use, so rows starting there need the old file as well.
    const bool taken = row.event == Event::commit_taken || row.from == Box::notice;
    if (taken) r.dir.write("Lap.rpl", "old");
    r.app.replay_state.replay_paused = true;
    // Time moves on just before the event, so a stamp equal to now can only come from the event
    // itself.
    now = Clock::time_point{std::chrono::seconds(200)};
    switch (row.event) {
      case Event::save_button:
        // The save button is pressed in a running replay, and opening the box must pause it. The
        // other events start from the paused state set above.
        r.app.replay_state.replay_paused = false;
        box::open_name_box(r.app);
        break;
      case Event::cancel: box::replay_save_or_cancel(r.app, box::kCancel); break;
      case Event::commit_free:
      case Event::commit_taken: box::replay_save_or_cancel(r.app, box::kCommit); break;
      case Event::resolve_back: box::replay_exists_choice(r.app, true); break;
      case Event::resolve_overwrite: box::replay_exists_choice(r.app, false); break;
    }
    // The open flag is looked at first, so a closed box counts as closed whatever exists_notice
    // holds.
    const Box to = !b.open ? Box::closed : b.exists_notice ? Box::notice : Box::open;
    const int line = static_cast<int>(&row - rows);
    EXPECT_EQ(to, row.to) << line;
    if (row.event == Event::save_button) {
      EXPECT_TRUE(r.app.replay_state.replay_paused) << line;
    } else {
      // The pause was on before the event, so a toggle means it is off now.
      EXPECT_EQ(r.app.replay_state.replay_paused, !row.pause_toggled) << line;
    }
    // Only Lap.rpl is ever placed beforehand, so a Lap.prpl here proves that the event saved.
    EXPECT_EQ(fs::exists(r.at("Lap.prpl")), row.saved) << line;
    EXPECT_EQ(b.stamp == now, row.stamp_renewed) << line;
  }
}

// Two different races saved in turn, with a mark once both pairs exist.
constexpr const char* kKillDir = "KVQ_TEST_REPLAY_KILL_DIR";
// Both names go to the child's and the parent's helper alike, so the two processes agree on them.
constexpr const char* kKillMark = "KVQ_TEST_REPLAY_KILL_MARK";

// Points the race at the given folder first, so the app's own path and the path passed to the save
// agree.
void save_into(SaveRace& r, const fs::path& folder) {
  r.app.own_replay_path = folder / "replay.prpl";
  save::save_replay(r.app, r.app.own_replay_path);
}

// Skipped in an ordinary run, where the folder variable is not set; the test below names it as the
// child to start.
TEST(ReplaySaveKillChild, SavesTwoRacesInTurn) {
  if (!kvq_platform::env::var_bytes(kKillDir)) GTEST_SKIP() << "run by the parent test";
  // The lengths differ so that the two races give different files.
  SaveRace a(64), b(4000);
  open_driftmoor::testing::save_in_turn_until_killed(
      kKillDir, kKillMark, [&](int i, const fs::path& dir) { save_into(i % 2 == 0 ? a : b, dir); });
}

// Each file found after a kill must equal, byte for byte, one of the two undisturbed versions.
// This relies on the same SaveRace giving the same bytes in the child process as here.
TEST(ReplaySave, AKilledSaveLeavesWholeFilesEndToEnd) {
  // What each race's files hold when written in peace.
  SaveRace a(64), b(4000);
  save_into(a, a.dir.path());
  save_into(b, b.dir.path());
  const std::vector<std::vector<std::uint8_t>> own = {bytes_of(a.at("replay.prpl")), bytes_of(b.at("replay.prpl"))};
  const std::vector<std::vector<std::uint8_t>> title = {bytes_of(a.at("replay.rpl")), bytes_of(b.at("replay.rpl"))};
  // If the two races gave equal files, the comparison below could not tell an old file from a new
  // one.
  ASSERT_NE(own[0], own[1]);
  ASSERT_NE(title[0], title[1]);

  kvq_testkit::TempDir folder;
  // The first argument must match the suite and test name of the child above; renaming one means
  // renaming the other.
  open_driftmoor::testing::kill_saving_child(
      "ReplaySaveKillChild.SavesTwoRacesInTurn", kKillDir, kKillMark, folder.path(), [&](int i) {
    const auto p = bytes_of(folder.path() / "replay.prpl");
    const auto t = bytes_of(folder.path() / "replay.rpl");
    // The two files are judged separately, so a kill between the two writes may leave an own file
    // of one race beside a title file of the other. A missing file reads as empty and would be
    // reported with 0 bytes.
    EXPECT_TRUE(p == own[0] || p == own[1]) << i << ": own file of " << p.size() << " bytes";
    EXPECT_TRUE(t == title[0] || t == title[1]) << i << ": title file of " << t.size() << " bytes";
  });
}

}  // namespace
}  // namespace replay_save_test
