/*
 * Runs the replay controls once per call: it checks for the end of playback, feeds scripted
 * pointer moves and presses, handles a pending click, then updates the buttons' hover and fade.
 * Scripted and real input meet in replay_pointer and replay_click, so both follow the same path to
 * bar::replay_bar_press. Playback is tested again between steps because an earlier step can leave
 * or restart the race. A true result means the program is to end.
 */
#include "open_driftmoor/app/replay/controls.hpp"

#include <string_view>

#include "kvq_base/log.hpp"
#include "kvq_formats/text.hpp"
#include "kvq_replay/replay/stream.hpp"
#include "open_driftmoor/app/hud/replay_bar_buttons.hpp"
#include "open_driftmoor/app/race_end/race_end.hpp"
#include "open_driftmoor/app/replay/automatic.hpp"
#include "open_driftmoor/app/replay/bar.hpp"
#include "open_driftmoor/app/replay/name_box.hpp"
#include "open_driftmoor/app/session.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::replay::controls {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::replay");
constexpr std::string_view kScriptedTarget = "open_driftmoor::app::glue::scripted";

using kvq_game::replay::StreamState;
using hud::replay_bar_buttons::ReplayBarLayout;
namespace sb = fe_draw::small_buttons;

ReplayBarLayout bar_layout(const app::state::AppState& app) {
  const auto [w, h] = app.window_loop.race_render_size;
  return hud::replay_bar_buttons::replay_bar_buttons(w, h);
}

// Step 1: true when the program is to end.
bool end_of_playback(app::state::AppState& app, LoopContext& frame) {
  // The caller checks playback_running first, which guarantees a recorder here.
  const auto& rec = *app.race.recorder;
  // An ended stream counts as exhausted once the race tick has also passed kExhaustedAfter, so
  // playback can't end this way in its first ticks.
  const bool exhausted = rec.state == StreamState::Ended && app.race.race_tick > kExhaustedAfter;
  const bool race_over = app.race.end.playback_ends;
  if (!exhausted && !race_over) return false;
  const bool automatic = app.race.end.result.has_value();
  KVQ_INFO("replay finished (0x415CB3 / 0x417010): the race loop is left", field("tick", app.race.race_tick),
           field("exhausted", exhausted), field("race_over", race_over), field("automatic", automatic));
  const bool left = automatic ? race_end::file_race_result(app) : race_end::leave_race_to_fe(app, 0).left;
  // Back in the front end the program goes on, so this is not an end and the caller carries on
  // with its remaining steps.
  if (left) return false;
  // Without a front end the career race is filed here, before the end.
  if (automatic) session::file_career_event(app);
  // The recording is finished with the current race tick and saved, so this has to come before the
  // race state is reset.
  automatic::finish_replay_recording(app);
  app.services.sound->stop_race_audio();
  race_end::reset_race_state(app);
  KVQ_INFO("no front end (FE [0x65B298] = 0): the program ends (0x4B6FAF → 0x4B6FC0)");
  frame.exit_requested = true;
  return true;
}

void scripted_hover(app::state::AppState& app, const ReplayBarLayout& layout) {
  auto& q = app.replay_state.hover_queue;
  const auto* item = q.front();
  // One entry is taken per call, once its tick is reached, so entries with the same tick are
  // spread over successive calls.
  if (item == nullptr || item->tick > app.race.race_tick) return;
  // The value is copied before pop, because item points into the queue.
  const auto value = item->value;
  q.pop();
  const bool aimed = value && *value < sb::kCells;
  // A missing value or one beyond the cells moves the pointer to a default Point.
  app.replay_state.replay_pointer =
      aimed ? hud::replay_bar_buttons::cell_aim_point(layout, static_cast<std::size_t>(*value)) : sb::Point{};
  KVQ_LOG_INFO(kScriptedTarget, "diagnostic: the pointer on the replay bar (KVQ_REPLAY_HOVER)",
               field("tick", app.race.race_tick), field("cell", value));
}

// Codes 7 and 8 answer the name box with 0 and 1, and 9 and 10 answer the exists question with
// false and true. A code below kCells that is none of these is a bar cell.
void scripted_press(app::state::AppState& app, const ReplayBarLayout& layout) {
  auto& rs = app.replay_state;
  const auto* item = rs.press_queue.front();
  if (item == nullptr || item->tick > app.race.race_tick) return;
  const std::uint64_t code = item->button;
  rs.press_queue.pop();
  switch (code) {
    case 7:
    case 8: name_box::replay_save_or_cancel(app, code - 7); break;
    case 9:
    case 10: name_box::replay_exists_choice(app, code == 10); break;
    default:
      if (code < sb::kCells) {
        const sb::Point aim = hud::replay_bar_buttons::cell_aim_point(layout, static_cast<std::size_t>(code));
        rs.replay_pointer = aim;
        // The aim point must hit the same cell in the layout, so a scripted press can't reach a
        // button that a pointer could not. The click is then consumed by click() in the same pass.
        if (app.race.hud_present && sb::small_button_at(layout.cells, aim.x, aim.y) == code) rs.replay_click = aim;
      }
      break;
  }
}

void click(app::state::AppState& app, const ReplayBarLayout& layout, LoopContext& frame) {
  // The click is taken out before the checks, so one made while the bar can't react is dropped and
  // does not fire later.
  const auto taken = std::exchange(app.replay_state.replay_click, std::nullopt);
  if (!taken || !bar::playback_running(app) || !app.race.hud_present) return;
  if (const auto cell = sb::small_button_at(layout.cells, taken->x, taken->y))
    bar::replay_bar_press(app, *cell, 1, frame);
}

void visibility(app::state::AppState& app) {
  auto& rs = app.replay_state;
  auto& b = rs.replay_buttons;
  const std::uint64_t t = bar_clock(app);
  // The bar is wanted while the hover counter is below its cap or forced is set. The stamp changes
  // just when the fade changes direction, so a fade under way is not restarted on each call.
  if (b.hover < sb::kCounterCap || b.forced) {
    if (b.fade == 0 || b.fade == 2) {
      b.fade = 1;
      b.stamp = t;
    }
  } else if (b.fade == 1 || b.fade == 3) {
    b.fade = 2;
    b.stamp = t;
  }
  const auto& box = rs.replay_name_box;
  const bool keep = app.race.pause.paused || box.open || box.exists_notice ||
                    app.race.end.pages.index < bar::result_page_count(app);
  // forced is set after the fade test above, so a pause, an open box or a visible result page
  // affects the fade from the next call.
  if (keep) {
    b.forced = true;
  } else if (b.forced) {
    b.forced = false;
    // With the counter back at zero the bar stays wanted after the hold ends, and fades out later
    // when the counter reaches its cap.
    b.hover = 0;
  }
}

void scripted_name(app::state::AppState& app) {
  const auto& text = app.replay_state.replay_type_script;
  if (!text) return;
  const std::string_view s = *text;
  for (std::size_t i = 0; i < s.size();) {
    const auto cp = kvq_formats::text::next_code_point(s, i);
    // A zero length would leave i where it is and loop forever, so typing stops there.
    if (cp.length == 0) break;
    name_box::type_into_name_box(app, cp.value);
    i += cp.length;
  }
}

}  // namespace

// Measures the bar's time in ticks, counting earlier runs of the race, the part of a frame and the
// paused time, so it keeps advancing while race_tick stands still or restarts.
std::uint64_t bar_clock(const app::state::AppState& app) {
  const double t = static_cast<double>(app.race.race_tick) + app.replay_state.race_time_total +
                   app.race.end.frame_fraction + app.race.end.paused_ticks;
  // Negative sums and NaN both fail this test and give 0. The upper bound, which rounds to 2^64 as
  // a double, is needed because converting an out-of-range double to an integer is undefined.
  if (!(t > 0.0)) return 0;
  if (t >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(t);
}

bool run_replay_controls(app::state::AppState& app, LoopContext& frame) {
  auto& rs = app.replay_state;
  // Remembered so that the scripted name is typed once, in the pass where the box goes from closed
  // to open.
  const bool box_open_before = rs.replay_name_box.open;
  if (bar::playback_running(app) && end_of_playback(app, frame)) return true;

  const ReplayBarLayout layout = bar_layout(app);
  if (bar::playback_running(app)) scripted_hover(app, layout);
  if (bar::playback_running(app)) scripted_press(app, layout);
  click(app, layout, frame);

  if (bar::playback_running(app)) {
    // The tick updates the hover state from the pointer before visibility reads it.
    sb::small_buttons_tick(rs.replay_buttons, layout.cells, layout.origin, rs.replay_pointer,
                           bar::network_replay_running(app));
    visibility(app);
  }

  if (!box_open_before && rs.replay_name_box.open) scripted_name(app);
  return false;
}

}  // namespace open_driftmoor::app::replay::controls
