// End to end: the demo tree's profile races the demo tournament, and then
// its first factory mission, in a child process; each result is logged and
// saved.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "kvq_game/career/catalogues.hpp"
#include "kvq_game/career/sav_career.hpp"
#include "kvq_game/career/sav_settings.hpp"
#include "kvq_game/career/save_folder.hpp"
#include "kvq_game/career/track_records.hpp"
#include "kvq_platform/image/png.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/demo_profile.hpp"
#include "kvq_testkit/layout_text.hpp"
#include "kvq_testkit/process.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "kvq_formats/files.hpp"

namespace {

namespace fs = std::filesystem;
namespace kc = kvq_game::career;

struct DemoRun {
  kvq_testkit::TempDir dir;
  fs::path data = dir.path() / "title";
  fs::path save;
  DemoRun() {
    kvq_testkit::demo::write_demo_data(data);
    kvq_testkit::demo::write_demo_profile(data);
    save = kvq_testkit::demo::demo_save_folder(data);
    fs::create_directories(dir.path() / "run");
    fs::permissions(dir.path() / "run", fs::perms::owner_all, fs::perm_options::replace);
  }
  kvq_testkit::ChildResult run(std::vector<std::string> args, const kvq_testkit::EnvChanges& more = {}) const {
    kvq_testkit::EnvChanges env{{"KVQ_NO_FOCUS", "1"},
                                      {"SDL_VIDEODRIVER", "dummy"},
                                      {"WGPU_BACKEND", "vulkan"},
                                      {"XDG_RUNTIME_DIR", (dir.path() / "run").string()},
                                      {"KVQ5_SAVE_DIR", save.string()},
                                      {"HOME", (dir.path() / "home").string()},
                                      {"KVQ5_GAME_PATH", data.string()},
                                      {"KVQ5_PROFILE", std::nullopt},
                                      {"KVQ_MISSION", std::nullopt},
                                      {"KVQ_AUTOPILOT", "ai"},
                                      {"KVQ_RACE_PLACE", "1"},
                                      {"KVQ_ENH", std::nullopt},
                                      {"KVQ_LOG", std::nullopt},
                                      {"KVQ_NO_LOG_FILE", "1"}};
    for (const auto& [k, v] : more) env.insert_or_assign(k, v);
    return kvq_testkit::run_child(KVQ_EXE_PATH, args, env);
  }
  kc::record::Career saved_career() const {
    const auto catalogues = kc::catalogues::load_game_catalogues(kvq_assets::GameDataRoot{data});
    EXPECT_TRUE(catalogues);
    const auto file = kc::save_folder::read_sav_profile(save, {kvq_testkit::demo::kDemoProfile, 0});
    EXPECT_TRUE(file);
    if (!catalogues || !file) return {};
    return kc::sav_career::sav_career_mapping(*file, *catalogues);
  }
  // The profile's money changed on disk, the rest written back as it was.
  void set_money(std::uint32_t money) const {
    const auto catalogues = kc::catalogues::load_game_catalogues(kvq_assets::GameDataRoot{data});
    ASSERT_TRUE(catalogues);
    const kc::save_folder::ProfileId id{kvq_testkit::demo::kDemoProfile, 0};
    const auto file = kc::save_folder::read_sav_profile(save, id);
    ASSERT_TRUE(file);
    auto career = kc::sav_career::sav_career_mapping(*file, *catalogues);
    career.money = money;
    const auto rows = kc::sav_settings::build_sav_rows(career, *catalogues, id, kc::sav_settings::read_settings_rows(*file));
    ASSERT_TRUE(kc::save_folder::write_sav_profile(save, id, rows));
  }
};

// The pixels of a still in a band of its rows (fractions of its height, from
// x 0.08 on) that match the colour within a few steps: a text drawn there.
std::size_t band_pixels(const fs::path& png, float top, float bottom, std::array<int, 3> colour) {
  std::ifstream in(png, std::ios::binary);
  const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  const auto image = kvq_platform::image::decode_png_rgba(file);
  EXPECT_TRUE(image) << png;
  if (!image) return 0;
  std::size_t n = 0;
  const auto y0 = static_cast<std::size_t>(top * static_cast<float>(image->height));
  const auto y1 = static_cast<std::size_t>(bottom * static_cast<float>(image->height));
  for (std::size_t y = y0; y < y1 && y < image->height; ++y)
    for (std::size_t x = image->width * 8 / 100; x < image->width; ++x) {
      const auto* p = &image->pixels[(y * image->width + x) * 4];
      bool near = true;
      for (std::size_t c = 0; c < 3; ++c) near = near && std::abs(int{p[c]} - colour[c]) <= 12;
      if (near) ++n;
    }
  return n;
}

constexpr std::array<int, 3> kDimGrey{140, 140, 140};     // the career screen's details
constexpr std::array<int, 3> kAmber{255, 191, 25};        // a highlighted row, a notice
constexpr auto kSeries = static_cast<std::int16_t>(kvq_testkit::demo::kDemoClubSeriesId);

TEST(CareerSessionEndToEnd, DemoTournamentRaceIsFiledAndSaved) {
  const DemoRun demo;
  const auto r = demo.run({"--career", "0", "--laps", "1", "--autotest", "300", "alps", "abc"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("career unavailable"), std::string::npos);
  EXPECT_NE(r.err.find("message=\"RESULT: P1  PRIZE $2000"), std::string::npos) << r.err;
  const auto career = demo.saved_career();
  // The prize, the rank payout, and the one event's result.
  EXPECT_EQ(career.money, 11000 + 2000 + 3000);
  ASSERT_TRUE(career.tournaments.contains(0));
  EXPECT_TRUE(career.tournaments.at(0).completed);
}

// From the menus: the player list's choice loads the demo profile, the
// front end's PLAYGAME of a career event races the selected tournament's
// event in the garage car, the menus come back and the profile on disk holds
// the filed result (the run then ends at its autotest time). The player list is a layout of this test's own (the
// demo's front end has none), pressed by its callback.
TEST(CareerSessionEndToEnd, MenusCareerEventIsRacedFiledAndSaved) {
  namespace lt = kvq_testkit::layout_text;
  const DemoRun demo;
  const std::vector<lt::LayElement> userlist{
      {"KVQ5.HEADER", {{"callbacklist", "ID_USERLIST"}}},
      {"KVQ5.GOTOBUTTON", {{"name", "ID_OKBUTTON"}, {"callback", "SETNAMETHENBACK"}, {"pos", "240,300"}}}};
  std::ofstream(demo.data / "FEData" / "Layouts" / "userlist.lay", std::ios::binary) << lt::lay_script(userlist);
  const auto r = demo.run({"--autotest", "300"},
                          {{"KVQ_FE_KEYS", "open:userlist:1, cb:SETNAMETHENBACK"}, {"KVQ_FE_PLAYGAME", "4"}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("PANIC"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("profile chosen profile=\"DEMO\""), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("career event start"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("front end: back from the race"), std::string::npos) << r.err;
  const auto career = demo.saved_career();
  EXPECT_EQ(career.money, 11000 + 2000 + 3000);
  ASSERT_TRUE(career.tournaments.contains(0));
  EXPECT_TRUE(career.tournaments.at(0).completed);
}

// From the menus, on the demo tree's own garage screens: a dealer car
// bought, a second refused for the money (its notice shown, nothing
// changed), the used car bought, its damaged exhaust quick-fixed, a part
// bought and fitted in the parts shop, and the used car put up for sale.
// Every step is saved at once: the profile on disk holds them all.
TEST(CareerSessionEndToEnd, MenusGarageBuysFixesFitsAndSells) {
  const DemoRun demo;
  // The garage keeps its cars in buying order here (their catalogue order is
  // the same): the used car is the third, chosen on the garage's car row.
  // The demo's screens place their items down one column from y 64: the
  // quick-fix screen's first box, the parts shop's title row (it opens the
  // catalogue), its one part and the fitting list's in-stock row. A few
  // frames let each screen settle before a click.
  const std::string keys =
      "cb:SETNAMETHENBACK, gametype:4,"
      " open:dealership:0, cb:BUYCAR, cb:BUYCAR, dialog:,"
      " open:usedcars:0, cb:BUYCAR,"
      " open:garage:0, step:OwnedCars.Car:2, cb:GOTOQUICKFIX, frames:5, click:54:74, cb:QUICKFIX,"
      " open:parts:0, frames:5, click:200:68, frames:5, click:200:97, cb:BUYPARTCALLBACK, cb:PURCHASECALLBACK,"
      " frames:5, click:200:322, cb:INSTALLPART,"
      " open:garage:0, cb:SELLCAR, dialog:2500";
  const auto r = demo.run({"--autotest", "3"}, {{"KVQ_FE_KEYS", keys}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("PANIC"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("dealer car bought"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("text_id=802"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("used car bought"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("quick fix groups=1 paid=400"), std::string::npos) << r.err;
  const auto career = demo.saved_career();
  // 11000 - 6000 (dealer) - 3000 (used) - 400 (the exhaust's fix) - 1000 (a new exhaust).
  EXPECT_EQ(career.money, 11000 - 6000 - 3000 - 400 - 1000);
  ASSERT_EQ(career.garage.size(), 3u);
  const auto used = std::find_if(career.garage.begin(), career.garage.end(), [](const auto& car) {
    return car.car_id == kvq_testkit::demo::kDemoCarId + 1;
  });
  ASSERT_NE(used, career.garage.end());
  EXPECT_EQ(used->purchase_price, 3000u);
  EXPECT_EQ(used->asking_price, std::optional<std::uint32_t>(2500));
  // The fitted part came in new; the fixed one went to the spares.
  EXPECT_EQ(used->parts, (std::vector<std::int16_t>{1}));
  ASSERT_EQ(career.spares.size(), 1u);
  EXPECT_EQ(career.spares[0].id, 1);
}

// The debug menu's career screen: BACKSPACE on the CAR row would sell the
// only car (refused with its notice); ENTER on the PART row puts the part on
// the shopping list and BACKSPACE buys and fits it; ENTER on the CAR row
// then races the tournament's event in that car. The profile holds it all.
TEST(CareerSessionEndToEnd, DebugMenuCareerScreenKeys) {
  const DemoRun demo;
  const std::string keys =
      "pad:right, pad:down, pad:down, pad:b, frames:5, dialog:, pad:down, pad:a, pad:b, pad:up, pad:a";
  const auto r = demo.run({"--debug-menu", "--laps", "1", "--autotest", "300"}, {{"KVQ_FE_KEYS", keys}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("PANIC"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("text_id=60"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("career event start"), std::string::npos) << r.err;
  const auto career = demo.saved_career();
  // The part's $1000, then the event's prize and the rank payout.
  EXPECT_EQ(career.money, 11000 - 1000 + 2000 + 3000);
  ASSERT_EQ(career.garage.size(), 1u);
  EXPECT_EQ(career.garage[0].parts, (std::vector<std::int16_t>{1}));
  ASSERT_EQ(career.spares.size(), 1u);  // the stock exhaust came off
  ASSERT_TRUE(career.tournaments.contains(0));
  EXPECT_TRUE(career.tournaments.at(0).completed);
}

// The debug menu's TOURNAMENT mode lists the club series: ENTER on the CAR
// row pays its entry and races its first event, the run comes back to the
// debug menu and the career screen shows the series' standings (its POINTS
// line, absent before). In EVOLUTION mode ENTER on the demo cup then asks
// whether to give up the series in progress; ENTER on the question gives it
// up and starts the cup (the run ends with the script, before the cup is
// filed). The profile holds the series' entry and prize and the series given
// up.
TEST(CareerSessionEndToEnd, DebugMenuClubSeriesStandingsThenForfeit) {
  const DemoRun demo;
  const fs::path before = demo.dir.path() / "before.png", after = demo.dir.path() / "after.png",
                 asked = demo.dir.path() / "asked.png";
  const std::string keys = "pad:right, pad:right, pad:down, pad:down, frames:100, shot:" + before.string() +
                           ", pad:a, frames:100, shot:" + after.string() +
                           ", pad:up, pad:up, pad:left, pad:down, pad:down, pad:a, frames:100, shot:" + asked.string() +
                           ", enter, frames:100";
  const auto r = demo.run({"--debug-menu", "--laps", "1", "--autotest", "300"},
                          {{"KVQ_FE_KEYS", keys}, {"KVQ_SHOT_SIZE", "640x400"}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("PANIC"), std::string::npos) << r.err;
  const auto series = r.err.find("career event start tournament=5 ");
  const auto back = r.err.find("front end: back from the race to the debug menu");
  const auto question = r.err.find("message box text_id=858 text=\"Give up the series in progress?\" kind=1");
  const auto cup = r.err.find("career event start tournament=0 ");
  ASSERT_NE(series, std::string::npos) << r.err;
  ASSERT_NE(back, std::string::npos) << r.err;
  ASSERT_NE(question, std::string::npos) << r.err;
  ASSERT_NE(cup, std::string::npos) << r.err;
  EXPECT_LT(series, back);
  EXPECT_LT(back, question);
  EXPECT_LT(question, cup);
  // A headless renderer writes no still; lavapipe does.
  if (fs::exists(after)) {
    EXPECT_EQ(band_pixels(before, 0.46f, 0.49f, kDimGrey), 0u);
    EXPECT_GT(band_pixels(after, 0.46f, 0.49f, kDimGrey), 50u);
    EXPECT_GT(band_pixels(asked, 0.72f, 0.76f, kAmber), 50u);
  }
  const auto career = demo.saved_career();
  // The series' entry and first prize (the cup is free to enter); the
  // series' result is gone with it (the profile keeps no run without one).
  EXPECT_EQ(career.money, 11000 - 500 + 800);
  const auto series_state = career.tournaments.find(kSeries);
  EXPECT_TRUE(series_state == career.tournaments.end() || series_state->second.events.empty());
}

// Without the club series' entry fee, ENTER on the CAR row is refused: the
// notice is shown on the debug menu and the profile on disk is unchanged.
TEST(CareerSessionEndToEnd, DebugMenuEntryRefusedForTheMoneyShowsItsNotice) {
  const DemoRun demo;
  demo.set_money(300);
  const fs::path shot = demo.dir.path() / "refused.png";
  const std::string keys = "pad:right, pad:right, pad:down, pad:down, pad:a, frames:100, shot:" + shot.string();
  const auto r = demo.run({"--debug-menu", "--autotest", "3"}, {{"KVQ_FE_KEYS", keys}, {"KVQ_SHOT_SIZE", "640x400"}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("message box text_id=857 text=\"Not enough money for the entry fee.\" kind=2"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("career event start"), std::string::npos) << r.err;
  if (fs::exists(shot)) {
    EXPECT_GT(band_pixels(shot, 0.72f, 0.76f, kAmber), 50u);
  }
  const auto career = demo.saved_career();
  EXPECT_EQ(career.money, 300);
  EXPECT_FALSE(career.tournaments.contains(kSeries));
  EXPECT_EQ(career.garage.size(), 1u);
}

TEST(CareerSessionEndToEnd, DemoFactoryMissionIsFiledAndSaved) {
  const DemoRun demo;
  const auto r = demo.run({"--mission", "--autotest", "300"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("career unavailable"), std::string::npos);
  EXPECT_NE(r.err.find("mission start"), std::string::npos) << r.err;
  // The race carries the mission's course, which the HUD's clock reads.
  EXPECT_NE(r.err.find("event course loaded targets=0 mission=true"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("message=\"PASSED: DEMO M1  ("), std::string::npos) << r.err;
  const auto career = demo.saved_career();
  ASSERT_FALSE(career.missions.empty());
  EXPECT_EQ(career.missions[0], 1);
  ASSERT_FALSE(career.mission_stats.empty());
  EXPECT_NE(career.mission_stats[0][0], 0);  // the time
}

}  // namespace

namespace {

// The records screen's RESETRECORDS from the menus: the player's own records (a time
// filed into the save folder's copy) give way to the title's.
TEST(CareerSessionEndToEnd, MenusResetRecordsRestoresTheTitlesTimes) {
  namespace tr = kvq_game::career::track_records;
  const DemoRun demo;
  const kvq_assets::GameDataRoot root{demo.data};
  const auto copy = demo.save / "kvq5.trk";
  auto mine = tr::load_track_records(root, copy);
  ASSERT_FALSE(mine.tracks.empty());
  ASSERT_TRUE(tr::enter_time(mine, static_cast<std::uint16_t>(mine.tracks[0].number), "Me", "Coupe", 1).has_value());
  ASSERT_TRUE(kvq_formats::files::write_file_replacing(copy, mine.image).has_value());
  const auto title = kvq_formats::files::read_file(tr::title_track_records_path(root));
  ASSERT_TRUE(title.has_value());
  ASSERT_NE(kvq_formats::files::read_file(copy), title);
  // The screen alone keeps the player's times.
  const auto looked = demo.run({"--autotest", "3"}, {{"KVQ_FE_KEYS", "open:records:0"}});
  ASSERT_EQ(looked.exit_code, 0) << looked.err;
  EXPECT_EQ(*kvq_formats::files::read_file(copy), mine.image);

  const auto r = demo.run({"--autotest", "3"}, {{"KVQ_FE_KEYS", "open:records:0, cb:RESETRECORDS"}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("PANIC"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("track records not reset"), std::string::npos) << r.err;
  EXPECT_EQ(kvq_formats::files::read_file(copy), title);
}

}  // namespace
