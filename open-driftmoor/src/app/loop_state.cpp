/*
 * Connects the window loop to the rest of the program: most hooks hand the call straight to the
 * module that does the work, passing on the AppState they were given. A few decide something
 * themselves, such as which dialog button a back request presses or whether queued race menu keys
 * may run. The free functions answer whether a usable window, a race or a race scene exists, and
 * the hooks build on those answers. WindowLoopState also joins its pending writers when it is
 * destroyed.
 */
#include "open_driftmoor/app/loop_state.hpp"

#include <algorithm>

#include "open_driftmoor/app/controllers.hpp"
#include "open_driftmoor/app/glue/scripted/run_hooks.hpp"
#include "open_driftmoor/app/race_start/launch_services.hpp"
#include "open_driftmoor/app/replay/menu_keys.hpp"
#include "kvq_input/gamepad/rumble.hpp"
#include "open_driftmoor/app/fe_flow.hpp"
#include "open_driftmoor/app/fe_lists/profile_services.hpp"
#include "open_driftmoor/app/frame/app_frame.hpp"
#include "open_driftmoor/app/frame/fe_events.hpp"
#include "open_driftmoor/app/frame/fe_utilities.hpp"
#include "open_driftmoor/app/input/menu_input.hpp"
#include "open_driftmoor/app/input/pointer.hpp"
#include "open_driftmoor/app/net/account.hpp"
#include "open_driftmoor/app/net/race_chat.hpp"
#include "open_driftmoor/app/pad/menu_ops.hpp"
#include "open_driftmoor/app/pointer.hpp"
#include "open_driftmoor/app/profile.hpp"
#include "open_driftmoor/app/race_end/knockout.hpp"
#include "open_driftmoor/app/session/fe_start.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/app/hotkeys.hpp"
#include "open_driftmoor/app/photo/mode.hpp"
#include "open_driftmoor/app/race_panel/panel.hpp"
#include "open_driftmoor/career_ui/program.hpp"

namespace open_driftmoor::app::loop_state {

void FrameHooks::save_profile(state::AppState& app) { career_ui::save_session_profile(app); }
void FrameHooks::start_knockout_series(state::AppState& app) { race_end::start_knockout_series(app); }
void FrameHooks::handle_fe_pointer(state::AppState& app) { pointer::handle_fe_pointer(app); }
void FrameHooks::build_fe_widgets(state::AppState& app, ActiveLoop* loop, bool pressed) {
  input::build_fe_widgets(app, loop, pressed);
}
bool FrameHooks::photo_mode_key(state::AppState& app, KeyCode key, bool pressed, bool repeat) {
  return photo::mode::photo_mode_key(app, key, pressed, repeat);
}
void FrameHooks::handle_race_hotkeys(state::AppState& app) { hotkeys::handle_race_hotkeys(app); }
void FrameHooks::silence_ff_effects(state::AppState& app) { frame::silence_force_feedback(app); }
void FrameHooks::enhancements_hotkey(state::AppState& app, KeyCode key, bool pressed, bool repeat) {
  // A 0 typed into an asking price or a name is the text's, not the key's.
  const bool typing = fe_chat_line_focused(app) || input::menu_text_entry_active(app);
  // The key is passed on even while text is being typed; the flag leaves the decision to the
  // handler.
  hotkeys::enhancements_hotkey(app, key, pressed, repeat, typing);
}
bool FrameHooks::enhancement_toggle_active(const state::AppState& app) const { return app.fe.enh_locked; }
void FrameHooks::set_race_panel_visible(state::AppState& app, bool visible) {
  race_panel::set_race_panel_visible(app, visible);
}
// The row argument is ignored: only the delta reaches the panel.
void FrameHooks::apply_race_panel_row(state::AppState& app, std::int32_t /*row*/, std::int32_t delta) {
  race_panel::apply_race_panel_row(app, delta);
}
bool FrameHooks::fe_chat_line_open(const state::AppState& app) const { return net::race_chat::race_chat_line_open(app); }
// Gives the same answer as fe_chat_line_open: a chat line that is open counts as focused, and
// enhancements_hotkey relies on this to tell typing from key presses.
bool FrameHooks::fe_chat_line_focused(const state::AppState& app) const {
  return net::race_chat::race_chat_line_open(app);
}
std::optional<std::uint32_t> FrameHooks::fe_chat_line_edit(state::AppState& app, const input::ChatKey& key) {
  return net::race_chat::race_chat_line_edit(app, key);
}
bool FrameHooks::open_chat_line(state::AppState& app) { return net::race_chat::open_race_chat_line(app); }
void FrameHooks::menu_frame(state::AppState& app, ActiveLoop* loop) { input::feed_pad_presses(app, loop); }
bool FrameHooks::name_entry_shown(const state::AppState& app) const { return app.replay_state.replay_name_box.open; }
// Goes through the keyboard row rebinding, with the program's own profile services.
void FrameHooks::refresh_pad_bindings(state::AppState& app) {
  profile::rebind_keyboard_rows(app, fe_lists::program_profile_services());
}
// Without an input state (headless) there are no pads to shake.
void FrameHooks::run_ff_test(state::AppState& app) {
  if (app.pads) kvq_input::gamepad::rumble::run_ff_test(*app.pads);
}
// Runs the race status cue update; no sound is chosen here.
void FrameHooks::race_menu_move_sound(state::AppState& app) { glue::scripted::update_race_status_cue(app); }

WindowLoopState::WindowLoopState() = default;
WindowLoopState::WindowLoopState(WindowLoopState&&) noexcept = default;
WindowLoopState& WindowLoopState::operator=(WindowLoopState&&) noexcept = default;

// Destruction blocks until each writer has finished. The joinable test passes over those already
// joined, on which a second join would fail.
WindowLoopState::~WindowLoopState() {
  // A state dropped without the exit sequence still waits for its writers.
  for (auto& t : pending_writers)
    if (t.joinable()) t.join();
}

// Gives the loop's window only while app.window points at the same object, compared by address.
// With no window, or two that differ, the result is null, so callers must test it as
// fe_back_request does.
kvq_platform::window::Window* window_of(const state::AppState& app) {
  const auto& w = app.window_loop.window;
  if (!w || app.window.get() != static_cast<const void*>(w.get())) return nullptr;
  return w.get();
}

// The player's car is the sign of a race; a loaded track alone is not enough.
bool race_present(const state::AppState& app) { return app.race.player_car.has_value(); }
// Wider than race_present: a loaded track also counts when there is no front end. With a front end
// and no player car, the track alone gives false.
bool race_scene(const state::AppState& app) {
  return race_present(app) || (app.race.track.has_value() && !fe::has_front_end(app));
}

// ---- the front end's answers ----
bool FrameHooks::has_front_end(const state::AppState& app) const { return fe::has_front_end(app); }
// A front end that exists while a race is present does not count as a menu, so this and
// race_present are never true together.
bool FrameHooks::has_menu_state(const state::AppState& app) const {
  return fe::has_front_end(app) && !race_present(app);
}
bool FrameHooks::fe_modal(const state::AppState& app) const { return fe::fe_modal(app); }
// A pop-up replaces the screen it covers, so the loaded screen is the top one.
kvq_game::layout::screen::Screen* FrameHooks::fe_screen(state::AppState& app) {
  // The pointer leads into the optional held by app.fe, so it must not be kept past a change of
  // screen. Null means that no screen is loaded.
  return app.fe.fe_screen ? &*app.fe.fe_screen : nullptr;
}
std::optional<std::size_t> FrameHooks::controller_action_index(std::string_view accessor) const {
  const auto action = controllers::controller_action_index(accessor);
  // Turns the table's sentinel index into an empty optional, so a caller cannot mistake it for a
  // real action.
  if (action == controllers::kNoAction) return std::nullopt;
  return action;
}

// Answers a back request by marking a button of the visible dialog as pressed; with no dialog, or
// a hidden one, nothing happens. With two or more buttons the second is taken, and a lone button
// stands in for it. Only the flag is set here, so the button's effect is left to whoever reads it.
void FrameHooks::fe_back_request(state::AppState& app) {
  auto& d = app.fe.dialog;
  if (!d || !d->visible) return;
  if (d->buttons.size() >= 2) {
    d->buttons[1].pressed = true;
  } else if (!d->buttons.empty()) {
    d->buttons[0].pressed = true;
  }
  // The redraw is requested even if the dialog has no buttons, and is skipped when there is no
  // usable window.
  if (auto* w = window_of(app)) w->request_redraw();
}

void FrameHooks::app_frame(state::AppState& app, ActiveLoop* loop) { frame::app_frame(app, loop); }

void FrameHooks::start_fe_music(state::AppState& app) { fe_events::wake_fe_music(app); }

void FrameHooks::run_fe_sequence(state::AppState& app, ActiveLoop& loop) {
  session::run_fe_sequence(app, loop, nullptr);
}

void FrameHooks::network_leave_wait(state::AppState& app) { net::account::network_leave_wait(app); }
// One pending leave is enough to answer true; the answer turns false once the list is empty.
bool FrameHooks::leaving_network_games(const state::AppState& app) const { return !app.fe.pending_leaves.empty(); }
// ---- end of the front end's answers ----

// ---- the race menu keys ----
void FrameHooks::pause_menu_action(state::AppState& app, std::uint8_t action) {
  // Only queues the action. Order is kept and repeats are not merged, so the same action sent
  // twice is stored twice.
  app.replay_state.menu_keys.push_back(action);
}

// While paused the pause menu has had the keys (the redraw's pad step).
bool FrameHooks::run_queued_replay_clicks(state::AppState& app, ActiveLoop* loop) {
  // Returns before the queue is looked at, so keys waiting there stay queued through the pause.
  if (app.race.pause.paused) return false;
  race_start::launch_services::LoopContext frame;
  const bool took = replay::menu_keys::run_menu_keys(app, frame);
  // The keys run against a local context, and a request to end the loop is passed on only after
  // they have run. The result is saved first so that this step happens whether or not a key was
  // taken.
  race_start::launch_services::end_loop_if_asked(loop, frame);
  return took;
}

// Page handling lives with the menu keys, which also answer whether the retry page is showing.
void FrameHooks::advance_result_pages(state::AppState& app) { replay::menu_keys::advance_result_pages(app); }
bool FrameHooks::retry_page_shown(const state::AppState& app) const { return replay::menu_keys::retry_page_shown(app); }
// ---- end of the race menu keys block ----

}  // namespace open_driftmoor::app::loop_state
