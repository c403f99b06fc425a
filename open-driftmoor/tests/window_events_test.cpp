// The window event handler: resizes, occlusion, focus, the cursor, the
// in-race panel keys, the photo zoom, the pointer mapping, the binding rows'
// keys and the chat line's.

#include <gtest/gtest.h>

#include <cmath>

#include "kvq_input/bindings.hpp"
#include "kvq_input/keys.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "open_driftmoor/app/events.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/main.hpp"
#include "race_fakes.hpp"
#include "race_fixture.hpp"
#include "net_session_fakes.hpp"
#include "window_loop_fakes.hpp"

namespace window_events_test {

namespace win = kvq_platform::window;
namespace events = open_driftmoor::app::events;
using kvq_platform::keys::KeyCode;
using open_driftmoor::app::state::AppState;

void send(AppState& app, win::WindowEventKind e) { events::window_event(app, nullptr, 1, e); }

win::ev::Keyboard key(KeyCode code, bool pressed = true, bool repeat = false) {
  win::KeyEvent k;
  k.physical = code;
  k.pressed = pressed;
  k.repeat = repeat;
  return {k};
}

TEST(WindowEvents, ResizesSetTheViewAspectAndField) {
  struct Case {
    win::Size size;
    float aspect, fov;
  };
  AppState app;
  for (const Case c : {Case{{1920, 1080}, 1.7777778f, 45.66f}, Case{{1024, 768}, 1.3333334f, 37.5f},
                       Case{{0, 0}, 1.3333334f, 37.5f}}) {
    send(app, win::ev::Resized{c.size});
    EXPECT_FLOAT_EQ(events::view_aspect.load(), c.aspect) << c.size.width;
    EXPECT_NEAR(events::view_fov_degrees.load(), c.fov, 0.01f) << c.size.width;
  }
  // During a movie only the movie's surface follows.
  open_driftmoor::intro_run::IntroRun run;
  run.renderer = kvq_renderer::front::new_headless_front(1, 1);
  app.window_loop.movie.emplace(std::move(run));
  send(app, win::ev::Resized{{1920, 1080}});
  EXPECT_FLOAT_EQ(events::view_aspect.load(), 1.3333334f);
  EXPECT_EQ(app.window_loop.movie->renderer.surface_width, 1920u);
}

TEST(WindowEvents, OcclusionLogsOnChangeFocusLossReleasesKeys) {
  kvq_testkit::LogCapture log;
  AppState app;
  send(app, win::ev::Occluded{true});
  send(app, win::ev::Occluded{true});
  EXPECT_TRUE(app.occluded);
  EXPECT_EQ(log.count("window occlusion changed (race frame cap 30 fps while hidden)"), 1u);

  app.input.held_actions = 0x15;
  app.input.held_scancodes.set(17);
  app.window_loop.photo.drag = true;
  send(app, win::ev::Focused{false});
  EXPECT_FALSE(app.focused);
  EXPECT_EQ(app.input.held_actions, 0u);
  EXPECT_TRUE(app.input.held_scancodes.none());
  EXPECT_FALSE(app.window_loop.photo.drag);
}

TEST(WindowEvents, CursorHiddenWhenFocusedAndNeverTouchedInNoFocusMode) {
  const bool no_focus = open_driftmoor::main::NO_FOCUS.exchange(false);
  AppState app;
  auto window = open_driftmoor::testing::give_window(app);
  send(app, win::ev::Moved{});
  send(app, win::ev::Moved{});
  EXPECT_EQ(window->cursor_calls, std::vector<bool>{false});  // set once, hidden
  send(app, win::ev::Focused{false});
  EXPECT_EQ(window->cursor_calls, (std::vector<bool>{false, true}));

  open_driftmoor::main::NO_FOCUS.store(true);
  AppState unattended;
  auto other = open_driftmoor::testing::give_window(unattended);
  send(unattended, win::ev::Moved{});
  send(unattended, win::ev::Focused{false});
  EXPECT_TRUE(other->cursor_calls.empty());
  open_driftmoor::main::NO_FOCUS.store(no_focus);
}

TEST(WindowEvents, RacePanelKeysToggleAndWrapTheRow) {
  AppState app;
  open_driftmoor::testing::build_race(app, {.opponents = 0});
  auto hooks = std::make_unique<open_driftmoor::testing::CountingHooks>();
  auto* h = hooks.get();
  app.window_loop.hooks = std::move(hooks);

  send(app, key(KeyCode::Backquote, true, true));  // a repeat does not toggle
  EXPECT_FALSE(app.window_loop.race_panel_shown);
  send(app, key(KeyCode::Backquote));
  EXPECT_TRUE(app.window_loop.race_panel_shown);
  struct Step {
    KeyCode code;
    bool repeat;
    std::int32_t row;
  };
  app.window_loop.race_panel_row = 46;
  for (const Step s : {Step{KeyCode::BracketRight, false, 0}, Step{KeyCode::BracketLeft, true, 46},
                       Step{KeyCode::BracketRight, true, 0}, Step{KeyCode::BracketRight, true, 1}}) {
    send(app, key(s.code, true, s.repeat));
    EXPECT_EQ(app.window_loop.race_panel_row, s.row);
  }
  send(app, key(KeyCode::Period));
  send(app, key(KeyCode::Comma, true, true));  // repeats change no option
  EXPECT_EQ(h->calls["row 1 +1"], 1);
  EXPECT_EQ(h->calls["row 1 -1"], 0);
  // A consumed key never reached the input state.
  send(app, key(KeyCode::KeyA));
  EXPECT_EQ(h->calls["panel shown"], 1);
}

TEST(WindowEvents, PausedRaceKeysBecomePauseMenuActions) {
  AppState app;
  open_driftmoor::testing::build_race(app, {.opponents = 0});
  app.race.pause.paused = true;
  auto hooks = std::make_unique<open_driftmoor::testing::CountingHooks>();
  auto* h = hooks.get();
  app.window_loop.hooks = std::move(hooks);
  struct Case {
    win::NamedKey named;
    KeyCode code;
    const char* action;
  };
  for (const Case c : {Case{win::NamedKey::Enter, KeyCode::Enter, "pause 4"},
                       Case{win::NamedKey::ArrowDown, KeyCode::ArrowDown, "pause 1"},
                       Case{win::NamedKey::ArrowUp, KeyCode::ArrowUp, "pause 0"}}) {
    auto k = key(c.code);
    k.key.named = c.named;
    send(app, k);
    EXPECT_EQ(h->calls[c.action], 1) << c.action;
  }
}

TEST(WindowEvents, PhotoZoomIsClampedAndTheRightButtonDrags) {
  EXPECT_NEAR(events::zoomed_fov(0.5f, -10.0f) / 0.5f, 2.2255409f, 1e-5f);
  EXPECT_FLOAT_EQ(events::zoomed_fov(1.5f, -10.0f), events::kMaxPhotoFov);
  EXPECT_FLOAT_EQ(events::zoomed_fov(0.2f, 40.0f), events::kMinPhotoFov);

  AppState app;
  app.window_loop.photo = {true, 1, 0.5f, false};
  win::ev::MouseWheel wheel;
  wheel.lines_y = -10.0f;
  send(app, wheel);
  EXPECT_NEAR(app.window_loop.photo.fov, 0.5f * 2.2255409f, 1e-5f);
  send(app, win::ev::MouseInput{win::MouseButton::Right, true});
  EXPECT_TRUE(app.window_loop.photo.drag);
  app.window_loop.photo.camera_mode = 0;  // another camera does not zoom
  const float fov = app.window_loop.photo.fov;
  send(app, wheel);
  EXPECT_EQ(app.window_loop.photo.fov, fov);
}

TEST(WindowEvents, PointerMapsIntoTheFrontEndsSpace) {
  using P = std::pair<float, float>;
  EXPECT_EQ(events::window_to_fe_point(960, 540, {1920, 1080}), (P{320.0f, 240.0f}));
  EXPECT_FLOAT_EQ(events::window_to_fe_point(240, 0, {1920, 1080}).first, 0.0f);
  EXPECT_EQ(events::window_to_fe_point(320, 240, {640, 480}), (P{320.0f, 240.0f}));
  EXPECT_EQ(events::window_to_fe_point(1, 1, {0, 0}), (P{640.0f, 480.0f}));  // zero sides count as 1

  AppState app;
  send(app, win::ev::CursorMoved{10, 10});
  EXPECT_FALSE(app.window_loop.pointer.valid);  // no window
  open_driftmoor::testing::give_window(app, {1920, 1080});
  send(app, win::ev::CursorMoved{960, 540});
  EXPECT_TRUE(app.window_loop.pointer.valid);
  EXPECT_FLOAT_EQ(app.window_loop.pointer.x, 320.0f);
  send(app, win::ev::CursorLeft{});
  EXPECT_FALSE(app.window_loop.pointer.valid);
}

// A front end with one screen whose binding row may wait, and a chat line
// that takes what it is given except '%'.
class FrontEndHooks final : public open_driftmoor::app::loop_state::FrameHooks {
 public:
  kvq_game::layout::screen::Screen screen;
  bool chat_open = false, chat_focused = false;
  std::vector<open_driftmoor::app::input::ChatKey> edits;
  int back_requests = 0;

  FrontEndHooks() {
    kvq_formats::lc::LcElement row{"KVQ5.CONTROLLERSETUP", "", {}};
    row.props.emplace("accessor", "Controller.Horn");
    screen.elements = {{"KVQ5.LABEL", "", {}}, std::move(row)};
    screen.kinds = {kvq_game::layout::screen::WidgetKind::LABEL, kvq_game::layout::screen::WidgetKind::CONTROLLERSETUP};
  }
  bool has_front_end(const AppState&) const override { return true; }
  void fe_back_request(AppState&) override { ++back_requests; }
  kvq_game::layout::screen::Screen* fe_screen(AppState&) override { return &screen; }
  std::optional<std::size_t> controller_action_index(std::string_view accessor) const override {
    if (accessor == "Controller.Horn") return kvq_input::bindings::action::C1_HORN;
    return std::nullopt;
  }
  bool fe_chat_line_open(const AppState&) const override { return chat_open; }
  bool fe_chat_line_focused(const AppState&) const override { return chat_focused; }
  std::optional<std::uint32_t> fe_chat_line_edit(AppState&, const open_driftmoor::app::input::ChatKey& k) override {
    if (k == open_driftmoor::app::input::ChatKey{open_driftmoor::app::input::ChatAppend{U'%'}}) return std::nullopt;
    edits.push_back(k);
    return 4;
  }
};

struct FrontEndRig {
  AppState app;
  FrontEndHooks* hooks = nullptr;
  open_driftmoor::testing::RecordingFrontEnd* fe = nullptr;
  FrontEndRig() {
    auto h = std::make_unique<FrontEndHooks>();
    hooks = h.get();
    app.window_loop.hooks = std::move(h);
    auto f = std::make_unique<open_driftmoor::testing::RecordingFrontEnd>();
    fe = f.get();
    app.services.front_end = std::move(f);
    // Escape reaches the bottom bar's exit button: the quit question.
    kvq_formats::lc::LcElement exit{"KVQ5.BOTTOMBARBUTTON", "", {}};
    exit.props.emplace("name", "ID_EXITBUTTON");
    kvq_game::layout::screen::Screen bar;
    bar.elements = {std::move(exit)};
    bar.kinds = {kvq_game::layout::screen::WidgetKind::BOTTOMBARBUTTON};
    app.fe.bottom_bar = std::move(bar);
  }
  // Escape pressed the exit button (the quit question is up).
  int quit_questions() const { return app.fe.dialog_action == 0 ? 1 : 0; }
};

win::ev::Keyboard named(win::NamedKey n, std::optional<KeyCode> code, std::string text = {}) {
  win::KeyEvent k;
  k.named = n;
  k.physical = code;
  k.text = std::move(text);
  k.pressed = true;
  return {k};
}

// A waiting row takes every pressed key: one with a scancode of the title is
// bound to the row's action and the row stops waiting; one without, or a
// row that names no action, binds nothing and keeps the row waiting. Without
// a waiting row the key goes on (Escape to the back request).
TEST(WindowEvents, AWaitingBindingRowTakesTheKey) {
  namespace b = kvq_input::bindings;
  const std::uint16_t horn = b::kInputActions[b::action::C1_HORN].code;
  struct Case {
    const char* what;
    std::string accessor;
    std::optional<KeyCode> code;
    bool waits;
    bool bound;
    bool waits_after;
    int quit_questions;
  };
  const Case cases[] = {
      {"a key of the title", "Controller.Horn", KeyCode::Escape, true, true, false, 0},
      {"no scancode", "Controller.Horn", KeyCode::F13, true, false, true, 0},
      {"no physical code", "Controller.Horn", std::nullopt, true, false, true, 0},
      {"a row of no action", "Controller.Nothing", KeyCode::Escape, true, false, true, 0},
      {"no row waits", "Controller.Horn", KeyCode::Escape, false, false, false, 1},
  };
  for (const Case& c : cases) {
    kvq_testkit::LogCapture log;
    FrontEndRig rig;
    rig.hooks->screen.elements[1].props["accessor"] = c.accessor;
    if (c.waits) rig.hooks->screen.active_inputs.insert(1);
    const auto before = b::binding_for_code(rig.app.input, horn);
    send(rig.app, named(win::NamedKey::Escape, c.code));
    const auto after = b::binding_for_code(rig.app.input, horn);
    if (c.bound) {
      EXPECT_EQ(after, b::key_binding(*kvq_input::keys::key_code_to_scancode(*c.code))) << c.what;
      EXPECT_EQ(log.count("control rebound"), 1u) << c.what;
    } else {
      EXPECT_EQ(after, before) << c.what;
      EXPECT_EQ(log.count("control rebound"), 0u) << c.what;
    }
    EXPECT_EQ(rig.hooks->screen.active_inputs.contains(1), c.waits_after) << c.what;
    EXPECT_EQ(rig.quit_questions(), c.quit_questions) << c.what;
  }
}

// A focused chat line: a character key appends its first character, Space a
// blank, Backspace removes, Enter sends with sound 9; an accepted change
// plays the sound the line reports and ends the key, a refused one goes on.
// An open chat line keeps Escape from the back request.
TEST(WindowEvents, TheChatLineTakesTheKeysItAccepts) {
  namespace in = open_driftmoor::app::input;
  FrontEndRig rig;
  rig.hooks->chat_open = rig.hooks->chat_focused = true;
  send(rig.app, named(win::NamedKey::None, KeyCode::KeyA, "a"));
  send(rig.app, named(win::NamedKey::None, KeyCode::KeyE, "\xc3\xa9x"));
  send(rig.app, named(win::NamedKey::Space, KeyCode::Space, " "));
  send(rig.app, named(win::NamedKey::Backspace, KeyCode::Backspace));
  send(rig.app, named(win::NamedKey::Enter, KeyCode::Enter));
  send(rig.app, named(win::NamedKey::None, KeyCode::Digit5, "%"));  // refused: goes on
  send(rig.app, named(win::NamedKey::None, KeyCode::ShiftLeft));    // types nothing
  EXPECT_EQ(rig.hooks->edits, (std::vector<in::ChatKey>{in::ChatAppend{U'a'}, in::ChatAppend{U'\u00e9'},
                                                        in::ChatAppend{U' '}, in::ChatBackspace{}, in::ChatSend{}}));
  EXPECT_EQ(rig.fe->sounds, (std::vector<std::uint32_t>{4, 4, 4, 4, in::kChatSendSound}));
  // Escape closes the line, and is not the back request.
  send(rig.app, named(win::NamedKey::Escape, KeyCode::Escape));
  EXPECT_EQ(rig.hooks->edits.back(), in::ChatKey{in::ChatClose{}});
  EXPECT_EQ(rig.quit_questions(), 0);
  // Open but not focused: the keys go past it; closed: Escape goes back.
  rig.hooks->chat_focused = false;
  send(rig.app, named(win::NamedKey::None, KeyCode::KeyA, "a"));
  EXPECT_EQ(rig.hooks->edits.size(), 6u);
  rig.hooks->chat_open = false;
  send(rig.app, named(win::NamedKey::Escape, KeyCode::Escape));
  EXPECT_EQ(rig.quit_questions(), 1);
}

// Enter on the front end's chat input box sends its line over the network
// game, labelled, and empties the box (sound 9); an empty box sends nothing
// and Enter goes on to the box's commit.
TEST(WindowEvents, EnterOnAChatInputBoxSendsItsLine) {
  namespace ls = kvq_game::layout::screen;
  FrontEndRig rig;
  rig.app.net_session = open_driftmoor::testing::host_session();
  rig.app.net_session->chat_shown = true;
  ls::Screen screen;
  screen.elements = {kvq_formats::lc::LcElement{"KVQ5.CHATINPUTBOX", "", {}}};
  screen.kinds = {ls::WidgetKind::CHATINPUTBOX};
  screen.active_inputs.insert(0);
  auto strings = std::make_shared<kvq_formats::fe_strings::FeStringTables>();
  strings->fe_texts[287] = "Chat: ";
  screen.strings = strings;
  screen.input_texts[0] = "hallo";
  rig.app.fe.fe_screen = std::move(screen);
  send(rig.app, named(win::NamedKey::Enter, KeyCode::Enter));
  ASSERT_EQ(rig.app.net_session->chat_lines.size(), 1u);
  EXPECT_EQ(rig.app.net_session->chat_lines[0].text, "Chat: hallo");
  EXPECT_FALSE(rig.app.fe.fe_screen->input_texts.contains(0));
  EXPECT_EQ(rig.fe->sounds, (std::vector<std::uint32_t>{open_driftmoor::app::input::kChatSendSound}));
  send(rig.app, named(win::NamedKey::Enter, KeyCode::Enter));
  EXPECT_EQ(rig.app.net_session->chat_lines.size(), 1u);
}

}  // namespace window_events_test
