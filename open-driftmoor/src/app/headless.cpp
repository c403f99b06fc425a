/*
 * Runs one race without a window: it launches on a headless front, then blocks in the scripted
 * loop until that ends. A re-simulation must end in a report, so a failed launch or a run without
 * one goes to the not-run report, unless a stop signal came.
 */
#include "open_driftmoor/app/headless.hpp"

#include "kvq_platform/signals.hpp"
#include "numbers.hpp"
#include "open_driftmoor/app/glue/scripted/race_loop.hpp"
#include "open_driftmoor/app/race_start/launch.hpp"
#include "open_driftmoor/app/replay.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::headless {
namespace {

constexpr std::string_view kNotRun = "the race did not run to a report";

// Does not return, so callers need no exit path after it.
[[noreturn]] void not_run(state::AppState& app, const std::optional<std::string>& resim_out, std::string_view reason) {
  // The process ends here: the trace rows go out first.
  if (auto& trace = app.prepared.config.trace) trace->flush();
  replay::report_not_run(resim_out, reason);
}

}  // namespace

// Splits at the first x: "640x480" gives 640 and 480, while text without an x gives nothing.
std::optional<std::pair<std::uint32_t, std::uint32_t>> shot_size(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  const auto x = text->find('x');
  if (x == std::string_view::npos) return std::nullopt;
  const auto w = detail::parse_unsigned<std::uint32_t>(text->substr(0, x));
  const auto h = detail::parse_unsigned<std::uint32_t>(text->substr(x + 1));
  if (!w || !h) return std::nullopt;
  return std::pair{*w, *h};
}

void run_headless_race(state::AppState& app, bool has_resim_setup, const std::optional<std::string>& resim_out,
                       race_start::launch_services::LaunchServices& services) {
  const auto size = shot_size(services.switches().text(kvq_game::enhanced::Switch::kvq_shot_size));
  // A missing or malformed size becomes 0 by 0.
  auto front = kvq_renderer::front::new_headless_front(size ? size->first : 0, size ? size->second : 0);
  race_start::launch::LoopContext loop;
  auto launched = race_start::launch::launch_race(app, std::move(front), nullptr, loop, services);
  // Only a re-simulation reports a failed launch; an automated run skips the loop and returns
  // below.
  if (!launched && has_resim_setup) not_run(app, resim_out, launched.error());
  // An automated run goes on blocking; a re-simulation's loop writes its report.
  if (launched) glue::scripted::run_pending_race_loop(app, loop, services);
  // A stop signal ends the run without a report; the exit code tells why.
  if (!has_resim_setup || (app.resim && app.resim->reported) || kvq_platform::signals::stop_requested()) return;
  // Reached when the loop ended but the re-simulation never marked itself reported.
  not_run(app, resim_out, kNotRun);
}

}  // namespace open_driftmoor::app::headless
