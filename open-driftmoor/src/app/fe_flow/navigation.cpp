/*
 * Moves between the front end's screens and keeps the bottom bar's buttons in step. Opening a
 * screen and going back both change the navigation stack first, then compare its depth before and
 * after to decide whether a screen is covered, dropped, restored or loaded in place. Covered
 * screens wait in layout_stack. fe_go_back and the bar's callbacks run the checks of the current
 * screen before they navigate, and an unmatched car set-up raises a message box instead of letting
 * the player leave.
 */
#include <array>

#include "kvq_base/log.hpp"
#include "kvq_formats/fe_strings.hpp"
#include "kvq_formats/lc.hpp"
#include "kvq_formats/text.hpp"
#include "kvq_game/career/small_rules.hpp"
#include "kvq_ui/layout/buttons.hpp"
#include "kvq_ui/layout/dialog.hpp"
#include "kvq_ui/layout/pointer.hpp"
#include "kvq_ui/layout/state.hpp"
#include "open_driftmoor/app/fe_flow.hpp"
#include "open_driftmoor/app/fe_room/sprites.hpp"
#include "open_driftmoor/app/fe_screens.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::fe_flow {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::fe_flow");

namespace layout = kvq_game::layout;
namespace nav = kvq_game::layout::nav;
using kvq_formats::text::equals_ascii_nocase;

constexpr std::uint32_t kSoundOpened = 0, kSoundBack = 1, kSoundLevelLeft = 4, kSoundPressed = 5;

// The value is read from the screen's first element; a screen with no elements has none, and
// callers treat that like 0.
std::optional<std::int64_t> canplaygame(const fe::Screen& s) {
  if (s.elements.empty()) return std::nullopt;
  return kvq_formats::lc::lc_element_int(s.elements.front(), "canplaygame");
}

// Needs an open screen, which the caller checks. A missing value or 0 forbids play and 1 allows
// it; any other value leaves the answer to the tests for the screen's hook, and a hook not named
// there may play.
bool can_play(state::AppState& app, const std::string& hook) {
  const auto value = canplaygame(*app.fe.fe_screen);
  if (!value || *value == 0) return false;
  if (*value == 1) return true;
  if (hook == "ID_TOURNYSCREEN") return app.career && !app.career->usable_garage_cars_empty();
  if (hook == "ID_FDVICTORYSCREEN") return false;
  if (hook == "ID_COMMSCREATESCREEN") return app.net_session && app.fe.services->can_start_created_game(app);
  return true;
}

// The cash display shows only in game type 4, and even then not on screens that hide the career
// panel.
bool hides_cash(std::uint8_t game_type, const std::string& hook) {
  return game_type != 4 || fe_room::hides_career_panel(hook);
}

// The covered screen comes back as it was left.
void restore_covered_screen(state::AppState& app) {
  auto& fe = app.fe;
  fe::SavedScreen saved = std::move(fe.layout_stack.back());
  fe.layout_stack.pop_back();
  // The screen on top is committed while it still exists; the next line replaces it. The caller
  // makes sure layout_stack is not empty.
  if (fe.fe_screen) fe_screens::commit_options_screen(app, *fe.fe_screen);
  fe.fe_screen = std::move(saved.screen);
  // The screen may have been stored while its input was blocked, so the block is lifted on return.
  fe.fe_screen->input_blocked = false;
  fe.fe_screen_name = std::move(saved.name);
  fe_screens::screen_load_resets(fe);
  // Copied because the calls below receive the whole app state and could change the stored name
  // while it is in use.
  const std::string name = *fe.fe_screen_name;
  fe_screens::on_screen_opened(app, name);
  fe.services->run_screen_callback_list(app);
  refresh_screen_buttons(app);
}

}  // namespace

std::string nav_text(const fe::NavStack& stack) {
  std::vector<kvq_game::career::small_rules::StackLevel> levels;
  levels.reserve(stack.levels.size());
  for (const auto& l : stack.levels) levels.push_back({l.visited, l.current});
  return kvq_game::career::small_rules::screen_stack_text(levels);
}

void request_exit(state::AppState& app, ActiveLoop* loop) {
  app.fe.exit_requested = true;
  if (loop) loop->exit();
}

void open_fe_screen(state::AppState& app, std::string_view name, std::int32_t depth_change, bool record) {
  auto& fe = app.fe;
  // The depth must be taken before nav_stack_step changes the stack, as the comparison below rests
  // on it.
  const std::size_t depth = fe.nav_stack.levels.size();
  std::string shown = nav::nav_stack_step(fe.nav_stack, name, depth_change, record);
  KVQ_DEBUG("front end: 0x4D2100", field("name", name), field("offset", depth_change), field("record", record),
            field("nav", nav_text(fe.nav_stack)));
  fe.services->play_fe_sound(app, kSoundOpened);
  const std::size_t now = fe.nav_stack.levels.size();
  if (now > depth) {
    // The current screen has to be put aside before load_fe_screen brings in the new one.
    fe_screens::push_layout_stack(app);
  } else if (now < depth && !fe.layout_stack.empty()) {
    fe::SavedScreen dropped = std::move(fe.layout_stack.back());
    fe.layout_stack.pop_back();
    // A screen dropped from the stack never returns through restore_covered_screen, so its options
    // are committed here.
    fe_screens::commit_options_screen(app, dropped.screen);
  }
  fe_screens::load_fe_screen(app, shown);
}

void fe_screen_back(state::AppState& app, std::int32_t mode, ActiveLoop* loop) {
  auto& fe = app.fe;
  const std::size_t depth = fe.nav_stack.levels.size();
  const nav::NavBack back = nav::nav_stack_back(fe.nav_stack, mode);
  KVQ_DEBUG("front end: 0x4D23F0", field("arg", mode), field("nav", nav_text(fe.nav_stack)));
  if (const auto* show = std::get_if<nav::Show>(&back)) {
    const std::size_t now = fe.nav_stack.levels.size();
    // Going back within a level has its own sound. Leaving a level, or mode -1, plays the other
    // one.
    fe.services->play_fe_sound(app, now == depth && mode != -1 ? kSoundBack : kSoundLevelLeft);
    if (now == depth) {
      fe_screens::load_fe_screen(app, show->name);
    } else if (now < depth) {
      // Every level left except the last drops its saved screen, and the last one is restored.
      // From depth 4 to depth 1, k runs 3, 2: two screens are dropped and the third comes back.
      for (std::size_t k = depth - now; k > 1 && !fe.layout_stack.empty(); --k) {
        fe::SavedScreen dropped = std::move(fe.layout_stack.back());
        fe.layout_stack.pop_back();
        fe_screens::commit_options_screen(app, dropped.screen);
      }
      if (!fe.layout_stack.empty()) restore_covered_screen(app);
    }
    return;
  }
  if (std::holds_alternative<nav::NoScreen>(back)) return;
  // Emptied: going back from the first screen ends the program.
  if (fe.fe_screen && fe::page_hook(&*fe.fe_screen) == "ID_OPTIONSSCREEN") fe.services->store_hud_options(app, true);
  fe.services->play_fe_sound(app, kSoundLevelLeft);
  request_exit(app, loop);
}

// The screen's own rules come first and may stop the step back: an unmatched car set-up raises its
// box, and the victory screens ignore the request.
void fe_go_back(state::AppState& app, ActiveLoop* loop) {
  auto& fe = app.fe;
  if (fe.layout_stack.empty() && !fe.fe_screen) return fe_screen_back(app, 0, loop);
  const std::string hook = fe::page_hook(fe::base_screen(fe));
  if (hook == "ID_CARSETUP") {
    if (check_car_setup(app)) return;
  } else if (hook == "ID_PEERTOPEERIP" || hook == "ID_COMMSSERVERSCREEN") {
    leave_network_session(app);
  } else if (hook == "ID_VICTORYSCREEN" || hook == "ID_FDVICTORYSCREEN") {
    return;
  } else if (hook == "ID_COMMSJOINSCREEN" || hook == "ID_COMMSCREATESCREEN") {
    // While linked to a lobby, going back keeps the session and signs on again; otherwise the
    // session is left.
    if (app.net_session && fe.services->lobby_linked(app)) {
      fe.services->send_signon(app);
    } else {
      leave_network_session(app);
    }
  }
  fe_screen_back(app, 0, loop);
}

void refresh_screen_buttons(state::AppState& app) {
  auto& fe = app.fe;
  if (!fe.fe_screen) return;
  const std::string hook = fe::page_hook(fe::base_screen(fe));
  const auto& levels = fe.nav_stack.levels;
  bool back_disabled;
  // The lock wins over everything. On a single level whose visited list does not hold exactly one
  // screen, back is enabled; in all other cases root_back_allowed decides. Two visited screens on
  // the first level therefore enable the button whatever that flag says.
  if (fe.nav_stack.back_locked) {
    back_disabled = true;
  } else if (levels.size() == 1 && levels.front().visited.size() != 1) {
    back_disabled = false;
  } else {
    back_disabled = !fe.nav_stack.root_back_allowed;
  }
  const bool options_disabled = hook == "ID_OPTIONSSCREEN" || levels.size() != 1;
  const bool play_disabled = !can_play(app, hook);
  const bool hide = hides_cash(fe.fe_game_type, hook);
  if (!fe.bottom_bar) return;
  auto& bar = *fe.bottom_bar;
  // Looks at the depth alone; step_fe_dialog sets the same flag again and takes an open box into
  // account.
  bar.input_blocked = levels.size() >= 2;
  // The order is tied to the switch below, which works on positions in this array: 0 to 2 are
  // disabled or enabled, and the last two are hidden or shown together.
  static constexpr std::array<std::string_view, 5> kNames{"ID_BACKBUTTON", "ID_OPTIONSBUTTON", "ID_PLAYGAMEBUTTON",
                                                          "ID_CASHBKGD", "ID_ACCOUNTTHINGY"};
  for (const auto& [index, which] : layout::buttons::find_elements_by_name(bar, kNames)) {
    switch (which) {
      case 0: layout::state::set_element_disabled(bar, index, back_disabled); break;
      case 1: layout::state::set_element_disabled(bar, index, options_disabled); break;
      case 2: layout::state::set_element_disabled(bar, index, play_disabled); break;
      default: layout::state::set_element_hidden(bar, index, hide); break;
    }
  }
}

void run_bottom_bar_callback(state::AppState& app, const std::optional<std::string>& callback, ActiveLoop* loop) {
  auto& fe = app.fe;
  fe.services->play_fe_sound(app, kSoundPressed);
  if (callback == "QUIT") {
    // Action 0 makes run_fe_action save the profile and end the program once the player agrees.
    if (!check_car_setup(app)) show_fe_dialog(app, true, 811, 0, 0);
  } else if (callback == "GOBACK") {
    fe_go_back(app, loop);
  } else if (callback == "OPTIONS") {
    open_options_screen(app);
  } else if (callback == "PLAYGAME") {
    if (fe.fe_screen) {
      const auto value = canplaygame(*fe.fe_screen);
      // playgame_start can still refuse. The race is prepared before it is started, and neither
      // happens after a refusal.
      if (value && *value != 0 && fe.services->playgame_start(app)) {
        fe.services->prepare_fe_race(app);
        fe.services->start_race_from_fe(app, loop);
      }
    }
  } else {
    KVQ_INFO("bottom bar callback not ported", field("callback", callback ? std::string_view(*callback) : "none"));
  }
}

void open_options_screen(state::AppState& app) {
  if (!check_car_setup(app)) open_fe_screen(app, "options", 0, true);
}

// Presses a button by name under the conditions a real press has to meet: the element must exist,
// be enabled and be one of the bar's buttons. Otherwise nothing happens.
void press_bottom_bar_button(state::AppState& app, std::string_view element_name, ActiveLoop* loop) {
  auto& fe = app.fe;
  if (!fe.bottom_bar) return;
  const std::string_view names[] = {element_name};
  const auto found = layout::buttons::find_elements_by_name(*fe.bottom_bar, names);
  if (found.empty()) return;
  const std::uint64_t index = found.front().first;
  if (layout::state::is_element_disabled_global(*fe.bottom_bar, index)) return;
  const auto buttons = layout::buttons::collect_screen_buttons(*fe.bottom_bar);
  const auto it = std::find_if(buttons.begin(), buttons.end(), [&](const auto& b) { return b.index == index; });
  if (it == buttons.end()) return;
  if (element_name == "ID_PLAYGAMEBUTTON") {
    // Tested here as well as in the callback, because run_bottom_bar_callback plays the press
    // sound before its own test.
    if (!fe.fe_screen) return;
    const auto value = canplaygame(*fe.fe_screen);
    if (!value || *value == 0) return;
  }
  run_bottom_bar_callback(app, it->callback, loop);
}

// True means a box was raised and the caller must not go on. It applies only on the car set-up
// screen with a career loaded.
bool check_car_setup(state::AppState& app) {
  auto& fe = app.fe;
  const fe::Screen* base = fe::base_screen(fe);
  if (!base || fe::page_hook(base) != "ID_CARSETUP" || !app.career) return false;
  const auto& career = *app.career;
  if (fe.fe_game_type > 4) return false;
  // Game types below 4 are checked only when the race set-up uses an owned car; type 4 needs no
  // such selection.
  if (fe.fe_game_type < 4 && !(app.race_setup && app.race_setup->owned_car_selected)) return false;
  if (career.garage_size() == 0) return false;
  const std::size_t index = std::min(career.selected_garage_index(), career.garage_size() - 1);
  const auto parts = career.unmatched_part_names(index);
  if (parts.empty()) return false;
  const kvq_formats::fe_strings::FeStringTables* strings =
      fe.fe_screen && fe.fe_screen->strings ? fe.fe_screen->strings.get() : nullptr;
  // Without a string table the box still appears, with only the part names. Two parts give the
  // sentence, three spaces, then "first, second".
  std::string text = strings ? kvq_formats::fe_strings::fe_text_owned(*strings, 650) : std::string();
  text += "   ";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) text += ", ";
    text += parts[i];
  }
  // Action 2 has no case in run_fe_action, so closing the box leaves the player on the set-up
  // screen.
  raise_fe_dialog(app, kvq_game::layout::overlays::new_message_dialog(std::move(text), false, 702), 2);
  return true;
}

}  // namespace open_driftmoor::app::fe_flow
