/*
 * Drives the box in which the player names a replay to save. It is closed, open for typing, or
 * open with a notice that the file exists, and each handler returns early when the box is in a
 * state it does not serve. Opening pauses the replay; a commit either saves at once or raises the
 * notice, whose answer leads back to typing or on to the save.
 */
#include "open_driftmoor/app/replay/name_box.hpp"

#include <string>

#include "kvq_base/log.hpp"
#include "open_driftmoor/app/input.hpp"
#include "open_driftmoor/app/replay/save.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::replay::name_box {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::replay");

namespace fs = std::filesystem;

// A metadata failure counts as no file.
bool in_folder(const app::state::AppState& app, const std::string& file) {
  const fs::path folder = save::replay_folder(app);
  std::error_code ec;
  const bool found = fs::exists(folder.empty() ? fs::path(file) : folder / file, ec);
  return found && !ec;
}

// Shared end of both save paths. Opening set the pause flag, so flipping it here lets the replay
// run on.
void save_and_close(app::state::AppState& app) {
  auto& rs = app.replay_state;
  save::save_replay_as(app, rs.replay_name_box.name);
  rs.replay_name_box.open = false;
  rs.replay_name_box.exists_notice = false;
  rs.replay_paused = !rs.replay_paused;
}

}  // namespace

void open_name_box(app::state::AppState& app) {
  auto& rs = app.replay_state;
  auto& box = rs.replay_name_box;
  // A second open request must not restart the stamp or drop a notice that is showing.
  if (box.open) return;
  box.open = true;
  box.exists_notice = false;
  box.stamp = rs.now();
  rs.replay_paused = true;
}

bool type_into_name_box(app::state::AppState& app, char32_t c) {
  auto& box = app.replay_state.replay_name_box;
  // While the notice is up the name is frozen, so the file that gets replaced is the one asked
  // about.
  if (!box.open || box.exists_notice) return false;
  return input::input_box_key(box.name, c);
}

void replay_save_or_cancel(app::state::AppState& app, std::uint64_t action) {
  auto& rs = app.replay_state;
  auto& box = rs.replay_name_box;
  if (!box.open || box.exists_notice) return;
  if (action == kCancel) {
    box.open = false;
    box.exists_notice = false;
    rs.replay_paused = !rs.replay_paused;
    return;
  }
  if (action != kCommit || box.name.empty()) return;
  // Only the title file's name is asked about: it is what the list shows.
  if (!in_folder(app, box.name + ".rpl")) {
    save_and_close(app);
    return;
  }
  KVQ_INFO("replay save: the file exists (0x11)", field("name", box.name));
  box.exists_notice = true;
  box.choice = true;
}

void replay_exists_choice(app::state::AppState& app, bool back) {
  auto& rs = app.replay_state;
  auto& box = rs.replay_name_box;
  if (!box.open || !box.exists_notice) return;
  box.exists_notice = false;
  if (back) {
    // Going back keeps the typed name and only renews the stamp.
    box.stamp = rs.now();
    return;
  }
  save_and_close(app);
}

void accept_name_box(app::state::AppState& app) {
  auto& box = app.replay_state.replay_name_box;
  if (!box.open || box.exists_notice) return;
  if (box.name.empty()) {
    // Takes the first number free under both extensions, because a save writes both files: with
    // Replay1.rpl and Replay2.prpl present the name becomes Replay3.
    for (std::uint64_t n = 1;; ++n) {
      const std::string name = "Replay" + std::to_string(n);
      if (!in_folder(app, name + ".prpl") && !in_folder(app, name + ".rpl")) {
        box.name = name;
        break;
      }
    }
  }
  replay_save_or_cancel(app, kCommit);
}

}  // namespace open_driftmoor::app::replay::name_box
