#pragma once

// Saving a replay: the program's own file and the title's .rpl beside it,
// both written whole or not at all.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "kvq_replay/replay/record.hpp"
#include "open_driftmoor/app/race_start/header.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::replay::save {

// The replay set-up of a race header, without stream or end tick.
kvq_game::replay::ReplayRecord setup_record(const race_start::header::RaceHeader& header);

// The cars the title file names: a network race's seats and extra cars and
// the local car; else the local car, the cops when on, the opponents and
// as much traffic as fits in nine.
std::uint32_t title_car_count(const kvq_game::replay::ReplayRecord& record,
                              const race_start::settings::RaceSettings& race);

// Writes the own file at `path` and the title file beside it (extension
// "rpl"). Nothing without a stream; the outcome is logged.
void save_replay(app::state::AppState& app, const std::filesystem::path& path);

// Closes a running recording's stop tick, then saves as `name`.prpl in the
// replay folder (the bare file name when the replay path has no folder).
void save_replay_as(app::state::AppState& app, std::string_view name);

// The replay folder: the folder of the replay path (empty when it has none).
std::filesystem::path replay_folder(const app::state::AppState& app);

}  // namespace open_driftmoor::app::replay::save
