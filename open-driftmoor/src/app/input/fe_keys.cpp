/*
 * Routes menu keys, the back and exit keys and typed characters to whatever should receive them:
 * an open dialog, the bottom bar, an overlay sequence or the current screen. Where a key handler
 * returns bool, it tells the caller whether the key was taken. Dialog buttons are only marked as
 * pressed here, and most other work goes on to app.fe.services and fe_flow. Typed characters pass
 * through fe_character_code first, so dialogs and input boxes receive the same codes.
 */
#include "open_driftmoor/app/input/fe_keys.hpp"

#include <array>
#include <string_view>

#include "kvq_ui/layout/buttons.hpp"
#include "kvq_ui/layout/dialog.hpp"
#include "kvq_ui/layout/input.hpp"
#include "kvq_ui/layout/state.hpp"
#include "open_driftmoor/app/fe_flow.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::input {
namespace {

namespace layout = kvq_game::layout;

constexpr std::array<std::uint32_t, 32> kWindows1252High{
    8364, 129,  8218, 402,  8222, 8230, 8224, 8225, 710,  8240, 352,  8249, 338,  141,  381, 143,
    144,  8216, 8217, 8220, 8221, 8226, 8211, 8212, 732,  8482, 353,  8250, 339,  157,  382, 376};

std::optional<std::uint64_t> first_named(const fe::Screen& s, std::string_view name) {
  const std::string_view names[] = {name};
  const auto found = layout::buttons::find_elements_by_name(s, names);
  if (found.empty()) return std::nullopt;
  return found.front().first;
}

bool is_careerfirst(const state::AppState& app) { return app.fe.fe_screen_name == "careerfirst"; }

// Sets the end-of-era skip flag; false without a running sequence.
bool skip_end_of_era(state::AppState& app) {
  if (!app.fe.fe_screen) return false;
  auto era = app.fe.fe_screen->end_of_era.borrow_mut();
  if (!era->has_value()) return false;
  (*era)->record.skip = 1;
  return true;
}

constexpr std::uint32_t kPressSound = 5;

}  // namespace

// A visible dialog reports every key as taken, even one it does nothing with, so the caller can
// keep it from the screen behind.
bool dialog_menu_key(state::AppState& app, std::uint8_t key, ActiveLoop* loop) {
  auto& fe = app.fe;
  if (!fe.dialog || !fe.dialog->visible) return false;
  auto& d = *fe.dialog;
  if (key < fe::kMenuAccept) {
    // The pad's path puts the pointer on the button, which selects it.
    if (fe.fe_screen && fe.dialog_action != -1) fe.services->fe_pad_menu_step(app, key, loop);
    return true;
  }
  if (key != fe::kMenuAccept && key != kMenuBack) return true;
  // With an input line, Accept ends the typing and presses no button.
  if (key == fe::kMenuAccept && d.input_line) {
    d.enter_pressed = true;
    return true;
  }
  if (d.buttons.empty()) return true;
  // Back presses the last button; Accept presses the first lit one, or the first button if none is
  // lit. With the second of three lit, Accept picks index 1 and Back index 2.
  std::size_t chosen = key == kMenuBack ? d.buttons.size() - 1 : 0;
  if (key == fe::kMenuAccept) {
    for (std::size_t i = 0; i < d.buttons.size(); ++i)
      if (d.buttons[i].lit) {
        chosen = i;
        break;
      }
  }
  d.buttons[chosen].pressed = true;
  fe.services->play_fe_sound(app, kPressSound);
  return true;
}

void route_menu_key(state::AppState& app, std::uint8_t key, ActiveLoop* loop) {
  auto& s = *app.fe.services;
  if (!app.fe.fe_screen) return s.debug_menu_start_race(app, key, loop);
  // The pad step goes first; a key it does not take is dispatched as a callback.
  if (!s.fe_pad_menu_step(app, key, loop)) s.dispatch_fe_callback(app, key, loop);
}

bool press_back_or_exit(state::AppState& app, std::uint32_t key_char, ActiveLoop* loop) {
  auto& fe = app.fe;
  if (!fe.bottom_bar) return false;
  if (key_char == kBackKey) {
    const auto back = first_named(*fe.bottom_bar, "ID_BACKBUTTON");
    if (!back || layout::state::is_element_disabled_global(*fe.bottom_bar, *back) || fe.nav_stack.back_locked)
      return false;
    const auto& levels = fe.nav_stack.levels;
    // A single level holding three visited screens may go back; a single level holding one screen,
    // or a deeper stack, needs root_back_allowed.
    const bool allowed = levels.size() == 1 ? levels.front().visited.size() != 1 || fe.nav_stack.root_back_allowed
                                            : fe.nav_stack.root_back_allowed;
    if (!allowed) return false;
    fe_flow::fe_go_back(app, loop);
    return true;
  }
  if (key_char == kExitKey) {
    const auto exit = first_named(*fe.bottom_bar, "ID_EXITBUTTON");
    if (!exit || layout::state::is_element_disabled_global(*fe.bottom_bar, *exit)) return false;
    // While a dialog is open the key still counts as taken, but no quit box is raised over it.
    if (!fe.dialog && !fe_flow::check_car_setup(app)) fe_flow::show_fe_dialog(app, true, 811, 0, 0);
    return true;
  }
  return false;
}

void continue_from_overlay(state::AppState& app) {
  if (is_careerfirst(app)) return fe_flow::open_fe_screen(app, "tournament", 0, true);
  skip_end_of_era(app);
}

bool fe_input_blocked(const state::AppState& app) {
  const auto& s = app.fe.fe_screen;
  if (!s) return false;
  if (s->transition_phase != 0) return true;
  if (s->next && s->next->transition_phase != 0) return true;
  return app.fe.services->fe_room_busy(app);
}

void accept_pad_or_callback(state::AppState& app, ActiveLoop* loop) {
  auto& s = *app.fe.services;
  if (!s.fe_pad_menu_step(app, fe::kMenuAccept, loop)) s.dispatch_fe_callback(app, fe::kMenuAccept, loop);
}

void fe_escape_key(state::AppState& app, std::uint32_t key, ActiveLoop* loop) {
  if (key == kExitKey) {
    // The overlays come before the bottom bar, so one press leaves careerfirst or skips the
    // sequence without also asking to quit.
    if (is_careerfirst(app)) return fe_flow::open_fe_screen(app, "tournament", 0, true);
    if (skip_end_of_era(app)) return;
  }
  press_back_or_exit(app, key, loop);
}

std::optional<std::uint32_t> fe_character_code(std::uint32_t c) {
  // Codes 0x80 to 0x9F go through the table: 0x85 gives entry 5, which is 8230. A character that
  // arrives as 8230 is returned unchanged below, so both forms end as the same code.
  if (c <= 255) return c >= 0x80 && c <= 0x9F ? kWindows1252High[c - 0x80] : c;
  for (const std::uint32_t w : kWindows1252High)
    if (w == c) return c;
  // Shifts 1040 to 1103 onto 192 to 255. The two code points below lie outside that run and share
  // the results of 1045 and 1077: 1045 - 848 is 197 and 1077 - 848 is 229.
  if (c >= 1040 && c <= 1103) return c - 848;
  if (c == 1025) return 197;
  if (c == 1105) return 229;
  return std::nullopt;
}

bool type_fe_character(state::AppState& app, std::uint32_t code_point) {
  const auto code = fe_character_code(code_point);
  if (!code) return false;
  auto& fe = app.fe;
  // A dialog's input line comes before an active input box on the screen.
  if (fe.dialog && fe.dialog->input_line) return layout::overlays::type_dialog_character(*fe.dialog, *code);
  if (!fe.fe_screen) return false;
  const auto box = layout::input::active_input_box(*fe.fe_screen);
  if (!box) return false;
  return layout::input::input_box_type_char(*fe.fe_screen, *box, *code);
}

}  // namespace open_driftmoor::app::input
