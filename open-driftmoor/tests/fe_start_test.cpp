// The front end's start: its rules, the start screens, and the main run on
// the demo tree end to end through the window loop.

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "fe_fixture.hpp"
#include "kvq_input/gamepad.hpp"
#include "kvq_settings/enhanced/settings.hpp"
#include "kvq_testkit/bitmap_font.hpp"
#include "kvq_testkit/pads.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/fe_flow.hpp"
#include "open_driftmoor/app/race_start/audio.hpp"
#include "open_driftmoor/app/session/fe_start.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/text_menu.hpp"
#include "open_driftmoor/guard.hpp"
#include "open_driftmoor/loopctl.hpp"
#include "open_driftmoor/main.hpp"
#include "window_loop_fakes.hpp"

namespace fe_start_test {
namespace {

namespace win = kvq_platform::window;
namespace session = open_driftmoor::app::session;
namespace flow = open_driftmoor::app::fe_flow;
namespace loopctl = open_driftmoor::loopctl;
namespace settings = kvq_game::enhanced::settings;
using open_driftmoor::app::state::AppState;
using open_driftmoor::testing::FeTree;

// Clears the process-wide flag for the life of the object: exchange returns the value it replaces,
// `was` keeps it, and the destructor puts it back. Declare it before any Started, so that the flag
// is restored after the app is gone. With the flag set and PLAY_INTRO clear, a start shows no
// movie, so the tests that expect one depend on this.
struct NoFocusOff {
  bool was = open_driftmoor::main::NO_FOCUS.exchange(false);
  ~NoFocusOff() { open_driftmoor::main::NO_FOCUS.store(was); }
};

// Lets fe_flow log at debug while the rest stays at info; the end-to-end test counts DEBUG lines
// from that target and would find none at plain info. The destructor sets plain info, not the
// filter that was in force before.
struct DebugLog {
  DebugLog() {
    kvq_base::log::set_filter(kvq_base::log::Filter::parse("info,open_driftmoor::app::fe_flow=debug"));
  }
  ~DebugLog() { kvq_base::log::set_filter(kvq_base::log::Filter::parse("info")); }
};

// A host over a headless front that records the race launch.
class Host final : public session::FeStartHost {
 public:
  int launches = 0;
  int sound_starts = 0;
  std::optional<std::string> error;
  std::optional<std::string> sound_error;
  // The count goes up before the error is looked at, so a refused sound start is counted as well
  // as a good one.
  std::optional<kvq_base::Error> start_fe_sound(AppState&) override {
    ++sound_starts;
    if (sound_error) return kvq_base::Error(*sound_error);
    return std::nullopt;
  }
  // A set `error` returns before create_window, so a failed open leaves no window behind in the
  // event source. Otherwise the caller gets the window together with a 64 by 48 headless front,
  // whatever size the window has.
  std::expected<Opened, kvq_base::Error> open_window(AppState&, win::ActiveLoop& loop) override {
    if (error) return std::unexpected(kvq_base::Error(*error).context("window"));
    auto w = loop.create_window({});
    if (!w) return std::unexpected(kvq_base::Error(w.error()).context("window"));
    return Opened{*w, kvq_renderer::front::new_headless_front(64, 48)};
  }
  // The front comes by value and ends with this call, so the levels it was sent are copied out
  // here for the test to compare afterwards.
  void launch_race(AppState&, win::ActiveLoop&, kvq_renderer::front::RendererFront front) override {
    ++launches;
    launched_levels = front.sent_levels;
  }
  std::optional<kvq_renderer::front::LevelBytes> launched_levels;
};

TEST(FeStart, Rules) {
  EXPECT_TRUE(session::intro_allowed(std::nullopt));
  EXPECT_TRUE(session::intro_allowed("0"));
  // The rule compares text, not numbers: an absent value or exactly "0" lets the intro play, while
  // "00" and the empty string refuse it.
  for (const char* v : {"1", "00", "", "yes"}) EXPECT_FALSE(session::intro_allowed(v)) << v;

  struct Case {
    const char* text;
    std::optional<std::uint8_t> type;
  };
  // The whole text must be one number that fits a byte. A leading plus and surrounding spaces are
  // accepted, so "+4" gives 4 and " 9 " gives 9. 255 is the last value that passes; 256, "-1", a
  // lone sign and trailing letters as in "4x" give no type at all, not a clipped or partial one.
  const Case cases[] = {{"+4", 4}, {"256", std::nullopt}, {"x", std::nullopt}, {"-", std::nullopt},
                        {"0", 0},  {"", std::nullopt},    {"+", std::nullopt}, {" 9 ", 9},
                        {"255", 255}, {"4x", std::nullopt}, {"-1", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(session::playgame_type(c.text), c.type) << c.text;

  const auto [wide, wide_fov] = session::fe_view(1280, 720);
  EXPECT_FLOAT_EQ(wide, 1.7777778f);
  EXPECT_NEAR(wide_fov, 45.65, 0.01);
  // The angle widens only for views wider than 4:3. 1024 by 768 and 640 by 480 are exactly 4:3,
  // and 480 by 640 is narrower at 0.75; all three keep 37.5.
  EXPECT_EQ(session::fe_view(1024, 768).second, 37.5f);
  EXPECT_EQ(session::fe_view(640, 480).second, 37.5f);
  EXPECT_EQ(session::fe_view(480, 640).second, 37.5f);
  // A window without a size must not divide zero by zero, so its aspect is 1.
  EXPECT_EQ(session::fe_view(0, 0).first, 1.0f);
}

// One front-end start with all it needs. Member order matters: the loop is built on `source`, so
// the source comes first and is destroyed after it. `services` is a plain pointer to the object
// fe_app returns and is not owned here. Tests change the members between construction and run(),
// which does the actual start.
struct Started {
  FeTree t;
  AppState app;
  open_driftmoor::testing::RecordingFeServices* services = nullptr;
  win::ScriptedEventSource source;
  win::ActiveLoop loop{source};
  Host host;

  explicit Started(std::optional<std::string> screen) {
    t.bottom_bar();
    t.screen("gamesetup", "ID_GAMESETUP");
    t.screen("selectname", "ID_SELECTNAME");
    services = &open_driftmoor::testing::fe_app(app, t);
    // A race setup makes this a start into the menus. Tests that want a command-line race reset it
    // before run(), and the host is then asked to launch at once.
    app.race_setup.emplace();
    app.fe_start_screen = std::move(screen);
    // Without this the start would stop at the movies and `started` would stay false, so tests
    // about movies turn it off again.
    app.fe.skip_start_movies = true;
  }
  void run() { session::run_fe_sequence(app, loop, &host); }
};

TEST(FeStart, StartScreens) {
  NoFocusOff focus;
  {
    Started s("selectname");
    s.run();
    EXPECT_TRUE(s.app.fe.started);
    EXPECT_EQ(s.app.fe.fe_screen_name, std::optional<std::string>("selectname"));
    // The layout stack holds what lies beneath the shown screen, so a start on "selectname" has
    // one entry, "gamesetup". That entry is what going back returns to.
    ASSERT_EQ(s.app.fe.layout_stack.size(), 1u);
    EXPECT_EQ(s.app.fe.layout_stack[0].name, "gamesetup");
    EXPECT_EQ(flow::nav_text(s.app.fe.nav_stack), "[gamesetup] *gamesetup | [selectname] *selectname");
    flow::fe_go_back(s.app, &s.loop);  // going back lands on gamesetup
    EXPECT_EQ(s.app.fe.fe_screen_name, std::optional<std::string>("gamesetup"));
    EXPECT_FALSE(s.loop.exiting());
  }
  {
    // The start name is matched without regard to case, and naming the lower screen also ends with
    // "selectname" on top of it. The navigation stack keeps the name as it was given, hence
    // "GameSetup" in the text below.
    Started s("GameSetup");
    s.run();
    EXPECT_EQ(s.app.fe.fe_screen_name, std::optional<std::string>("selectname"));
    EXPECT_EQ(s.app.fe.fe_pointer, (std::optional<std::pair<float, float>>{{320.0f, 394.0f}}));
    // The pointer position is held by the front end and by the screen; both copies must agree
    // after the start.
    EXPECT_EQ(s.app.fe.fe_screen->pointer, (std::optional<std::pair<float, float>>{{320.0f, 394.0f}}));
    EXPECT_EQ(s.app.fe.layout_stack.size(), 1u);
    EXPECT_EQ(flow::nav_text(s.app.fe.nav_stack), "[GameSetup] *GameSetup | [selectname] *selectname");
    EXPECT_TRUE(s.app.front);
    EXPECT_TRUE(s.app.window);
    EXPECT_EQ(s.host.launches, 0);
  }
  {
    kvq_testkit::LogCapture log;
    Started s("nosuch");
    s.run();
    EXPECT_EQ(log.count({"ERROR open_driftmoor::app::session: layout unavailable", "name=\"nosuch\""}), 1u);
    // A missing layout costs one error line and leaves no screen, yet the front end still counts
    // as started.
    EXPECT_TRUE(s.app.fe.started);
    EXPECT_FALSE(s.app.fe.fe_screen);
  }
}

// The text game-mode menu of a start without a screen draws with the
// menus' font: before, it had none outside tests and the window stayed black.
TEST(FeStart, TheTextMenuTakesTheMenusFont) {
  NoFocusOff focus;
  Started s(std::nullopt);
  // The font goes into the tree before run(), because the start is what loads it into the race
  // setup.
  s.t.tree.write_art("Univers14b.ffn", kvq_testkit::bitmap_ascii_font(2));
  s.app.race_setup->offered_cars.emplace_back();
  s.run();
  ASSERT_TRUE(s.app.race_setup->menu_font);
  ASSERT_TRUE(s.app.race_setup->menu_font->font);
  EXPECT_FALSE(open_driftmoor::career_ui::text_mode_menu(*s.app.race_setup, nullptr).empty());
}

TEST(FeStart, ACommandLineRaceOpensNoLayout) {
  NoFocusOff focus;
  Started s("gamesetup");
  // Without a race setup the start screen name is ignored: no layout and no bottom bar are opened,
  // `started` stays false, and the front goes straight to the host's launch_race.
  s.app.race_setup.reset();
  kvq_testkit::LogCapture log;
  s.run();
  EXPECT_EQ(s.host.launches, 1);
  EXPECT_FALSE(s.app.fe.fe_screen);
  EXPECT_FALSE(s.app.fe.bottom_bar);
  EXPECT_FALSE(s.app.fe.started);
}

// A race of the command line hands the renderer every row its levels give
// (none held back for a software rasteriser) and names them in one line,
// with where the levels came from.
TEST(FeStart, ACommandLineRaceHandsTheRendererEveryRowAndLogsThem) {
  NoFocusOff focus;
  struct Case {
    const char* name;
    settings::EnhancementLevels levels;
    const char* rows;
  };
  // Starts from all rows at zero and raises three. find_enhancement_row turns an id into an index
  // in the level table, so the test does not depend on where a row stands.
  settings::EnhancementLevels some{};
  some.level[*settings::find_enhancement_row("E1")] = 3;
  some.level[*settings::find_enhancement_row("E9")] = 2;
  some.level[*settings::find_enhancement_row("E35")] = 1;
  // The expected text lists each row above zero as id=level and leaves out the zero ones, in table
  // order rather than by number: E12 comes before E10. With every row at zero the text is the word
  // "none" instead of an empty list.
  const Case cases[] = {
      {"defaults", settings::default_enhancement_levels(),
       "E1=2,E2=3,E5=2,E7=1,E8=2,E9=1,E12=1,E10=1,E11=1,E16=1,E15=2,E13=1,E17=1,E14=1,E18=1,E19=1,E21=1,E23=2,"
       "E24=1,E22=6,E28=1,E29=1,E26=1,E32=2,E36=2,E39=2,E40=1,E41=1,E42=1,E43=1,E44=1,E47=1,E48=1,E49=1,E50=2,"
       "E51=1,E52=1"},
      {"some", some, "E1=3,E9=2,E35=1"},
      {"none", settings::EnhancementLevels{}, "none"},
  };
  // This flag decides the source named in the log line, here KVQ_ENH. It is process-wide, so its
  // old value is kept and stored back after the loop.
  const bool from_env = settings::LEVELS_FROM_ENV.exchange(true);
  for (const auto& c : cases) {
    Started s("gamesetup");
    s.app.race_setup.reset();
    s.app.enhancements = c.levels;
    // A new capture for each case, so that a count of one means one line for this launch and not a
    // running total.
    kvq_testkit::LogCapture log;
    s.run();
    ASSERT_EQ(s.host.launches, 1) << c.name;
    ASSERT_TRUE(s.host.launched_levels) << c.name;
    EXPECT_EQ(*s.host.launched_levels, c.levels.level) << c.name;
    EXPECT_EQ(log.count({"command-line race: enhancement rows handed to the renderer", "source=\"KVQ_ENH\"",
                         std::string("rows=\"") + c.rows + "\""}),
              1u)
        << c.name;
  }
  settings::LEVELS_FROM_ENV.store(from_env);
}

TEST(FeStart, TheWindowErrorEndsTheLoop) {
  Started s("gamesetup");
  s.host.error = "no video";
  s.run();
  // The host failed before making a window, so there is nothing to show: the start must ask the
  // loop to exit and leave `started` false.
  EXPECT_TRUE(s.loop.exiting());
  EXPECT_FALSE(s.app.fe.started);
}

TEST(FeStart, MoviesByTheIntroRule) {
  NoFocusOff focus;
  struct Case {
    std::optional<std::string> nointromovies;
    bool skip, movies;
  };
  // Movies need both conditions: fe.txt must not refuse them, and the skip flag must be off. The
  // last case shows the flag winning although the absent entry would allow them.
  const Case cases[] = {{std::nullopt, false, true}, {"0", false, true}, {"1", false, false},
                        {std::nullopt, true, false}};
  for (const auto& c : cases) {
    Started s("gamesetup");
    s.app.fe.skip_start_movies = c.skip;
    if (c.nointromovies) {
      kvq_testkit::TempDir folder;
      // The stream is a temporary, closed and flushed at the end of this statement, so the next
      // line reads a complete file. The folder is removed at the end of this block, after the text
      // has been loaded.
      std::ofstream(folder.path() / "fe.txt") << "nointromovies=" << *c.nointromovies << "\n";
      s.app.fe_text = kvq_formats::fetxt::load_fe_txt(folder.path());
    }
    s.run();
    EXPECT_EQ(s.app.window_loop.movie.has_value(), c.movies) << c.nointromovies.value_or("absent");
    // While a movie is up the front end has not started yet; it waits for the movie to end.
    EXPECT_EQ(s.app.fe.started, !c.movies);
    EXPECT_EQ(s.host.sound_starts, c.movies ? 1 : 0);  // the sound starts with the movies
  }
  // No audio device: one WARN and the movies play all the same.
  kvq_testkit::LogCapture log;
  Started s("gamesetup");
  s.app.fe.skip_start_movies = false;
  s.host.sound_error = "no audio device";
  s.run();
  EXPECT_EQ(log.count({"WARN open_driftmoor::app::session: audio disabled", "no audio device"}), 1u);
  EXPECT_TRUE(s.app.window_loop.movie);
}

// The layout diagnostics: elements bound to data that did not come, and the
// pads given to the start screen.
TEST(FeStart, UnboundSourcesAndTheStartScreensPads) {
  NoFocusOff focus;
  kvq_testkit::FakePadBackend backend;
  kvq_testkit::FakePad pad;
  pad.id = 1;
  backend.pads = {pad};
  Started s("main");
  using E = kvq_testkit::layout_text::LayElement;
  // Three elements without data, each logged once. The source named in the line comes from the
  // accessor, or from othersource when that is what the element has, and reads "(none)" for an
  // element with neither.
  s.t.screen("main", "ID_NONE",
             {E{"KVQ5.ListBox", {{"accessor", "Track1.Track"}}}, E{"KVQ5.CarLogo", {}},
              E{"KVQ5.ListBox", {{"othersource", "Game.NumOpponents"}}}});
  // The pads must be in the app before run(), since the start screen receives its controllers
  // while it is opened.
  s.app.pads.emplace(kvq_input::gamepad::open_gamepads(backend));
  kvq_testkit::LogCapture log;
  s.run();
  EXPECT_EQ(log.count({"INFO open_driftmoor::app::session: unbound widget source"}), 3u);
  EXPECT_EQ(log.count({"unbound widget source", "class=\"KVQ5.CarLogo\"", "source=\"(none)\""}), 1u);
  EXPECT_EQ(log.count({"unbound widget source", "class=\"KVQ5.ListBox\"", "source=\"Track1.Track\""}), 1u);
  EXPECT_EQ(log.count({"unbound widget source", "source=\"Game.NumOpponents\""}), 1u);
  ASSERT_TRUE(s.app.fe.fe_screen);
  EXPECT_EQ(s.app.fe.fe_screen->controllers.size(), 1u);
  s.app.pads.reset();  // closed while the backend lives
}

TEST(FeStart, NoFocusShowsNoMoviesWithoutPlayIntro) {
  // Both flags are process-wide, so their old values are saved here and stored back at the end.
  // The first start has no focus and no PLAY_INTRO and goes straight to the menus; the second
  // differs only in PLAY_INTRO and gets its movie.
  const bool focus = open_driftmoor::main::NO_FOCUS.exchange(true);
  const bool intro = open_driftmoor::main::PLAY_INTRO.exchange(false);
  Started s("gamesetup");
  s.app.fe.skip_start_movies = false;
  s.run();
  EXPECT_FALSE(s.app.window_loop.movie);
  EXPECT_TRUE(s.app.fe.started);
  open_driftmoor::main::PLAY_INTRO.store(true);
  Started with_intro("gamesetup");
  with_intro.app.fe.skip_start_movies = false;
  with_intro.run();
  EXPECT_TRUE(with_intro.app.window_loop.movie);
  open_driftmoor::main::PLAY_INTRO.store(intro);
  open_driftmoor::main::NO_FOCUS.store(focus);
}

// Closing the window ends the loop from the front end.
TEST(FeStart, TheWindowCloseEndsTheFrontEndsLoop) {
  NoFocusOff focus;
  Started s("gamesetup");
  s.run();
  ASSERT_TRUE(s.app.fe.started);
  open_driftmoor::testing::FakePacerPlatform platform;
  loopctl::LoopServices services;
  services.pacer = &platform;
  // The window loop keeps its own pointer to the window, apart from the app's. This test starts
  // through the host instead of through the loop's events, so it sets that pointer by hand before
  // dispatching one.
  s.app.window_loop.window = std::static_pointer_cast<win::Window>(s.source.windows.at(0));
  loopctl::dispatch_app_event(s.app, s.loop, win::WindowEvent{1, win::ev::CloseRequested{}}, services);
  EXPECT_TRUE(s.loop.exiting());
}

TEST(FeStart, FirstRunOptIn) {
  NoFocusOff focus;
  for (const bool safe : {false, true}) {
    const bool was_safe = open_driftmoor::guard::SAFE_MODE.exchange(safe);
    // The start uses this flag up, so it is raised again for each pass; otherwise the second pass
    // would see no first run.
    settings::FIRST_RUN.store(true);
    kvq_testkit::LogCapture log;
    Started s("gamesetup");
    s.app.enhancements = settings::default_enhancement_levels();
    s.run();
    EXPECT_FALSE(settings::FIRST_RUN.load());
    EXPECT_EQ(log.count("first run: enhancement set chosen by the GPU class"), 1u);
    // With SAFE_MODE clear, the enhancements are switched off and the opt-in question is left
    // pending. With it set there is no question and some enhancement stays on. Both expectations
    // therefore hang on `safe`, one of them inverted.
    EXPECT_EQ(s.app.fe.enh_optin_pending, !safe);
    EXPECT_EQ(settings::any_enhancement_on(s.app.enhancements), safe);
    ASSERT_TRUE(s.app.front);
    EXPECT_EQ(s.app.front->sent_levels, s.app.enhancements.level);  // the live levels reach the renderer
    Started again("gamesetup");
    again.run();  // once a process
    EXPECT_EQ(log.count("first run: enhancement set chosen by the GPU class"), 1u);
    open_driftmoor::guard::SAFE_MODE.store(was_safe);
  }
}

TEST(FeStart, PlaygameAtStart) {
  NoFocusOff focus;
  Started s("gamesetup");
  s.run();
  // Drops the calls recorded during the start, so the counts below belong to the playgame run
  // alone.
  s.services->calls.clear();
  session::run_fe_playgame(s.app, s.loop, 0);
  EXPECT_EQ(s.app.fe.fe_game_type, 0);
  EXPECT_EQ(s.services->count("playgame start"), 1);
  EXPECT_EQ(s.services->count("start race"), 1);
  s.services->calls.clear();
  s.services->playgame_agrees = false;
  // Zero is a request here, not the lack of one: after the refusal no race starts and the loop is
  // told to exit.
  s.app.fe.exit_request = 0;
  session::run_fe_playgame(s.app, s.loop, 3);
  EXPECT_EQ(s.services->count("start race"), 0);
  EXPECT_TRUE(s.loop.exiting());  // refused with an exit requested
}

// An audio start that finds no device.
struct NoDevice final : open_driftmoor::app::race_start::audio::RaceAudioLoaders {
  int starts = 0;
  std::expected<kvq_audio::mixer::output::AudioOutput, kvq_base::Error> start_output() override {
    ++starts;
    return std::unexpected(kvq_base::Error("no audio device"));
  }
};

// The program's start on the demo tree, one event at a time as the loop
// hands them out: the movie, "gamesetup" under "selectname", back, the quit
// question and its first button.
TEST(FeStartEndToEnd, DemoTreeMainRunComesUpAndQuits) {
  NoFocusOff focus;
  DebugLog debug;
  // Declared before the app so that the demo tree is deleted only after the app that reads from it
  // is gone.
  kvq_testkit::TempDir dir;
  kvq_testkit::demo::write_demo_data(dir.path());
  AppState app;
  app.game_data_root = dir.path();
  app.race_setup.emplace();
  app.fe_start_screen = "gamesetup";
  app.prepared.front_end_start = true;
  open_driftmoor::testing::FakePacerPlatform platform;
  loopctl::LoopServices services;
  services.make_front = [](const std::shared_ptr<win::Window>& w)
      -> std::expected<kvq_renderer::front::RendererFront, kvq_base::Error> {
    return kvq_renderer::front::new_headless_front(w->inner_size().width, w->inner_size().height);
  };
  // The services hold plain pointers to `platform` and `audio`, so both objects must live until
  // the last dispatch below.
  services.pacer = &platform;
  NoDevice audio;
  services.fe_audio = &audio;
  win::ScriptedEventSource source;
  win::ActiveLoop loop(source);
  kvq_testkit::LogCapture log;

  // Resumed does the whole opening in one event: it creates the window, tries the sound once and
  // puts up the movie. The missing audio device costs one warning and does not stop the rest.
  loopctl::dispatch_app_event(app, loop, win::Resumed{}, services);
  ASSERT_EQ(source.windows.size(), 1u);
  ASSERT_TRUE(source.windows[0]->attributes.icon);  // the program's icon
  EXPECT_FALSE(source.windows[0]->attributes.always_on_top);
  EXPECT_EQ(audio.starts, 1);
  EXPECT_EQ(log.count({"WARN open_driftmoor::app::audio: audio disabled"}), 1u);
  ASSERT_TRUE(app.window_loop.movie);  // the start-up movie plays first
  win::KeyEvent skip;
  skip.named = win::NamedKey::Escape;
  skip.pressed = true;
  // The movie plays on the steady clock; Escape skips it.
  for (int i = 0; i < 600 && app.window_loop.movie; ++i) {
    if (i % 20 == 0) loopctl::dispatch_app_event(app, loop, win::WindowEvent{1, win::ev::Keyboard{skip}}, services);
    loopctl::dispatch_app_event(app, loop, win::WindowEvent{1, win::ev::RedrawRequested{}}, services);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(app.window_loop.movie);
  ASSERT_FALSE(loop.exiting());

  EXPECT_EQ(app.fe.fe_screen_name, std::optional<std::string>("selectname"));
  ASSERT_EQ(app.fe.layout_stack.size(), 1u);
  EXPECT_EQ(app.fe.layout_stack[0].name, "gamesetup");
  EXPECT_EQ(log.count({"DEBUG open_driftmoor::app::fe_flow: front end: 0x4D2100", "name=\"selectname\""}), 1u);
  EXPECT_TRUE(app.window_loop.hooks->has_menu_state(app));

  // leave_screen from "selectname" lands on "gamesetup".
  flow::fe_go_back(app, &loop);
  EXPECT_EQ(app.fe.fe_screen_name, std::optional<std::string>("gamesetup"));
  EXPECT_EQ(log.count({"DEBUG open_driftmoor::app::fe_flow: front end: 0x4D23F0", "arg=0"}), 1u);

  win::KeyEvent escape;
  escape.named = win::NamedKey::Escape;
  escape.physical = kvq_platform::keys::KeyCode::Escape;
  escape.pressed = true;
  // On "gamesetup" Escape does not leave the screen but raises the quit question, which is modal
  // from then on. The loop is still running at this point.
  loopctl::dispatch_app_event(app, loop, win::WindowEvent{1, win::ev::Keyboard{escape}}, services);
  ASSERT_TRUE(app.fe.dialog);
  EXPECT_EQ(app.fe.dialog_action, 0);
  EXPECT_EQ(app.fe.dialog->message, "Quit the game?");
  EXPECT_TRUE(app.window_loop.hooks->fe_modal(app));

  // Stands in for a click: the flag is set directly, and the next redraw is what notices it,
  // carries out the dialog's action and ends the loop.
  app.fe.dialog->buttons[0].pressed = true;
  loopctl::dispatch_app_event(app, loop, win::WindowEvent{1, win::ev::RedrawRequested{}}, services);
  EXPECT_TRUE(loop.exiting());
  EXPECT_TRUE(app.fe.exit_requested);
  // The last event is delivered while the window source, the pacer and the audio loaders are still
  // alive.
  loopctl::dispatch_app_event(app, loop, win::LoopExiting{}, services);
}

}  // namespace
}  // namespace fe_start_test
