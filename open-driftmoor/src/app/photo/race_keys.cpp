/*
 * Plays a script of tokens separated by semicolons against the race and logs the resulting state
 * after each piece. Some tokens set race state directly; the others name a key and follow a route
 * where photo mode is asked first and the race input and hotkeys get only what it declines. A key
 * that reaches the race input is pressed and released within its own token. The frame hooks in
 * app.window_loop must be set before a key token is played.
 */
#include "open_driftmoor/app/photo/race_keys.hpp"

#include <array>
#include <chrono>
#include <utility>

#include "kvq_base/log.hpp"
#include "kvq_input/keys.hpp"
#include "open_driftmoor/app/events.hpp"
#include "open_driftmoor/app/loop_state.hpp"
#include "open_driftmoor/app/race_end/race_end.hpp"
#include "open_driftmoor/app/replay/menu_keys.hpp"
#include "open_driftmoor/app/results/records.hpp"
#include "open_driftmoor/app/state.hpp"
#include "numbers.hpp"

namespace open_driftmoor::app::photo::race_keys {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::photo");

using kvq_input::keys::KeyState;
constexpr int kResultFrames = 60;

using open_driftmoor::detail::trim;

// The size is written out, so it has to grow with the table. Both p and altp map to KeyP; play
// adds the Alt key around the second.
constexpr std::array<std::pair<std::string_view, KeyCode>, 18> kKeys{{
    {"0", KeyCode::Digit0}, {"k", KeyCode::KeyK}, {"p", KeyCode::KeyP}, {"f11", KeyCode::F11},
    {"f12", KeyCode::F12}, {"tab", KeyCode::Tab}, {"kp-", KeyCode::NumpadSubtract}, {"kp+", KeyCode::NumpadAdd},
    {"esc", KeyCode::Escape}, {"altp", KeyCode::KeyP}, {"bq", KeyCode::Backquote}, {"lb", KeyCode::BracketLeft},
    {"rb", KeyCode::BracketRight}, {"comma", KeyCode::Comma}, {"period", KeyCode::Period},
    {"up", KeyCode::ArrowUp}, {"down", KeyCode::ArrowDown}, {"enter", KeyCode::Enter},
}};

loop_state::FrameHooks& hooks(state::AppState& app) { return *app.window_loop.hooks; }

// Everything of a press after photo mode declined the key.
void press_past_photo(state::AppState& app, KeyCode key) {
  // The race hotkeys hook is given no key and can only learn of the press from app, so the release
  // has to wait until the hooks have run.
  kvq_input::keys::handle_key_event(app.input, key, KeyState::Pressed);
  hooks(app).enhancements_hotkey(app, key, true, false);
  hooks(app).handle_race_hotkeys(app);
  kvq_input::keys::handle_key_event(app.input, key, KeyState::Released);
}

void press(state::AppState& app, KeyCode key) {
  if (hooks(app).photo_mode_key(app, key, true, false)) return;
  press_past_photo(app, key);
}

// The panel's tokens act on it only where a player's key would reach it.
bool panel_reachable(state::AppState& app) {
  return loop_state::race_present(app) && !hooks(app).enhancement_toggle_active(app) &&
         !app.race.end.replay_bar_open;
}

// Builds and stores a race result on the spot, then renders kResultFrames frames before it
// returns.
void show_results(state::AppState& app) {
  auto& end = app.race.end;
  results::RaceOverRecords made = results::race_over_records(app);
  results::StoredResult r;
  r.records = std::move(made.records);
  r.order = std::move(made.order);
  r.ready = true;
  end.result = std::move(r);
  app.race.result_stored = true;
  // The result must already be stored, since the outcome is written into it.
  end.result->mission = race_end::detail::compute_mission_outcome(app);
  end.pages.index = 0;
  for (int i = 0; i < kResultFrames; ++i) app.services.scene->render_frame(false);
}

void log_piece(state::AppState& app, std::string_view piece) {
  const bool paused = app.race.pause.paused;
  const auto& menu = app.replay_state.pause_menu;
  // Used for the log line alone: 4 when the open pause menu offers photo mode, otherwise 3.
  const std::uint64_t items =
      paused && !menu.pause_confirm && replay::menu_keys::photo_mode_offered(app) ? 4 : 3;
  if (loop_state::race_present(app)) {
    KVQ_INFO("KVQ_RACE_KEYS", field("tok", piece), field("photo", app.window_loop.photo.on), field("paused", paused),
             field("items", items), field("sel", unsigned{menu.pause_selection}), field("map", app.race.end.hud_keys.map),
             field("mapscale", app.race.end.hud_keys.mapscale), field("view_distance", app.view_distance_index),
             field("horizon", app.horizon_on), field("enh_view", app.enhancement_view.view_on));
  } else {
    KVQ_INFO("KVQ_RACE_KEYS", field("tok", piece), field("photo", app.window_loop.photo.on), field("paused", paused),
             field("items", items), field("sel", unsigned{menu.pause_selection}), field("map", app.race.end.hud_keys.map),
             field("mapscale", app.race.end.hud_keys.mapscale), field("view_distance", app.view_distance_index),
             field("enh_view", app.enhancement_view.view_on));
  }
}

// One matched token; false for an unmatched piece.
bool play(state::AppState& app, race_start::launch_services::LoopContext& loop, std::string_view t) {
  auto& wl = app.window_loop;
  // Also puts the menu on its first entry with no confirmation open, so the up, down and enter
  // tokens that follow start from a known place.
  if (t == "pause") {
    app.race.pause.paused = true;
    app.replay_state.pause_menu.pause_selection = 0;
    app.replay_state.pause_menu.pause_confirm = false;
    return true;
  }
  if (t == "lights") {
    // Flips the two low bits together: 0 becomes 3 and 3 becomes 0, while 1 and 2 swap.
    if (app.race.player_car) app.race.player_car->light_switch ^= 3u;
    return true;
  }
  if (t == "results") {
    show_results(app);
    return true;
  }
  if (t == "replaysave" || t == "replayover") {
    auto& end = app.race.end;
    end.replay_bar_open = true;
    end.replay_bar_end_variant = t == "replayover";
    end.replay_bar_opened = std::chrono::steady_clock::now();
    return true;
  }
  // An unknown token ends here, before any input has been sent.
  const auto key = token_key(t);
  if (!key) return false;
  if (t == "altp") {
    // Alt goes down before P and is released only at the end of this function, so it is held for
    // the whole press.
    kvq_input::keys::handle_key_event(app.input, KeyCode::AltLeft, KeyState::Pressed);
    press(app, KeyCode::KeyP);
  } else if (t == "up" || t == "down" || t == "enter") {
    // Photo mode has first claim on these keys, then the pause menu if the race is paused, and
    // last the race itself.
    if (!hooks(app).photo_mode_key(app, *key, true, false)) {
      if (app.race.pause.paused) {
        const std::uint8_t action = t == "up" ? replay::menu_keys::kUp
                                    : t == "down" ? replay::menu_keys::kDown
                                                  : replay::menu_keys::kAccept;
        replay::menu_keys::pause_menu_key(app, action, loop);
      } else {
        press_past_photo(app, *key);
      }
    }
  } else if (t == "bq" && panel_reachable(app)) {
    wl.race_panel_shown = !wl.race_panel_shown;
    hooks(app).set_race_panel_visible(app, wl.race_panel_shown);
  } else if ((t == "lb" || t == "rb") && panel_reachable(app) && wl.race_panel_shown) {
    const std::int32_t step = t == "lb" ? -1 : 1;
    // Wraps at both ends; the row count is added because % can give a negative result. With 5
    // rows, stepping back from row 0 gives -1, then 4.
    wl.race_panel_row = ((wl.race_panel_row + step) % events::kRacePanelRows + events::kRacePanelRows) %
                        events::kRacePanelRows;
  } else if ((t == "comma" || t == "period") && panel_reachable(app) && wl.race_panel_shown) {
    hooks(app).apply_race_panel_row(app, wl.race_panel_row, t == "comma" ? -1 : 1);
  } else {
    // The panel's tokens land here too when the panel cannot be reached or, for all but bq, is
    // hidden; they then act as ordinary key presses.
    press(app, *key);
  }
  // No scripted key stays held in photo mode.
  if (wl.photo.on) app.photo_controls.held_keys.erase(*key);
  if (t == "altp") kvq_input::keys::handle_key_event(app.input, KeyCode::AltLeft, KeyState::Released);
  return true;
}

}  // namespace

// Names must match exactly, including case: "k" is found and "K" is not.
std::optional<KeyCode> token_key(std::string_view token) {
  for (const auto& [name, key] : kKeys)
    if (name == token) return key;
  return std::nullopt;
}

void run_race_key_script(state::AppState& app, race_start::launch_services::LoopContext& loop,
                         std::string_view script) {
  std::string_view rest = trim(script);
  if (rest.empty()) return;
  while (true) {
    const auto semi = rest.find(';');
    // Without a further semicolon the piece is the whole remainder. Empty pieces are skipped
    // without a log line, so "k; ;p" plays two tokens.
    const std::string_view piece = trim(rest.substr(0, semi));
    if (!piece.empty()) {
      // An unknown token gives a warning but does not stop the script, and its state line is still
      // logged.
      if (!play(app, loop, piece)) KVQ_WARN("KVQ_RACE_KEYS: unknown token", field("tok", piece));
      log_piece(app, piece);
    }
    if (semi == std::string_view::npos) break;
    rest.remove_prefix(semi + 1);
  }
}

}  // namespace open_driftmoor::app::photo::race_keys
