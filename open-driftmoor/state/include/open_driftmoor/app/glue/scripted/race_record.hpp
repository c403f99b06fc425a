#pragma once

// The record of a race the blocking loop runs (not a re-simulation, not a
// playback): its report line, the re-simulation's own, and on request its
// re-simulation package. While a package is recorded, the player's input is
// taken at the package's resolution (one exchange entry per four ticks), as
// a network race takes it, so that the package re-simulates the race itself.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kvq_replay/resim/package.hpp"
#include "kvq_replay/resim/run.hpp"
#include "kvq_net/exchange.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::glue::scripted {

struct RaceRecord {
  using ResimRun = kvq_game::resim::run::ResimRun;
  // The report's record: the player followed as race index 0, opponent i as
  // i + 1, in the re-simulation's own form.
  ResimRun run;
  // The report as it stood at a tick: after a whole frame, or after a finish.
  struct Cut {
    std::uint64_t ticks = 0;
    std::vector<ResimRun::Finish> finishes;
    std::vector<ResimRun::Standing> standings;
    std::size_t hashes = 0;
  };
  std::optional<Cut> at_frame;   // after the last whole frame's last tick
  std::optional<Cut> at_finish;  // after the tick of the last new finish
  std::size_t finished = 0;
  // ---- the package ----
  std::optional<std::string> package_path;  // none: no package, full input resolution
  std::vector<kvq_net::exchange::ExchangeEntry> entries;  // the player's, one per frame
  bool input_lost = false;  // a frame was missed: no package
  std::uint32_t seed = 0;
  // A network race whose machines' state hashes parted: the first tick.
  std::optional<std::uint64_t> desync_tick;
  std::size_t hashes_offered = 0;  // hashes handed to the network session
};

// A record for the race about to run from tick 0, or none (a re-simulation,
// a playback, a race already under way).
std::optional<RaceRecord> start_race_record(const state::AppState& app);

// After each tick: finishes, standings, hashes and the cuts.
void race_record_pass(const state::AppState& app, RaceRecord& record);

// The player's pad word of `tick` at the package's resolution while a
// package is recorded (the frame's entry is taken, or retaken, on its first
// tick); `word` itself otherwise.
std::uint64_t package_pad_word(state::AppState& app, std::uint64_t word, std::uint64_t tick);

// The report of the record: cut after the last new finish ("complete"),
// else after the last whole frame; its frames_ticks is the package's.
std::string race_record_report(const RaceRecord& record);
// The package of the record, or none without a whole frame or when the
// input was lost.
std::optional<kvq_game::resim::package::ResimSetup> race_record_package(const state::AppState& app,
                                                                         const RaceRecord& record);

// Ends the application state's record, when there is one: the report goes
// to the standard output and the package to its file (a failure is logged).
void finish_race_record(state::AppState& app);

}  // namespace open_driftmoor::app::glue::scripted
