// The scripted front-end key tokens, the waits on a fake clock, and the
// scripted click.

#include <gtest/gtest.h>

#include <filesystem>

#include "fe_fixture.hpp"
#include "net_fe_fixture.hpp"
#include "net_session_fakes.hpp"
#include "race_fakes.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "kvq_ui/layout/dialog.hpp"
#include "kvq_ui/layout/input.hpp"
#include "kvq_ui/layout/pointer.hpp"
#include "kvq_ui/layout/state.hpp"
#include "kvq_ui/layout/transition.hpp"
#include "open_driftmoor/app/fe_flow.hpp"
#include "open_driftmoor/app/glue/fe_seq/key_tokens.hpp"
#include "open_driftmoor/app/glue/fe_seq/waits.hpp"
#include "open_driftmoor/app/glue/scripted/fe_click.hpp"
#include "open_driftmoor/app/state.hpp"

namespace fe_key_tokens_test {
namespace {

namespace seq = open_driftmoor::app::glue::fe_seq;
namespace scripted = open_driftmoor::app::glue::scripted;
namespace flow = open_driftmoor::app::fe_flow;
namespace layout = kvq_game::layout;
using open_driftmoor::app::state::AppState;
using open_driftmoor::testing::FeTree;
using E = kvq_testkit::layout_text::LayElement;
using Clock = std::chrono::steady_clock;
using kvq_platform::window::ActiveLoop;

// The menus' calls the tokens make, recorded; the gamepad menu takes no event.
class TokenServices final : public open_driftmoor::app::fe::FeServices {
 public:
  // One ordered list for all the recorded menu calls, so a test that compares it whole checks both
  // what was called and in what order. Tests clear it between steps.
  std::vector<std::string> calls;
  // The answer playgame_start gives. When false, the playgame token must stop there, with no
  // "prepare" and no "start race" after it.
  bool playgame_agrees = true;
  void refresh_fe_lists(AppState&) override { calls.push_back("lists"); }
  void refresh_user_list_screen(AppState&) override { calls.push_back("user list"); }
  bool fe_pad_menu_step(AppState&, std::uint8_t key, ActiveLoop*) override {
    calls.push_back("pad " + std::to_string(key));
    // Refusing the event makes the token fall through to the dispatcher, so a press shows as a
    // pair such as "pad 4", "dispatch 4 @3". Returning true here would hide the second half.
    return false;
  }
  void dispatch_fe_callback(AppState& app, std::uint8_t key, ActiveLoop*) override {
    // The part after "@" is read at the moment of the call, which shows that the token set
    // pressed_button before it dispatched.
    calls.push_back("dispatch " + std::to_string(key) + " @" + std::to_string(app.fe.menu.pressed_button));
  }
  void debug_menu_start_race(AppState&, std::uint8_t key, ActiveLoop*) override {
    calls.push_back("debug menu " + std::to_string(key));
  }
  bool playgame_start(AppState&) override {
    // Recorded before the answer is given, so a refused start still leaves its entry.
    calls.push_back("playgame start");
    return playgame_agrees;
  }
  void prepare_fe_race(AppState&) override { calls.push_back("prepare"); }
  void start_race_from_fe(AppState&, ActiveLoop*) override { calls.push_back("start race"); }
  void step_fe_option(AppState&, std::string_view path, std::int32_t step) override {
    calls.push_back("option " + std::string(path) + " " + std::to_string(step));
  }
};

// The frames and the button presses the waits and clicks run.
class CountingHooks final : public open_driftmoor::app::loop_state::FrameHooks {
 public:
  // One entry per frame run, holding the frame time the wait had set by then; the size is thus the
  // number of frames. Nothing is drawn.
  std::vector<float> frames;
  std::vector<bool> presses;
  void app_frame(AppState& app, ActiveLoop*) override { frames.push_back(app.window_loop.frame_seconds); }
  void build_fe_widgets(AppState&, ActiveLoop*, bool pressed) override { presses.push_back(pressed); }
  int saves = 0;
  void save_profile(AppState&) override { ++saves; }
};

// The waits send one game set-up per pass, so game_setups counts the passes of a network wait, and
// pumps shows whether a session was asked for its events.
class CountingFrameServices final : public open_driftmoor::app::frame::FrameServices {
 public:
  int game_setups = 0;
  int pumps = 0;
  bool pump_session_events(AppState&) override {
    ++pumps;
    return false;
  }
  void join_screen_tick(AppState&) override {}
  void send_game_setup(AppState&) override { ++game_setups; }
  void comm_state_notice(AppState&) override {}
  void lobby_screen_action(AppState&) override {}
};

// A clock that moves only when slept on.
class FakePlatform final : public open_driftmoor::app::idle::PacerPlatform {
 public:
  // Starts an hour past the clock's epoch, so that a time slightly earlier, such as a last frame
  // 10 ms ago, still lies after the epoch.
  Clock::time_point t = Clock::time_point{} + std::chrono::hours(1);
  std::vector<std::chrono::nanoseconds> sleeps;
  Clock::time_point now() override { return t; }
  void sleep_for(std::chrono::nanoseconds d) override {
    sleeps.push_back(d);
    // Time moves by exactly the sleep asked for, so a 60 s wait finishes at once in real time and
    // its number of passes is exact.
    t += d;
  }
};

// An application with recording services behind it and the fake clock for its waits. The tree is
// declared before the app and so is destroyed after it, which keeps the data root in place for the
// app's whole life.
struct TokenApp {
  FeTree t;
  AppState app;
  // This and the next two pointers are borrowed from objects the app owns. They stay valid while
  // the app keeps those services and hooks, so a test must not replace them and go on using the
  // pointers.
  TokenServices* services = nullptr;
  CountingHooks* hooks = nullptr;
  CountingFrameServices* frame = nullptr;
  FakePlatform platform;
  kvq_game::enhanced::EnvSwitches switches;

  TokenApp() {
    app.game_data_root = t.tree.root();
    auto s = std::make_unique<TokenServices>();
    // The raw pointer has to be taken before the move, which leaves the unique_ptr null. The hooks
    // and the frame services below follow the same order.
    services = s.get();
    app.fe.services = std::move(s);
    auto h = std::make_unique<CountingHooks>();
    hooks = h.get();
    app.window_loop.hooks = std::move(h);
    auto f = std::make_unique<CountingFrameServices>();
    frame = f.get();
    app.frame.services = std::move(f);
  }
  // The loop is null in every run, so tokens act here as they do without a window event loop.
  void run(std::string_view token) { seq::run_fe_key_token(app, token, nullptr, {switches, platform}); }
  // Opens a screen and lets its opening transition play out before the test's tokens run. The
  // calls that opening made are dropped at the end, so tests see their own tokens' calls; the
  // hooks' and frame services' counts are kept.
  void open(const std::string& name) {
    flow::open_fe_screen(app, name, 0, true);
    // Up to 200 ticks of 16 ms, which is 3.2 s of screen time. The condition is checked before
    // each tick because the screen may be absent.
    for (int i = 0; i < 200 && app.fe.fe_screen; ++i) layout::transition::tick_screen(*app.fe.fe_screen, 16);
    services->calls.clear();
  }
  std::string shown() const { return app.fe.fe_screen_name.value_or("(none)"); }
};

// All three arguments are strings, so a swapped name and callback would compile; the order is
// name, callback, position.
E button(std::string name, std::string callback, std::string pos) {
  return {"KVQ5.GOTOBUTTON",
          {{"name", std::move(name)}, {"callback", std::move(callback)}, {"pos", std::move(pos)}, {"width", "120"},
           {"height", "30"}}};
}

TEST(FeKeyTokens, Numbers) {
  struct U {
    std::string_view text;
    std::optional<std::uint64_t> value;
  };
  // One leading plus is accepted, a minus is not, and trailing text spoils the whole number. The
  // last two rows are 2^64 - 1, the largest value that fits, and the one above it, which is
  // refused rather than wrapped.
  for (const U& c : std::initializer_list<U>{{"3", 3},
                                             {"+3", 3},
                                             {"+", std::nullopt},
                                             {"", std::nullopt},
                                             {"-1", std::nullopt},
                                             {"++3", std::nullopt},
                                             {"3x", std::nullopt},
                                             {"18446744073709551615", 18446744073709551615ull},
                                             {"18446744073709551616", std::nullopt}})
    EXPECT_EQ(seq::token_unsigned(c.text), c.value) << c.text;
  struct S {
    std::string_view text;
    std::optional<std::int32_t> value;
  };
  // The lowest value is written as -2147483647 - 1 because 2147483648 does not fit an int, so
  // negating that literal would give a wider type. Both ends of the range are accepted and one
  // step past either is refused.
  for (const S& c : std::initializer_list<S>{{"-2", -2},
                                             {"+7", 7},
                                             {"-", std::nullopt},
                                             {"+", std::nullopt},
                                             {"2147483647", 2147483647},
                                             {"-2147483648", -2147483647 - 1},
                                             {"2147483648", std::nullopt},
                                             {"-2147483649", std::nullopt},
                                             {"x", std::nullopt}})
    EXPECT_EQ(seq::token_signed32(c.text), c.value) << c.text;
  // The names are matched with case, and "list" is no event, because pad:list asks for a dump. The
  // 4 of "a" is also the key that goto and cb send to the dispatcher.
  EXPECT_EQ(seq::pad_event_code("up"), 0);
  EXPECT_EQ(seq::pad_event_code("a"), 4);
  EXPECT_EQ(seq::pad_event_code("rb"), 10);
  EXPECT_EQ(seq::pad_event_code("A"), std::nullopt);
  EXPECT_EQ(seq::pad_event_code("list"), std::nullopt);
}

TEST(FeKeyTokens, TypedCharacters) {
  struct C {
    char32_t in;
    std::optional<std::uint32_t> out;
  };
  // The Cyrillic letters from U+0410 to U+044F land on 0xC0 to 0xFF by subtracting 0x350: U+0436
  // gives 0xE6. U+0401 and U+0451 lie outside that run and are first taken as U+0415 and U+0435,
  // giving 0xC5 and 0xE5. A character with no place, such as U+0400, yields nothing.
  for (const C& c : std::initializer_list<C>{{U'a', 'a'},
                                             {U'\u00E9', 0xE9},
                                             {U'\u0401', 0xC5},  // Ё as Е: Å in the box's view
                                             {U'\u0451', 0xE5},
                                             {U'\u0436', 0xE6},  // ж: æ
                                             {U'\u0410', 0xC0},
                                             {U'\u044F', 0xFF},
                                             {U'\u20AC', 0x20AC},  // Windows-1252's own upper table
                                             {U'\u0080', 0x20AC},  // a byte of that table reads as its character
                                             {U'\u0081', 0x81},    // undefined there: kept
                                             {U'\u0178', 0x178},
                                             {U'\u4E00', std::nullopt},
                                             {U'\u0400', std::nullopt}})
    EXPECT_EQ(seq::typed_key_character(c.in), c.out) << static_cast<std::uint32_t>(c.in);
}

TEST(FeKeyTokens, EveryTokenEndsWithOneClosingEvent) {
  TokenApp a;
  a.t.screen("main", "ID_MAIN");
  a.open("main");
  kvq_testkit::LogCapture log;
  // Each token is unknown, malformed, out of range or names nothing on the screen. "wait:x"
  // differs from "wait:0", which would still refresh the lists, and "PAD:a" shows that the token
  // word is matched with case.
  for (const char* token : {"", "nonsense", "goto:+", "goto:-1", "open:main", "pick::3", "cb:nothing", "step:x:",
                            "gametype:256", "wait:x", "PAD:a"}) {
    a.run(token);
  }
  // Eleven tokens went in, so eleven closing events must come out, the empty token's included. A
  // script's reader can rely on one such event per token even when the token did nothing.
  EXPECT_EQ(log.count("front end: KVQ_FE_KEYS"), 11u);
  EXPECT_EQ(log.count({"front end: KVQ_FE_KEYS", "key=\"nonsense\"", "screen=\"main\"", "dialog=false"}), 1u);
  EXPECT_EQ(a.services->calls, std::vector<std::string>{});
  EXPECT_EQ(a.shown(), "main");
  EXPECT_TRUE(a.platform.sleeps.empty());
}

TEST(FeKeyTokens, ButtonsScreensAndValues) {
  TokenApp a;
  a.t.screen("main", "ID_MAIN", {button("ID_A", "OPTIONS", "100,100"), button("ID_B", "GOBACK", "100,200")});
  a.t.screen("next", "ID_NEXT");
  a.open("main");

  // The number is passed on as given: the screen has two buttons, yet 3 reaches the dispatcher as
  // the pressed button.
  a.run("goto:+3");  // the gamepad menu first, then the dispatcher
  EXPECT_EQ(a.services->calls, (std::vector<std::string>{"pad 4", "dispatch 4 @3"}));
  a.services->calls.clear();
  // GOBACK belongs to the second button, and pressed buttons count from 0, hence "@1". The
  // lower-case token after it finds no callback and adds no call.
  a.run("cb:GOBACK");  // exact and with case; the dispatcher only
  a.run("cb:goback");
  EXPECT_EQ(a.services->calls, (std::vector<std::string>{"dispatch 4 @1"}));
  a.services->calls.clear();

  a.run("step:Game.Laps:-2");
  // An empty step is dropped without even a refresh. The two "lists" entries expected below come
  // from the valid step before it and from the game type after it.
  a.run("step:Game.Laps:");
  a.run("gametype:+7");
  EXPECT_EQ(a.app.fe.fe_game_type, 7);
  EXPECT_EQ(a.services->calls, (std::vector<std::string>{"option Game.Laps -2", "lists", "lists"}));

  // The token must not create a race set-up by itself; the same token takes effect once one
  // exists.
  a.run("kosel:3");  // no race set-up: nothing
  a.app.race_setup.emplace();
  a.run("kosel:3");
  EXPECT_EQ(a.app.race_setup->knockout_race, 3u);

  a.run("open:next:x");  // a malformed offset counts as 0
  EXPECT_EQ(a.shown(), "next");
  a.run("open:main:");
  EXPECT_EQ(a.shown(), "main");
  // The navigation stack keeps the name asked for even though the tree holds no such screen, so
  // the split can be checked there.
  a.run("open:a:b:0");  // split at the last colon: the screen "a:b" is asked for
  EXPECT_TRUE(flow::nav_text(a.app.fe.nav_stack).ends_with("*a:b")) << flow::nav_text(a.app.fe.nav_stack);

  a.services->calls.clear();
  // The screen's own permission is tested before the service is asked, so not even "playgame
  // start" is recorded.
  a.run("playgame");  // no canplaygame on the first element
  EXPECT_EQ(a.services->calls, std::vector<std::string>{});
  a.t.screen("play", "ID_PLAY", {}, {{"canplaygame", "1"}});
  a.open("play");
  a.services->playgame_agrees = false;
  a.run("playgame");
  a.services->playgame_agrees = true;
  a.run("playgame");
  // The first "playgame start" is the refused run, which ends there. The second is the accepted
  // one, and the race is prepared before it is started.
  EXPECT_EQ(a.services->calls, (std::vector<std::string>{"playgame start", "playgame start", "prepare", "start race"}));

  a.run("exit");  // no event loop: only the flag
  EXPECT_TRUE(a.app.fe.exit_requested);
}

TEST(FeKeyTokens, SaveSnapshotsThenAsksTheSessionToSave) {
  TokenApp a;
  a.run("save");  // no race front end: only the session's save, which has no profile
  EXPECT_EQ(a.hooks->saves, 1);
  // The pointer is kept for the checks below because ownership moves to the app. With a race front
  // end present, one token causes one snapshot and one more save.
  auto fe = std::make_unique<open_driftmoor::testing::RecordingFrontEnd>();
  auto* recorded = fe.get();
  a.app.services.front_end = std::move(fe);
  a.run("save");
  EXPECT_EQ(recorded->calls, std::vector<std::string>{"snapshot"});
  EXPECT_EQ(a.hooks->saves, 2);
}

TEST(FeKeyTokens, PlaygameRefusalIsLogged) {
  TokenApp a;
  a.t.screen("main", "ID_MAIN");
  a.open("main");
  kvq_testkit::LogCapture log;
  // This screen lacks canplaygame, so the refusal comes from the screen and not from the service,
  // which would agree by default.
  a.run("playgame");
  EXPECT_EQ(log.count({"KVQ_FE_KEYS playgame", "the screen cannot start a game", "screen=\"main\""}), 1u);
}

TEST(FeKeyTokens, EscapeOnCareerFirstAndOverAnEraSequence) {
  TokenApp a;
  a.t.screen("careerfirst", "ID_CF");
  a.t.screen("tournament", "ID_T");
  a.t.screen("era", "ID_ERA");
  a.open("careerfirst");
  // The borrow is a temporary of this statement, so none is held while the token runs. The
  // sequence is set up to show that on this screen esc goes to the tournament even with an era
  // sequence present.
  a.app.fe.fe_screen->end_of_era.borrow_mut()->emplace();
  a.run("esc");
  EXPECT_EQ(a.shown(), "tournament");

  a.open("era");
  a.app.fe.fe_screen->end_of_era.borrow_mut()->emplace();
  a.run("esc");  // the sequence is asked to skip; the screen stays
  EXPECT_EQ(a.shown(), "era");
  EXPECT_EQ((*a.app.fe.fe_screen->end_of_era.borrow())->record.skip, 1);
}

TEST(FeKeyTokens, TypedTextAndDialogAnswers) {
  TokenApp a;
  a.t.screen("boxes", "ID_X", {E{"KVQ5.INPUTBOX", {{"accessor", "Test.Text"}, {"pos", "10,10"}}}});
  a.open("boxes");
  a.run("keys:");  // empty: only the refresh
  EXPECT_EQ(a.services->calls, std::vector<std::string>{"user list"});
  // Elements are numbered from 1 for the first one listed on a screen, so 1 is the input box.
  a.app.fe.fe_screen->active_inputs.insert(1);  // focused (the tree has no control templates)
  a.run("keys:A\u0401\u0436\u4E00");
  EXPECT_EQ(layout::input::active_input_box(*a.app.fe.fe_screen), std::optional<std::uint64_t>(1));
  // The four typed characters become three: A is kept, U+0401 and U+0436 are mapped to U+00C5 and
  // U+00E6, and U+4E00 has no mapping and is dropped.
  EXPECT_EQ(a.app.fe.fe_screen->input_texts[1], "A\u00C5\u00E6");

  a.run("dialog:123");  // no dialog: nothing
  EXPECT_FALSE(a.app.fe.dialog_text);
  auto dialog = layout::overlays::new_input_dialog("?", true, 2);
  a.app.fe.dialog = std::move(dialog);
  a.app.fe.dialog_action = 99;
  // The percent sign and the x are not taken, and after 1 and 2 the dialog's limit of 2 is
  // reached, so the 3 is dropped as well.
  a.run("dialog:1%2x3");
  EXPECT_FALSE(a.app.fe.dialog);
  EXPECT_EQ(a.app.fe.dialog_text, std::optional<std::string>("12"));
  EXPECT_EQ(a.app.fe.dialog_result.action, -1);  // taken by the action's run
}

TEST(FeKeyTokens, EnterAndEscAnswerAnOpenQuestion) {
  for (const bool enter : {true, false}) {
    TokenApp a;
    a.t.screen("main", "ID_MAIN");
    a.open("main");
    a.app.fe.dialog = layout::overlays::new_message_dialog("Quit the game?", true, 0);
    a.app.fe.dialog_action = 0;
    a.run(enter ? "enter" : "esc");
    // The token marks a button as pressed and leaves the dialog open. Enter presses the first
    // button and esc the second, and the other one must stay untouched.
    ASSERT_TRUE(a.app.fe.dialog) << enter;
    EXPECT_EQ(a.app.fe.dialog->buttons[0].pressed, enter);
    EXPECT_EQ(a.app.fe.dialog->buttons[1].pressed, !enter);
  }
}

TEST(FeKeyTokens, PadTokens) {
  TokenApp a;
  kvq_testkit::LogCapture log;
  a.run("pad:a");  // no screen: the text debug menu takes it
  a.run("pad:list");
  EXPECT_EQ(a.services->calls, std::vector<std::string>{"debug menu 4"});
  EXPECT_EQ(log.count({"KVQ_FE_KEYS pad strips", "strips=\"none\""}), 1u);
  EXPECT_EQ(log.count({"KVQ_FE_KEYS pad list", "targets=\"[]\""}), 1u);
  EXPECT_EQ(log.count({"KVQ_FE_KEYS pad customs", "customs=\"[]\""}), 1u);
  EXPECT_EQ(log.count({"KVQ_FE_KEYS pad values", "dz=\"none\""}), 2u);
  EXPECT_EQ(log.count({"KVQ_FE_KEYS pad", "pad=\"a\""}), 1u);

  a.t.screen("main", "ID_MAIN", {button("ID_A", "OPTIONS", "100,100")});
  a.open("main");
  const auto clock = a.app.fe.fe_screen->clock_ms;
  a.run("pad:zz");  // no event: one settle, the dumps
  EXPECT_EQ(a.services->calls, std::vector<std::string>{});
  // One settle is 960 ms of screen time, or 60 ticks of 16 ms.
  EXPECT_EQ(a.app.fe.fe_screen->clock_ms, clock + 960);
  a.run("pad:down");  // the gamepad menu refuses: the dispatcher gets it
  EXPECT_EQ(a.services->calls, (std::vector<std::string>{"pad 1", "dispatch 1 @0"}));
  // A real event takes two settles, 1920 ms, on top of the 960 ms already spent on the unknown
  // one.
  EXPECT_EQ(a.app.fe.fe_screen->clock_ms, clock + 960 * 3);
}

// ---- the waits, on the fake clock ----

TEST(FeKeyWaits, NetworkWaitsWithoutASession) {
  TokenApp a;
  a.run("wait:0");  // no pass, only the refresh
  EXPECT_TRUE(a.platform.sleeps.empty());
  EXPECT_EQ(a.services->calls, std::vector<std::string>{"lists"});
  a.run("wait:100");
  // A network wait passes every 20 ms, so 100 ms takes five passes, each with one game set-up and
  // one sleep.
  EXPECT_EQ(a.platform.sleeps.size(), 5u);
  EXPECT_EQ(a.frame->game_setups, 5);
  EXPECT_EQ(a.frame->pumps, 0);  // no session: no pump

  a.platform.sleeps.clear();
  a.frame->game_setups = 0;
  a.run("waitplayers:3");  // at once, one game set-up and the refresh
  a.run("waitgames:1");
  EXPECT_TRUE(a.platform.sleeps.empty());
  // Both tokens ran, yet one set-up was sent: it came from waitplayers, and waitgames sent none.
  EXPECT_EQ(a.frame->game_setups, 1);
  a.services->calls.clear();
  a.run("waitready:0");  // no session: the lobby steps until the 60 s bound
  // 60 s in steps of 20 ms is 3000 sleeps. The lists are refreshed once at the end, not on each
  // pass.
  EXPECT_EQ(a.platform.sleeps.size(), 3000u);
  EXPECT_EQ(a.services->calls, std::vector<std::string>{"lists"});
}

// A client's room counts once the host has admitted it.
TEST(FeKeyWaits, AClientsPlayersCountOnceAdmitted) {
  TokenApp a;
  a.app.net_session.emplace(open_driftmoor::testing::client_session());
  auto& s = *a.app.net_session;
  // The room already holds the two players asked for, so what keeps the first wait going is the
  // missing admission and not the count.
  s.room.players.resize(2);
  a.run("waitplayers:2");
  EXPECT_EQ(a.platform.sleeps.size(), 3000u);  // not admitted: until the 60 s bound
  a.platform.sleeps.clear();
  open_driftmoor::testing::admit(s, 1, {0, 1});
  a.run("waitplayers:2");
  EXPECT_TRUE(a.platform.sleeps.empty());
}

TEST(FeKeyWaits, EraLeaveRule) {
  using S = seq::EraLeaveState;
  struct C {
    S era;
    // Unsigned, so with a start of 5000 and a clock of 10 a plain subtraction would wrap to a huge
    // elapsed time and leave at once. The last row guards against that.
    std::uint64_t now;
    bool due;
  };
  const C cases[] = {
      {{true, false, false, std::nullopt, 0}, 0, true},     // a skip leaves at once
      {{true, true, true, std::nullopt, 0}, 99999, false},  // already left
      {{false, false, false, 0, 2}, 99999, false},          // neither done nor skipped
      {{false, true, false, 100, 2}, 3939, false},          // 3840 ticks reached, not passed
      {{false, true, false, 100, 2}, 3940, true},
      {{false, true, false, 100, 1}, 2660, true},
      {{false, true, false, 100, 1}, 2659, false},
      {{false, true, false, std::nullopt, 0}, 2560, true},  // start 0 when unset
      {{false, true, false, 5000, 2}, 10, false},           // the screen clock was reset: no wrap
  };
  // With a start of 100, a last field of 2 falls due at 3940, which is 3840 later, and a last
  // field of 1 at 2660, which is 2560 later. One tick before either, it is not yet due.
  for (const auto& c : cases) EXPECT_EQ(seq::era_leave_due(c.era, c.now), c.due) << c.now;
}

TEST(FeKeyWaits, FramesRunOnTheClockAndLeaveASkippedEra) {
  TokenApp a;
  a.run("frames:0");
  EXPECT_TRUE(a.hooks->frames.empty());
  // The first frame's time is measured from here, giving 10 ms; each later frame is measured from
  // the pass before it, giving 4 ms.
  a.app.last_frame = a.platform.t - std::chrono::milliseconds(10);
  a.run("frames:20");  // passes at 0, 4, 8, 12 and 16 ms
  ASSERT_EQ(a.hooks->frames.size(), 5u);
  EXPECT_FLOAT_EQ(a.hooks->frames[0], 0.010f);
  EXPECT_FLOAT_EQ(a.hooks->frames[1], 0.004f);

  a.t.screen("main", "ID_MAIN");
  a.t.screen("era", "ID_ERA");
  // Opened first so that the era screen has a screen to go back to when it is left.
  a.open("main");
  a.open("era");
  a.app.fe.fe_screen->end_of_era.borrow_mut()->emplace();
  (*a.app.fe.fe_screen->end_of_era.borrow_mut())->record.skip = 1;
  a.hooks->frames.clear();
  // 12 ms holds passes at 0, 4 and 8 ms. The pass that leaves the era screen runs no frame, so two
  // remain.
  a.run("frames:12");  // the first pass leaves, two frames follow
  EXPECT_EQ(a.shown(), "main");
  EXPECT_EQ(a.hooks->frames.size(), 2u);
}

TEST(FeKeyWaits, HeadlessShotRunsOneFrameAndWritesNothing) {
  kvq_testkit::TempDir dir;
  TokenApp a;
  a.app.front = kvq_renderer::front::new_headless_front(64, 48);
  const auto path = (dir.path() / "fe.png").string();
  kvq_testkit::LogCapture log;
  a.run("shot:" + path);
  ASSERT_EQ(a.hooks->frames.size(), 1u);
  // The shot's frame uses a fixed time and not the clock's, so the value can be compared exactly.
  EXPECT_EQ(a.hooks->frames[0], seq::kShotFrameSeconds);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(log.count("shot written"), 0u);
  a.app.front.reset();
  a.run("shot:" + path);  // no renderer: the frame, nothing else
  EXPECT_EQ(a.hooks->frames.size(), 2u);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// ---- the scripted click ----

TEST(FeScriptedClick, UnfocusedElementDoesNotTakeIt) {
  TokenApp a;
  a.t.screen("two", "ID_TWO", {button("ID_A", "OPTIONS", "100,100"), button("ID_B", "GOBACK", "100,300")});
  a.open("two");
  auto& s = *a.app.fe.fe_screen;
  const auto clock = s.clock_ms;
  // Find a point on ID_B from the built layout.
  std::optional<std::pair<float, float>> on_b;
  // The scan starts at y 250, below ID_A's row at 100, and stops at the first point that hits
  // ID_B. Testing on_b in both loops ends them together.
  for (float y = 250; y < 400 && !on_b; y += 2)
    for (float x = 0; x < 640 && !on_b; x += 2) {
      // This moves the screen's real pointer as the scan goes, and the hit test then reads it from
      // the screen.
      layout::pointer::set_screen_pointer(s, layout::pointer::Point{x, y});
      if (layout::pointer::hit_index(layout::pointer::element_under_pointer(s)) == 2u) on_b = std::pair{x, y};
    }
  ASSERT_TRUE(on_b);
  // Set after the scan, so the click meets focus on element 1 while the pointer lies over element
  // 2. That mismatch is what makes "takes" false.
  layout::state::set_screen_focus(s, 1u);
  kvq_testkit::LogCapture log;
  // The scanned coordinates are whole even numbers, so they survive the trip through text and can
  // be compared exactly below.
  a.run("click:" + std::to_string(on_b->first) + ":" + std::to_string(on_b->second));
  EXPECT_EQ(a.hooks->presses, (std::vector<bool>{true, false}));  // pressed and released all the same
  EXPECT_EQ(log.count({"KVQ_FE_CLICKS click", "before=\"takes=false element=2 focused=1"}), 1u);
  // The click lets the screen run for 64 ticks of 16 ms, 1024 ms in all.
  EXPECT_EQ(a.app.fe.fe_screen->clock_ms, clock + 64 * 16);
  EXPECT_EQ(a.app.window_loop.pointer.x, on_b->first);

  // From here the reference s is dangling and must not be used.
  a.app.fe.fe_screen.reset();  // no screen: the press still happens, after is none
  scripted::fe_click_at(a.app, 5, 5, nullptr);
  // A click without a screen still adds its press and release, taking the count from two to four.
  EXPECT_EQ(a.hooks->presses.size(), 4u);
  EXPECT_EQ(log.count({"KVQ_FE_CLICKS click", "before=\"none\"", "after=\"none\""}), 1u);
}

}  // namespace
}  // namespace fe_key_tokens_test
