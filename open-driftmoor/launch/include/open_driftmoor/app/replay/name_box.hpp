#pragma once

// The save name box of the replay bar: typing, commit, cancel and the
// file-exists notice with its choice. Each close toggles the pause.

#include <cstdint>

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::replay::name_box {

inline constexpr std::uint64_t kCommit = 0;
inline constexpr std::uint64_t kCancel = 1;

// The bar's save button: opens the box (stamped now) and pauses.
void open_name_box(app::state::AppState& app);

// A typed character through the input-box rule; only while the box is open
// and no notice shows. True when the character was taken.
bool type_into_name_box(app::state::AppState& app, char32_t c);

// Commit (0) or cancel (1) while the box is open and no notice shows.
void replay_save_or_cancel(app::state::AppState& app, std::uint64_t action);

// Resolves the file-exists notice: back to editing, or overwrite.
void replay_exists_choice(app::state::AppState& app, bool back);

// Accept in the box: an empty name becomes the first free "Replay" n, then commits.
void accept_name_box(app::state::AppState& app);

}  // namespace open_driftmoor::app::replay::name_box
