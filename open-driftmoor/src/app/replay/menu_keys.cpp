/*
 * Decides what each menu key does during a race, on its result pages, over a playing replay and in
 * the pause menu. Race keys are queued in the replay state and drained by one pass, which offers
 * each to a chain of contexts: the name box first, then notices and result pages, then the replay
 * bar. The pause menu has its own key handler, and the race chain refuses keys while the race is
 * paused. Clicks on the pause menu become a selection plus a queued accept key, so both inputs
 * share one set of actions.
 */
#include "open_driftmoor/app/replay/menu_keys.hpp"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <utility>
#include <variant>

#include "open_driftmoor/app/camera.hpp"
#include "open_driftmoor/app/race_end/race_end.hpp"
#include "open_driftmoor/app/race_start/restart.hpp"
#include "open_driftmoor/app/replay/bar.hpp"
#include "open_driftmoor/app/replay/name_box.hpp"
#include "open_driftmoor/app/results/pages.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::replay::menu_keys {
namespace {

// The kind of page the retry key works on.
constexpr std::size_t kMissionPageKind = 6;
// Stops the build if the page variant is reordered, since the retry test compares the bare index.
static_assert(std::is_same_v<std::variant_alternative_t<kMissionPageKind, results::ResultPage>, results::MissionSummary>);

bool notice_id_set(const app::state::AppState& app) { return app.net_notice.text_id != 0; }

// A queued network notice over a race with the player's car.
bool notice_queued(const app::state::AppState& app) {
  return app.race.player_car && notice_id_set(app) && app.net_notice.queued != 0;
}

// False when no return screen is parked, so callers read that as "none of these".
bool fe_returns_to(const app::state::AppState& app, std::initializer_list<std::uint8_t> screens) {
  const auto screen = app.services.front_end->parked_return_screen();
  return screen && std::find(screens.begin(), screens.end(), *screen) != screens.end();
}

// The retry key on a lost mission's page.
bool retry(app::state::AppState& app) {
  if (!retry_page_shown(app)) return false;
  race_start::restart::restart_race(app, nullptr);
  return true;
}

bool name_box_key(app::state::AppState& app, std::uint8_t key) {
  auto& rs = app.replay_state;
  auto& box = rs.replay_name_box;
  // The exists notice lies over the name box and takes the keys first. Back closes just the notice
  // here, and a second back closes the box.
  if (box.exists_notice) {
    switch (key) {
      case kDown:
      case kRight: box.choice = true; return true;
      case kUp:
      case kLeft: box.choice = false; return true;
      case kAccept: name_box::replay_exists_choice(app, box.choice); return true;
      case kBack:
        box.exists_notice = false;
        box.stamp = rs.now();
        return true;
      default: return false;
    }
  }
  if (key == kBack) {
    box.open = false;
    box.exists_notice = false;
    rs.replay_paused = !rs.replay_paused;
    return true;
  }
  if (key == kAccept) {
    name_box::accept_name_box(app);
    return true;
  }
  return false;
}

// One key as a number of presses on one cell of the replay bar.
struct BarKey {
  std::uint64_t cell = 0;
  std::uint64_t count = 1;
};

std::optional<BarKey> bar_key(std::uint8_t key) {
  switch (key) {
    case kUp: return BarKey{5, 1};
    case kDown: return BarKey{1, 1};
    case kLeft: return BarKey{4, 3};  // the camera mode backwards
    case kRight: return BarKey{4, 1};
    case kAccept: return BarKey{2, 1};
    case kBack: return BarKey{3, 1};
    case kSave: return BarKey{6, 1};
    default: return std::nullopt;
  }
}

}  // namespace

void reset_pause_menu(app::state::AppState& app) { app.replay_state.pause_menu = {}; }

// Also decides the last row of the pause menu, so the key and click handlers must both ask here.
bool photo_mode_offered(const app::state::AppState& app) {
  const auto& box = app.replay_state.replay_name_box;
  return !bar::playback_running(app) && app.race.player_car && app.replay_state.last_launch &&
         !app.window_loop.photo.on && !box.open && !box.exists_notice && !notice_id_set(app) &&
         !fe_returns_to(app, {3});
}

bool run_menu_keys(app::state::AppState& app, LoopContext& frame) {
  auto& rs = app.replay_state;
  // Taken whole: a key handled below may queue keys for the next pass. The
  // spare buffer is as large as the queue's, so the swap leaves the queue
  // room for the next frame's keys without growing.
  if (rs.menu_keys_taken.capacity() < rs.menu_keys.capacity()) rs.menu_keys_taken.reserve(rs.menu_keys.capacity());
  std::swap(rs.menu_keys, rs.menu_keys_taken);
  rs.menu_keys.clear();
  bool handled = false;
  for (const std::uint8_t key : rs.menu_keys_taken) {
    if (race_key_effect(app, key, frame)) {
      handled = true;
      // The first key with an effect ends the pass; the keys taken after it are dropped, as they
      // were meant for the state before it.
      break;
    }
  }
  rs.menu_keys_taken.clear();
  return handled;
}

bool race_key_effect(app::state::AppState& app, std::uint8_t key, LoopContext& frame) {
  if (app.race.pause.paused) return false;
  if (app.replay_state.replay_name_box.open) return name_box_key(app, key);

  const bool notice = notice_queued(app);
  const bool race_over = app.race.end.result.has_value();
  // Pages are pending while the index is below the count; once it reaches the count, the keys pass
  // on to the replay bar or a plain accept.
  const bool page_pending = race_over && app.race.end.pages.index < bar::result_page_count(app);
  if (race_over && (notice || page_pending)) {
    if (key == kAccept) return advance_result_pages(app);
    if (key == kRetry && page_pending) return retry(app);
    return false;
  }
  if (!race_over && notice) return key == kAccept && advance_result_pages(app);
  if (bar::playback_running(app)) {
    const auto press = bar_key(key);
    if (!press || !app.race.hud_present) return false;
    app.replay_state.replay_buttons.hover = 0;  // the bar shows
    return bar::replay_bar_press(app, press->cell, press->count, frame);
  }
  return key == kAccept && advance_result_pages(app);
}

bool retry_page_shown(const app::state::AppState& app) {
  if (!app.race.end.result) return false;
  const auto pages = results::race_result_pages(app);
  const std::size_t i = app.race.end.pages.index;
  if (i >= pages.size() || pages[i].index() != kMissionPageKind) return false;
  const auto& cue = app.mission_cue;
  // The mission must have been judged and not passed; a cue that has not run is no loss.
  return cue.done != results::kCueNotRun && cue.passed == 0;
}

bool advance_result_pages(app::state::AppState& app) {
  // A queued notice uses up the press, so the page below it turns only on the next one.
  if (notice_queued(app)) {
    app.net_notice.text_id = 0;
    app.net_notice.queued = 0;
    return true;
  }
  if (!app.race.end.result) return false;
  // With three pages, index 1 turns the page (2 < 3) and index 2 files the result (3 is not below
  // 3).
  if (std::size_t{app.race.end.pages.index} + 1 < bar::result_page_count(app)) {
    results::next_result_page(app);
    return true;
  }
  return race_end::file_race_result(app);
}

bool pause_menu_click(app::state::AppState& app, bool question, std::uint8_t row) {
  auto& menu = app.replay_state.pause_menu;
  // A click made for the other view, such as a menu row after the question has opened, is ignored.
  if (!app.race.pause.paused || question != menu.pause_confirm) return false;
  if (question) {
    if (row > 1) return false;
    // Row 1 is the choice to stay and row 0 the choice to leave, as the accept key reads them.
    menu.pause_confirm_choice = row == 1;
  } else {
    const std::uint8_t last = photo_mode_offered(app) ? kPhotoMode : kQuit;
    if (row > last) return false;
    menu.pause_selection = row;
  }
  app.replay_state.menu_keys.push_back(kAccept);
  return true;
}

void pause_menu_key(app::state::AppState& app, std::uint8_t key, LoopContext& frame) {
  auto& menu = app.replay_state.pause_menu;
  auto& paused = app.race.pause.paused;
  switch (key) {
    case kUp:
    case kLeft:
      if (menu.pause_confirm) menu.pause_confirm_choice = false;
      else if (menu.pause_selection > 0) --menu.pause_selection;
      break;
    case kDown:
    case kRight: {
      if (menu.pause_confirm) {
        menu.pause_confirm_choice = true;
        break;
      }
      const std::uint8_t last = photo_mode_offered(app) ? kPhotoMode : kQuit;
      // Clamping also pulls the selection back if photo mode stopped being offered.
      menu.pause_selection = std::min<std::uint8_t>(static_cast<std::uint8_t>(menu.pause_selection + 1), last);
      break;
    }
    case kAccept:
      if (menu.pause_confirm) {
        // True means stay: only the question closes, and the race remains paused.
        if (menu.pause_confirm_choice) {
          menu.pause_confirm = false;
          break;
        }
        paused = false;
        menu.pause_confirm = false;
        // With no front end to go back to, leaving the race asks the loop to exit.
        if (!race_end::leave_race_to_fe(app, 1).left) frame.exit_requested = true;
        break;
      }
      switch (menu.pause_selection) {
        case kContinue: paused = false; break;
        case kRestart:
          // Restart does nothing for races that return to these screens, and the menu stays open.
          if (fe_returns_to(app, {2, 4, 10})) break;
          paused = false;
          race_start::restart::restart_race(app, nullptr);
          break;
        case kQuit:
          menu.pause_confirm = true;
          // The question opens on staying, so a double accept does not leave the race.
          menu.pause_confirm_choice = true;
          break;
        case kPhotoMode: camera::enter_photo_mode(app); break;
        default: break;
      }
      break;
    case kBack:
      // Back closes the question first; only without one does it resume the race.
      if (menu.pause_confirm) menu.pause_confirm = false;
      else paused = false;
      break;
    default: break;
  }
}

}  // namespace open_driftmoor::app::replay::menu_keys
