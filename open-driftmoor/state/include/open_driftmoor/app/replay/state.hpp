#pragma once

// The replay flows' own record in the application state: the recording's
// finished flag, the launch kept for a relaunch, the time of every launch of
// the race and the save name box. The stream itself is the race's
// `recorder`, its set-up the race header, the race-over record the race
// end's stored result and the request flag the race end's `result_made`.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "open_driftmoor/app/race_start/settings.hpp"
// ---- the replay load and the network replay ----
#include "open_driftmoor/app/replay/network.hpp"
// ---- end of the replay load block ----
// ---- the replay bar and the race menu keys ----
#include "open_driftmoor/app/fe_draw/small_buttons.hpp"
#include "open_driftmoor/app/glue/scripted/schedules.hpp"
// ---- end of the replay bar block ----

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::race_start::launch_services {
class LaunchServices;
}

namespace open_driftmoor::app::replay::state {

using Clock = std::chrono::steady_clock;

// The box in which the player names a replay to save.
struct NameBox {
  std::string name;        // without extension
  Clock::time_point stamp;  // the box opened or its notice was dismissed
  bool open = false;
  bool exists_notice = false;
  bool choice = false;  // the notice's choice: false overwrite, true back to editing
};

// What a launch keeps so that the same race can be launched again: the
// settings as the launch resolved them (seed included).
struct LaunchRecord {
  race_start::settings::RaceStartSettings settings;
};

// The human seats of a loaded network replay: slots and names in seat order
// and the local player's slot. Absent for a single-player replay.
struct NetworkReplaySeats {
  std::vector<std::uint32_t> slots;
  std::vector<std::string> names;
  std::uint32_t local_slot = 0;
};

// ---- the replay bar and the race menu keys ----
// The pause menu over a race.
struct PauseMenu {
  bool pause_confirm = false;        // the quit confirmation is shown
  bool pause_confirm_choice = true;  // true stay, false quit
  std::uint8_t pause_selection = 0;  // 0 continue, 1 restart, 2 quit, 3 photo mode
  friend bool operator==(const PauseMenu&, const PauseMenu&) = default;
};

// A scripted queue read once at start-up, taken from the front.
template <class T>
struct ScriptQueue {
  std::vector<T> items;
  std::size_t next = 0;
  const T* front() const { return next < items.size() ? &items[next] : nullptr; }
  void pop() { ++next; }
};
// ---- end of the replay bar block ----

struct ReplayAppState {
  bool recording_finished = false;  // closed and saved; every launch clears it
  std::optional<LaunchRecord> last_launch;
  // The services the kept launch ran with. Owned by the main run, which
  // outlives every race it launches; none when nothing is kept.
  race_start::launch_services::LaunchServices* launch_assets = nullptr;
  double race_time_total = 0.0;  // ticks of every launch of this race
  bool replay_paused = false;
  NameBox replay_name_box;
  // The loaded network replay's seats and the car the bar views.
  std::optional<NetworkReplaySeats> network_replay;
  std::uint64_t network_view = 0;
  // ---- the replay load and the network replay ----
  // The replay set-up being played is AppState::replay (without its stream).
  std::uint64_t replay_list_index = 0;  // the front end's selected replay row
  // The launch flags word (the cheat bits) before a replay first changed it.
  std::optional<std::uint32_t> launch_flags_first;
  // Leaving the race goes back to the front end's replay screen.
  bool started_from_replay_screen = false;
  network::NetworkReplayTables network_tables;
  // ---- end of the replay load block ----
  // ---- the replay bar and the race menu keys ----
  // (The playback's race-over mark is the race end's `playback_ends`.)
  std::uint8_t replay_view_index = 0;   // 0-8, into the bar's view table
  std::uint8_t replay_camera_mode = 2;  // 0-3; also the playback speed: 0 half, 1 quarter, 2 normal, 3 double
  std::uint8_t replay_mode_cycle = 5;   // 5-8, the camera-mode cycle's next step
  std::optional<fe_draw::small_buttons::Point> replay_pointer;  // layout coordinates
  std::optional<fe_draw::small_buttons::Point> replay_click;    // waiting to be handled
  fe_draw::small_buttons::SmallButtons replay_buttons;
  std::vector<std::uint8_t> menu_keys;  // queued menu key codes
  std::vector<std::uint8_t> menu_keys_taken;  // the pass's keys; storage kept
  PauseMenu pause_menu;
  // KVQ_REPLAY_HOVER, KVQ_REPLAY_PRESS and KVQ_REPLAY_TYPE as read at start-up.
  ScriptQueue<glue::scripted::ReplayHoverEvent> hover_queue;
  ScriptQueue<glue::scripted::ReplayPressEvent> press_queue;
  std::optional<std::string> replay_type_script;
  // ---- end of the replay bar block ----
  // The box's clock; tests put their own.
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
};

// The start of every race launch: clears the finished and pause flags, the
// playback's race-over mark and the result page, rewinds the stream's read
// side and binds the stream's service (unless a test bound its own).
void begin_launch(app::state::AppState& app);

// The end of a launch that succeeded: keeps its record and services.
void keep_launch(app::state::AppState& app, race_start::launch_services::LaunchServices& services);

}  // namespace open_driftmoor::app::replay::state
