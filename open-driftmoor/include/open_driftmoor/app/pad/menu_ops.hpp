#pragma once

// The pad menu's focus, activation and back, and the pointer path they
// replay: the least the screen runtime asks of them until it lands. The
// focus moves over the screen's pad targets; an activation is a press and
// a release of the pointer on the item; back is the bottom bar's back.

#include <cstdint>

#include "open_driftmoor/app/pad/menu.hpp"

namespace open_driftmoor::app::pad::menu {

// The target is kept as (element, panel, centre) and found again in each
// fresh target list: an entry of the same element within 1.5 units of the
// kept centre in x and y, else the first such entry of the panel.
// Stores the target and turns the screen's pad-focus mode on.
void set_pad_target(state::AppState& app, const PadTarget& target);
// The kept target in the screen's list; kind None without a screen, a kept
// target or a match.
PadTarget current_pad_target(state::AppState& app);
// Direction 0 up, 1 down, 2 left, 3 right: one step of the target.
void pad_menu_move(state::AppState& app, std::uint8_t direction);
// Clicks the target; it is kept (or, for a choice of a list the press
// closed, moved to that list's combo box) only while the screen stays.
void pad_menu_activate(state::AppState& app, const PadTarget& target, ActiveLoop* loop);
// B: an open list gives the target back to its combo box (sound 3); else
// the back key, else the screen's GOBACK button or its first button going
// back (a destination with a negative offset).
void pad_menu_back(state::AppState& app, ActiveLoop* loop);
// The list's entry of the same element and kind near the target's centre
// becomes the target and the pointer moves onto it; nothing when none is.
void pad_menu_move_focus(state::AppState& app, const PadTarget& target);

}  // namespace open_driftmoor::app::pad::menu
