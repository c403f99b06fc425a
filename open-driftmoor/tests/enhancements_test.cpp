// The enhancement panel's rows, buttons and the all-off toggle.

#include <gtest/gtest.h>

#include <vector>

#include "fe_fixture.hpp"
#include "kvq_settings/enhanced/settings.hpp"
#include "open_driftmoor/app/enhancements.hpp"
#include "open_driftmoor/app/glue/fe_seq.hpp"
#include "open_driftmoor/app/glue/session_front_end.hpp"
#include "open_driftmoor/app/state.hpp"

namespace enhancements_test {
namespace {

namespace enh = open_driftmoor::app::enhancements;
namespace es = kvq_game::enhanced::settings;
using open_driftmoor::app::state::AppState;

// One call of the save callback. Both members are copies, so later changes to the application's
// levels do not alter what was recorded.
struct Saved {
  es::EnhancementLevels levels;
  bool title_look;
};

// The application over a fixture tree, with callbacks that record instead of writing. The
// callbacks capture this object's address, so a Panel must stay where it was built: in a copy they
// would still fill the first one.
struct Panel {
  open_driftmoor::testing::FeTree tree;
  AppState app;
  std::vector<Saved> saves;
  int safe_mode_ends = 0;
  enh::EnhancementIo io{[this](const es::EnhancementLevels& l, bool t) { saves.push_back({l, t}); },
                        [this] { ++safe_mode_ends; }};
  Panel() { open_driftmoor::testing::fe_app(app, tree); }
  // The levels set through this free function outlive the Panel, so the defaults are put back for
  // the test that runs next.
  ~Panel() { es::set_enhancement_levels(es::default_enhancement_levels()); }
  std::uint8_t level(std::string_view id) const { return es::level_of(app.enhancements, id); }
  // Precondition: the id is in the table, because the result is dereferenced without a check.
  std::size_t row(std::string_view id) const { return *es::find_enhancement_row(id); }
};

TEST(EnhancementToggle, TwiceRestoresThePlayersLevels) {
  Panel p;
  auto mine = es::EnhancementLevels{};
  // One level that is not zero makes the player's set differ from the all-off view, so the live
  // levels and the saved ones can be told apart below.
  mine.level[p.row("E9")] = 1;
  p.app.enhancements = mine;
  enh::toggle_all_enhancements(p.app, p.io);
  EXPECT_TRUE(p.app.enhancement_view.view_on);
  EXPECT_EQ(p.app.enhancements, es::EnhancementLevels{});
  ASSERT_EQ(p.app.enhancement_view.notice->text, "enhancements off");
  ASSERT_EQ(p.saves.size(), 1u);
  EXPECT_EQ(p.saves[0].levels, mine);  // the file keeps the player's own choice
  EXPECT_TRUE(p.saves[0].title_look);
  enh::toggle_all_enhancements(p.app, p.io);
  EXPECT_FALSE(p.app.enhancement_view.view_on);
  EXPECT_EQ(p.app.enhancements, mine);
  ASSERT_EQ(p.saves.size(), 2u);
  EXPECT_EQ(p.saves[1].levels, mine);
  EXPECT_FALSE(p.saves[1].title_look);
  EXPECT_EQ(p.app.enhancement_view.notice->text, "enhancements on");
}

// With nothing switched on there is no player's set to compare with, so the first toggle shows the
// defaults set and its notice says "on" rather than "off".
TEST(EnhancementToggle, AllZeroShowsTheDefaultsSet) {
  Panel p;
  enh::toggle_all_enhancements(p.app, p.io);
  EXPECT_EQ(p.app.enhancements, enh::defaults_set());
  EXPECT_EQ(p.app.enhancements.level[enh::kMetalFxRow], 0);
  EXPECT_EQ(p.app.enhancement_view.notice->text, "enhancements on");
}

TEST(EnhancementRows, Steps) {
  struct Case {
    const char* key;
    std::int32_t direction;
    std::vector<std::pair<const char*, std::uint8_t>> before;
    const char* id;
    std::uint8_t want;
  };
  // E38 steps over two choices, off and FSR 3.1, and level 1 counts as the first. So 1 forward
  // gives 2, and 2 backward gives 0, never 1. The scale in E37 runs from 1 to 4 and wraps: 1
  // backward gives 4.
  const Case cases[] = {
      {"Enh.E38", 1, {{"E38", 1}}, "E38", 2},   // MetalFX to FSR 3.1
      {"Enh.E38", -1, {{"E38", 2}}, "E38", 0},  // FSR 3.1 to off
      {"Enh.E38", 1, {{"E38", 0}}, "E37", 2},   // FSR chosen: its scale becomes quality
      {"Enh.FSRSCALE", 1, {}, "E37", 3},        // off taken as 2
      {"Enh.FSRSCALE", -1, {{"E37", 1}}, "E37", 4},
  };
  for (const auto& c : cases) {
    Panel p;
    // The starting levels are written straight into the application, so the step under test is the
    // first call that uses the callbacks.
    for (const auto& [id, v] : c.before) p.app.enhancements.level[p.row(id)] = v;
    EXPECT_TRUE(enh::change_enhancement_row(p.app, c.key, c.direction, p.io)) << c.key;
    EXPECT_EQ(p.level(c.id), c.want) << c.key << " " << c.direction;
  }
}

// Scale and mode are two rows over one stored level. The scale step takes it from 0 to 3, and the
// mode step then starts from that 3 and gives 6.
TEST(EnhancementRows, MetalFxScaleFromOff) {
  Panel p;
  EXPECT_TRUE(enh::change_enhancement_row(p.app, "Enh.MFXSCALE", 1, p.io));
  EXPECT_EQ(p.app.enhancements.level[enh::kMetalFxRow], 3);
  EXPECT_TRUE(enh::change_enhancement_row(p.app, "Enh.MFXMODE", 1, p.io));
  EXPECT_EQ(p.app.enhancements.level[enh::kMetalFxRow], 6);
}

TEST(EnhancementRows, KeysAndTheLock) {
  Panel p;
  // A key without the dot, one with another prefix and one with an unknown id each return false,
  // which tells the caller that the key was not handled.
  EXPECT_FALSE(enh::change_enhancement_row(p.app, "Enh", 1, p.io));
  EXPECT_FALSE(enh::change_enhancement_row(p.app, "Gfx.E9", 1, p.io));
  EXPECT_FALSE(enh::change_enhancement_row(p.app, "Enh.E999", 1, p.io));
  // Stepping while the view is on starts from the saved levels and leaves the view.
  auto mine = es::EnhancementLevels{};
  mine.level[p.row("E9")] = 1;
  p.app.enhancements = mine;
  enh::toggle_all_enhancements(p.app, p.io);
  const auto options = es::ENHANCEMENT_TABLE[p.row("E9")].options.size();
  EXPECT_TRUE(enh::change_enhancement_row(p.app, "Enh.E9", 1, p.io));
  EXPECT_FALSE(p.app.enhancement_view.view_on);
  // The saved level 1 plus one step, wrapped at the number of options: 0 with two options, 2 with
  // more. A step from the view's zeros would give 1 instead.
  EXPECT_EQ(p.level("E9"), 2 % options);
  // Locked: handled, nothing changes.
  p.app.fe.enh_locked = true;
  const auto before = p.app.enhancements;
  // True means the key was recognised, not that a level changed.
  EXPECT_TRUE(enh::change_enhancement_row(p.app, "Enh.E9", 1, p.io));
  EXPECT_EQ(p.app.enhancements, before);
}

TEST(EnhancementPanel, ButtonsAndPages) {
  Panel p;
  enh::run_enhancement_panel_action(p.app, "ENHDEFAULTS", p.io);
  EXPECT_EQ(p.app.enhancements, enh::defaults_set());
  EXPECT_EQ(p.safe_mode_ends, 1);
  enh::run_enhancement_panel_action(p.app, "ENHORIGINAL", p.io);
  EXPECT_EQ(p.app.enhancements, es::EnhancementLevels{});
  enh::run_enhancement_panel_action(p.app, "enhoriginal", p.io);  // exact names only
  // One save for each of the two recognised buttons; the lower-case name added none.
  EXPECT_EQ(p.saves.size(), 2u);
  EXPECT_EQ(enh::panel_page_layout("1"), std::optional<std::string>("enhancements"));
  // A leading plus sign is accepted, and page 1 is the one whose layout carries no number. A text
  // without digits, or a number too large to hold, gives no layout.
  EXPECT_EQ(enh::panel_page_layout("+3"), std::optional<std::string>("enhancements3"));
  EXPECT_EQ(enh::panel_page_layout("2"), std::optional<std::string>("enhancements2"));
  EXPECT_EQ(enh::panel_page_layout("-"), std::nullopt);
  EXPECT_EQ(enh::panel_page_layout(""), std::nullopt);
  EXPECT_EQ(enh::panel_page_layout("99999999999999999999"), std::nullopt);
}

}  // namespace
}  // namespace enhancements_test

// ---- the scripted changes and the race loop's calls ----

namespace enhancements_script_test {
namespace {

namespace enh = open_driftmoor::app::enhancements;
namespace es = kvq_game::enhanced::settings;
namespace fe_seq = open_driftmoor::app::glue::fe_seq;
namespace glue = open_driftmoor::app::glue;
using enhancements_test::Panel;

// "enh" first toggles everything, then the named row is stepped from the
// player's own levels (which leaves the comparison view).
TEST(DisplayLive, ToggleThenARow) {
  Panel p;
  auto mine = es::EnhancementLevels{};
  mine.level[p.row("E9")] = 1;
  p.app.enhancements = mine;
  // Items are split at commas, with the blank after a comma ignored, and "ENH" works in capitals.
  // The two malformed items must change nothing: E9 ends exactly one step above the player's level
  // 1.
  fe_seq::apply_display_live(p.app, "ENH, E9:1, nonsense, E9:x", p.io);
  EXPECT_FALSE(p.app.enhancement_view.view_on);
  const auto options = es::ENHANCEMENT_TABLE[p.row("E9")].options.size();
  EXPECT_EQ(p.level("E9"), 2 % options);
  ASSERT_GE(p.saves.size(), 2u);
  EXPECT_TRUE(p.saves.front().title_look);  // the toggle's save came first
}

TEST(SessionFrontEnd, TheRaceLoopsCallsReachTheApplication) {
  Panel p;
  // The cast is unchecked and relies on the Panel's constructor having installed the recording
  // services through fe_app.
  auto& services = *static_cast<open_driftmoor::testing::RecordingFeServices*>(p.app.fe.services.get());
  p.app.enhancements = es::EnhancementLevels{};
  glue::SessionFrontEnd fe(p.app, std::make_unique<open_driftmoor::app::services::NullFrontEnd>(), p.io);
  EXPECT_TRUE(fe.change_enhancement_row("Enh.E9", 1));
  EXPECT_FALSE(fe.change_enhancement_row("Gfx.E9", 1));
  EXPECT_EQ(p.level("E9"), 1 % es::ENHANCEMENT_TABLE[p.row("E9")].options.size());
  fe.toggle_all_enhancements();
  EXPECT_TRUE(p.app.enhancement_view.view_on);
  fe.fe_screen_step("PLAYGAME");
  EXPECT_EQ(services.calls.back(), "step PLAYGAME");
  // Without the session's keys (the race counter is far past any set) the
  // next race starts at once with the front end's game type.
  p.app.session_race = 4'000'000'000u;
  // A value to recognise afterwards: starting the race must leave the game type at 2.
  p.app.fe.fe_game_type = 2;
  fe.session_fe_keys(p.app.session_race);
  EXPECT_EQ(services.calls.back(), "start race");
  EXPECT_EQ(p.app.fe.fe_game_type, 2);
}

}  // namespace
}  // namespace enhancements_script_test
