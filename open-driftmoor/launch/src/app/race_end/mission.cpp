// A mission race's outcome, its pass or fail cue, and its filing into the career.
#include <algorithm>

#include "kvq_base/log.hpp"
#include "open_driftmoor/app/race_end/race_end.hpp"
#include "open_driftmoor/app/results/records.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::race_end {
namespace {

// Messages logged below go out under the results target, although the code lives in the race_end
// namespace.
KVQ_LOG_TARGET("open_driftmoor::app::results");

// With no player car the condition is a default-constructed block, so callers can test goals
// without a null check.
results::ConditionBlock live_block(const state::AppState& app) {
  return app.race.player_car ? app.race.player_car->vehicle.damage : results::ConditionBlock{};
}

}  // namespace

namespace detail {

// Works the outcome out afresh and stores nothing. A run held by the career is judged by its cone
// hits and the current condition; without one, the finished race's time is judged instead.
results::MissionOutcome compute_mission_outcome(const state::AppState& app) {
  if (!app.race.settings.mission) return {};
  const results::ResultSummary summary = results::race_result_summary(app);
  // The order lists car slots from first place down, and slot 0 is the player.
  const auto it = std::find(summary.order.begin(), summary.order.end(), std::uint64_t{0});
  // Index 2 in the order gives place 3. A player missing from the order counts as 8th, so a place
  // is always available for the goals.
  const auto place = it == summary.order.end() ? 8u : static_cast<std::uint32_t>(it - summary.order.begin()) + 1;
  const results::ConditionBlock block = live_block(app);
  const auto& career = *app.services.career;
  results::MissionOutcome out;
  // Two levels of optional: the outer one says whether there is a run to judge, the inner one
  // whether that run has a time. A run without a time still goes through the goal check and
  // reports kNoMissionTime.
  if (const auto run = career.mission_run()) {
    out.passed = career.mission_goals_met(place, app.race.end.cone_hit_events, block) ? 1 : 0;
    out.time = run->value_or(results::kNoMissionTime);
    for (const auto& cone : app.race.cones) out.cones += cone.knocked_over ? 1 : 0;
    return out;
  }
  const auto& progress = app.race.player_car ? app.race.player_car->progress : std::nullopt;
  const bool finished = progress && progress->finished;
  const std::int64_t time = finished ? summary.finish_times[0] : static_cast<std::int64_t>(results::kNoMissionTime);
  // An unfinished race fails here without asking the career, since the && stops at finished.
  out.passed = finished && career.mission_goals_met_stored(place, time, 0, block) ? 1 : 0;
  // Clamped before the cast, because a negative value would wrap to a huge unsigned time.
  out.time = time < 0 ? 0 : static_cast<std::uint64_t>(time);
  out.cones = 0;
  return out;
}

}  // namespace detail

results::MissionOutcome mission_outcome(const state::AppState& app) {
  if (!app.race.settings.mission) return {};
  // The outcome kept with the race result wins, so later calls don't judge the goals again from a
  // car whose condition may have changed since.
  if (const auto& stored = app.race.end.result; stored && stored->mission) return *stored->mission;
  return detail::compute_mission_outcome(app);
}

void start_mission_result_cue(state::AppState& app, std::chrono::system_clock::time_point now) {
  auto& cue = app.mission_cue;
  // Once done has left kCueNotRun the cue stays as first chosen, so repeated calls neither restart
  // the music nor pick another text.
  if (cue.done != results::kCueNotRun || !app.race.end.result) return;
  const results::MissionOutcome outcome = mission_outcome(app);
  if (outcome.passed == results::kPassedNone) return;
  const bool passed = outcome.passed == results::kPassedPassed;
  std::array<std::uint32_t, 3> texts{};
  if (const auto info = app.services.career->mission_info()) texts = passed ? info->pass_texts : info->fail_texts;
  std::array<std::uint32_t, 3> left{};
  std::size_t count = 0;
  // Zero ids are empty places and are squeezed out: 5, 0, 9 becomes 5, 9 with a count of 2.
  for (std::uint32_t t : texts) {
    if (t != 0) left[count++] = t;
  }
  std::uint32_t picked = 0;
  if (count > 0) {
    // The part of the clock below one second acts as the random pick: 123456789 ns with two texts
    // leaves 1, so the second is taken. A time before the epoch gives a negative remainder, hence
    // the sign flip.
    const auto since = now.time_since_epoch();
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           since - std::chrono::duration_cast<std::chrono::seconds>(since))
                           .count();
    picked = left[static_cast<std::size_t>(nanos < 0 ? -nanos : nanos) % count];
  }
  auto& sound = *app.services.sound;
  if (sound.has_music_player() && sound.has_audio_output()) sound.music_set_playlist(passed ? "win*" : "lose*");
  cue.passed = passed ? 1 : 0;
  // A done of 0 records a cue that ran with no text to show; text_id is then 0.
  cue.done = count > 0 ? 1 : 0;
  cue.text_id = picked;
}

void file_mission_result(state::AppState& app, std::chrono::system_clock::time_point now) {
  auto& career = *app.services.career;
  const auto view = career.career();
  if (!app.race.settings.mission || !view || !view->tournament_state || view->mission_marker == 0) return;
  // Runs before the cue is read below, so the filing carries the text picked here or by an earlier
  // call.
  start_mission_result_cue(app, now);
  const results::MissionOutcome outcome = mission_outcome(app);
  if (outcome.passed == results::kPassedNone) return;
  const auto& cue = app.mission_cue;
  const bool ran = cue.done != results::kCueNotRun;
  services::MissionFiling filing;
  filing.mission = career.mission_info() ? career.mission_info()->id : 0;
  const auto& result = app.race.end.result;
  // The condition stored at the finish is preferred; the live one stands in when there are no
  // records.
  filing.block = result && !result->records.empty() ? result->records[0].condition : live_block(app);
  filing.time = outcome.time;
  filing.cones = outcome.cones;
  // When the cue ran, its verdict is filed, which keeps the career in step with the music and text
  // the player got.
  filing.passed = ran ? cue.passed : outcome.passed;
  filing.picked = ran && cue.done == 1 ? 1 : 0;
  filing.text_id = ran ? cue.text_id : 0;
  filing.player = app.player_name;
  career.file_career_mission(filing);
  // Time is counted in 64ths of a second: 640 is logged as 10.0.
  KVQ_INFO("mission recorded", field("mission", filing.mission), field("pass", filing.passed),
           field("time_s", static_cast<float>(outcome.time) / 64.0f), field("cones", outcome.cones));
}

}  // namespace open_driftmoor::app::race_end
