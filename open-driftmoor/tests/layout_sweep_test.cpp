// The layout sweep: the layouts it lists, the blank widgets it explains,
// the report's sections and orders, and the sample career kept off the
// player's own.
#include "open_driftmoor/app/layout_sweep.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fe_fixture.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/layout_sweep/report.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/program.hpp"
#include "open_driftmoor/career_ui/session.hpp"

namespace layout_sweep_test {
namespace {

namespace od = open_driftmoor;
namespace ls = od::app::layout_sweep;
namespace rp = ls::report;
using E = kvq_testkit::layout_text::LayElement;
using kvq_game::layout::draw::UndrawnElement;

// The temporary stream is destroyed at the end of the statement, so the file is closed and on disk
// before the next call. Only the name matters to the listing; the one byte is filler.
void touch(const std::filesystem::path& p) { std::ofstream(p) << "x"; }

// Puts the header in front of the elements given, so even lay({}) yields a layout with a header
// and a test's own elements start at index 1. The vector is taken by value, so the caller's list
// stays as it was.
std::string lay(std::vector<E> els) {
  els.insert(els.begin(), E{"KVQ5.HEADER", {{"callbacklist", "ID_NONE"}}});
  return kvq_testkit::layout_text::lay_script(els);
}

// Matching is exact for .lay and .LAY: the mixed-case c.Lay is left out, and so is zz.lay.bak,
// whose last extension differs. Names come back without the extension, and B (0x42) sorts before a
// (0x61).
TEST(LayoutSweep, ListsOnlyTheTwoExtensionsInByteOrder) {
  kvq_testkit::TempDir dir;
  for (const char* f : {"a.lay", "B.LAY", "c.Lay", "d.txt", "zz.lay.bak"}) touch(dir.path() / f);
  EXPECT_EQ(ls::layout_names(dir.path()), (std::vector<std::string>{"B", "a"}));
  // A folder that does not exist gives an empty list, not an exception.
  EXPECT_TRUE(ls::layout_names(dir.path() / "missing").empty());
}

// The key drops the bracketed argument and the blanks at both ends, so widgets that read different
// fields of one accessor are counted together.
TEST(LayoutSweep, AccessorKeysAndBarTexts) {
  EXPECT_EQ(rp::accessor_key("Tournament.Data(CASH)"), "Tournament.Data");
  EXPECT_EQ(rp::accessor_key("  Game.NumOpponents \t"), "Game.NumOpponents");
  EXPECT_EQ(rp::accessor_key(""), "");
  // A bar text answers when a number remains once blanks and trailing percent signs are set aside.
  // "75%%" leaves 75, while "%%" leaves nothing and "75%x" has a letter after the sign, so both
  // fail.
  struct Case {
    const char* text;
    bool answers;
  } cases[] = {{"75%%", true}, {" 75 % ", true}, {"12.5", true}, {"-3", true}, {"7a", false},
               {"abc", false}, {"%%", false},   {"", false},     {"75%x", false}};
  for (const auto& c : cases) EXPECT_EQ(rp::bar_text_answers(c.text), c.answers) << c.text;
  // The index is read only from a numeric argument of Knockout.TrackNumber. A letter in the
  // brackets or another accessor gives nullopt, which differs from row 0.
  EXPECT_EQ(rp::knockout_row_index("accessor=Knockout.TrackNumber(4)"), 4u);
  EXPECT_EQ(rp::knockout_row_index("accessor=Knockout.TrackNumber(x)"), std::nullopt);
  EXPECT_EQ(rp::knockout_row_index("accessor=Game.NumOpponents"), std::nullopt);
}

// Each blank widget must land in one place only: the knockout row count, the known reasons, or the
// pair of tables by class and by source.
TEST(LayoutSweep, BlankWidgetsAreExplainedCountedOrTallied) {
  // Answers for the shopping list alone, so the same list box class is explained for
  // Parts.ShoppingList and left unexplained for CDPlayer.SelectedList.
  const auto empty_basket = [](std::string_view a) { return a == "Parts.ShoppingList"; };
  // With both flags true the badge, mini portrait and used-car cases get a reason; with both false
  // the badge and the logo fall through to the class tables. The facts are passed in as plain
  // values, so no career has to be built here.
  rp::BlankFacts none_passed{true, true, empty_basket};
  rp::BlankFacts passed{false, false, empty_basket};
  // Knockout rows count from 0: with 4 opponents rows 0 to 3 are in use, so index 4 is past them
  // and index 3 is an ordinary blank.
  struct Case {
    const char* what;
    UndrawnElement record;
    const rp::BlankFacts* facts;
    std::uint64_t opponents;
    const char* known;  // the reason's start; null: a knockout row or the class tables
    bool knockout;
  } cases[] = {
      {"row past the opponents", {"KVQ5.Text", "accessor=Knockout.TrackNumber(4)"}, &passed, 4, nullptr, true},
      {"row within them", {"KVQ5.Text", "accessor=Knockout.TrackNumber(3)"}, &passed, 4, nullptr, false},
      {"badge, no career", {"KVQ5.BADGE", "(none)"}, &none_passed, 4, "licence badge", false},
      {"badge, mission passed", {"KVQ5.BADGE", "(none)"}, &passed, 4, nullptr, false},
      {"mini portrait", {"KVQ5.MINIPLAYERPICTURE", "(none)"}, &none_passed, 4, "mini portrait", false},
      {"used logo", {"KVQ5.CarLogo", "accessor=UsedCar.Car(LOGO)"}, &none_passed, 4, "used-car lot", false},
      {"used logo, cars", {"KVQ5.CarLogo", "accessor=UsedCar.Car(LOGO)"}, &passed, 4, nullptr, false},
      {"asking price", {"KVQ5.AccessorWatch", "accessor=UsedCar.Car(ASKINGPRICE)"}, &none_passed, 4, "used-car",
       false},
      {"another price", {"KVQ5.AccessorWatch", "accessor=UsedCar.Car(PRICE)"}, &none_passed, 4, nullptr, false},
      {"empty basket", {"KVQ5.ListBox", "accessor=Parts.ShoppingList"}, &passed, 4, "empty basket", false},
      {"full play list", {"KVQ5.ListBox", "accessor=CDPlayer.SelectedList"}, &passed, 4, nullptr, false},
      {"chronicle clip", {"KVQ5.MOVIEBOX", "othersource=chronicle"}, &passed, 4, "chronicle clip", false},
      {"parts text", {"KVQ5.WORDWRAPACCESSORWATCH", "accessor=Parts.AllParts(DESC)"}, &passed, 4, "undefined", false},
  };
  // Tallies and allowance start afresh for each case, so a count of 1 can only come from the
  // record under test.
  for (const auto& c : cases) {
    rp::SweepTallies t;
    std::int64_t allowance = 0;
    rp::tally_blank(t, c.record, *c.facts, allowance, c.opponents);
    EXPECT_EQ(t.knockout_rows, c.knockout ? 1u : 0u) << c.what;
    if (c.known) {
      // The assertion must stop the test here on a wrong size, because the next line dereferences
      // begin(), which is invalid on an empty map.
      ASSERT_EQ(t.known_blank.size(), 1u) << c.what;
      EXPECT_TRUE(t.known_blank.begin()->first.starts_with(c.known)) << c.what;
      EXPECT_TRUE(t.by_class.empty()) << c.what;
    } else if (!c.knockout) {
      EXPECT_TRUE(t.known_blank.empty()) << c.what;
      // An unexplained blank is counted twice over, under its class and under its class and
      // binding. A missing key makes at() throw, which fails the test.
      EXPECT_EQ(t.by_class.at(c.record.class_name), 1u) << c.what;
      EXPECT_EQ(t.by_source.at({c.record.class_name, c.record.binding}), 1u) << c.what;
    }
  }
  // One icon allowed: the second blank icon is unexplained.
  rp::SweepTallies t;
  // The allowance is passed by reference and spent by the calls: the first icon takes it from 1 to
  // 0 and gets the known reason, the second finds 0 and goes to the class table without driving it
  // negative.
  std::int64_t allowance = 1;
  const UndrawnElement icon{"KVQ5.ChroniclePictureIcon", "othersource=chronicle"};
  rp::tally_blank(t, icon, passed, allowance, 4);
  rp::tally_blank(t, icon, passed, allowance, 4);
  EXPECT_EQ(allowance, 0);
  EXPECT_EQ(t.known_blank.at("chronicle icon past the media list (0x5087CF)"), 1u);
  EXPECT_EQ(t.by_class.at("KVQ5.ChroniclePictureIcon"), 1u);
}

// Feeds hand-made tallies to the formatter, so order, totals and spacing are checked without
// sweeping a layout.
TEST(LayoutSweep, ReportSectionsOrderByCountThenKey) {
  rp::SweepTallies t;
  t.attempted = 3;
  t.loaded = 2;
  t.car_views = 2;
  t.knockout_rows = 1;
  t.by_class = {{"KVQ5.Zeta", 2}, {"KVQ5.Alpha", 2}, {"KVQ5.Text", 6}};
  // KVQ5.Text has five sources, one more than its class line shows. The line takes the first four
  // in key order, a to d, so e is absent there although its count of 2 is the highest; it still
  // appears under "by source".
  t.by_source = {{{"KVQ5.Alpha", "accessor=A"}, 2},
                 {{"KVQ5.Text", "accessor=a"}, 1},
                 {{"KVQ5.Text", "accessor=b"}, 1},
                 {{"KVQ5.Text", "accessor=c"}, 1},
                 {{"KVQ5.Text", "accessor=d"}, 1},
                 {{"KVQ5.Text", "accessor=e"}, 2},
                 {{"KVQ5.Zeta", "accessor=A"}, 2}};
  // An empty key stands for a combo without an accessor. It prints as a count followed by nothing
  // and sorts ahead of Tournament.Data at the same count.
  t.empty_drop_downs = {{"", 1}, {"Tournament.Data", 1}};
  // Here count beats key: Tournament.Data with 3 comes before Game.Car with 1, and the heading
  // shows their sum, 4.
  t.silent_captions = {{"Game.Car", 1}, {"Tournament.Data", 3}};
  t.known_blank = {{"used-car lot empty (0x4F5980, 0x4F61C6, 0x4F6EC2 -> 0x521CB0)", 1},
                   {"licence badge, no mission passed (0x51AE00 = -1, 0x4CF3ED / 0x4CF61D)", 4}};
  t.silent_bars = {{"Car.Speed", 1}};
  // Equal counts in the last section are ordered by binding first and class second: accessor=A for
  // Alpha and Zeta, then accessor=e for Text. The three escaped bytes are a UTF-8 dash; the space
  // after them matters, since a hex digit there would be read into the escape.
  const std::string expected =
      "layouts swept: 2 of 3\n"
      "widgets that drew nothing, by class:\n"
      "      6  KVQ5.Text                        accessor=a x1, accessor=b x1, accessor=c x1, accessor=d x1\n"
      "      2  KVQ5.Alpha                       accessor=A x2\n"
      "      2  KVQ5.Zeta                        accessor=A x2\n"
      "total: 10\n"
      "\n"
      "combos with an empty drop-down: 2\n"
      "     1  \n"
      "     1  Tournament.Data\n"
      "\n"
      "combos whose caption answers nothing: 4\n"
      "     3  Tournament.Data\n"
      "     1  Game.Car\n"
      "\n"
      "3D car widgets (never a sprite, drawn by the 3D pass \xE2\x80\x94 0x4C0990): 2\n"
      "knockout rows past Game.NumKOOpponents (empty in the original \xE2\x80\x94 0x4BA7CF): 1\n"
      "blank in the original too, in this state: 5\n"
      "     4  licence badge, no mission passed (0x51AE00 = -1, 0x4CF3ED / 0x4CF61D)\n"
      "     1  used-car lot empty (0x4F5980, 0x4F61C6, 0x4F6EC2 -> 0x521CB0)\n"
      "\n"
      "indicator bars whose accessor answers nothing: 1\n"
      "     1  Car.Speed\n"
      "\n"
      "by source:\n"
      "     2  KVQ5.Alpha                     accessor=A\n"
      "     2  KVQ5.Zeta                      accessor=A\n"
      "     2  KVQ5.Text                      accessor=e\n"
      "     1  KVQ5.Text                      accessor=a\n"
      "     1  KVQ5.Text                      accessor=b\n"
      "     1  KVQ5.Text                      accessor=c\n"
      "     1  KVQ5.Text                      accessor=d\n";
  EXPECT_EQ(rp::format_report(t), expected);

  // Empty tallies still print the sweep line, the class heading and a zero total.
  rp::SweepTallies empty;
  EXPECT_TRUE(rp::format_report(empty).starts_with("layouts swept: 0 of 0\nwidgets that drew nothing, by class:\ntotal: 0\n"));
}

// The tree is declared before the app, so it is built first and destroyed last, and the app never
// outlives the files it was set up with.
struct SweepFixture {
  od::testing::FeTree tree;
  od::app::state::AppState app;
  SweepFixture() { od::testing::fe_app(app, tree); }
  // Returns everything the sweep wrote, hit lines included, as one string. By default no switch is
  // set.
  std::string sweep(const kvq_game::enhanced::EnvSwitches& switches = {}) {
    std::ostringstream out;
    ls::sweep_fe_layouts(app, out, switches);
    return out.str();
  }
};

// B is swept before a. Its combo has no accessor and is tallied under the empty key, while the
// combo in a is tallied under Tournament.Data without its argument.
TEST(LayoutSweep, SweepsTheListedLayoutsAndTalliesTheirCombos) {
  SweepFixture f;
  f.tree.tree.write_layout("a.lay", lay({{"KVQ5.ComboBoxSlider", {{"accessor", "Tournament.Data(CASH)"}}}}));
  f.tree.tree.write_layout("B.LAY", lay({{"KVQ5.ComboBoxSlider", {}},
                                         {"KVQ5.GouraudIndicatorBar", {{"accessor", "Car.Letters(X)"}}}}));
  // Carries an accessor found nowhere else, so its absence from the report proves that the
  // mixed-case file was not swept.
  f.tree.tree.write_layout("c.Lay", lay({{"KVQ5.ComboBoxSlider", {{"accessor", "Never.Listed"}}}}));
  f.tree.tree.write_layout("d.txt", "not a layout");
  const std::string report = f.sweep();
  EXPECT_TRUE(report.starts_with("layouts swept: 2 of 2\n")) << report;
  EXPECT_NE(report.find("combos with an empty drop-down: 2\n     1  \n     1  Tournament.Data\n"), std::string::npos)
      << report;
  EXPECT_NE(report.find("combos whose caption answers nothing: 2\n     1  \n     1  Tournament.Data\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("indicator bars whose accessor answers nothing: 1\n     1  Car.Letters\n"), std::string::npos)
      << report;
  EXPECT_EQ(report.find("Never.Listed"), std::string::npos);
  // The last layout that loaded is left as the current screen.
  EXPECT_EQ(f.app.fe.fe_screen_name, std::optional<std::string>("a"));
  // The sweep must leave the quit save marked as done, so that leaving the program afterwards does
  // not save.
  EXPECT_TRUE(f.app.window_loop.quit_saved);
}

TEST(LayoutSweep, HitSweepLinesOnlyWithTheSwitch) {
  // Without templates no element has a hover look: with the template mode
  // on the button is never hit, with it off it is.
  SweepFixture f;
  f.tree.tree.write_layout("a.lay", lay({{"KVQ5.GOTOBUTTON", {{"pos", "100,100"}, {"size", "30,28"}}}}));
  EXPECT_EQ(f.sweep().find("  hit "), std::string::npos);
  // The switch is handed over as a value, so the test does not depend on the process environment.
  const std::string report = f.sweep(kvq_game::enhanced::EnvSwitches::from_map({{"KVQ_HIT_SWEEP", "1"}}));
  // The layout name fills a column of 20: one letter and 19 spaces. The text stops at the x
  // because the number of hits after it is not pinned down.
  const std::string line = "  hit a" + std::string(19, ' ') + "  -> KVQ5.GOTOBUTTON  x";
  ASSERT_TRUE(report.starts_with(line)) << report;
  EXPECT_NE(report.find(" e.g. (100,100)\nlayouts swept: 1 of 1\n"), std::string::npos) << report;
}

// bad sorts before good, so a result of 1 of 2 also shows that the sweep carries on after a
// failure.
TEST(LayoutSweep, AFailingLayoutCountsOnlyAsAttempted) {
  SweepFixture f;
  f.tree.tree.write_layout("good.lay", lay({}));
  const auto bad = f.tree.tree.write_layout("bad.lay", lay({}));
  std::filesystem::remove(bad);
  std::filesystem::create_directory(bad);  // listed, but no file to read
  EXPECT_TRUE(f.sweep().starts_with("layouts swept: 1 of 2\n"));
}

// Sees the career the rows are filled from.
class StagedCareerProbe final : public od::app::fe::FeServices {
 public:
  // A copy, because the staged career is no longer the app's by the time the test looks. It stays
  // empty if the rows are never refreshed.
  std::optional<kvq_game::career::record::OwnedCar> first_car;
  // A failed assertion returns from this method only; the test notices through first_car, which
  // then has no value.
  void refresh_part_rows(od::app::state::AppState& app) override {
    const auto* c = dynamic_cast<const od::career_ui::SessionCareer*>(app.career.get());
    ASSERT_NE(c, nullptr);
    first_car = c->session()->career.garage.front();
  }
  void refresh_user_list_screen(od::app::state::AppState&) override {}
};

TEST(LayoutSweep, TheSampleCareerStaysOffTheLiveOne) {
  SweepFixture f;
  auto probe = std::make_unique<StagedCareerProbe>();
  // Taken before the pointer is moved into the app. The move hands over ownership but leaves the
  // object in place, so the reference holds as long as the app keeps these services.
  auto& seen = *probe;
  f.app.fe.services = std::move(probe);
  auto session = std::make_shared<od::career_ui::CareerSession>();
  kvq_testkit::TempDir saves;
  // The temporary folder and the loaded profile give a stray save somewhere to land, where the
  // emptiness check at the end would find it.
  session->save_dir = saves.path();
  session->profile = {"DRIVER", 8};
  session->profile_loaded = true;
  kvq_formats::career::CarDbEntry car;
  car.car_id = 7;
  car.name = "Abc Roadster";
  car.first_year = 1940;
  session->catalogues.cars.push_back(car);
  // Parts 30 and 32 bear the car's name and 31 does not, so the sample car is expected to carry
  // exactly 30 and 32.
  for (std::uint16_t id : {30, 31, 32}) {
    kvq_formats::career::PartRecord part;
    part.part_id = id;
    part.name = id == 31 ? "Other" : "Abc Roadster";
    session->catalogues.parts.push_back(part);
  }
  // The live car holds part 99, which the sample never has, so the two careers cannot be mistaken
  // for each other.
  auto& owned = session->career.garage.emplace_back();
  owned.car_id = 7;
  owned.parts = {99};
  // Copied before the sweep, to be compared by value afterwards. The raw pointer taken below
  // checks identity as well: the same career object must be back, not an equal one.
  const auto before = session->career;
  f.app.career = std::make_unique<od::career_ui::SessionCareer>(session);
  const auto* live = f.app.career.get();
  f.tree.tree.write_layout("garage.lay", lay({}));

  EXPECT_TRUE(f.sweep().starts_with("layouts swept: 1 of 1\n"));
  // Stops the test if the probe saw no career, since the checks below dereference the optional.
  ASSERT_TRUE(seen.first_car);
  EXPECT_EQ(seen.first_car->parts, (std::vector<std::int16_t>{30, 32}));
  EXPECT_EQ(seen.first_car->part_state,
            (std::vector<kvq_game::career::record::PartStatePair>{{30, 40.0f}, {32, 40.0f}}));
  EXPECT_EQ(seen.first_car->damage_pct, 37.0);
  EXPECT_EQ(seen.first_car->damage[9], 37.0f);
  EXPECT_EQ(seen.first_car->mileage, 12345u);
  EXPECT_EQ(seen.first_car->asking_price, std::optional<std::uint32_t>(9500));

  // Afterwards: the live career as it was, no profile written, no quit save.
  EXPECT_EQ(f.app.career.get(), live);
  EXPECT_EQ(session->career, before);
  EXPECT_TRUE(std::filesystem::is_empty(saves.path()));
  EXPECT_TRUE(f.app.window_loop.quit_saved);
}

}  // namespace
}  // namespace layout_sweep_test
