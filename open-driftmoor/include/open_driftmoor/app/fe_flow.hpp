#pragma once

// Moving between the front end's screens (open, back, the layout scripts'
// go back, the bottom bar and its buttons) and the one modal dialog with the
// action its code names. Main thread only; the event loop may be null (a
// quit then only sets the front end's exit flag).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "open_driftmoor/app/fe.hpp"

namespace open_driftmoor::app::fe_flow {

using fe::ActiveLoop;

// ---- navigation ----
void open_fe_screen(state::AppState& app, std::string_view name, std::int32_t depth_change, bool record);
// Mode 0: one step back; -1: the whole level.
void fe_screen_back(state::AppState& app, std::int32_t mode, ActiveLoop* loop);
void fe_go_back(state::AppState& app, ActiveLoop* loop);
void refresh_screen_buttons(state::AppState& app);
void run_bottom_bar_callback(state::AppState& app, const std::optional<std::string>& callback, ActiveLoop* loop);
void open_options_screen(state::AppState& app);
void press_bottom_bar_button(state::AppState& app, std::string_view element_name, ActiveLoop* loop);
// True when the car set-up check blocked the action and showed its notice.
bool check_car_setup(state::AppState& app);
// The navigation stack as the trace lines show it.
std::string nav_text(const fe::NavStack& stack);
// Ends the program as a quit does: the exit flag, and a live loop asked to exit.
void request_exit(state::AppState& app, ActiveLoop* loop);

// ---- dialogs and their actions ----
// The button ids: the first's text id in the low 32 bits, the second's in
// the high (0: the default). Answers the dialog's start clock.
std::uint32_t show_fe_dialog(state::AppState& app, bool two_buttons, std::uint32_t text_id,
                             std::uint64_t button_ids, std::int64_t action);
// Puts a built dialog up with its action (the direct raises).
void raise_fe_dialog(state::AppState& app, fe::FeDialog dialog, std::int64_t action, std::uint64_t argument = 0);
void step_fe_dialog(state::AppState& app);
// True only when it ended the program (code 0 answered yes).
bool run_fe_action(state::AppState& app, ActiveLoop* loop);
void leave_network_session(state::AppState& app);

}  // namespace open_driftmoor::app::fe_flow
