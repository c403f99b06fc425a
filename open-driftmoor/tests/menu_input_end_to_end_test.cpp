// End to end in one process on the demo tree through the window loop and
// its scripted event source: keys, the mouse and a virtual pad drive the
// menus from "gamesetup" to "quickrace" and back (a click also with a box
// up), and the pad's play-game input on "quickrace" takes the play-game path.

#include <gtest/gtest.h>

#include <fstream>

#include "fe_fixture.hpp"
#include "kvq_input/gamepad.hpp"
#include "kvq_platform/pads/virtual.hpp"
#include "kvq_testkit/layout_text.hpp"
#include "kvq_ui/layout/buttons.hpp"
#include "kvq_ui/layout/state.hpp"
#include "menu_window_run.hpp"
#include "open_driftmoor/app/fe_flow.hpp"
#include "open_driftmoor/app/input/pointer.hpp"

namespace menu_input_end_to_end_test {
namespace {

namespace win = kvq_platform::window;
namespace pads = kvq_platform::pads;
namespace flow = open_driftmoor::app::fe_flow;
namespace loopctl = open_driftmoor::loopctl;
using open_driftmoor::app::state::AppState;

// The front end's neighbours as the program has them, the race start recorded.
class Services final : public open_driftmoor::app::fe::FeServices {
 public:
  std::vector<std::string> starts;
  void start_race_from_fe(AppState& app, open_driftmoor::app::fe::ActiveLoop*) override {
    starts.push_back(app.fe.fe_screen_name.value_or(""));
  }
};

struct MenuRun : open_driftmoor::testing::MenuWindowRun {
  open_driftmoor::testing::NoFocusOff focus;
  Services* fe = nullptr;

  MenuRun() {
    app.race_setup.emplace();
    app.fe_start_screen = "gamesetup";
    app.prepared.front_end_start = true;
    app.fe.skip_start_movies = true;
    auto s = std::make_unique<Services>();
    fe = s.get();
    app.fe.services = std::move(s);
  }
  // The bottom bar's back key.
  void back() {
    win::KeyEvent e;
    e.text = "b";
    e.pressed = true;
    send(win::ev::Keyboard{e});
  }
  std::string shown() const { return app.fe.fe_screen_name.value_or("(none)"); }
  // A point where the hit test finds the named element, from the built layout.
  std::pair<float, float> centre(open_driftmoor::app::fe::Screen& s, std::string_view name) {
    const std::string_view names[] = {name};
    const auto found = kvq_game::layout::buttons::find_elements_by_name(s, names);
    EXPECT_FALSE(found.empty()) << name;
    if (found.empty()) return {0.0f, 0.0f};
    const auto point = open_driftmoor::testing::point_hitting(s, found.front().first);
    if (!point) ADD_FAILURE() << "no point hits " << name;
    return point.value_or(std::pair{0.0f, 0.0f});
  }
  // The same, off the open box's buttons.
  std::pair<float, float> centre_off_dialog(open_driftmoor::app::fe::Screen& s, std::string_view name) {
    namespace ptr = kvq_game::layout::pointer;
    const std::string_view names[] = {name};
    const auto found = kvq_game::layout::buttons::find_elements_by_name(s, names);
    EXPECT_FALSE(found.empty()) << name;
    for (float y = 0; !found.empty() && y < 480; y += 2)
      for (float x = 0; x < 640; x += 2) {
        ptr::set_screen_pointer(s, ptr::Point{x, y});
        if (ptr::hit_index(ptr::element_under_pointer(s)) == found.front().first &&
            !open_driftmoor::app::input::dialog_button_at(app, x, y))
          return {x, y};
      }
    ADD_FAILURE() << "no point off the box hits " << name;
    return {0.0f, 0.0f};
  }
};

TEST(MenuInputEndToEnd, KeysMouseAndPadDriveTheMenus) {
  pads::vpad::SdlJoystickSession session;
  ASSERT_TRUE(session.ok());
  pads::vpad::flush_pad_events();
  auto pad = pads::vpad::VirtualPad::attach(pads::vpad::virtual_gamepad("Menu Pad"));
  ASSERT_TRUE(pad);
  pads::SdlPadBackend backend;
  MenuRun r;
  r.app.pads.emplace(kvq_input::gamepad::open_gamepads(backend));

  loopctl::dispatch_app_event(r.app, r.loop, win::Resumed{}, r.services);
  ASSERT_EQ(r.source.windows.size(), 1u);
  // No profile yet: "selectname" over "gamesetup"; its back lands there.
  flow::fe_go_back(r.app, &r.loop);
  r.settle();
  ASSERT_EQ(r.shown(), "gamesetup");
  const auto quick = r.app.fe.fe_screen ? kvq_game::layout::buttons::collect_screen_buttons(*r.app.fe.fe_screen)
                                        : std::vector<kvq_game::layout::buttons::ScreenButton>{};
  ASSERT_FALSE(quick.empty());
  const std::uint64_t quick_index = quick.front().index;

  // Keys: Down takes the pad focus, Up climbs the menu's column to the
  // quick-race button at its top, Enter accepts it.
  r.key(win::NamedKey::ArrowDown);
  EXPECT_EQ(r.app.fe.pad_focus.mode, 1u);
  for (std::size_t k = 0; k < quick.size() && r.app.fe.pad_focus.element != quick_index; ++k) {
    const std::uint64_t before = r.app.fe.pad_focus.element;
    r.key(win::NamedKey::ArrowUp);
    EXPECT_LT(r.app.fe.pad_focus.element, before);
  }
  EXPECT_EQ(r.app.fe.pad_focus.element, quick_index);
  r.key(win::NamedKey::Enter);
  EXPECT_EQ(r.shown(), "quickrace");
  r.settle();

  // The bottom bar's back returns.
  ASSERT_TRUE(r.app.fe.bottom_bar);
  r.back();
  EXPECT_EQ(r.shown(), "gamesetup");
  r.settle();

  // The mouse: a click on the quick-race button, and back again.
  r.click(r.centre(*r.app.fe.fe_screen, "ID_QUICKRACEBUTTON"));
  EXPECT_EQ(r.shown(), "quickrace");
  r.settle();
  r.back();
  EXPECT_EQ(r.shown(), "gamesetup");
  r.settle();

  // With a box up, a click off its buttons reaches the screen below it.
  flow::show_fe_dialog(r.app, true, 811, 0, 0);
  ASSERT_TRUE(r.app.fe.dialog);
  r.click(r.centre_off_dialog(*r.app.fe.fe_screen, "ID_QUICKRACEBUTTON"));
  EXPECT_EQ(r.shown(), "quickrace");
  if (r.app.fe.dialog) {
    for (const auto& b : r.app.fe.dialog->buttons) EXPECT_FALSE(b.pressed);
  }
  r.app.fe.dialog.reset();
  r.settle();
  r.back();
  EXPECT_EQ(r.shown(), "gamesetup");
  r.settle();

  // The virtual pad.
  const auto press = [&](int button) {
    ASSERT_TRUE(pad->set_button(button, true));
    r.platform.t += std::chrono::milliseconds(16);
    r.redraw();
    ASSERT_TRUE(pad->set_button(button, false));
    r.platform.t += std::chrono::milliseconds(16);
    r.redraw();
  };
  // The d-pad: the pad takes the focus from the pointer, up climbs to the
  // quick-race button, and A accepts what it holds.
  ASSERT_EQ(r.app.fe.pad_focus.mode, 0u);
  press(pads::kGamepadButtonDpadDown);
  EXPECT_EQ(r.app.fe.pad_focus.mode, 1u);
  for (std::size_t k = 0; k < quick.size() && r.app.fe.pad_focus.element != quick_index; ++k)
    press(pads::kGamepadButtonDpadUp);
  EXPECT_EQ(r.app.fe.pad_focus.mode, 1u);
  EXPECT_EQ(r.app.fe.pad_focus.element, quick_index);
  press(pads::kGamepadButtonSouth);
  EXPECT_EQ(r.shown(), "quickrace");
  r.settle();
  r.back();
  r.settle();
  // With the pointer holding the focus A is the pressed button's accept.
  r.app.fe.pad_focus.mode = 0;
  press(pads::kGamepadButtonSouth);
  EXPECT_EQ(r.shown(), "quickrace");
  r.settle();

  // The pad's play-game input on "quickrace" takes the play-game path there.
  press(pads::kGamepadButtonStart);
  EXPECT_EQ(r.fe->starts, std::vector<std::string>{"quickrace"});
  EXPECT_FALSE(r.loop.exiting());
  r.app.pads.reset();
  loopctl::dispatch_app_event(r.app, r.loop, win::LoopExiting{}, r.services);
}

// The bottom bar's Back as it is drawn is what a click on it does: on the
// options screen and on the players' pop-up over the main menu a drawn Back
// takes the player back, as the 'b' key does.
TEST(MenuInputEndToEnd, AClickOnTheBarsDrawnBackGoesBack) {
  MenuRun r;
  loopctl::dispatch_app_event(r.app, r.loop, win::Resumed{}, r.services);
  r.settle();
  ASSERT_TRUE(r.app.fe.bottom_bar);
  const auto back_drawn_enabled = [&] {
    const std::string_view names[] = {"ID_BACKBUTTON"};
    const auto found = kvq_game::layout::buttons::find_elements_by_name(*r.app.fe.bottom_bar, names);
    return !found.empty() && !kvq_game::layout::state::is_element_disabled_global(*r.app.fe.bottom_bar,
                                                                                   found.front().first);
  };
  // No profile yet: "selectname" is up over "gamesetup", a level in.
  ASSERT_EQ(r.shown(), "selectname");
  ASSERT_EQ(r.app.fe.nav_stack.levels.size(), 2u);
  if (back_drawn_enabled()) {
    r.click(r.centre(*r.app.fe.bottom_bar, "ID_BACKBUTTON"));
    EXPECT_EQ(r.shown(), "gamesetup");
  } else {
    flow::fe_go_back(r.app, &r.loop);
  }
  r.settle();
  ASSERT_EQ(r.shown(), "gamesetup");
  flow::open_options_screen(r.app);
  r.settle();
  ASSERT_EQ(r.shown(), "options");
  ASSERT_TRUE(back_drawn_enabled());
  r.click(r.centre(*r.app.fe.bottom_bar, "ID_BACKBUTTON"));
  EXPECT_EQ(r.shown(), "gamesetup");
  loopctl::dispatch_app_event(r.app, r.loop, win::LoopExiting{}, r.services);
}

}  // namespace
}  // namespace menu_input_end_to_end_test
