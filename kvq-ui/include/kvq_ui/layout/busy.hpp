#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kvq_ui/layout/screen.hpp"

// What the front end asks a screen each frame: whether it still moves or
// waits, which data-bound elements wait for their data, the check boxes and
// their accessors; and the levels indicators show.
namespace kvq_game::layout::busy {

using screen::Screen;

// A movie, a busy wait, a credits roll, the end-of-era screen or a car-view
// slot, on the screen, its chained screens or its panels.
bool screen_is_busy(const Screen& screen);

struct BoundElement {
  std::string class_name;
  std::string source;  // "(none)" without accessor or othersource
  friend bool operator==(const BoundElement&, const BoundElement&) = default;
  friend auto operator<=>(const BoundElement&, const BoundElement&) = default;
};
// Own car logos without a picture and lists without entries, sorted.
std::vector<BoundElement> collect_bound_elements(const Screen& screen);

// Global indices, in order, with each box's own `boolaccessor`.
std::vector<std::pair<std::uint64_t, std::string>> collect_checkbox_accessors(const Screen& screen);

void set_indicator_level(Screen& screen, std::uint64_t global, bool set, std::int32_t level);

}  // namespace kvq_game::layout::busy
