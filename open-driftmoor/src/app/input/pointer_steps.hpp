#pragma once

// The pointer button's steps that take a file of their own: the chronicle
// grid and the list boxes' rows and scroll bars, and the release's actions
// by the class or name of the element under the pointer. Each answers
// whether it ended the call.

#include <cstdint>
#include <string>
#include <utility>

#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::input::pointer_steps {

inline std::pair<float, float> pointer_xy(const state::AppState& app) {
  return {app.window_loop.pointer.x, app.window_loop.pointer.y};
}
inline bool pointer_inside(const state::AppState& app) { return app.window_loop.pointer.valid; }

// A release on a cell of the chronicle's main box picks its page.
bool chronicle_grid_release(state::AppState& app, fe::Screen& s);
// A press on a list box: its selection box's scroll bar, then the rows of
// the lists the front end keeps a selection for, then the shop's lists.
bool list_box_press(state::AppState& app, fe::Screen& s);
// A release on the element: input boxes, camera pictures, tabs, car views,
// chronicle icons, used-car views, model lines and enhancement actions.
bool release_by_class(state::AppState& app, fe::Screen& s, std::uint64_t element, const std::string& cls);

}  // namespace open_driftmoor::app::input::pointer_steps
