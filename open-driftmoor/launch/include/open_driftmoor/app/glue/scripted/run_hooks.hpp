#pragma once

// The hooks of unattended runs inside the blocking loop's pass: scripted
// stills and live display changes, the camera log, the AI trace, the
// "autotest" report, the result-page stop and the re-simulation check with
// its one-line JSON report. None of them changes the simulation except the
// live display changes (enhancement settings).

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kvq_base/error.hpp"
#include "kvq_settings/enhanced.hpp"
#include "kvq_settings/enhanced/settings.hpp"
#include "kvq_replay/resim/run.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::glue::scripted {

using Text = std::optional<std::string_view>;

// The race status cue as every drawn race frame updates it (a change plays
// the front end's sound 4).
void update_race_status_cue(state::AppState& app);

// ---- stills ----
// KVQ_SHOT_TICKS: the prefix before the first "@", then the listed ticks
// (items that are not unsigned decimals are skipped); none without an "@".
struct ShotPlan {
  std::string prefix;
  std::vector<std::uint64_t> ticks;
};
std::optional<ShotPlan> parse_shot_plan(Text value);
// A capture target or shot ticks set, with the title's look too (its HUD
// trays and mirror build on earlier frames); KVQ_SHOT_WINDOW "1" forces it
// on, "0" off.
bool shot_window_on(bool capture_target, bool shot_ticks_set, Text force);
// The frames drawn on the ticks just before a still, beside the still's own:
// only what its rows build on earlier frames (the temporal path's jitter
// cycle, the motion blur's previous camera), and one for what a drawn frame
// hands to the next (the mirror's picture, the weather stepped after the
// scene was built).
std::uint32_t still_lead_frames(const kvq_game::enhanced::settings::EnhancementLevels& levels);
// A listed tick lies 0 to `lead` ticks ahead of `tick`, or 16 (one frame
// more, so that the HUD's trays and the mirror have slid in by the still).
bool shot_tick_ahead(const ShotPlan& plan, std::uint64_t tick, std::uint32_t lead);
// With the shot window on: whether this pass draws a frame, for a still
// ahead (0 to `lead` ticks, and 16) or, in the run's last `lead` + 1 passes
// and the 17th pass from the end, for the picture of the run's end (a
// --screenshot target, or a window without shot ticks).
bool window_frame_due(const ShotPlan* plan, std::uint32_t passes_left, std::uint64_t tick, bool capture_target,
                      std::uint32_t lead);

// At a listed tick (only in the run's last race, not in a playback): the
// still P.tN.png, then the live display changes of that tick. A still that
// could not be written is the run's fatal "write png" error.
std::optional<kvq_base::Error> shot_tick_stills(state::AppState& app, const ShotPlan& plan,
                                               const kvq_game::enhanced::EnvSwitches& switches);

// ---- camera log ----
struct CamLogTarget {
  std::string path;
  double rate = 120.0;  // frames a second; negative: jittered frame times
  friend bool operator==(const CamLogTarget&, const CamLogTarget&) = default;
};
CamLogTarget parse_cam_log(std::string_view value);
// Seconds from frame `frame` to the next.
double cam_frame_seconds(double rate, std::uint64_t frame) noexcept;

struct FileCloser {
  void operator()(std::FILE* f) const noexcept;
};
struct CameraLog {
  // The buffer outlives the file: closing flushes from it.
  std::unique_ptr<char[]> buffer;  // the file's 8192-byte buffer
  std::unique_ptr<std::FILE, FileCloser> file;
  double clock = 0.0;              // seconds
  std::uint64_t frames = 0;
  double rate = 120.0;
  std::string path;
  bool write_failed = false;       // one WARN, then the run goes on
};
// Created (or truncated) now; none (one WARN) when it cannot be.
std::optional<CameraLog> open_camera_log(const CamLogTarget& target);
// The frames that fall in the tick just run, one line each.
void camera_log_frames(state::AppState& app, CameraLog& log);

// ---- reports of the run ----
void ai_trace(const state::AppState& app, std::uint32_t pass, Text value);
void autotest_report(const state::AppState& app, std::uint32_t pass);

struct ResultsStop {
  std::uint8_t page = 0;
  std::uint64_t wait = 96;  // ticks after the race-over tick
  friend bool operator==(const ResultsStop&, const ResultsStop&) = default;
};
std::optional<ResultsStop> parse_results_stop(Text value);
// True when the run stops on the result page (a still into `shot` first).
bool results_stop(state::AppState& app, const ResultsStop& stop, Text shot);

// ---- the re-simulation ----
using kvq_game::resim::run::ResimRun;
// The plan moves into the application state as the record the loop keeps:
// the player is the local index, the race's opponents the plan's other race
// indices in roster order.
void resim_record(state::AppState& app, ResimRun plan);
// Finishes, standings and, on ticks divisible by 64, the state hash (once
// a tick).
void record_resim_pass(const state::AppState& app, ResimRun& run);
// The pass's two halves: the finishes and the hash, then the standings
// (ranked only where they are read).
void record_resim_finishes(const state::AppState& app, ResimRun& run);
void record_resim_standings(const state::AppState& app, ResimRun& run);
// Every expected finisher has a recorded finish (none expected: never).
bool resim_complete(const ResimRun& run);
// The report line (with its line feed) of a re-simulation and of any race
// the blocking loop runs: one writer, so the two compare byte for byte.
// A network race's first parted tick, when given, closes the report as "desync".
std::string race_report_json(const ResimRun& run, bool complete, std::uint64_t ticks_run,
                             std::optional<std::uint64_t> desync_tick = std::nullopt);
// Records the pass; when the run is complete or at its frames' end, builds the
// report, writes it to `out` (a failure is logged and ignored) and prints it
// on the standard output, and marks the run reported. True then.
bool resim_check(state::AppState& app, ResimRun& run, std::chrono::steady_clock::time_point now,
                 const std::optional<std::string>& out);

}  // namespace open_driftmoor::app::glue::scripted
