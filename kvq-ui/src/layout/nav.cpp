/*
 * Keeps the history of screens as a stack of levels, each with a list of visited names and a
 * current name. Steps forward open a level, steps back close one, and going back first unwinds the
 * top level's visits before it leaves that level.
 */
#include "kvq_ui/layout/nav.hpp"

#include "kvq_base/panic.hpp"

namespace kvq_game::layout::nav {

NavStack new_nav_stack(std::string_view name) {
  NavStack s;
  s.levels.push_back({{std::string(name)}, std::string(name)});
  return s;
}

void nav_stack_record(std::vector<NavLevel>& levels, std::size_t level, std::string_view name, bool remember) {
  if (level >= levels.size()) kvq_base::panic("navigation level out of range");
  auto& l = levels[level];
  // With remember off, the name becomes current but is not a place that going back can return to.
  if (remember) l.visited.emplace_back(name);
  l.current = std::string(name);
}

std::string nav_stack_step(NavStack& stack, std::string_view name, std::int32_t direction, bool remember) {
  auto& levels = stack.levels;
  if (levels.empty()) levels.emplace_back();
  // A positive direction opens a level and a negative one closes the top, though the last level
  // stays. Zero replaces the screen within the level.
  if (direction >= 1) {
    levels.emplace_back();
  } else if (direction <= -1 && levels.size() > 1) {
    levels.pop_back();
  }
  nav_stack_record(levels, levels.size() - 1, name, remember);
  return *levels.back().current;
}

// Mode -1 leaves the top level at once. Other modes drop its newest visit: with A and B visited, B
// goes and A is shown. When no visit remains, the level is removed and the current screen of the
// one below is shown.
NavBack nav_stack_back(NavStack& stack, std::int32_t mode) {
  auto& levels = stack.levels;
  if (levels.empty()) return Emptied{};
  auto& top = levels.back();
  if (mode == -1) {
    top.visited.clear();
  } else {
    if (top.visited.empty()) return NoScreen{};
    top.visited.pop_back();
    if (!top.visited.empty()) {
      top.current = top.visited.back();
      return Show{top.visited.back()};
    }
  }
  levels.pop_back();
  if (levels.empty()) return Emptied{};
  if (levels.back().current) return Show{*levels.back().current};
  return NoScreen{};
}

// Adds a visit to the bottom level without changing its current name.
void nav_stack_remember_root(NavStack& stack, std::string_view name) {
  if (stack.levels.empty()) stack.levels.emplace_back();
  stack.levels.front().visited.emplace_back(name);
}

std::optional<std::string> nav_stack_set_root(NavStack& stack, std::string_view name) {
  if (stack.levels.empty()) stack.levels.emplace_back();
  nav_stack_record(stack.levels, 0, name, true);
  // The top level's current name is returned, which is the new root just when the stack has a
  // single level.
  return stack.levels.back().current;
}

}  // namespace kvq_game::layout::nav
