// The front end's navigation, bottom bar, screen loading, dialogs and their
// actions, and its key routines.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "career_session_fixture.hpp"
#include "fe_fixture.hpp"
#include "kvq_platform/env.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "kvq_ui/layout/dialog.hpp"
#include "kvq_ui/layout/pointer.hpp"
#include "kvq_ui/layout/state.hpp"
#include "kvq_ui/layout/buttons.hpp"
#include "open_driftmoor/app/fe_flow.hpp"
#include "open_driftmoor/app/fe_screens.hpp"
#include "open_driftmoor/app/input/fe_keys.hpp"
#include "open_driftmoor/app/state.hpp"

namespace fe_flow_test {
namespace {

namespace flow = open_driftmoor::app::fe_flow;
namespace screens = open_driftmoor::app::fe_screens;
namespace input = open_driftmoor::app::input;
namespace layout = kvq_game::layout;
using open_driftmoor::app::state::AppState;
using open_driftmoor::testing::FeTree;
using open_driftmoor::testing::RecordingFeServices;

// Lets the flow's debug lines through while it lives; the test that counts such a line needs it.
// The filter belongs to the whole process, and the destructor sets plain "info" rather than
// whatever was set before.
struct DebugLog {
  DebugLog() {
    kvq_base::log::set_filter(kvq_base::log::Filter::parse("info,open_driftmoor::app::fe_flow=debug"));
  }
  ~DebugLog() { kvq_base::log::set_filter(kvq_base::log::Filter::parse("info")); }
};

// Needs a loaded bottom bar, which it dereferences. It looks at the first element of that name,
// and a name that is not in the bar gives false, the same answer as an enabled button.
bool bar_disabled(const AppState& app, std::string_view name) {
  const std::string_view names[] = {name};
  const auto found = layout::buttons::find_elements_by_name(*app.fe.bottom_bar, names);
  return !found.empty() && layout::state::is_element_disabled_global(*app.fe.bottom_bar, found.front().first);
}

// ---- navigation ----

TEST(FeNavigation, OpenBackAndRestore) {
  DebugLog debug;
  FeTree t;
  t.bottom_bar();
  t.screen("main", "ID_MAINSCREEN");
  t.screen("popup", "ID_POPUP");
  t.screen("next", "ID_NEXT");
  AppState app;
  auto& s = open_driftmoor::testing::fe_app(app, t);
  kvq_testkit::LogCapture log;

  // The third argument chooses where the screen goes: 0 puts it beside the current one on the same
  // level, 1 opens it as a pop-up on a new level above.
  flow::open_fe_screen(app, "main", 0, true);  // an empty stack gets its first level
  ASSERT_TRUE(app.fe.fe_screen);
  EXPECT_EQ(app.fe.fe_screen_name, std::optional<std::string>("main"));
  EXPECT_EQ(app.fe.nav_stack.levels.size(), 1u);
  EXPECT_TRUE(app.fe.bottom_bar);
  EXPECT_TRUE(app.fe.bottom_bar->overlay_layout);
  EXPECT_EQ(log.count({"DEBUG open_driftmoor::app::fe_flow: front end: 0x4D2100", "name=\"main\""}), 1u);
  EXPECT_EQ(s.sounds, (std::vector<std::uint32_t>{0}));
  // The first screen: back disabled unless the root allows it.
  EXPECT_TRUE(bar_disabled(app, "ID_BACKBUTTON"));
  EXPECT_FALSE(bar_disabled(app, "ID_OPTIONSBUTTON"));
  EXPECT_TRUE(bar_disabled(app, "ID_PLAYGAMEBUTTON"));

  app.fe.fe_screen->clock_ms = 777;  // the covered screen keeps its state
  flow::open_fe_screen(app, "popup", 1, true);
  EXPECT_EQ(app.fe.layout_stack.size(), 1u);
  EXPECT_EQ(app.fe.fe_screen_name, std::optional<std::string>("popup"));
  // The bar stays loaded under a pop-up but takes no input, and its options button is disabled as
  // well.
  EXPECT_TRUE(app.fe.bottom_bar->input_blocked);
  EXPECT_TRUE(bar_disabled(app, "ID_OPTIONSBUTTON"));

  s.sounds.clear();
  // Uncovering a screen counts as a change of screen even though nothing is loaded, so the
  // generation must rise by one.
  const auto generation = app.fe.screen_generation;
  flow::fe_screen_back(app, 0, nullptr);  // the pop-up level goes: sound 4, no reload
  EXPECT_EQ(s.sounds, (std::vector<std::uint32_t>{4}));
  EXPECT_EQ(app.fe.fe_screen_name, std::optional<std::string>("main"));
  EXPECT_EQ(app.fe.fe_screen->clock_ms, 777u);
  EXPECT_TRUE(app.fe.layout_stack.empty());
  EXPECT_EQ(app.fe.screen_generation, generation + 1);

  flow::open_fe_screen(app, "next", 0, true);  // beside: two screens recorded, back enabled
  EXPECT_FALSE(bar_disabled(app, "ID_BACKBUTTON"));
  s.sounds.clear();
  flow::fe_screen_back(app, 0, nullptr);
  // A step back within a level plays sound 1, while closing a pop-up level played 4.
  EXPECT_EQ(s.sounds, (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(app.fe.fe_screen_name, std::optional<std::string>("main"));
  EXPECT_FALSE(app.fe.exit_requested);

  // Going back from the first screen ends the program.
  flow::fe_screen_back(app, 0, nullptr);
  EXPECT_TRUE(app.fe.exit_requested);
}

// The state a load gives and a re-opened pop-up must give again.
struct OpenedState {
  // The defaulted comparison takes in each field, so one added here is compared without further
  // work. It must also be filled in opened_state, or it would be equal on both sides and prove
  // nothing.
  std::size_t elements = 0;
  std::vector<std::string> ids;
  std::optional<std::uint64_t> focus;
  std::size_t hidden = 0, selected = 0, input_texts = 0, panel_elements = 0;
  std::uint32_t clock_ms = 0, transition_phase = 0;
  bool input_blocked = false;
  friend bool operator==(const OpenedState&, const OpenedState&) = default;
};
// The initialiser goes by position and must follow the order of the fields. The empty list and the
// 0 hold the places of ids and panel_elements, which the loops below fill.
OpenedState opened_state(const layout::screen::Screen& s) {
  OpenedState o{s.elements.size(), {}, s.focus, s.hidden.size(), s.selected.size(), s.input_texts.size(),
                0, s.clock_ms, s.transition_phase, s.input_blocked};
  for (const auto& e : s.elements) o.ids.push_back(e.id);
  // Hidden elements are added to the panel's total, so hiding one shows up in the comparison: two
  // elements with one hidden count as 3.
  for (const auto& [key, panel] : s.panels) o.panel_elements += panel->elements.size() + panel->hidden.size();
  return o;
}

TEST(FeNavigation, AReopenedPopUpIsAFreshLoadReadFromNoFile) {
  FeTree t;
  t.bottom_bar();
  t.screen("main", "ID_MAINSCREEN");
  t.screen("popup", "ID_POPUP",
           {{"KVQ5.GOTOBUTTON", {{"name", "ID_A"}, {"pos", "0,0"}, {"size", "30,28"}, {"callback", "A"}}},
            {"KVQ5.GOTOBUTTON", {{"name", "ID_B"}, {"pos", "40,0"}, {"size", "30,28"}, {"callback", "B"}}},
            {"KVQ5.PANEL", {{"name", "inner"}, {"filename", "popup_inner"}, {"pos", "0,40"}}}});
  t.screen("popup_inner", "ID_NONE", {{"KVQ5.GOTOBUTTON", {{"name", "ID_C"}, {"callback", "C"}}}});
  AppState app;
  auto& s = open_driftmoor::testing::fe_app(app, t);
  flow::open_fe_screen(app, "main", 0, true);
  flow::open_fe_screen(app, "popup", 1, true);
  ASSERT_EQ(app.fe.fe_screen_name, std::optional<std::string>("popup"));
  // Taken by value before the player touches the pop-up, so the marks made below cannot reach it.
  const OpenedState fresh = opened_state(*app.fe.fe_screen);
  // One more than the three elements listed above. The check stops the test here if the fixture
  // loaded something else, since comparing two empty states would pass.
  ASSERT_EQ(fresh.elements, 4u);
  ASSERT_EQ(fresh.panel_elements, 2u);

  // The player leaves marks on the pop-up, then goes back.
  auto& popup = *app.fe.fe_screen;
  // Each mark changes something that OpenedState records, so a pop-up brought back with its old
  // state would fail the comparison.
  popup.focus = 1;
  popup.hidden.insert(2);
  popup.selected.insert(1);
  popup.input_texts[1] = "typed";
  popup.clock_ms = 900;
  popup.transition_phase = 0;
  // The inner panel is reached through a pointer. If the kept pop-up shared it with the one on
  // screen, this mark would survive the re-opening and the panel total would be 3 instead of 2.
  popup.panels.begin()->second->hidden.insert(1);
  flow::fe_screen_back(app, 0, nullptr);
  ASSERT_EQ(app.fe.fe_screen_name, std::optional<std::string>("main"));

  // With the data gone, a reload would fail: the pop-up comes from what was loaded.
  std::filesystem::remove_all(t.tree.fe_data());
  // Emptied so that the counts below belong to the re-opening alone.
  s.calls.clear();
  // A stale value that the re-opening has to reset to 0, as a load does.
  app.fe.focused_button = 5;
  const auto generation = app.fe.screen_generation;
  kvq_testkit::LogCapture log;
  flow::open_fe_screen(app, "popup", 1, true);
  EXPECT_EQ(log.count({"WARN", "layout unavailable"}), 0u);
  ASSERT_EQ(app.fe.fe_screen_name, std::optional<std::string>("popup"));
  EXPECT_EQ(opened_state(*app.fe.fe_screen), fresh);
  EXPECT_EQ(app.fe.layout_stack.size(), 1u);
  // The opening hooks and the load resets ran as for a load.
  EXPECT_EQ(app.fe.focused_button, 0u);
  EXPECT_EQ(app.fe.screen_generation, generation + 1);
  EXPECT_EQ(s.count("room"), 1);
  EXPECT_EQ(s.count("lists"), 1);
  EXPECT_EQ(s.count("callback list"), 1);

  // A new start of the front end drops what was kept: then the files are read.
  flow::fe_screen_back(app, 0, nullptr);
  app.fe.popup_cache.clear();
  flow::open_fe_screen(app, "popup", 1, true);
  // The capture has run since before the first re-opening, which left this count at 0. The single
  // warning therefore comes from this open, which went to the deleted files.
  EXPECT_EQ(log.count({"WARN", "layout unavailable"}), 1u);
}

// With no history, going back in mode 0 does nothing at all: no sound, no exit, and the level
// stays. Mode -1 asks for the exit from the same state.
TEST(FeNavigation, ModeMinusOneAndEmptyHistory) {
  FeTree t;
  t.screen("main", "ID_MAINSCREEN");
  AppState app;
  auto& s = open_driftmoor::testing::fe_app(app, t);
  layout::nav::nav_stack_step(app.fe.nav_stack, "main", 0, false);  // recorded without history
  flow::fe_screen_back(app, 0, nullptr);
  EXPECT_TRUE(s.sounds.empty());
  EXPECT_FALSE(app.fe.exit_requested);
  EXPECT_EQ(app.fe.nav_stack.levels.size(), 1u);
  flow::fe_screen_back(app, -1, nullptr);
  EXPECT_TRUE(app.fe.exit_requested);
  EXPECT_EQ(s.sounds, (std::vector<std::uint32_t>{4}));
}

TEST(FeNavigation, GoBackByPageHook) {
  struct Case {
    const char* hook;
    bool goes_back;
  };
  // The page hook decides, whatever its case: the lower-case victory hook holds the player too.
  // The car set-up lets go here because the test installs no career with a loose part.
  const Case cases[] = {{"ID_VICTORYSCREEN", false}, {"id_fdvictoryscreen", false}, {"ID_CARSETUP", true},
                        {"ID_COMMSSERVERSCREEN", true}, {"ID_MAINSCREEN", true}};
  for (const auto& c : cases) {
    FeTree t;
    t.screen("first", "ID_NONE");
    t.screen("second", c.hook);
    AppState app;
    open_driftmoor::testing::fe_app(app, t);
    flow::open_fe_screen(app, "first", 0, true);
    flow::open_fe_screen(app, "second", 0, true);
    // Goes through the button's callback, where the hooks are examined, and not straight to
    // fe_screen_back.
    flow::run_bottom_bar_callback(app, std::string("GOBACK"), nullptr);
    EXPECT_EQ(app.fe.fe_screen_name, std::optional<std::string>(c.goes_back ? "first" : "second")) << c.hook;
  }
}

// The program's career names a part state whose part is not fitted: going
// back from the car set-up is held with the notice naming it.
TEST(FeNavigation, TheCarSetupHoldsAnUnfittedPartState) {
  FeTree t;
  t.screen("first", "ID_NONE");
  t.screen("carsetup", "ID_CARSETUP");
  AppState app;
  open_driftmoor::testing::fe_app(app, t);
  open_driftmoor::testing::CareerSessionFixture f;
  kvq_formats::career::PartRecord fitted, loose;
  fitted.part_id = 40;
  fitted.word_4 = 4000;
  loose.part_id = 41;
  loose.word_4 = 4001;
  // Both parts are in the catalogue, so the notice can find a name for either: part 41 has text
  // number 4001, which is "Pipe".
  f.s.catalogues.parts = {fitted, loose};
  f.s.catalogues.texts.fe_texts = {{4000, "Carb"}, {4001, "Pipe"}};
  // The parts were assigned directly, so the index over them has to be built before the career
  // looks one up.
  kvq_game::career::catalogues::index_parts(f.s.catalogues);
  kvq_game::career::record::OwnedCar car;
  car.parts = {40};
  // State is kept for 40 and 41 while the car's parts list holds 40 alone. That makes 41 the part
  // the notice must name.
  car.part_state = {{40, 0.0f}, {41, 0.0f}};
  f.s.career.garage = {car};
  // The fixture's session is moved from here, so later changes go through this pointer, which the
  // career shares.
  auto session = std::make_shared<open_driftmoor::career_ui::CareerSession>(std::move(f.s));
  app.career = std::make_unique<open_driftmoor::career_ui::SessionCareer>(session);
  app.fe.fe_game_type = 4;
  flow::open_fe_screen(app, "first", 0, true);
  flow::open_fe_screen(app, "carsetup", 0, true);
  flow::run_bottom_bar_callback(app, std::string("GOBACK"), nullptr);
  EXPECT_EQ(app.fe.fe_screen_name, std::optional<std::string>("carsetup"));
  ASSERT_TRUE(app.fe.dialog);
  EXPECT_EQ(app.fe.dialog_action, 2);
  EXPECT_TRUE(app.fe.dialog->message.ends_with("   Pipe")) << app.fe.dialog->message;

  // Fitted, the part lets the player leave.
  app.fe.dialog.reset();
  // Nobody answers the notice, so the test clears the box and its action code by hand. A code left
  // behind would look like a notice still open.
  app.fe.dialog_action = -1;
  // With 41 in the parts list, each part that has a state is fitted, and the same callback now
  // leaves the screen.
  session->career.garage[0].parts.push_back(41);
  flow::run_bottom_bar_callback(app, std::string("GOBACK"), nullptr);
  EXPECT_EQ(app.fe.fe_screen_name, std::optional<std::string>("first"));
  EXPECT_FALSE(app.fe.dialog);
}

TEST(FeNavigation, BottomBarCallbacks) {
  FeTree t;
  t.bottom_bar();
  t.screen("plain", "ID_NONE");
  t.screen("race", "ID_QUICKRACE", {}, {{"canplaygame", "1"}});
  AppState app;
  auto& s = open_driftmoor::testing::fe_app(app, t);
  flow::open_fe_screen(app, "plain", 0, true);
  kvq_testkit::LogCapture log;
  flow::run_bottom_bar_callback(app, std::string("PLAYGAME"), nullptr);
  EXPECT_EQ(s.count("playgame start"), 0);  // no canplaygame
  // An unknown callback and a missing one are both only logged, which makes two lines in all, one
  // of them naming "DANCE".
  flow::run_bottom_bar_callback(app, std::string("DANCE"), nullptr);
  flow::run_bottom_bar_callback(app, std::nullopt, nullptr);
  EXPECT_EQ(log.count({"INFO open_driftmoor::app::fe_flow: bottom bar callback not ported", "callback=\"DANCE\""}), 1u);
  EXPECT_EQ(log.count("bottom bar callback not ported"), 2u);
  flow::run_bottom_bar_callback(app, std::string("QUIT"), nullptr);
  EXPECT_EQ(app.fe.dialog_action, 0);
  ASSERT_TRUE(app.fe.dialog);
  EXPECT_EQ(app.fe.dialog->buttons.size(), 2u);

  flow::open_fe_screen(app, "race", 0, true);
  EXPECT_FALSE(bar_disabled(app, "ID_PLAYGAMEBUTTON"));
  // The button is found by name whatever its case, and pressing it runs its callback. This
  // screen's canplaygame setting is what allows the race to start.
  flow::press_bottom_bar_button(app, "id_playgamebutton", nullptr);
  EXPECT_EQ(s.count("start race"), 1);
  // The cash elements are hidden outside the career.
  const std::string_view names[] = {"ID_CASHBKGD"};
  const auto cash = layout::buttons::find_elements_by_name(*app.fe.bottom_bar, names);
  ASSERT_EQ(cash.size(), 1u);
  // The search returns pairs, and the first half of each is the key under which the hidden set
  // stores an element.
  EXPECT_TRUE(app.fe.bottom_bar->hidden.contains(cash.front().first));
}

// ---- screen loading ----

TEST(FeScreenLoading, AMissingLayoutChangesNothing) {
  FeTree t;
  t.screen("main", "ID_MAINSCREEN");
  AppState app;
  auto& s = open_driftmoor::testing::fe_app(app, t);
  screens::load_fe_screen(app, "main");
  const auto generation = app.fe.screen_generation;
  s.calls.clear();
  kvq_testkit::LogCapture log;
  // The load has to fail before it touches anything: the old screen, its generation and the
  // services stay as they were, and one warning is the only trace.
  screens::load_fe_screen(app, "nosuch");
  EXPECT_EQ(app.fe.fe_screen_name, std::optional<std::string>("main"));
  EXPECT_EQ(app.fe.screen_generation, generation);
  EXPECT_TRUE(s.calls.empty());
  EXPECT_EQ(log.count({"WARN open_driftmoor::app::fe_screens: layout unavailable", "name=\"nosuch\""}), 1u);
}

TEST(FeScreenLoading, EntryPopUpsAndTheOldestCoveredScreen) {
  FeTree t;
  t.screen("win", "id_VictoryScreen");
  t.screen("VictoryMessage", "ID_NONE");
  t.screen("fdwin", "ID_FDVICTORYSCREEN");
  AppState app;
  auto& s = open_driftmoor::testing::fe_app(app, t);
  // Makes the recording services answer true when the callback list runs during the load.
  s.callback_list_result = true;
  screens::load_fe_screen(app, "win");
  EXPECT_EQ(app.fe.fe_screen_name, std::optional<std::string>("VictoryMessage"));
  EXPECT_EQ(app.fe.fe_game_type, 10);
  EXPECT_TRUE(app.fe.nav_stack.back_locked);
  // The victory screen was not replaced: it lies covered on the stack with its message shown above
  // it.
  ASSERT_EQ(app.fe.layout_stack.size(), 1u);
  // The pop-up shows, the covered victory screen decides.
  EXPECT_EQ(screens::screen_entry_popup(app), std::optional<std::string>("VictoryMessage"));

  // A separate application, so the back lock and game type left by the first victory screen cannot
  // satisfy these checks.
  AppState fd;
  auto& s2 = open_driftmoor::testing::fe_app(fd, t);
  s2.callback_list_result = true;
  screens::load_fe_screen(fd, "fdwin");
  EXPECT_EQ(fd.fe.fe_screen_name, std::optional<std::string>("fdwin"));
  EXPECT_TRUE(fd.fe.nav_stack.back_locked);
}

// Loading some screens by name clears their own state: the chronicle slider
// (also when the layout is missing), the join and peer-to-peer screens'.
TEST(FeScreenLoading, ScreensClearTheirOwnStateByName) {
  FeTree t;
  for (const char* name : {"CHRONICLE", "chronicles", "joingame", "CreateGame", "peertopeerip", "main"})
    t.screen(name, "ID_NONE");
  struct Case {
    const char* name;
    bool chronicle, join, peer;
  };
  // The whole name is compared without regard to case: "JoinGame" matches, while "joingames" and
  // "chronicles" do not, although they begin like a matching name.
  const Case cases[] = {{"CHRONICLE", true, false, false},    {"chronicle", true, false, false},
                        {"chronicles", false, false, false},  {"JoinGame", false, true, false},
                        {"CreateGame", false, true, false},   {"peertopeerip", false, false, true},
                        {"main", false, false, false},        {"joingames", false, false, false}};
  for (const auto& c : cases) {
    AppState app;
    open_driftmoor::testing::fe_app(app, t);
    // Every value starts away from its cleared state, so a reset that happens, or wrongly happens,
    // can be seen.
    app.fe.chronicle_position = 12;
    app.fe.chronicle_drag = open_driftmoor::app::fe::ChronicleDrag{40, 12};
    app.fe.chronicle_drag_mark = 7;
    app.fe.join_screen_flag = true;
    app.fe.join_screen_text = "host";
    app.fe.peer_to_peer_value = 9;
    screens::load_fe_screen(app, c.name);
    // The position, the drag and its mark must all be cleared together to count as a reset.
    EXPECT_EQ(!app.fe.chronicle_position && !app.fe.chronicle_drag && app.fe.chronicle_drag_mark == 0, c.chronicle)
        << c.name;
    EXPECT_EQ(!app.fe.join_screen_flag && !app.fe.join_screen_text, c.join) << c.name;
    EXPECT_EQ(app.fe.peer_to_peer_value == 0, c.peer) << c.name;
  }
}

TEST(FeScreenLoading, LeavingTheOptionsScreenStoresItsHudOptions) {
  FeTree t;
  t.screen("options", "id_optionsscreen");
  t.screen("main", "ID_MAINSCREEN");
  AppState app;
  auto& s = open_driftmoor::testing::fe_app(app, t);
  flow::open_fe_screen(app, "options", 0, true);
  // Opening the screen stores nothing; the call comes when the player moves off it.
  EXPECT_EQ(s.count("hud options if changed"), 0);
  flow::open_fe_screen(app, "main", 0, true);
  EXPECT_EQ(s.count("hud options if changed"), 1);
}

// ---- dialogs and actions ----

TEST(FeActions, QuitAnswers) {
  for (const bool yes : {true, false}) {
    AppState app;
    open_driftmoor::testing::fe_app(app, FeTree{});
    flow::show_fe_dialog(app, true, 811, 0, 0);
    ASSERT_TRUE(app.fe.dialog);
    // Button 0 is yes and button 1 is no. The step below turns the press into a dialog result, and
    // run_fe_action then acts on that result.
    app.fe.dialog->buttons[yes ? 0 : 1].pressed = true;
    flow::step_fe_dialog(app);
    EXPECT_EQ(app.fe.dialog_result, (open_driftmoor::app::fe::DialogResult{yes, 0, 0}));
    EXPECT_EQ(flow::run_fe_action(app, nullptr), yes);
    EXPECT_EQ(app.fe.exit_requested, yes);
    // Running the action sets its code back to -1, so one answer cannot be carried out twice.
    EXPECT_EQ(app.fe.dialog_result.action, -1);
    EXPECT_FALSE(flow::run_fe_action(app, nullptr));  // taken once
  }
}

TEST(FeActions, TheSameDialogIsNotRaisedTwiceAndTheFadeDropsIt) {
  FeTree t;
  t.screen("main", "ID_MAINSCREEN");
  AppState app;
  open_driftmoor::testing::fe_app(app, t);
  screens::load_fe_screen(app, "main");
  // The dialogs count 128 ticks to the second: 1000 ms are 128 ticks, and that is the value
  // returned when the box is raised.
  app.fe.fe_screen->clock_ms = 1000;  // 128 ticks
  EXPECT_EQ(flow::show_fe_dialog(app, false, 78, 0, 11), 128u);
  app.fe.dialog->message = "marker";
  // The same code, 11, is already in the slot, so the call returns 0 and leaves the box alone. The
  // marker text would be gone if a new box had been built.
  EXPECT_EQ(flow::show_fe_dialog(app, false, 78, 0, 11), 0u);
  EXPECT_EQ(app.fe.dialog->message, "marker");
  flow::step_fe_dialog(app);
  EXPECT_TRUE(app.fe.fe_screen->input_blocked);
  flow::show_fe_dialog(app, false, 78, 0, 2);  // another code replaces it
  EXPECT_EQ(app.fe.dialog_action, 2);
  // 2000 ms are 256 ticks, which is 128 after the box was raised and enough for the full fade of
  // 255.
  app.fe.fe_screen->clock_ms = 2000;  // faded in
  flow::step_fe_dialog(app);
  EXPECT_EQ(app.fe.dialog->fade, 255);
  app.fe.dialog->buttons[0].pressed = true;
  // The press stores the answer and gives input back to the screen at once, but the box stays in
  // its slot until it has faded out.
  flow::step_fe_dialog(app);
  EXPECT_EQ(app.fe.dialog_result, (open_driftmoor::app::fe::DialogResult{true, 2, 0}));
  EXPECT_FALSE(app.fe.dialog_text);
  ASSERT_TRUE(app.fe.dialog);  // fading out
  EXPECT_FALSE(app.fe.fe_screen->input_blocked);
  // 250 ms are 32 ticks, by which time the fade is over: the next step empties the slot and sets
  // the action code to -1.
  app.fe.fe_screen->clock_ms = 2000 + 250;  // 32 ticks later
  flow::step_fe_dialog(app);
  EXPECT_FALSE(app.fe.dialog);
  EXPECT_EQ(app.fe.dialog_action, -1);
}

TEST(FeActions, DecalNumbers) {
  struct Case {
    std::optional<std::string> text;
    int decal;
  };
  const Case cases[] = {{"7", 7}, {"", 255}, {std::nullopt, 255}, {"-3", 255}, {"150", 99}, {"x", 0}, {"+12", 12}};
  for (const auto& c : cases) {
    // The decal goes to the career's selected car; without one nothing is stored.
    AppState app;
    open_driftmoor::testing::fe_app(app, FeTree{});
    app.fe.dialog_text = c.text;
    // Code 12 is the decal box's action. With no career car to receive the number, it returns
    // false for each text in the table.
    app.fe.dialog_result = {true, 12, 0};
    EXPECT_FALSE(flow::run_fe_action(app, nullptr));
  }
  auto box = layout::overlays::new_input_dialog("decal", true, 2);
  EXPECT_TRUE(layout::overlays::type_dialog_character(box, '1'));
  EXPECT_TRUE(layout::overlays::type_dialog_character(box, '2'));
  EXPECT_FALSE(layout::overlays::type_dialog_character(box, '3'));  // a third digit cannot be typed
}

struct ReplayFolder {
  kvq_testkit::TempDir dir;
  void file(const std::string& name) const { std::ofstream(dir.path() / name) << "x"; }
};

TEST(FeActions, DeletingAReplayTakesItsPair) {
  ReplayFolder f;
  f.file("a.rpl");
  // The capital extension counts as a replay too, and together with b.prpl it forms one list
  // entry. The list is therefore a, b, c, d.
  f.file("b.RPL");
  f.file("b.prpl");
  f.file("c.rpl");
  std::filesystem::create_directories(f.dir.path() / "d.rpl");  // a folder of that name
  AppState app;
  auto& s = open_driftmoor::testing::fe_app(app, FeTree{});
  // The folder of this path is the one that is listed. The file itself is not created, so it adds
  // no entry.
  app.own_replay_path = f.dir.path() / "own.prpl";
  app.replay_state.replay_list_index = 1;  // b
  app.fe.dialog_result = {true, 5, 0};
  kvq_testkit::LogCapture log;
  flow::run_fe_action(app, nullptr);
  EXPECT_FALSE(std::filesystem::exists(f.dir.path() / "b.RPL"));
  EXPECT_FALSE(std::filesystem::exists(f.dir.path() / "b.prpl"));
  EXPECT_TRUE(std::filesystem::exists(f.dir.path() / "a.rpl"));
  // One line for each file of the pair.
  EXPECT_EQ(log.count("INFO open_driftmoor::app::replay: replay deleted"), 2u);
  EXPECT_EQ(s.count("lists"), 1);

  // The folder named like a replay is refused; the selection stays in the list.
  app.replay_state.replay_list_index = 9;
  // Index 9 lies past the entries a, c and d and is taken as the last one, which is the folder.
  app.fe.dialog_result = {true, 5, 0};
  flow::run_fe_action(app, nullptr);
  EXPECT_TRUE(std::filesystem::is_directory(f.dir.path() / "d.rpl"));
  EXPECT_EQ(log.count({"WARN open_driftmoor::app::replay: replay delete failed", "not a file"}), 1u);
  EXPECT_EQ(app.replay_state.replay_list_index, 2u);  // a, c, d

  // The last entry deleted: the selection moves to the new last one.
  std::filesystem::remove(f.dir.path() / "d.rpl");
  app.replay_state.replay_list_index = 1;
  app.fe.dialog_result = {true, 5, 0};
  flow::run_fe_action(app, nullptr);
  // With a and c in the list, index 1 deleted c. One entry is left, so the selection falls back to
  // 0.
  EXPECT_EQ(app.replay_state.replay_list_index, 0u);

  // An empty list changes nothing.
  ReplayFolder empty;
  AppState none;
  auto& s2 = open_driftmoor::testing::fe_app(none, FeTree{});
  none.own_replay_path = empty.dir.path() / "own.prpl";
  none.fe.dialog_result = {true, 5, 0};
  flow::run_fe_action(none, nullptr);
  // Nothing was deleted, so the lists are not filled again either.
  EXPECT_EQ(s2.count("lists"), 0);
}

TEST(FeActions, NoAnswersAndLeavingWithoutASession) {
  // The answer no to each of these codes must have no effect: no exit and no call to the services.
  for (const std::int64_t code : {0, 4, 5, 13}) {
    AppState app;
    auto& s = open_driftmoor::testing::fe_app(app, FeTree{});
    app.fe.dialog_result = {false, code, 0};
    EXPECT_FALSE(flow::run_fe_action(app, nullptr));
    EXPECT_FALSE(app.fe.exit_requested);
    EXPECT_TRUE(s.calls.empty()) << code;
  }
  // Without a session there is nothing to leave, so no line is logged and no leave is queued for
  // later.
  AppState app;
  kvq_testkit::LogCapture log;
  flow::leave_network_session(app);
  EXPECT_EQ(log.count("session left"), 0u);
  EXPECT_TRUE(app.fe.pending_leaves.empty());
}

TEST(FeActions, TheGameNameIsKeptReplacingTheOldFile) {
  kvq_testkit::TempDir save;
  // The variable belongs to the whole process, so its old value is kept and put back at the end,
  // or removed if there was none.
  const auto old = kvq_platform::env::var_bytes("KVQ5_SAVE_DIR");
  ::setenv("KVQ5_SAVE_DIR", save.path().c_str(), 1);
  // Longer than the new name on purpose: a write that did not truncate the file would leave the
  // tail of this text behind.
  std::ofstream(save.path() / "comms_gamename.txt") << "an older and longer game name";
  AppState app;
  open_driftmoor::testing::fe_app(app, FeTree{});
  app.fe.dialog_text = "Sunday \xC3\xA9vening race at the coast";
  app.fe.dialog_result = {true, 8, 0};
  flow::run_fe_action(app, nullptr);
  std::ifstream in(save.path() / "comms_gamename.txt");
  const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The limit counts characters and not bytes: "Sunday " is 7, the accented letter 1, "vening" 6
  // and the blank 1. That makes 15 characters in 16 bytes, and the two-byte letter stays whole.
  EXPECT_EQ(kept, "Sunday \xC3\xA9vening ");  // its first 15 characters
  if (old) {
    ::setenv("KVQ5_SAVE_DIR", old->c_str(), 1);
  } else {
    ::unsetenv("KVQ5_SAVE_DIR");
  }
}

TEST(FeActions, AnEmptySalePriceRefillsTheLists) {
  AppState app;
  auto& s = open_driftmoor::testing::fe_app(app, FeTree{});
  app.fe.dialog_text = "";
  // Code 6 is the sale price's action. An empty price still counts as an answer, and the lists are
  // filled again once.
  app.fe.dialog_result = {true, 6, 0};
  flow::run_fe_action(app, nullptr);
  EXPECT_EQ(s.count("lists"), 1);
}

// ---- menu keys and key routines ----

TEST(FeKeys, BackAndExit) {
  FeTree t;
  t.bottom_bar();
  t.screen("main", "ID_MAINSCREEN");
  t.screen("next", "ID_NONE");
  AppState app;
  open_driftmoor::testing::fe_app(app, t);
  EXPECT_FALSE(input::press_back_or_exit(app, input::kBackKey, nullptr));  // no bottom bar yet
  flow::open_fe_screen(app, "main", 0, true);
  EXPECT_FALSE(input::press_back_or_exit(app, input::kBackKey, nullptr));  // one screen, flag clear
  EXPECT_FALSE(input::press_back_or_exit(app, 'x', nullptr));
  flow::open_fe_screen(app, "next", 0, true);
  // Two screens are now recorded on the level, so the same key that was refused above is handled.
  EXPECT_TRUE(input::press_back_or_exit(app, input::kBackKey, nullptr));
  EXPECT_EQ(app.fe.fe_screen_name, std::optional<std::string>("main"));

  // The exit key does not leave at once but raises the quit question, whose action code is 0.
  EXPECT_TRUE(input::press_back_or_exit(app, input::kExitKey, nullptr));
  EXPECT_EQ(app.fe.dialog_action, 0);
  // A box in the slot: handled, nothing new opens.
  app.fe.dialog->message = "held";
  app.fe.dialog->visible = false;
  // A box that is not visible still occupies the slot. The key counts as handled, and the kept
  // message shows that the box was not replaced.
  EXPECT_TRUE(input::press_back_or_exit(app, input::kExitKey, nullptr));
  EXPECT_EQ(app.fe.dialog->message, "held");
}

TEST(FeKeys, BackLockedAndNoBackButton) {
  FeTree t;
  // A bottom bar that holds one cash element and no back button.
  t.tree.write_layout("bottombar.lay", kvq_testkit::layout_text::lay_script(std::vector<kvq_testkit::layout_text::LayElement>{
                                           {"KVQ5.Rectangle", {{"name", "ID_CASHBKGD"}}}}));
  t.screen("main", "ID_MAINSCREEN");
  AppState app;
  open_driftmoor::testing::fe_app(app, t);
  flow::open_fe_screen(app, "main", 0, true);
  // Removes the other reason for refusing the key, that this is the first screen, so the missing
  // button alone decides. The exit key depends on that button as well and raises no quit question.
  app.fe.nav_stack.root_back_allowed = true;
  EXPECT_FALSE(input::press_back_or_exit(app, input::kBackKey, nullptr));
  EXPECT_FALSE(input::press_back_or_exit(app, input::kExitKey, nullptr));
  EXPECT_FALSE(app.fe.dialog);
}

TEST(FeKeys, CareerFirstAndTheEndOfEra) {
  FeTree t;
  t.screen("careerfirst", "ID_NONE");
  t.screen("tournament", "ID_TOURNYSCREEN");
  // The escape key and the overlay's own continue must lead to the same place; each gets a fresh
  // application.
  for (const bool by_escape : {true, false}) {
    AppState app;
    open_driftmoor::testing::fe_app(app, t);
    flow::open_fe_screen(app, "careerfirst", 0, true);
    // Puts an end-of-era overlay on the screen. It sits in a borrowed cell, and the temporary
    // borrow ends with this statement, before the key routine needs the cell.
    app.fe.fe_screen->end_of_era.borrow_mut()->emplace();
    if (by_escape) {
      input::fe_escape_key(app, input::kExitKey, nullptr);
    } else {
      input::continue_from_overlay(app);
    }
    EXPECT_EQ(app.fe.fe_screen_name, std::optional<std::string>("tournament"));
  }
  AppState app;
  open_driftmoor::testing::fe_app(app, t);
  flow::open_fe_screen(app, "tournament", 0, true);
  app.fe.fe_screen->end_of_era.borrow_mut()->emplace();
  input::fe_escape_key(app, input::kExitKey, nullptr);
  // Away from the careerfirst screen, escape only marks the overlay to be skipped. The screen
  // stays, and no second visit is recorded.
  EXPECT_EQ((*app.fe.fe_screen->end_of_era.borrow())->record.skip, 1);
  EXPECT_EQ(app.fe.fe_screen_name, std::optional<std::string>("tournament"));
  EXPECT_EQ(app.fe.nav_stack.levels.front().visited.size(), 1u);
}

TEST(FeKeys, TypedCharacters) {
  struct Case {
    std::uint32_t in;
    std::optional<std::uint32_t> code;
  };
  // Cyrillic letters map to their Windows-1251 bytes: 0x0410 is 192, so 0x0416, six further on, is
  // 198. The two forms of the letter with dots take the code of the plain letter, 197 and 229. The
  // control range 0x80 to 0x9F is read as Windows-1252, where 0x80 is the euro sign, 8364. A
  // character outside these sets has no code.
  const Case cases[] = {{0x0416, 198}, {0x0451, 229}, {0x20AC, 8364}, {0x0080, 8364}, {0x4E2D, std::nullopt},
                        {0x0401, 197}, {'a', 'a'},   {0x009F, 376},   {0x0410, 192},  {0x044F, 255}};
  for (const auto& c : cases) EXPECT_EQ(input::fe_character_code(c.in), c.code) << c.in;

  AppState app;
  open_driftmoor::testing::fe_app(app, FeTree{});
  EXPECT_FALSE(input::type_fe_character(app, 'a'));  // no screen, no dialog
  // A dialog with an input line takes characters even though no screen is loaded.
  app.fe.dialog = layout::overlays::new_input_dialog("name", false, 15);
  EXPECT_TRUE(input::type_fe_character(app, 0x20AC));
  EXPECT_FALSE(input::type_fe_character(app, 0x4E2D));
  // The euro sign is stored as three bytes of UTF-8, and the refused character left nothing
  // behind.
  EXPECT_EQ(app.fe.dialog->input_line, std::optional<std::string>("\xE2\x82\xAC"));
}

TEST(FeKeys, MenuKeysAndInputBlocked) {
  FeTree t;
  t.screen("main", "ID_MAINSCREEN");
  AppState app;
  open_driftmoor::testing::fe_app(app, t);
  // With no screen loaded there is nothing to block the input.
  EXPECT_FALSE(input::fe_input_blocked(app));
  flow::open_fe_screen(app, "main", 0, true);
  // Any phase other than 0 stands for a transition still running; input comes back when the phase
  // returns to 0.
  app.fe.fe_screen->transition_phase = 1;
  EXPECT_TRUE(input::fe_input_blocked(app));
  app.fe.fe_screen->transition_phase = 0;
  EXPECT_FALSE(input::fe_input_blocked(app));
}

}  // namespace
}  // namespace fe_flow_test
