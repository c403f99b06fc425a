/*
 * Ends the recording of a race and runs the race again from the recorded stream. A relaunch
 * consumes the launch kept in replay_state and resets the race clock, so the result and the
 * finished flag are held aside and put back afterwards. The queued argument separates a replay
 * that follows the race's end from a restart asked for on the replay bar.
 */
#include "open_driftmoor/app/replay/automatic.hpp"

#include <string>
#include <utility>

#include "kvq_base/log.hpp"
#include "kvq_replay/replay/stream.hpp"
#include "open_driftmoor/app/race_end/race_end.hpp"
#include "open_driftmoor/app/race_start/launch.hpp"
#include "open_driftmoor/app/replay/save.hpp"
#include "open_driftmoor/app/results/pages.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::replay::automatic {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::replay");

using kvq_game::replay::StreamState;

std::string pages_text(const std::vector<results::ResultPage>& pages) {
  std::string out = "[";
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (i > 0) out += ", ";
    out += results::page_text(pages[i]);
  }
  return out + "]";
}

}  // namespace

// The flag is set even without a recorder. The stream has to be finished before saving, so that
// the file includes the stop tick.
void finish_replay_recording(app::state::AppState& app) {
  app.replay_state.recording_finished = true;
  auto& rec = app.race.recorder;
  if (!rec) return;
  // A full buffer keeps the stop tick of its last dropped block; a playing
  // stream keeps the one read from its file.
  kvq_game::replay::finish_recording(*rec, app.race.race_tick);
  const std::filesystem::path path = app.own_replay_path;
  save::save_replay(app, path);
}

void play_automatic_replay(app::state::AppState& app, race_start::launch_services::LoopContext& loop, bool queued) {
  auto& rs = app.replay_state;
  auto& race = app.race;
  // Without the renderer the launch gave back there is nothing to launch
  // with; the kept launch stays for a later try.
  if (!app.front) return;
  // Both values are taken out here, so a second call without a new launch in between returns at
  // the check below.
  auto launch = std::exchange(rs.last_launch, std::nullopt);
  auto* services = std::exchange(rs.launch_assets, nullptr);
  if (!launch || services == nullptr) return;

  if (race.recorder) kvq_game::replay::play_recorded(*race.recorder);
  KVQ_INFO("automatic replay (0x4B6EFB): the race again from the recorded stream", field("tick", race.race_tick));

  // The result is moved out before the launch and restored after it, so the replayed race starts
  // without one.
  auto race_over = std::exchange(race.end.result, std::nullopt);
  const bool finished = rs.recording_finished;
  app.services.sound->stop_race_audio();

  race.pause.paused = false;
  // The elapsed ticks move into the total before the clock returns to zero, so bar_clock, which
  // adds the two, does not jump back. After 3840 ticks the total grows by 3840 while race_tick
  // drops to 0.
  rs.race_time_total += static_cast<double>(race.race_tick);
  race.race_tick = 0;
  // The settings must be in the race state before launch_from_state, which starts from that state.
  race.settings = std::move(launch->settings);
  race.settings.keep = true;  // a relaunch keeps the display options
  (void)race_start::launch::launch_from_state(app, loop, *services);

  rs.recording_finished = finished;
  if (race_over) {
    // The restored result gets the race tick as it stands after the launch, since its old tick
    // belongs to the clock that was just reset.
    race_over->tick = race.race_tick;
    race_over->ready = queued;
    race.end.result = std::move(race_over);
  }
  if (queued) {
    race_end::post_race_speech(app);
  } else {
    // An index equal to the page count is past the last page, so a restart from the bar does not
    // bring up the result pages.
    race.end.pages.index = static_cast<std::uint8_t>(results::race_result_pages(app).size());
  }
  KVQ_INFO("result pages over the replay (0x426A80(1))",
           field("pages", display(pages_text(results::race_result_pages(app)))), field("queued", queued));
}

// Clears result_made even when no replay follows, so one finished race makes one request. Without
// a recorder, or with a stream state ordered after Full, it returns false.
bool run_auto_replay_request(app::state::AppState& app, race_start::launch_services::LoopContext& loop) {
  if (!app.race.end.result_made) return false;
  app.race.end.result_made = false;
  const auto& rec = app.race.recorder;
  if (!rec || rec->state > StreamState::Full) return false;
  play_automatic_replay(app, loop, true);
  return true;
}

}  // namespace open_driftmoor::app::replay::automatic
