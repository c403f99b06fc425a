/*
 * Drives the window layer's event loop through real SDL calls in two tests that exclude each
 * other: KVQ_WINDOW_X11_TEST in the environment picks the X11 one, otherwise the dummy driver one
 * runs. Both work inside the loop's callback: windows are made on Resumed, which also queues the
 * first requests, and later calls note what arrives in captured locals. active.exit() ends the
 * run, and the locals are checked after it.
 */
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <clocale>
#include <cstdlib>
#include <string>
#include <thread>

#include "kvq_platform/window.hpp"

namespace kvq_sdl_window_test {

using namespace kvq_platform::window;

// Only the presence of the variable counts; an empty value or 0 also selects the X11 run.
bool x11_run() { return std::getenv("KVQ_WINDOW_X11_TEST") != nullptr; }

// Kinds without a name of their own fold into "window" or "other", so the tests can tell apart
// only the ones listed here.
std::string name_of(const AppEvent& e) {
  if (const auto* w = std::get_if<WindowEvent>(&e)) {
    if (std::holds_alternative<ev::RedrawRequested>(w->kind)) return "redraw";
    if (std::holds_alternative<ev::CloseRequested>(w->kind)) return "close";
    if (std::holds_alternative<ev::Keyboard>(w->kind)) return "key";
    if (std::holds_alternative<ev::Resized>(w->kind)) return "resized";
    if (std::holds_alternative<ev::Focused>(w->kind)) return "focused";
    return "window";
  }
  if (std::holds_alternative<RawMotion>(e)) return "motion";
  if (std::holds_alternative<Resumed>(e)) return "resumed";
  if (std::holds_alternative<LoopExiting>(e)) return "exiting";
  return "other";
}

// One process, one loop: every check of the dummy driver in one test.
TEST(SdlDummyWindow, OneLoopAWindowWithoutSurfaceEventsMappedPadRangeLeft) {
  if (x11_run()) GTEST_SKIP() << "the X11 run";
  // SDL reads the variable when its video part starts, so it is set before the loop is created;
  // the 1 replaces a value already in the environment.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  auto loop = EventLoop::create();
  ASSERT_TRUE(loop) << loop.error();
  EXPECT_FALSE(EventLoop::create());  // a second loop in the process
  EXPECT_EQ(video_driver_name(), "dummy");

  std::vector<std::string> seen;
  std::shared_ptr<Window> window;
  RawMotion motion;
  bool pad_event_left = false;
  int redraws = 0;
  auto result = loop->run([&](ActiveLoop& active, const AppEvent& e) {
    seen.push_back(name_of(e));
    if (std::holds_alternative<Resumed>(e)) {
      WindowAttributes a{"OpenDriftmoor", {320, 200}, false, true, std::nullopt};
      a.icon = kvq_platform::image::RgbaImage{std::vector<std::uint8_t>(2 * 2 * 4, 0x80), 2, 2};
      a.always_on_top = true;
      auto w = active.create_window(a);
      // Inside the lambda a failed ASSERT returns from this callback only, not from the test.
      ASSERT_TRUE(w) << w.error();
      window = *w;
      EXPECT_NE(SDL_GetWindowFlags(SDL_GetWindowFromID(window->id())) & SDL_WINDOW_ALWAYS_ON_TOP, 0u);
      // An icon whose bytes do not match its size is left out.
      WindowAttributes short_icon{"second", {16, 16}, false, false, std::nullopt};
      // Seven bytes where 2 x 2 RGBA pixels need 16; the window must still be made.
      short_icon.icon = kvq_platform::image::RgbaImage{std::vector<std::uint8_t>(7, 0), 2, 2};
      auto second = active.create_window(short_icon);
      ASSERT_TRUE(second) << second.error();
      EXPECT_EQ(SDL_GetWindowFlags(SDL_GetWindowFromID((*second)->id())) & SDL_WINDOW_ALWAYS_ON_TOP, 0u);
      second->reset();
      EXPECT_FALSE(window->surface_handle());
      EXPECT_EQ(window->inner_size(), (Size{320, 200}));
      window->request_redraw();
      // A pad event stays for the pad poll; a quit and a motion come through.
      SDL_Event pad{};
      pad.type = SDL_JOYAXISMOTION;
      SDL_PushEvent(&pad);
      SDL_Event mouse{};
      mouse.type = SDL_MOUSEMOTION;
      mouse.motion.windowID = window->id();
      mouse.motion.xrel = 3;
      mouse.motion.yrel = -2;
      SDL_PushEvent(&mouse);
    }
    if (const auto* m = std::get_if<RawMotion>(&e)) motion = *m;
    // The count rises only on a redraw, because && stops before ++redraws otherwise. The first
    // redraw takes the peek and queues the quit, so the check for exactly one redraw also shows
    // that a single request is not repeated.
    if (name_of(e) == "redraw" && ++redraws == 1) {
      // With a null buffer SDL_PEEKEVENT just counts the matching events and leaves them queued,
      // so 1 means that the pushed pad event was neither taken nor doubled.
      pad_event_left = SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_JOYAXISMOTION, SDL_JOYAXISMOTION) == 1;
      SDL_Event quit{};
      quit.type = SDL_QUIT;
      SDL_PushEvent(&quit);
    }
    // The pushed SDL_QUIT is expected to arrive as a close request, which the callback answers by
    // leaving the loop.
    if (name_of(e) == "close") active.exit();
  });
  ASSERT_TRUE(result);
  EXPECT_EQ(seen.front(), "resumed");
  EXPECT_EQ(seen.back(), "exiting");
  EXPECT_EQ(redraws, 1);
  EXPECT_TRUE(pad_event_left);
  EXPECT_DOUBLE_EQ(motion.dx, 3.0);
  EXPECT_DOUBLE_EQ(motion.dy, -2.0);
  window.reset();
}

// Run under xvfb-run (see CMakeLists): a real X11 window is resized,
// focused and redrawn and has a surface handle.
TEST(SdlX11Window, ResizeRedrawAndSurface) {
  if (!x11_run()) GTEST_SKIP() << "only under xvfb-run";
  auto loop = EventLoop::create();
  ASSERT_TRUE(loop) << loop.error();
  // Xlib takes a UTF-8 title to _NET_WM_NAME only under a UTF-8 character type.
  EXPECT_NE(std::string(std::setlocale(LC_CTYPE, nullptr)).find("UTF-8"), std::string::npos);
  std::shared_ptr<Window> window;
  int redraws = 0;
  bool resized = false;
  bool focused = false;
  auto result = loop->run([&](ActiveLoop& active, const AppEvent& e) {
    if (std::holds_alternative<Resumed>(e)) {
      auto w = active.create_window(WindowAttributes{"OpenDriftmoor", {320, 200}, true, true, std::nullopt});
      ASSERT_TRUE(w) << w.error();
      window = *w;
      EXPECT_TRUE(window->surface_handle());
      // An unknown rate passes as 0, so only a negative one fails.
      EXPECT_GE(window->refresh_rate_hz().value_or(0.0), 0.0);
      {
        // A window above the others steps down before an error box shows,
        // only on the thread that made it.
        WindowAttributes top{"top", {64, 64}, false, false, std::nullopt};
        top.always_on_top = true;
        auto t = active.create_window(top);
        ASSERT_TRUE(t) << t.error();
        // Reads the flags afresh on each call, since the checks below compare them before and
        // after lowering.
        const auto flags = [&] { return SDL_GetWindowFlags(SDL_GetWindowFromID((*t)->id())); };
        EXPECT_NE(flags() & SDL_WINDOW_ALWAYS_ON_TOP, 0u);
        // The join makes sure that the other thread's call has finished before the flag is checked
        // again.
        std::thread(lower_windows_for_box).join();
        EXPECT_NE(flags() & SDL_WINDOW_ALWAYS_ON_TOP, 0u);
        lower_windows_for_box();
        EXPECT_EQ(flags() & SDL_WINDOW_ALWAYS_ON_TOP, 0u);
      }
      window->request_inner_size({400, 300});
      window->request_redraw();
      SDL_SetWindowInputFocus(SDL_GetWindowFromID(window->id()));
    }
    if (name_of(e) == "resized") resized = true;
    if (const auto* w = std::get_if<WindowEvent>(&e)) {
      // Keeps the latest state, so losing the focus again sets it back to false.
      if (const auto* f = std::get_if<ev::Focused>(&w->kind)) focused = f->focused;
    }
    if (name_of(e) == "redraw") {
      // The new size and the focus come from the window system in their own time, so each redraw
      // asks for another, 10 ms apart, until all three conditions hold. The 50th redraw gives up
      // after about half a second, and the checks below then fail instead of the test hanging.
      if (++redraws < 50 && !(resized && focused && window->inner_size() == Size{400, 300})) {
        window->request_redraw();
        SDL_Delay(10);
      } else {
        active.exit();
      }
    }
  });
  ASSERT_TRUE(result);
  EXPECT_EQ(window->inner_size(), (Size{400, 300}));
  EXPECT_TRUE(resized);
  EXPECT_TRUE(focused);
  window.reset();
}

}  // namespace kvq_sdl_window_test
