/*
 * Writes and reads per-element state for a screen that may contain panels, which are screens
 * themselves. Callers pass an index into the combined numbering; panels::owning_screen turns it
 * into the screen that holds the element and a local index, and the change lands in that screen's
 * own sets and maps. An index without an owner is ignored by the setters and reads as false. Focus
 * takes another path and walks down through all panels.
 */
#include "kvq_ui/layout/state.hpp"

#include "kvq_ui/layout/panels.hpp"
#include "kvq_ui/layout/pointer.hpp"

namespace kvq_game::layout::state {
namespace {

template <class F>
void on_owner(Screen& screen, std::uint64_t index, F&& f) {
  if (const auto owner = panels::owning_screen(screen, index)) f(*owner->first, owner->second);
}

// The member pointer names which set to change, and it is applied to the owning screen, which can
// differ from the screen passed in.
void set_member(screen::ElementSet Screen::*set, Screen& screen, std::uint64_t index, bool on) {
  on_owner(screen, index, [&](Screen& s, std::uint64_t i) {
    if (on) {
      (s.*set).insert(i);
    } else {
      (s.*set).erase(i);
    }
  });
}

// No value removes the entry, so an absent key means that nothing was set for the element.
template <class V>
void set_value(screen::ElementMap<V> Screen::*map, Screen& screen, std::uint64_t index, std::optional<V> value) {
  on_owner(screen, index, [&](Screen& s, std::uint64_t i) {
    if (value) {
      (s.*map).insert_or_assign(i, *value);
    } else {
      (s.*map).erase(i);
    }
  });
}

}  // namespace

void set_element_inert(Screen& screen, std::uint64_t index, bool on) { set_member(&Screen::inert, screen, index, on); }
void set_element_disabled(Screen& screen, std::uint64_t index, bool on) {
  set_member(&Screen::disabled, screen, index, on);
}
void set_element_hidden(Screen& screen, std::uint64_t index, bool on) {
  set_member(&Screen::hidden, screen, index, on);
}

// Both sets are updated together so that an element is never in both. An element in neither has
// not been given a selection through here.
void set_element_selected(Screen& screen, std::uint64_t index, bool selected) {
  on_owner(screen, index, [&](Screen& s, std::uint64_t i) {
    if (selected) {
      s.selected.insert(i);
      s.unselected.erase(i);
    } else {
      s.selected.erase(i);
      s.unselected.insert(i);
    }
  });
}

// Sets the focus for the whole tree. A target below the screen's own element count is focused
// here; any other target clears this screen's focus and may belong to a panel.
void set_screen_focus(Screen& screen, std::optional<std::uint64_t> target) {
  const std::uint64_t own = screen.elements.size();
  if (target && *target < own) {
    // Focusing the same element again leaves focus_engaged alone; only a real change drops it.
    if (screen.focus != target) {
      screen.focus_engaged = false;
      screen.focus = target;
    }
  } else {
    if (screen.focus) screen.focus_engaged = false;
    screen.focus.reset();
  }
  std::optional<panels::Panel> holder;
  if (target) {
    const panels::IndexTarget t = panels::resolve_element_index(screen, *target);
    if (const auto* p = std::get_if<panels::Panel>(&t)) holder = *p;
  }
  // Every panel is visited, not just the holder: the others get no target and so clear their
  // focus, as do the panels inside them.
  for (auto& [key, panel] : screen.panels) {
    set_screen_focus(*panel, holder && holder->key == key ? std::optional(holder->local) : std::nullopt);
  }
}

// 0 stores false, 1 stores true, 2 removes the stored state, and higher values change nothing.
void set_checkbox_state(Screen& screen, std::uint64_t index, std::uint8_t state) {
  if (state > 2) return;
  set_value<bool>(&Screen::checkbox_states, screen, index, state == 2 ? std::nullopt : std::optional(state == 1));
}

void set_element_pair(Screen& screen, std::uint64_t index, std::optional<std::pair<std::int32_t, std::int32_t>> pair) {
  set_value(&Screen::element_pairs, screen, index, pair);
}

void set_car_view_slot(Screen& screen, std::uint64_t index, std::optional<std::int32_t> slot) {
  set_value(&Screen::car_view_slots, screen, index, slot);
}

void set_knockout_tracks(Screen& screen, std::uint64_t index, std::uint64_t track_count, std::uint64_t highlighted) {
  set_value(&Screen::knockout_tracks, screen, index,
            std::optional(records::KnockoutTracks{track_count, highlighted}));
}

void set_list_selection(Screen& screen, std::uint64_t index, std::optional<std::uint32_t> selection) {
  set_value(&Screen::list_selection, screen, index, selection);
}

void set_color_box_colour(Screen& screen, std::uint64_t index, std::optional<std::uint32_t> argb) {
  set_value(&Screen::color_box_colors, screen, index, argb);
}

bool is_element_inert(const Screen& screen, std::uint64_t index) {
  const auto owner = panels::owning_screen(screen, index);
  return owner && owner->first->inert.contains(owner->second);
}

// The answer comes from the pointer code's rule, asked about the owning screen, and not straight
// from the disabled set.
bool is_element_disabled_global(const Screen& screen, std::uint64_t index) {
  const auto owner = panels::owning_screen(screen, index);
  return owner && pointer::is_element_disabled(*owner->first, owner->second);
}

}  // namespace kvq_game::layout::state
