/*
 * Carries out the replay bar's buttons: view, restart, pause, leave, camera mode, result pages and
 * save, or stepping between cars in a network replay. A press is first translated to an event
 * number, where 0 means the cell does nothing, and then handled by cell. The buttons mostly set
 * state in replay_state and race.end that other code acts on, while restart and leave call into
 * the replay and race-end code directly. Camera modes are kept as a step from 5 to 8 that names
 * the mode for the next press.
 */
#include "open_driftmoor/app/replay/bar.hpp"

#include <algorithm>
#include <utility>

#include "kvq_base/log.hpp"
#include "kvq_formats/text.hpp"
#include "kvq_replay/replay/stream.hpp"
#include "open_driftmoor/app/race_end/race_end.hpp"
#include "open_driftmoor/app/replay/automatic.hpp"
#include "open_driftmoor/app/replay/name_box.hpp"
#include "open_driftmoor/app/results/pages.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::replay::bar {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::replay");

using kvq_game::replay::StreamState;

// Needs network_replay to hold a value; step_car is reached from the press handler when it does.
std::uint64_t seat_count(const app::state::AppState& app) {
  std::uint64_t k = 0;
  for (const std::uint32_t slot : app.replay_state.network_replay->slots) {
    if (slot != kEmptySeat) ++k;
  }
  return k;
}

void step_view(app::state::AppState& app) {
  auto& index = app.replay_state.replay_view_index;
  index = static_cast<std::uint8_t>((index + 1) % kReplayViews.size());
  // The skid pad has no use for that view: step over it.
  if (kvq_formats::text::equals_ascii_nocase(app.race.settings.track, "skidpad") &&
      kReplayViews[index] == kSkidpadSkippedView)
    index = static_cast<std::uint8_t>((index + 1) % kReplayViews.size());
}

void restart(app::state::AppState& app, LoopContext& frame) {
  auto& sound = *app.services.sound;
  const bool playing = sound.has_music_player();
  KVQ_INFO("MusicStop(0) (0x4AB3EF, [0x657428] set by the bar's restart)", field("tick", app.race.race_tick),
           field("playing", playing));
  if (playing) sound.stop_music_song();
  // Step 5 maps to mode 3, so the mode button begins its cycle again after a restart.
  app.replay_state.replay_mode_cycle = 5;
  automatic::play_automatic_replay(app, frame, false);
}

// A race with a result is filed and one without is just left. If neither leads back to the front
// end, the loop is asked to exit.
void leave(app::state::AppState& app, LoopContext& frame) {
  const bool left = app.race.end.result ? race_end::file_race_result(app) : race_end::leave_race_to_fe(app, 0).left;
  if (!left) frame.exit_requested = true;
}

void close_menus(app::state::AppState& app) {
  app.race.pause.paused = false;
  app.replay_state.pause_menu.pause_confirm = false;
}

void show_pages(app::state::AppState& app) {
  close_menus(app);
  auto& box = app.replay_state.replay_name_box;
  box.open = false;
  box.exists_notice = false;
  auto& end = app.race.end;
  // The menus and the name box are closed by now in either case; the pages start again from the
  // first one when there is a result and the cheat bit is clear.
  if ((app.switches.cheat_bits & results::kCheatNoPages) != 0 || !end.result) return;
  end.result->ready = false;
  end.pages.index = 0;
  end.pages.shown = 0;
  end.pages.start_tick = app.race.race_tick;
  end.page_timer = {};
}

void save(app::state::AppState& app) {
  close_menus(app);
  auto& rs = app.replay_state;
  // An index equal to the page count hides the result pages while a name is entered. The cap at
  // 255 keeps the cast from wrapping to a low page.
  app.race.end.pages.index = static_cast<std::uint8_t>(std::min<std::size_t>(result_page_count(app), 255));
  if (!rs.replay_name_box.open) {
    name_box::open_name_box(app);
  } else {
    rs.replay_name_box.exists_notice = false;
    // With the box already open, a second press drops the notice and renews the time stamp, and
    // leaves the box open.
    rs.replay_name_box.stamp = rs.now();
  }
  rs.replay_paused = true;
}

void step_car(app::state::AppState& app, bool next) {
  auto& rs = app.replay_state;
  // k + 1 is never 0: k counts at most the seats a vector can hold.
  const std::uint64_t k = seat_count(app);
  const std::uint64_t m = k + 1;
  // The view runs from 0 to k. With three occupied seats m is 4: next from 3 gives 0, and previous
  // from 0 gives (0 + 3) % 4 = 3. Adding k in place of subtracting 1 avoids unsigned underflow,
  // and the first modulo brings an out-of-range view back in.
  rs.network_view = next ? (rs.network_view % m + 1) % m : (rs.network_view % m + k) % m;
  KVQ_INFO("network replay bar: the viewed car (0x42D8FC)", field("view", rs.network_view));
}

}  // namespace

std::uint8_t replay_view_kind(std::uint8_t view_index) { return kReplayViews[view_index % kReplayViews.size()]; }

// Steps run 5, 6, 7, 8 and back to 5; a value outside that range also starts at 5.
std::uint8_t next_mode_step(std::uint8_t cycle) { return cycle >= 8 || cycle < 5 ? 5 : static_cast<std::uint8_t>(cycle + 1); }

std::uint8_t mode_of_step(std::uint8_t cycle) {
  switch (cycle) {
    case 6: return 1;
    case 7: return 0;
    case 8: return 2;
    default: return 3;
  }
}

std::uint32_t bar_event(std::uint64_t cell, bool network, std::uint8_t mode) {
  // Indexed by mode, not by step: steps 5, 6, 7, 8 have modes 3, 1, 0, 2 and so give events 11,
  // 12, 13, 10.
  static constexpr std::array<std::uint32_t, 4> kModeEvents = {13, 12, 10, 11};
  switch (cell) {
    case 0: return kEventView;
    case 1: return network ? kEventPreviousCar : kEventRestart;
    case 2: return network ? kEventNextCar : kEventPause;
    case 3: return network ? 0 : kEventLeave;
    case 4: return network ? 0 : kModeEvents[mode % 4];
    case 5: return kEventPages;
    case 6: return network ? 0 : kEventSave;
    default: return 0;
  }
}

bool network_replay_running(const app::state::AppState& app) { return app.replay_state.network_replay.has_value(); }

// An ended stream still counts as playback, so the bar keeps working after the last recorded tick.
bool playback_running(const app::state::AppState& app) {
  const auto& rec = app.race.recorder;
  return rec && (rec->state == StreamState::Playing || rec->state == StreamState::Ended);
}

// Lends the stored page list to the builder as its buffer and puts it back, so frequent calls can
// reuse its storage. The stored list is rebuilt as a side effect.
std::size_t result_page_count(app::state::AppState& app) {
  auto pages = std::move(app.race.end.page_list);
  results::race_result_pages(app, pages);
  const std::size_t n = pages.size();
  app.race.end.page_list = std::move(pages);
  return n;
}

// Returns false when the cell has no event, as cells 3, 4 and 6 do in a network replay, and true
// once the press was handled.
bool replay_bar_press(app::state::AppState& app, std::uint64_t cell, std::uint64_t count, LoopContext& frame) {
  auto& rs = app.replay_state;
  const bool network = network_replay_running(app);
  std::uint8_t cycle = rs.replay_mode_cycle;
  if (cell == 4) {
    // The count moves the cycle ahead before the mode is read. From step 5, a count of 1 applies
    // mode 3, a count of 2 applies mode 1, and 3 or more applies mode 0.
    if (count == 2) cycle = next_mode_step(cycle);
    if (count >= 3) cycle = next_mode_step(next_mode_step(cycle));
  }
  const std::uint8_t mode = mode_of_step(cycle);
  const std::uint32_t event = bar_event(cell, network, mode);
  if (event == 0) return false;
  KVQ_INFO("replay bar (0x42D880)", field("tick", app.race.race_tick), field("cell", cell), field("event", event));
  switch (cell) {
    case 0: step_view(app); break;
    case 1:
      if (network) step_car(app, false);
      else restart(app, frame);
      break;
    case 2:
      if (network) step_car(app, true);
      else rs.replay_paused = !rs.replay_paused;
      break;
    case 3: leave(app, frame); break;
    case 4:
      rs.replay_camera_mode = mode;
      // Stores the step after the one just applied, so a press at step 5 sets mode 3 and leaves 6
      // for the next.
      rs.replay_mode_cycle = next_mode_step(cycle);
      break;
    case 5: show_pages(app); break;
    case 6: save(app); break;
    default: break;
  }
  return true;
}

}  // namespace open_driftmoor::app::replay::bar
