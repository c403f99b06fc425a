/*
 * Exercises the stack that remembers which screens were visited. A level holds a history of names
 * and an optional current screen; a step changes the current one and may add it to the history or
 * change the level, and going back shortens the history and reports what to show. The tables
 * compare the whole stack after each call, so a change in an untouched level would also show up.
 */
#include <gtest/gtest.h>

#include "kvq_ui/layout/nav.hpp"

namespace layout_nav_test {
namespace {

using namespace kvq_game::layout::nav;

// Each level is written as its history followed by its current screen.
NavStack stack_of(std::vector<NavLevel> levels) {
  NavStack s;
  s.levels = std::move(levels);
  return s;
}

TEST(NavStack, StepTable) {
  struct Case {
    const char* what;
    NavStack before;
    std::int32_t direction;
    bool remember;
    NavStack after;
  };
  // A positive direction pushes a single level whatever its size. A negative one pops the top
  // level, unless it is the only one, and then applies the name to the level below: {a} becomes
  // {a, b} with b current. Without remember only the current screen changes.
  const Case cases[] = {
      {"empty stack gets a level", {}, 0, true, stack_of({{{"a"}, "a"}})},
      {"direction 5 pushes one level", stack_of({{{"a"}, "a"}}), 5, true, stack_of({{{"a"}, "a"}, {{"b"}, "b"}})},
      {"-1 on one level replaces the current", stack_of({{{"a"}, "a"}}), -1, false, stack_of({{{"a"}, "b"}})},
      {"-1 pops the top", stack_of({{{"a"}, "a"}, {{"x"}, "x"}}), -1, true, stack_of({{{"a", "b"}, "b"}})},
      {"0 without remember", stack_of({{{"a"}, "a"}}), 0, false, stack_of({{{"a"}, "b"}})},
  };
  for (const auto& c : cases) {
    NavStack s = c.before;
    // An empty stack is stepped to "a" and the others to "b", so the new name differs from what
    // the stack held.
    const std::string name = c.before.levels.empty() ? "a" : "b";
    EXPECT_EQ(nav_stack_step(s, name, c.direction, c.remember), name) << c.what;
    EXPECT_EQ(s, c.after) << c.what;
  }
}

TEST(NavStack, BackTable) {
  struct Case {
    const char* what;
    NavStack before;
    std::int32_t mode;
    NavBack result;
    NavStack after;
  };
  // Back removes the last history entry and shows the one before it: {a, b} with c current gives
  // a, so the current name is not consulted. When the history runs out, the level goes and the
  // current screen of the level below is shown. That level is still removed if the one below has
  // no current screen, although the result is then NoScreen. Mode -1 drops the top level at once,
  // however long its history.
  const Case cases[] = {
      {"no level", {}, 0, Emptied{}, {}},
      {"empty history: nothing changes", stack_of({{{}, "a"}}), 0, NoScreen{}, stack_of({{{}, "a"}})},
      {"an earlier screen becomes current", stack_of({{{"a", "b"}, "c"}}), 0, Show{"a"}, stack_of({{{"a"}, "a"}})},
      {"the last screen of a level returns the one below", stack_of({{{"a"}, "a"}, {{"p"}, "p"}}), 0, Show{"a"},
       stack_of({{{"a"}, "a"}})},
      {"mode -1 leaves a full level", stack_of({{{"a"}, "a"}, {{"p", "q", "r"}, "r"}}), -1, Show{"a"},
       stack_of({{{"a"}, "a"}})},
      {"the level below without a current", stack_of({{{"a"}, std::nullopt}, {{"p"}, "p"}}), 0, NoScreen{},
       stack_of({{{"a"}, std::nullopt}})},
      {"the last level", stack_of({{{"a"}, "a"}}), 0, Emptied{}, {}},
      {"mode -1 on the only level", stack_of({{{"a", "b"}, "b"}}), -1, Emptied{}, {}},
  };
  for (const auto& c : cases) {
    NavStack s = c.before;
    EXPECT_EQ(nav_stack_back(s, c.mode), c.result) << c.what;
    EXPECT_EQ(s, c.after) << c.what;
  }
  // Going back on an empty stack can be repeated: it gives the same answer and adds no level.
  NavStack gone;
  EXPECT_EQ(nav_stack_back(gone, 0), NavBack(Emptied{}));
  EXPECT_EQ(nav_stack_back(gone, 0), NavBack(Emptied{}));
}

TEST(NavStack, RootsAndNewStack) {
  EXPECT_EQ(new_nav_stack("gamesetup"), stack_of({{{"gamesetup"}, "gamesetup"}}));
  NavStack s;
  nav_stack_remember_root(s, "gamesetup");
  nav_stack_remember_root(s, "quickrace");
  // Remembering a root creates the bottom level if needed and adds the name, but leaves the
  // current screen unset.
  EXPECT_EQ(s, stack_of({{{"gamesetup", "quickrace"}, std::nullopt}}));
  EXPECT_EQ(nav_stack_set_root(s, "garage"), std::optional<std::string>("garage"));
  // Several levels: recorded at the bottom, the top's current returned.
  NavStack deep = stack_of({{{"a"}, "a"}, {{"p"}, "p"}});
  EXPECT_EQ(nav_stack_set_root(deep, "b"), std::optional<std::string>("p"));
  EXPECT_EQ(deep.levels.front(), (NavLevel{{"a", "b"}, "b"}));
  NavStack top_without = stack_of({{{"a"}, "a"}, {{}, std::nullopt}});
  // The root is recorded, but the returned value comes from the top level, which has no current
  // screen here.
  EXPECT_EQ(nav_stack_set_root(top_without, "b"), std::nullopt);
}

TEST(NavStack, BackAfterAStepWithoutRemember) {
  NavStack s = new_nav_stack("a");
  nav_stack_step(s, "b", 0, true);
  nav_stack_step(s, "c", 0, false);  // never appended
  // The history is {a, b} while c is current, so back drops b and lands on a, passing over the
  // screen seen just before.
  EXPECT_EQ(nav_stack_back(s, 0), NavBack(Show{"a"}));
  NavStack fresh;
  nav_stack_step(fresh, "x", 0, false);
  // The step made a level with x current and an empty history. Back finds nothing to remove, so it
  // reports no screen and keeps the level.
  EXPECT_EQ(nav_stack_back(fresh, 0), NavBack(NoScreen{}));
  EXPECT_EQ(fresh.levels.size(), 1u);
}

}  // namespace
}  // namespace layout_nav_test
