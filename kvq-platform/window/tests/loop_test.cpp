/*
 * Checks the event loop's order, exits and redraws with scripted events and fake windows, so that
 * no display is needed. The handlers passed to run() record or count what arrives and steer the
 * loop through ActiveLoop.
 */
#include <gtest/gtest.h>

#include "kvq_platform/window.hpp"

namespace kvq_window_loop_test {

using namespace kvq_platform::window;

struct Seen {
  std::vector<std::string> kinds;
};

// Reduces an event to a label so that a whole run can be compared as a list. Window events other
// than redraw and close share one label.
std::string kind_name(const AppEvent& e) {
  if (std::holds_alternative<Resumed>(e)) return "resumed";
  if (std::holds_alternative<NewIteration>(e)) return "iter";
  if (std::holds_alternative<AboutToWait>(e)) return "wait";
  if (std::holds_alternative<LoopExiting>(e)) return "exiting";
  if (std::holds_alternative<RawMotion>(e)) return "motion";
  if (const auto* w = std::get_if<WindowEvent>(&e)) {
    if (std::holds_alternative<ev::RedrawRequested>(w->kind)) return "redraw";
    if (std::holds_alternative<ev::CloseRequested>(w->kind)) return "close";
    return "window";
  }
  return "other";
}

TEST(WindowLoop, ResumedFirstOneRedrawPerIterationExitingLast) {
  auto source = std::make_unique<ScriptedEventSource>();
  // Ownership moves into the loop below; this pointer stays valid as long as the loop object does.
  auto* src = source.get();
  src->script = {AppEvent{RawMotion{1.0, 2.0}}, AppEvent{WindowEvent{1, ev::CloseRequested{}}}};
  // Puts the close into the second iteration; with 0 both events would be drained in the first.
  src->per_iteration = 1;
  auto loop = EventLoop::with_source(std::move(source));
  std::vector<std::string> seen;
  std::shared_ptr<Window> window;
  auto result = loop.run([&](ActiveLoop& active, const AppEvent& e) {
    seen.push_back(kind_name(e));
    if (std::holds_alternative<Resumed>(e)) {
      window = *active.create_window(WindowAttributes{"t", {640, 480}, false, true, std::nullopt});
      window->request_redraw();
      window->request_redraw();  // two requests, one redraw
    }
    if (kind_name(e) == "close") active.exit();
  });
  ASSERT_TRUE(result);
  // The redraw follows the drained motion. The second iteration has none, as the exit skips that
  // stage, yet "wait" still comes before "exiting".
  const std::vector<std::string> want{"resumed", "iter", "motion", "redraw", "wait", "iter", "close", "wait", "exiting"};
  EXPECT_EQ(seen, want);
  EXPECT_FALSE(src->windows.front()->attributes.activate);
}

TEST(WindowLoop, ErrorEndsTheLoopAndAnExhaustedScriptEndsIt) {
  {
    auto loop = EventLoop::with_source(std::make_unique<ScriptedEventSource>());
    std::vector<std::string> seen;
    auto result = loop.run([&](ActiveLoop& active, const AppEvent& e) {
      seen.push_back(kind_name(e));
      // The exit is asked for before the first iteration, which still runs without draining
      // events.
      if (std::holds_alternative<Resumed>(e)) active.exit_with_error(kvq_base::Error("the front end is not built yet"));
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "the front end is not built yet");
    // The exit still runs through one iteration's end and "loop exiting".
    EXPECT_EQ(seen.back(), "exiting");
  }
  {
    auto source = std::make_unique<ScriptedEventSource>();
    source->create_error = "no display";
    auto loop = EventLoop::with_source(std::move(source));
    int exits = 0;
    std::string error;
    auto result = loop.run([&](ActiveLoop& active, const AppEvent& e) {
      // The failed creation does not end the loop. The empty script does, since wait() returns
      // false, and run() then reports success.
      if (std::holds_alternative<Resumed>(e)) error = active.create_window({}).error();
      if (std::holds_alternative<LoopExiting>(e)) ++exits;
    });
    EXPECT_TRUE(result);
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(error, "no display");
  }
}

TEST(WindowLoop, AWindowThatKeepsAskingIsRedrawnEveryIteration) {
  auto source = std::make_unique<ScriptedEventSource>();
  auto* src = source.get();
  auto loop = EventLoop::with_source(std::move(source));
  std::shared_ptr<Window> window;
  int redraws = 0;
  auto result = loop.run([&](ActiveLoop& active, const AppEvent& e) {
    if (std::holds_alternative<Resumed>(e)) window = *active.create_window({});
    if (kind_name(e) == "redraw" && ++redraws == 5) active.exit();
    // Requests also come from the event before the wait, so a redraw is pending there and wait()
    // is not called. With an empty script it would end the loop at once.
    if (window && kind_name(e) != "redraw" && redraws < 5) window->request_redraw();
    if (kind_name(e) == "redraw" && redraws < 5) window->request_redraw();
  });
  ASSERT_TRUE(result);
  EXPECT_EQ(redraws, 5);
  // One redraw per pump, so the fifth redraw falls in the fifth iteration.
  EXPECT_EQ(src->iterations, 5u);
}

}  // namespace kvq_window_loop_test
