// End to end in one process on the demo tree through the window loop and
// its scripted event source: keys, the mouse and a virtual pad drive the
// menus from "gamesetup" to "quickrace" and back, and the pad's play-game
// input on "quickrace" takes the play-game path.

#include <gtest/gtest.h>

#include <fstream>

#include "fe_fixture.hpp"
#include "kvq_input/gamepad.hpp"
#include "kvq_platform/pads/virtual.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/layout_text.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "kvq_ui/layout/buttons.hpp"
#include "kvq_ui/layout/pointer.hpp"
#include "open_driftmoor/app/fe_flow.hpp"
#include "open_driftmoor/app/race_start/audio.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/loopctl.hpp"
#include "open_driftmoor/main.hpp"
#include "window_loop_fakes.hpp"

namespace menu_input_end_to_end_test {
namespace {

namespace win = kvq_platform::window;
namespace pads = kvq_platform::pads;
namespace flow = open_driftmoor::app::fe_flow;
namespace loopctl = open_driftmoor::loopctl;
using open_driftmoor::app::state::AppState;

struct NoFocusOff {
  bool was = open_driftmoor::main::NO_FOCUS.exchange(false);
  ~NoFocusOff() { open_driftmoor::main::NO_FOCUS.store(was); }
};

struct NoDevice final : open_driftmoor::app::race_start::audio::RaceAudioLoaders {
  std::expected<kvq_audio::mixer::output::AudioOutput, kvq_base::Error> start_output() override {
    return std::unexpected(kvq_base::Error("no audio device"));
  }
};

// The front end's neighbours as the program has them, the race start recorded.
class Services final : public open_driftmoor::app::fe::FeServices {
 public:
  std::vector<std::string> starts;
  void start_race_from_fe(AppState& app, open_driftmoor::app::fe::ActiveLoop*) override {
    starts.push_back(app.fe.fe_screen_name.value_or(""));
  }
};

struct MenuRun {
  NoFocusOff focus;
  kvq_testkit::TempDir dir;
  AppState app;
  open_driftmoor::testing::FakePacerPlatform platform;
  loopctl::LoopServices services;
  NoDevice audio;
  win::ScriptedEventSource source;
  win::ActiveLoop loop{source};
  Services* fe = nullptr;

  MenuRun() {
    kvq_testkit::demo::write_demo_data(dir.path());
    app.game_data_root = dir.path();
    app.race_setup.emplace();
    app.fe_start_screen = "gamesetup";
    app.prepared.front_end_start = true;
    app.fe.skip_start_movies = true;
    auto s = std::make_unique<Services>();
    fe = s.get();
    app.fe.services = std::move(s);
    services.make_front = [](const std::shared_ptr<win::Window>& w)
        -> std::expected<kvq_renderer::front::RendererFront, kvq_base::Error> {
      return kvq_renderer::front::new_headless_front(w->inner_size().width, w->inner_size().height);
    };
    services.pacer = &platform;
    services.fe_audio = &audio;
  }
  void send(win::WindowEventKind e) { loopctl::dispatch_app_event(app, loop, win::WindowEvent{1, std::move(e)}, services); }
  void redraw() { send(win::ev::RedrawRequested{}); }
  void key(win::NamedKey k) {
    win::KeyEvent e;
    e.named = k;
    e.pressed = true;
    send(win::ev::Keyboard{e});
  }
  // A layout point as the window's pixels (the 4:3 area centred at full height).
  void move_to(std::pair<float, float> p) {
    const auto size = source.windows.at(0)->inner_size();
    const double w = size.width, h = size.height;
    double x = p.first / 640.0 * w;
    if (w / h > 4.0 / 3.0) {
      const double f = (4.0 / 3.0) / (w / h);
      x = (p.first / 640.0 * f + (1.0 - f) / 2.0) * w;
    }
    send(win::ev::CursorMoved{x, p.second / 480.0 * h});
  }
  // The bottom bar's back key.
  void back() {
    win::KeyEvent e;
    e.text = "b";
    e.pressed = true;
    send(win::ev::Keyboard{e});
  }
  void click(std::pair<float, float> p) {
    move_to(p);
    send(win::ev::MouseInput{win::MouseButton::Left, true});
    send(win::ev::MouseInput{win::MouseButton::Left, false});
  }
  std::string shown() const { return app.fe.fe_screen_name.value_or("(none)"); }
  // A point where the hit test finds the named element, from the built layout.
  std::pair<float, float> centre(open_driftmoor::app::fe::Screen& s, std::string_view name) {
    const std::string_view names[] = {name};
    const auto found = kvq_game::layout::buttons::find_elements_by_name(s, names);
    EXPECT_FALSE(found.empty()) << name;
    if (found.empty()) return {0.0f, 0.0f};
    namespace ptr = kvq_game::layout::pointer;
    for (float y = 0; y < 480; y += 2)
      for (float x = 0; x < 640; x += 2) {
        ptr::set_screen_pointer(s, ptr::Point{x, y});
        if (ptr::hit_index(ptr::element_under_pointer(s)) == found.front().first) return {x, y};
      }
    ADD_FAILURE() << "no point hits " << name;
    return {0.0f, 0.0f};
  }
  // Screen transitions run on the frames; the menus take input once they end.
  void settle() {
    for (int i = 0; i < 200 && app.fe.fe_screen && app.fe.fe_screen->transition_phase != 0; ++i) {
      platform.t += std::chrono::milliseconds(16);
      redraw();
    }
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

  // Keys: Down and Up move the pad focus, Enter accepts the quick-race button.
  r.key(win::NamedKey::ArrowDown);
  EXPECT_EQ(r.app.fe.pad_focus.mode, 1u);
  EXPECT_EQ(r.app.fe.pad_focus.element, quick_index);
  r.key(win::NamedKey::ArrowUp);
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

  // The virtual pad: A accepts.
  const auto press = [&](int button) {
    ASSERT_TRUE(pad->set_button(button, true));
    r.platform.t += std::chrono::milliseconds(16);
    r.redraw();
    ASSERT_TRUE(pad->set_button(button, false));
    r.platform.t += std::chrono::milliseconds(16);
    r.redraw();
  };
  r.app.fe.pad_focus.mode = 0;  // the pointer holds the focus: A is the pressed button's accept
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

}  // namespace
}  // namespace menu_input_end_to_end_test
