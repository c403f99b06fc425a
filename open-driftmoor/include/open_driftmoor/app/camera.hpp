#pragma once

// Two race questions the camera module answers for the launch and the
// stages: whether the track runs point to point, and the skid-pad flag of
// the player's car model.

#include <cstdint>

#include "open_driftmoor/career_ui/program.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::camera {

// The fe.txt "fe"/"linear_track" keys of a direct launch (the fe.txt car
// mark), else the track records: an entry whose low flag bit is clear runs
// point to point; no entry is a circuit.
bool track_is_linear(const state::AppState& app, const career_ui::TrackRecords& records);
// The same over the save folder's records, read through the career service.
bool track_is_linear(const state::AppState& app);

// 2 off the skid pad; on it 1 with a skill test set, else 0.
std::uint8_t skidpad_flag(const state::AppState& app);

// ---- photo mode from the pause menu ----
// Photo mode, when the pause menu (or a replay playing back) allows it.
void enter_photo_mode(state::AppState& app);
// ---- end of the photo mode block ----

}  // namespace open_driftmoor::app::camera
