/*
 * Drives the career session functions of career_ui against temporary save folders and small
 * hand-built catalogues. Most tests build a Fixture, change its public session `s` directly, call
 * one or more functions, then read the effect back from the session, the returned value or the
 * files on disk. Starting an event leaves a `pending_event` in the session, and filing a result or
 * leaving the race consumes it, so those tests must start before they finish. User-visible
 * outcomes arrive in two places, `status_line` for text and `notice_text_id` for numbered notices.
 * The startup tests skip the Fixture and load a session from a data folder and an Environment map.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "kvq_game/career/rules.hpp"
#include "kvq_game/career/shop.hpp"
#include "open_driftmoor/career_ui/actions.hpp"
#include "open_driftmoor/career_ui/event_launch.hpp"
#include "open_driftmoor/career_ui/filing.hpp"
#include "open_driftmoor/career_ui/session.hpp"
#include "open_driftmoor/career_ui/tournaments.hpp"
#include "kvq_testkit/career_model.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "career_session_fixture.hpp"

namespace {

namespace cu = open_driftmoor::career_ui;
namespace kf = kvq_formats::career;
using kvq_platform::env::Environment;

// Creates the parent folders first, since ofstream does not, so a test can name a file in a save
// folder that does not exist yet. Binary mode keeps the bytes as given, which the later
// byte-for-byte comparison relies on.
void write(const std::filesystem::path& p, std::string_view text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// With `paints` 0 the car has no paint sets, which is how a test reaches the fallback colour.
kf::CarDbEntry car(std::uint16_t id, std::uint32_t price, std::size_t paints) {
  kf::CarDbEntry c;
  c.car_id = id;
  c.name = "Car " + std::to_string(id);
  c.model_code = "c" + std::to_string(id);
  c.variant_key = "sim";
  c.first_year = 1950;
  c.last_year = 2000;
  c.price = price;
  for (std::size_t i = 0; i < paints; ++i) {
    kf::PaintSet p;
    // The first component carries the set's index, so a colour seen in a test tells which set was
    // picked: {2, 1, 2} can come only from set 2.
    p.rgb[0] = {static_cast<std::uint8_t>(i), 1, 2};
    c.paint_sets.push_back(p);
  }
  return c;
}

// Builds three events that all run on track 1, the one track the Fixture adds. Event 0 has
// `word_2` at 0 and the other two have 2, so the launch test can see both a zero and a set lap
// value.
kf::TournamentRecord tournament(std::uint16_t id, std::uint8_t era, bool club, std::vector<std::uint16_t> cars) {
  kf::TournamentRecord t;
  t.word_0 = id;
  t.type_column = era;
  t.type_row = club;
  t.eligible_cars = std::move(cars);
  for (int e = 0; e < 3; ++e) {
    kf::TournamentEvent ev;
    ev.word_0 = 1;
    ev.word_2 = static_cast<std::uint16_t>(e == 0 ? 0 : 2);
    // The prize is stored low byte first: 0xD0 + 0x07 * 256 = 208 + 1792 = 2000.
    ev.raw_8[0] = 0xD0;  // 2000 for the winner
    ev.raw_8[1] = 0x07;
    t.events.push_back(ev);
  }
  return t;
}

// A session on a temp save folder: one track, cars 1 (no paint), 2 (three
// paints) and 3, era tournaments 10 and 11, club events 20 (Classic) and 21
// (Golden).
struct Fixture : open_driftmoor::testing::CareerSessionFixture {
  Fixture() {
    add_track(1, "alps");
    // Cars 2 and 3 share the lowest price on purpose, so buying the cheapest car has a tie to
    // break.
    s.catalogues.cars = {car(1, 500, 0), car(2, 400, 3), car(3, 400, 1)};
    // Stored out of id order so that sorting shows. The session's list starts with 10, so
    // `tournament_index` 0 means tournament 10, while in this vector tournament 10 sits at
    // position 1. Tests that edit it through `catalogues.tournaments[1]` depend on that position.
    s.catalogues.tournaments = {tournament(11, 0, false, {1, 2}), tournament(10, 0, false, {1, 2, 3}),
                                tournament(21, 1, true, {1}), tournament(20, 0, true, {1})};
  }
  // Puts the car straight into the garage without charging money. The paint index is stored
  // unchecked, so a test can give a car a set it does not have.
  void own(std::uint16_t id, std::uint8_t paint = 0) {
    kvq_game::career::record::OwnedCar c;
    c.car_id = id;
    c.paint_set = paint;
    s.career.garage.push_back(c);
  }
};

TEST(CareerSessionProfile, StartupChoiceTable) {
  struct Case {
    const char* name;
    std::optional<std::string> env_profile;
    std::optional<std::string> player_list;
    std::vector<std::string> saves;
    cu::ProfileId want;
  };
  // The order of preference is KVQ5_PROFILE, then player.lst, then a save file found in the
  // folder, then DRIVER in slot 8. A source whose value is refused is passed over and the next one
  // is tried. In player.lst and in save names the leading digit is the slot, so "2ZED" gives name
  // ZED, slot 2; "BOB" has no digit and yields nothing.
  const std::vector<Case> cases = {
      {"nothing at all", {}, {}, {}, {"DRIVER", 8}},
      {"player.lst without a digit", {}, "BOB", {"3ANN.sav"}, {"ANN", 3}},
      {"player.lst", {}, "2ZED", {"3ANN.sav"}, {"ZED", 2}},
      {"KVQ5_PROFILE wins, slot 8", "MAX", "2ZED", {}, {"MAX", 8}},
      {"refused KVQ5_PROFILE falls back", "../x", "2ZED", {}, {"ZED", 2}},
      {"refused player.lst falls back", {}, "2a/b", {"4KIM.sav"}, {"KIM", 4}},
  };
  for (const auto& c : cases) {
    kvq_testkit::TempDir dir;
    // The content "x" is no valid profile, yet the choice still succeeds, because it rests on the
    // file name.
    for (const auto& f : c.saves) write(dir.path() / f, "x");
    if (c.player_list) write(dir.path() / "player.lst", *c.player_list);
    Environment::Map vars;
    if (c.env_profile) vars["KVQ5_PROFILE"] = *c.env_profile;
    EXPECT_EQ(cu::startup_profile(Environment::from_map(vars), dir.path()), c.want) << c.name;
  }
}

TEST(CareerSessionProfile, FirstSaveWritesTheDefaultProfileAndNewCareerSkips) {
  Fixture f;
  cu::save_profile(f.s);
  EXPECT_TRUE(std::filesystem::exists(f.s.save_dir / "8DRIVER.sav"));
  EXPECT_TRUE(f.s.status_line.empty());
  // A value unlike the starting 11000, so the check below proves that `new_career` reset it.
  f.s.career.money = 5;
  cu::new_career(f.s);
  EXPECT_EQ(f.s.career.money, 11000);
  EXPECT_EQ(f.s.career.year, 1950);
  // The first save left this file behind. It has to go before the next save, or its presence would
  // hide whether that save wrote anything.
  std::filesystem::remove(f.s.save_dir / "8DRIVER.sav");
  cu::save_profile(f.s);
  EXPECT_FALSE(std::filesystem::exists(f.s.save_dir / "8DRIVER.sav"));
}

TEST(CareerSessionProfile, SaveFailureShowsOnTheStatusLine) {
  Fixture f;
  // A plain file stands where a folder is needed, so SaveData cannot be created beneath it and the
  // save must fail.
  write(f.dir.path() / "blocked", "x");
  f.s.save_dir = f.dir.path() / "blocked" / "SaveData";
  cu::save_profile(f.s);
  EXPECT_TRUE(f.s.status_line.starts_with("SAVE FAILED: ")) << f.s.status_line;
}

TEST(CareerSessionProfile, StartupWithoutAProfileIsAFreshCareer) {
  kvq_testkit::TempDir root;
  namespace cm = kvq_testkit::career_model;
  cm::write_catalogue_folder(root.path(), cm::catalogue_files({cm::PartSpec{}}, {cm::CarSpec{}}, {cm::TournamentSpec{}}));
  const auto env = Environment::from_map({{"KVQ5_SAVE_DIR", (root.path() / "SaveData").string()}});
  auto s = cu::load_career_at_startup(kvq_assets::GameDataRoot{root.path()}, env);
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(s->profile, (cu::ProfileId{"DRIVER", 8}));
  EXPECT_EQ(s->career, cu::Career{});
  // True although no file was read: a fresh career counts as loaded, which lets the save below
  // write. A damaged profile leaves this false.
  EXPECT_TRUE(s->profile_loaded);
  EXPECT_EQ(s->notice_kind, cu::kNoNotice);
  cu::save_profile(*s);
  EXPECT_TRUE(std::filesystem::exists(root.path() / "SaveData" / "8DRIVER.sav"));
  // A data folder that does not exist gives an empty result, not a fresh career.
  EXPECT_FALSE(cu::load_career_at_startup(kvq_assets::GameDataRoot{root.path() / "none"}, env));
}

// A file that cannot be opened reads as an empty string, so a deleted save would also fail the
// comparison with the damaged text.
std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A profile file that is there but does not read: the start and a later
// load leave the menus' notice 806, nothing is saved over it, and a name
// that clashes with it is refused.
TEST(CareerSessionProfile, ADamagedProfileIsReportedAndNeverOverwritten) {
  kvq_testkit::TempDir root;
  namespace cm = kvq_testkit::career_model;
  cm::write_catalogue_folder(root.path(), cm::catalogue_files({cm::PartSpec{}}, {cm::CarSpec{}}, {cm::TournamentSpec{}}));
  const auto saves = root.path() / "SaveData";
  const std::string damaged = "not a profile";
  write(saves / "3ANNA.sav", damaged);
  // Names the damaged save as the startup profile, so loading has to try it.
  write(saves / "player.lst", "3ANNA");
  const auto env = Environment::from_map({{"KVQ5_SAVE_DIR", saves.string()}});
  kvq_testkit::LogCapture log;
  auto s = cu::load_career_at_startup(kvq_assets::GameDataRoot{root.path()}, env);
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(s->profile, (cu::ProfileId{"ANNA", 3}));
  EXPECT_FALSE(s->profile_loaded);
  EXPECT_EQ(s->notice_text_id, cu::kNoticeProfileUnreadable);
  EXPECT_EQ(s->notice_kind, cu::kNoticePlain);
  EXPECT_EQ(log.count({"WARN open_driftmoor::career_ui::session: profile unreadable; left as it is", "3ANNA.sav"}), 1u);
  // The session still carries the id ANNA, 3, so a save that went ahead would land on this very
  // file. It is skipped while `profile_loaded` is false.
  cu::save_profile(*s);
  EXPECT_EQ(read_all(saves / "3ANNA.sav"), damaged);
  // Loaded again (the menus show their own 806 then): warned of, the file
  // as it was; the name stays taken.
  s->notice_kind = cu::kNoNotice;
  EXPECT_FALSE(cu::load_profile(*s, {"ANNA", 3}));
  EXPECT_EQ(log.count("profile unreadable; left as it is"), 2u);
  // Slot 5 differs from the damaged file's slot 3; the name alone makes the clash.
  EXPECT_FALSE(cu::create_profile(*s, "ANNA", 5, {}));
  EXPECT_EQ(read_all(saves / "3ANNA.sav"), damaged);
  // A missing file is no damage.
  EXPECT_FALSE(cu::load_profile(*s, {"NOBODY", 1}));
  EXPECT_EQ(log.count("profile unreadable; left as it is"), 2u);
}

TEST(CareerSessionProfile, LoadProfileReadsBackWhatWasSaved) {
  Fixture f;
  namespace cm = kvq_testkit::career_model;
  cm::CarSpec model;
  model.id = 2;
  f.s.catalogues = cm::catalogues({cm::PartSpec{}}, {model});
  f.own(2);
  f.s.career.money = 4321;
  cu::save_profile(f.s);
  // The second session shares just the catalogues and the folder, so the money and the car it ends
  // up with must have come from the file.
  cu::CareerSession other;
  other.catalogues = f.s.catalogues;
  other.save_dir = f.s.save_dir;
  EXPECT_FALSE(cu::load_profile(other, {"NOBODY", 1}));
  ASSERT_TRUE(cu::load_profile(other, {"DRIVER", 8}));
  EXPECT_EQ(other.career.money, 4321);
  ASSERT_EQ(other.career.garage.size(), 1u);
  EXPECT_EQ(other.career.garage[0].car_id, 2);
}

TEST(CareerSessionProfile, CreateProfileRefusesClashesAndClampsTheSlot) {
  Fixture f;
  write(f.s.save_dir / "3ANN.sav", "x");
  // Marks the career, so the check after the two refusals shows that a refused creation leaves it
  // as it was. The successful one replaces it with a new career of 11000.
  f.s.career.money = 99;
  EXPECT_FALSE(cu::create_profile(f.s, "ANN", 1, {}));
  EXPECT_FALSE(cu::create_profile(f.s, "a/b", 1, {}));
  EXPECT_EQ(f.s.career.money, 99);
  // Slot 12 is brought down to 9, in the session's profile id as well as in the file name.
  ASSERT_TRUE(cu::create_profile(f.s, "NEW", 12, {}));
  EXPECT_EQ(f.s.profile, (cu::ProfileId{"NEW", 9}));
  EXPECT_EQ(f.s.career.money, 11000);
  EXPECT_TRUE(std::filesystem::exists(f.s.save_dir / "9NEW.sav"));
}

TEST(CareerSessionProfile, OnlyATournamentEventIsSavedAsInProgress) {
  for (const bool mission : {false, true}) {
    Fixture f;
    f.s.pending_event = cu::PendingEvent{};
    f.s.pending_event->tournament_id = 10;
    f.s.pending_event->event_index = 2;
    f.s.pending_event->is_mission = mission;
    // Saving also updates the in-progress entry in `settings`: a tournament event leaves a value
    // there, a mission leaves none.
    cu::save_profile(f.s);
    const auto saved = cu::tournament_in_progress_setting(f.s.settings);
    if (mission) {
      EXPECT_FALSE(saved);
    } else {
      EXPECT_EQ(saved, (std::pair<std::uint32_t, std::int32_t>{2, 1}));
    }
  }
}

TEST(CareerSessionTournaments, ListsSelectionAndTypes) {
  Fixture f;
  auto list = cu::tournament_list(f.s);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->word_0, 10);  // by id
  // The list has two entries, so 7 is out of range; the selection still yields a tournament, here
  // the second one.
  f.s.tournament_index = 7;
  EXPECT_EQ(cu::selected_tournament(f.s)->word_0, 11);
  f.s.career.evolution_complete = true;
  const auto classic_club = cu::tournaments_of_era(f.s, 0);
  // Tournaments 10 and 11 also carry era 0 but are no club events, so they are left out.
  ASSERT_EQ(classic_club.size(), 1u);
  EXPECT_EQ(classic_club[0]->word_0, 20);
  EXPECT_EQ(cu::tournaments_of_era(f.s, 3).size(), 2u);
  cu::choose_tournament_for_type(f.s, 1);
  EXPECT_TRUE(f.s.club_mode);
  EXPECT_EQ(cu::selected_tournament(f.s)->word_0, 21);
  // With nothing to select the result is null, so callers must check before using it.
  f.s.catalogues.tournaments.clear();
  EXPECT_EQ(cu::selected_tournament(f.s), nullptr);
}

TEST(CareerSessionTournaments, CarRowsAndEnsureCar) {
  Fixture f;
  f.s.tournament_index = 0;  // tournament 10: cars 1, 2, 3
  // The garage is empty, so the three eligible cars are all offered as dealer rows.
  auto rows = cu::car_rows(f.s);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].row_kind, cu::kDealerRow);
  cu::ensure_car(f.s);
  ASSERT_EQ(f.s.career.garage.size(), 1u);
  EXPECT_EQ(f.s.career.garage[0].car_id, 2);  // the first of the two cheapest
  EXPECT_EQ(f.s.career.money, 11000 - 400);
  rows = cu::car_rows(f.s);
  EXPECT_EQ(rows[0], (cu::CarRow{cu::kGarageRow, 2, 0, 0}));
  // An eligible car is now owned, so a second call buys nothing.
  cu::ensure_car(f.s);
  EXPECT_EQ(f.s.career.garage.size(), 1u);
  // The finale offer replaces the whole list with a single prize row, even though a car is owned.
  f.s.finale_offer = true;
  rows = cu::car_rows(f.s);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].row_kind, cu::kPrizeRow);
}

TEST(CareerSessionLaunch, ColoursLapsCountsAndTrack) {
  Fixture f;
  f.own(1);
  // Paint 5 does not exist on car 2, which has sets 0 to 2. The launch below ends up with set 2,
  // colour {2, 1, 2}.
  f.own(2, 5);
  auto& t = f.s.catalogues.tournaments[1];
  t.word_268 = 3;
  // Car 1 has no paint sets, so the fixed red is used. Event 0 has a lap value of 0, which becomes
  // 1 lap; event 1 further down has 2 and keeps it.
  auto l = cu::build_event_launch(f.s, f.s.catalogues.cars[0], t, 0, true, 0, false, true);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->colour, (cu::Rgb{212, 16, 16}));
  EXPECT_EQ(l->laps, 1u);
  EXPECT_EQ(l->opponent_count, 8u);
  EXPECT_FALSE(l->opponent_car_ids);
  EXPECT_EQ(l->has_grid, 0u);
  EXPECT_EQ(l->track_name, "alps");
  EXPECT_EQ(f.s.pending_event->tournament_id, 10);
  l = cu::build_event_launch(f.s, f.s.catalogues.cars[1], t, 1, true, 1, false, true);
  EXPECT_EQ(l->colour, (cu::Rgb{2, 1, 2}));
  EXPECT_EQ(l->laps, 2u);
  // No track 9 was added, so the launch comes back empty and the reason goes to the status line.
  t.events[2].word_0 = 9;
  EXPECT_FALSE(cu::build_event_launch(f.s, f.s.catalogues.cars[0], t, 2, false, 0, false, true));
  EXPECT_EQ(f.s.status_line, "UNKNOWN TRACK 9");
}

TEST(CareerSessionLaunch, StartRefusalsBecomeNotices) {
  Fixture f;
  f.own(3);
  f.s.tournament_index = 1;  // tournament 11 does not take car 3
  EXPECT_FALSE(cu::start_tournament_event(f.s, 0));
  EXPECT_EQ(f.s.notice_text_id, 813u);
  f.s.tournament_index = 0;
  // `word_232` acts as the entry fee: 20000 is more than the 11000 in hand and is refused, while
  // 100 is accepted and deducted at the start.
  f.s.catalogues.tournaments[1].word_232 = 20000;
  EXPECT_FALSE(cu::start_tournament_event(f.s, 0));
  EXPECT_EQ(f.s.notice_text_id, 857u);
  f.s.catalogues.tournaments[1].word_232 = 100;
  ASSERT_TRUE(cu::start_tournament_event(f.s, 0));
  EXPECT_EQ(f.s.career.money, 11000 - 100);
  // A successful start also saves the profile, so the paid fee is on disk before the race.
  EXPECT_TRUE(std::filesystem::exists(f.s.save_dir / "8DRIVER.sav"));
}

TEST(CareerSessionFiling, ResultLineMatchesTheDirectFiling) {
  Fixture f;
  f.own(1);
  f.s.tournament_index = 0;
  ASSERT_TRUE(cu::start_tournament_event(f.s, 0));
  // Copied after the start and before the filing, so both careers begin from the same state. The
  // copy is then filed straight through the rules, and the session's route must give the same
  // money and tournament records.
  auto direct = f.s.career;
  const std::vector<std::uint64_t> order{0, 1, 2};
  cu::RaceOutcome outcome;
  outcome.order = order;
  kvq_game::race::GameRandom seed{};
  cu::park_race_car(f.s, cu::CarWear{});
  cu::file_tournament_result(f.s, outcome, seed);
  EXPECT_EQ(f.s.status_line, "RESULT: P1  PRIZE $2000");
  EXPECT_FALSE(f.s.pending_event);
  const auto filed = kvq_game::career::rules::file_tournament_event(direct, f.s.catalogues,
                                                                    f.s.catalogues.tournaments[1], 0, order, {}, {}, 0);
  ASSERT_TRUE(filed);
  EXPECT_EQ(f.s.career.money, direct.money);
  EXPECT_EQ(f.s.career.tournaments, direct.tournaments);
  EXPECT_EQ(f.s.car_row, 0u);
}

TEST(CareerSessionFiling, LeftRaceFoldsWearAndFilesNothing) {
  Fixture f;
  f.own(1);
  f.s.tournament_index = 0;
  ASSERT_TRUE(cu::start_tournament_event(f.s, 0));
  kvq_game::race::GameRandom seed{};
  cu::CarWear wear{};
  wear[0] = 0.5f;
  EXPECT_TRUE(cu::finish_career_race(f.s, wear, seed));
  // The start has already created the record for tournament 10, or `at` would throw; leaving the
  // race adds no event to it.
  EXPECT_TRUE(f.s.career.tournaments.at(10).events.empty());
  EXPECT_EQ(f.s.career.garage[0].damage[0], 0.5f);
  // The first call used up the pending event, so there is nothing left to finish.
  EXPECT_FALSE(cu::finish_career_race(f.s, wear, seed));
}

TEST(CareerSessionFiling, TheCarRowIsKeptOnlyWhenTheEventAsksForIt) {
  for (const bool keep : {true, false}) {
    Fixture f;
    f.own(1);
    f.own(2);
    f.s.tournament_index = 0;
    f.s.car_row = 1;
    ASSERT_TRUE(cu::start_tournament_event(f.s, 0));
    // Must come after the start, which is what creates `pending_event`.
    f.s.pending_event->keep_car_row = keep;
    const std::vector<std::uint64_t> order{0, 1};
    cu::RaceOutcome outcome;
    outcome.order = order;
    kvq_game::race::GameRandom seed{};
    cu::file_tournament_result(f.s, outcome, seed);
    EXPECT_EQ(f.s.status_line, "RESULT: P1  PRIZE $2000") << keep;
    EXPECT_EQ(f.s.car_row, keep ? 1u : 0u) << keep;
  }
}

TEST(CareerSessionLaunch, RaceSettingsTakeTheLaunch) {
  namespace rs = open_driftmoor::app::race_start::settings;
  Fixture f;
  cu::CareerEventLaunch l;
  l.car = f.s.catalogues.cars[0];
  l.laps = 3;
  l.opponent_count = 4;
  l.reverse = 1;
  l.mirrored = 1;
  l.car_class = 2;
  l.colour = {1, 2, 3};
  l.has_grid = 1;
  l.player_slot = 2;
  cu::OpponentEntry o;
  o.car = f.s.catalogues.cars[1];
  o.driver_name = "ZED";
  o.has_slot = true;
  o.slot = 0;
  // 255 comes out as `extra` -1 in the race settings.
  o.race_number = 255;
  o.personality_id = 4;
  o.factors[1] = 0.5f;
  l.opponents = {o};
  rs::RaceStartSettings front;
  // The front end's values are set to differ from the launch's needs: traffic and cops must
  // survive, while the quick knockout and the mission must be dropped for a career race.
  front.race.traffic = 7;
  front.race.cops = true;
  front.race.quick_knockout = true;
  front.mission = rs::MissionRef{};
  auto s = cu::career_race_settings(l, front);
  EXPECT_EQ(s.race.grid, std::optional<std::uint32_t>(2));
  EXPECT_EQ(s.race.laps, 3u);
  EXPECT_EQ(s.race.opponents, 4u);
  EXPECT_TRUE(s.race.backwards);
  EXPECT_TRUE(s.race.mirror);
  EXPECT_EQ(s.race.skill, 2u);
  EXPECT_EQ(s.race.paint, (cu::Rgb{1, 2, 3}));
  EXPECT_FALSE(s.race.quick_knockout);
  EXPECT_EQ(s.race.cop_count, 2u);
  EXPECT_TRUE(s.race.cops);       // the front end's
  EXPECT_EQ(s.race.traffic, 7u);  // the front end's
  EXPECT_FALSE(s.mission);
  ASSERT_TRUE(s.race.career_opponents);
  ASSERT_EQ(s.race.career_opponents->size(), 1u);
  const auto& e = (*s.race.career_opponents)[0];
  EXPECT_EQ(e.driver_name, "ZED");
  EXPECT_EQ(e.car.car_id, 2u);
  EXPECT_EQ(e.grid_slot, std::optional<std::uint32_t>(0));
  EXPECT_EQ(e.extra, -1);
  EXPECT_EQ(e.personality, 4u);
  EXPECT_EQ(e.driving[1], 0.5f);
  // No entries and no grid: the race draws its opponents and puts the player at the back.
  l.opponents.clear();
  l.has_grid = 0;
  // Passes the earlier result back in as the base. It still holds a grid and opponents, so they
  // have to be cleared actively, not merely left unset.
  s = cu::career_race_settings(l, s);
  EXPECT_FALSE(s.race.career_opponents);
  EXPECT_FALSE(s.race.grid);
}

TEST(CareerSessionActions, PartPricesByTheCareerYear) {
  Fixture f;
  kf::PartRecord part;
  part.part_id = 7;
  part.first_year = 1950;
  part.word_92 = 1000;
  f.s.catalogues.parts = {part};
  f.s.career.year = 1953;
  f.s.shopping_list = {7, 99};  // 99 is not in the catalogue
  // The unknown part adds nothing. The yearly percentages up to 1953 sum to 5, so 1000 becomes
  // 1000 + 50.
  EXPECT_EQ(cu::shopping_list_price(f.s), 1050);
  // Seventy years after the part's first year, the price includes the sum of the whole percentage
  // table and no more.
  f.s.career.year = 2020;
  std::int64_t all = 0;
  for (const auto v : kvq_game::career::shop::yearly_price_percent) all += v;
  EXPECT_EQ(cu::shopping_list_price(f.s), 1000 + all * 1000 / 100);
}

TEST(CareerSessionActions, CarRowActions) {
  Fixture f;
  f.own(1);
  f.s.tournament_index = 0;
  f.s.page = 1;
  f.s.status_line = "before";
  // Listing the only car is refused with a notice, and the status line keeps its marker text. Once
  // a second car is owned, the same action lists the selected car, and a repeat takes it off
  // again.
  cu::career_car_action(f.s);
  EXPECT_EQ(f.s.notice_text_id, 60u);  // the only car
  EXPECT_EQ(f.s.status_line, "before");
  f.own(2);
  cu::career_car_action(f.s);
  EXPECT_TRUE(f.s.career.garage[0].asking_price);
  EXPECT_TRUE(f.s.status_line.starts_with("Car 1 LISTED AT $")) << f.s.status_line;
  cu::career_car_action(f.s);
  EXPECT_EQ(f.s.status_line, "Car 1 TAKEN OFF THE MARKET");
  // An open finale offer takes precedence: the action declines it and leaves the car's listing
  // alone.
  f.s.finale_offer = true;
  cu::career_car_action(f.s);
  EXPECT_EQ(f.s.status_line, "FINALE DECLINED");
  EXPECT_FALSE(f.s.career.garage[0].asking_price);
  f.s.page = 2;
  // Row 5 is past the rows available here, so no owned car is selected: the action just asks for
  // one, and the parts list is empty.
  f.s.car_row = 5;
  cu::career_car_action(f.s);
  EXPECT_EQ(f.s.status_line, "SELECT AN OWNED CAR FIRST");
  EXPECT_TRUE(cu::parts_for_selected_car(f.s).empty());
}

}  // namespace
