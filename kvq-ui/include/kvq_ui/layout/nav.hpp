#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// How the player moved through the front end's screens, so that "back"
// returns to the right one: one level per depth of the menu tree, each with
// the names opened at that depth and the one shown.
namespace kvq_game::layout::nav {

struct NavLevel {
  std::vector<std::string> visited;  // oldest first
  std::optional<std::string> current;
  friend bool operator==(const NavLevel&, const NavLevel&) = default;
};

struct NavStack {
  std::vector<NavLevel> levels;  // bottom first
  // The back button stays enabled on the first screen, where going back
  // ends the program.
  bool root_back_allowed = false;
  // The back button is disabled and the frame's back press ignored.
  bool back_locked = false;
  friend bool operator==(const NavStack&, const NavStack&) = default;
};

struct Show {
  std::string name;
  friend bool operator==(const Show&, const Show&) = default;
};
struct NoScreen {
  friend bool operator==(const NoScreen&, const NoScreen&) = default;
};
struct Emptied {
  friend bool operator==(const Emptied&, const Emptied&) = default;
};
using NavBack = std::variant<Show, NoScreen, Emptied>;

NavStack new_nav_stack(std::string_view name);
// `level` must be below the number of levels.
void nav_stack_record(std::vector<NavLevel>& levels, std::size_t level, std::string_view name, bool remember);
// A direction of 1 or more pushes one level, -1 or less pops one (never the
// last); the name is recorded in the top level.
std::string nav_stack_step(NavStack& stack, std::string_view name, std::int32_t direction, bool remember);
// Mode -1 leaves the whole top level.
NavBack nav_stack_back(NavStack& stack, std::int32_t mode);
void nav_stack_remember_root(NavStack& stack, std::string_view name);
std::optional<std::string> nav_stack_set_root(NavStack& stack, std::string_view name);

}  // namespace kvq_game::layout::nav
