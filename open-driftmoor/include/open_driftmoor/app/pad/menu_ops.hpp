#pragma once

// The pad menu's focus, activation and back, and the pointer path they
// replay: the least the screen runtime asks of them until it lands. The
// focus moves over the screen's pad targets; an activation is a press and
// a release of the pointer on the item; back is the bottom bar's back.

#include <cstdint>

#include "open_driftmoor/app/pad/menu.hpp"

namespace open_driftmoor::app::pad::menu {

// Direction 0 up, 1 down, 2 left, 3 right.
void pad_menu_focus_move(state::AppState& app, std::uint8_t direction);
void pad_menu_activate(state::AppState& app, const PadItem& item, ActiveLoop* loop);
void pad_menu_back(state::AppState& app, ActiveLoop* loop);
PadItem pad_menu_focused_item(state::AppState& app);
// The pad takes the focus on the item and the pointer moves onto it.
void pad_menu_move_focus(state::AppState& app, const PadItem& item);
// The pointer path at the front-end pointer: the screens' hover and drags.
void handle_fe_pointer(state::AppState& app);

}  // namespace open_driftmoor::app::pad::menu
