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
