#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kvq_settings/enhanced.hpp"
#include "kvq_ui/layout/draw_state.hpp"
#include "kvq_ui/layout/screen.hpp"

// The pointer of a screen and its panels (each in its own coordinates), the
// focused element across panels, the hit test, the hover highlight of
// slider-like elements, the disabled test and a sweep that compares the two
// hit rules over the layout space. Coordinates are layout units.
namespace kvq_game::layout::pointer {

using screen::Screen;
using Point = std::pair<float, float>;

struct NoHit {
  friend bool operator==(const NoHit&, const NoHit&) = default;
};
struct OwnHit {
  std::uint64_t index = 0;
  friend bool operator==(const OwnHit&, const OwnHit&) = default;
};
// `index` is the global index on the screen asked; `key` the panel holding it.
struct PanelHit {
  std::uint64_t index = 0;
  std::uint64_t key = 0;
  friend bool operator==(const PanelHit&, const PanelHit&) = default;
};
using PointerHit = std::variant<NoHit, OwnHit, PanelHit>;

// The hit's global index; none for no hit.
std::optional<std::uint64_t> hit_index(const PointerHit& hit) noexcept;

void set_screen_pointer(Screen& screen, std::optional<Point> p);
// Leaves everything as it is while KVQ_FE_CURSOR pins the cursor.
void set_pointer_unless_pinned(Screen& screen, std::optional<Point> p, const enhanced::EnvSwitches& switches);
void update_pointer_exclusion(Screen& screen);
void clear_pointer_exclusion(Screen& screen);
bool screen_holds_pointer(const Screen& screen);

// Allocates nothing.
std::optional<std::uint64_t> screen_focused_element(const Screen& screen);
// Allocates nothing once the screen's geometry is cached.
PointerHit element_under_pointer(const Screen& screen);

std::optional<std::string> element_state_now(const Screen& screen, std::uint64_t i, draw_state::IndexPair selected);
void set_highlight_enabled(Screen& screen, bool on);
void set_pad_focus_mode(Screen& screen, bool on);
bool is_element_disabled(const Screen& screen, std::uint64_t i);

// On the screen and every panel, recursively.
void set_hover_look_hits(Screen& screen, bool on);
// The class name of the element at a global index, own or in a panel.
std::optional<std::string> element_class_name_any(const Screen& screen, std::uint64_t global);

struct HitSweepEntry {
  std::string key;  // "A -> B"
  std::int32_t x = 0, y = 0;  // where the pair was first seen
  std::uint64_t count = 0;
  friend bool operator==(const HitSweepEntry&, const HitSweepEntry&) = default;
};
// Leaves the pointer at (640, 480).
std::vector<HitSweepEntry> hit_sweep(Screen& screen);

}  // namespace kvq_game::layout::pointer
