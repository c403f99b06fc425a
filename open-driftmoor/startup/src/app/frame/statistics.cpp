/*
 * Gathers frame timings and reports them: race_panel_frame_watch follows the frames drawn while
 * the race panel is shown, and frame_statistics logs a summary about once a second. Both keep
 * their running values in app.frame and expect one call per frame with the current time.
 */
#include "open_driftmoor/app/frame/statistics.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <fmt/format.h>

#include "kvq_base/log.hpp"
#include "kvq_renderer/gpu/core.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/diag.hpp"

namespace open_driftmoor::app::frame {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::frame");

using kvq_base::log::field;
using kvq_game::enhanced::Switch;

// A time that runs backwards counts as zero rather than as a negative duration.
float seconds_between(FrameInstant later, FrameInstant earlier) {
  if (later < earlier) return 0.0f;
  return std::chrono::duration<float>(later - earlier).count();
}

}  // namespace

std::string gpu_description() { return kvq_renderer::gpu::gpu_label().value_or(std::string()); }

std::string demo_window_title(std::uint32_t fps, std::string_view gpu, std::string_view os, std::string_view arch) {
  return fmt::format("OpenDriftmoor \u2014 {} fps \u00b7 {} \u00b7 {} {}", fps, gpu, os, arch);
}

// `count` must be at least 1, since count - 1 would wrap at zero. 150 samples give 148.5, cut to
// index 148, the second largest.
std::size_t p99_index(std::size_t count) {
  const auto i = static_cast<std::size_t>(static_cast<double>(count) * 0.99);
  return std::min(i, count - 1);
}

void race_panel_frame_watch(state::AppState& app, FrameInstant now) {
  if (!app.window_loop.race_panel_shown) return;
  auto& f = app.frame;
  // The first frame has no predecessor to measure from, so it only sets the starting time.
  if (f.panel_last_frame) {
    const float dt = seconds_between(now, *f.panel_last_frame);
    f.panel_frame_ring.push_back({now, dt});
    while (f.panel_frame_ring.size() > kPanelRingLength) f.panel_frame_ring.pop_front();
    if (f.panel_row_watch) {
      if (!std::isnan(dt)) f.panel_row_watch->max_frame_s = std::max(f.panel_row_watch->max_frame_s, dt);
      ++f.panel_row_watch->frames;
    }
  }
  f.panel_last_frame = now;
  // Tested after the current frame has been counted, so the report of a watch 1.5 seconds old
  // includes that frame.
  if (f.panel_row_watch && now - f.panel_row_watch->start >= std::chrono::milliseconds(1500))
    race_panel::log_race_panel_row_change(app);
}

void frame_statistics(state::AppState& app, FrameInstant now, const kvq_game::enhanced::EnvSwitches& switches) {
  auto& f = app.frame;
  ++f.frame_count;
  if (switches.is_set(Switch::kvq_frame_stats)) f.frame_times_ms.push_back(app.window_loop.frame_seconds * 1000.0f);
  // A stats_start later than `now` gives no report; the count simply goes on.
  if (now < f.stats_start || now - f.stats_start < std::chrono::seconds(1)) return;
  KVQ_INFO("frame stats", field("fps", f.frame_count), field("tick", app.race.race_tick));
  if (!f.frame_times_ms.empty()) {
    auto& t = f.frame_times_ms;
    // Sorting serves both figures below: the percentile is read by index and the maximum is the
    // last element.
    std::sort(t.begin(), t.end());
    const double sum = std::accumulate(t.begin(), t.end(), 0.0);
    KVQ_INFO("frame times", field("frames", t.size()), field("mean_ms", sum / static_cast<double>(t.size())),
             field("p99_ms", t[p99_index(t.size())]), field("max_ms", t.back()));
    t.clear();
  }
  if (switches.is_set(Switch::kvq_demo)) {
    if (auto* w = loop_state::window_of(app))
      w->set_title(demo_window_title(f.frame_count, gpu_description(), diag::os_name(), diag::arch_name()));
  }
  // Reset only here, because the log line and the window title above both read the count.
  f.frame_count = 0;
  f.stats_start = now;
}

}  // namespace open_driftmoor::app::frame
