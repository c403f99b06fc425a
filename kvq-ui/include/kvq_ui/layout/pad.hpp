#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "kvq_ui/layout/records.hpp"
#include "kvq_ui/layout/screen.hpp"

// What the gamepad can land on: one target per button, tab, slider, list
// row, drop-down row or dead-zone marker of a screen and its shown panels,
// in the top screen's coordinates; the strips of tab buttons the shoulder
// buttons step through; and two small queries of the pad menu.
namespace kvq_game::layout::pad {

using screen::Screen;

enum class PadRole : std::uint8_t {
  Button = 0,
  Tab = 1,
  SliderBox = 2,
  DropDownRow = 3,
  ListRow = 4,
  Toggle = 5,
  CarSettingSlider = 6,
  IndicatorBar = 7,
  DeadzoneMarker = 8,
  ChronicleSlider = 9,
};

struct PadTarget {
  std::uint64_t index = 0;  // global
  std::pair<float, float> centre{0.0f, 0.0f};
  std::uint64_t row = 0;  // of a list or drop-down target
  std::array<float, 4> rect{};  // x, y, w, h
  PadRole role = PadRole::Button;
  friend bool operator==(const PadTarget&, const PadTarget&) = default;
};

struct TabGroup {
  std::optional<std::uint64_t> selected;  // position within `tabs`
  std::vector<std::uint64_t> tabs;        // global, in strip order
  std::uint64_t level = 0;                // 0 the top screen, 1 its panels, ...
  friend bool operator==(const TabGroup&, const TabGroup&) = default;
};

// Appends; allocates nothing once `out` has room and the screen's geometry
// is cached.
void collect_pad_targets(const Screen& s, std::vector<PadTarget>& out, float dx, float dy, std::uint64_t base);
// The drop-down rows of the focused box.
std::vector<PadTarget> open_list_targets(const Screen& s);
// Appends; allocates only the groups' own vectors.
void collect_tab_groups(const Screen& s, std::vector<TabGroup>& out, std::uint64_t base, std::uint64_t level);
std::vector<TabGroup> screen_tab_groups(const Screen& s);

// Borrowed; none without a list state.
const std::vector<records::ListRow>* list_entries(const Screen& s, std::uint64_t global);
// The own `accessor`, else the own `othersource`; none when empty.
std::optional<std::string> element_binding(const Screen& s, std::uint64_t global);

// ---- where the pad focus goes next ----

// Directions: y grows downward.
enum class PadDirection : std::uint8_t { Up = 0, Down = 1, Left = 2, Right = 3 };

struct PadFocusTo {
  PadTarget target;
  friend bool operator==(const PadFocusTo&, const PadFocusTo&) = default;
};
struct PadStay {
  friend bool operator==(const PadStay&, const PadStay&) = default;
};
// The move would leave a list: the menu scrolls it and asks again.
struct PadListEdge {
  std::optional<std::uint64_t> first_row;  // none: the list has no entries
  std::optional<std::uint64_t> last_row;
  std::int32_t step = 0;  // +1 down, -1 up
  friend bool operator==(const PadListEdge&, const PadListEdge&) = default;
};
struct PadNowhere {
  friend bool operator==(const PadNowhere&, const PadNowhere&) = default;
};
using PadMove = std::variant<PadFocusTo, PadStay, PadListEdge, PadNowhere>;

// A strip of buttons the focus walks along: global element indices in order.
using ButtonGroup = std::vector<std::uint64_t>;

// None when `from` is past the targets or no other target exists. Without a
// target ahead (more than 1 unit) every other target competes, so the focus
// wraps to the far side. Allocates nothing.
std::optional<std::size_t> nearest_target_in_direction(std::span<const PadTarget> targets, std::size_t from,
                                                       PadDirection direction);
// The nearest candidate seen from `target`, or nowhere. Allocates nothing.
PadMove nearest_target_from(const PadTarget& target, std::span<const PadTarget> candidates, PadDirection direction);
// `current` must index `targets`; never nowhere. Allocates nothing.
PadMove pad_focus_move(std::span<const PadTarget> targets, std::size_t current, std::span<const ButtonGroup> groups,
                       PadDirection direction);
// After the menu scrolled a list on a list edge; `entries` are the list's
// targets as they are now.
PadMove pad_focus_after_scroll(std::span<const PadTarget> targets, const PadTarget& current, PadDirection direction,
                               bool scrolled, std::span<const PadTarget> entries);
std::optional<std::size_t> first_target_in_reading_order(std::span<const PadTarget> targets);

}  // namespace kvq_game::layout::pad
