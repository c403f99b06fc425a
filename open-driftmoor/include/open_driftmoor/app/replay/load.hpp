#pragma once

// Playing a saved replay from the front end: the picked replay read from
// its own file or its title twin, everything the race launch needs rebuilt
// from its set-up, its stream installed for playback and the kept launch
// started again. A damaged or foreign file leaves the front end as it was.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kvq_assets/game_data.hpp"
#include "kvq_replay/replay/record.hpp"
#include "open_driftmoor/app/race_start/header.hpp"
#include "open_driftmoor/app/race_start/launch_services.hpp"
#include "open_driftmoor/app/race_start/settings.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::replay::load {

using MissionKey = std::array<std::uint8_t, 48>;

// What the load takes from outside: the title's racing-class names (its
// data; empty matches nothing) and the factory-mission lookup (none: no
// mission matches).
struct LoadHooks {
  std::string racing_prefix;       // two letters, compared with the lower-cased name
  std::string racing_designation;  // three characters, compared as they stand
  std::function<std::optional<race_start::settings::MissionRef>(const kvq_assets::GameDataRoot& root,
                                                                const MissionKey& key, bool has_stage,
                                                                std::int16_t stage)>
      find_fac_mission;
  // The launch a replay loaded before any race launches through (the menus'
  // own); none: only a kept launch can play it.
  race_start::launch_services::LaunchServices* first_launch = nullptr;
};

// Whether the physics name names a racing model: it begins, lower-cased,
// with the prefix, or (case kept, at least three characters) with the
// designation. An empty prefix or designation matches nothing.
bool is_racing_class(std::string_view spec_name, const LoadHooks& hooks);

// The twelve words of a recorded mission, each lowest byte first.
MissionKey mission_key(const std::array<std::int32_t, 12>& words);

// The race header a playback reads, from a replay's set-up.
race_start::header::RaceHeader setup_header(const kvq_game::replay::ReplayRecord& setup);

// The record's stream installed for playback (cut to the stream's buffer,
// zero padded) with its header; the record, without its stream, becomes
// the replay set-up.
void install_replay(app::state::AppState& app, kvq_game::replay::ReplayRecord record);

// Loads the replay at the list's selected row and starts it from the kept
// launch. Every failure is logged; up to the race-data load, and without a
// race to launch from, nothing changes.
void load_replay(app::state::AppState& app, race_start::launch_services::LoopContext& loop,
                 const LoadHooks& hooks = {});

// The --replay start: a replay named on the command line installed for the
// first launch (its record is the start's replay set-up), then the network
// replay's tables. Nothing without a record.
void install_startup_replay(app::state::AppState& app);

// ---- the front end's entries ----
// The callback name and the list source the front end's dispatcher and
// bindings bind to these two.
inline constexpr std::string_view kStartReplayCallback = "STARTREPLAY";
inline constexpr std::string_view kReplayListSource = "Replay.List";
// STARTREPLAY: the one entry of the load; `first_launch` as in LoadHooks.
void start_replay_callback(app::state::AppState& app, race_start::launch_services::LoopContext& loop,
                           race_start::launch_services::LaunchServices* first_launch = nullptr);
// Replay.List: the names of the replay folder; the selected row is the
// replay state's `replay_list_index`.
std::vector<std::string> replay_list(const app::state::AppState& app);
// ---- end of the front end's entries ----

}  // namespace open_driftmoor::app::replay::load
