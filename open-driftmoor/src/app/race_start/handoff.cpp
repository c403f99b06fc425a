/*
 * Launches a race from state that is already prepared. Both entry points first require a front and
 * a window, then reset the race tick and launch; park_and_launch also puts the menu set-up aside.
 */
#include "open_driftmoor/app/race_start/handoff.hpp"

#include "kvq_base/log.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::race_start::handoff {
namespace {

constexpr std::string_view kLogTarget = "open_driftmoor::app::race_start";

std::expected<void, std::string> move_and_launch(state::AppState& app, launch::LoopContext& loop,
                                                 launch::LaunchServices& services) {
  app.race.race_tick = 0;
  return launch::launch_from_state(app, loop, services);
}

bool has_both(const state::AppState& app) { return app.front.has_value() && app.window != nullptr; }

}  // namespace

// False means that nothing was changed. True means that the launch was tried: its own result is
// dropped, so callers can't learn from it whether the race started.
bool park_and_launch(state::AppState& app, std::uint8_t launch_kind, launch::LoopContext& loop,
                     launch::LaunchServices& services) {
  // Nothing is parked or dropped when the launch could not run anyway.
  if (!has_both(app)) return false;
  app.parked_race_setup = std::move(app.race_setup);
  app.race_setup.reset();
  app.race.settings.game_type = launch_kind;
  app.fe.fe_screen.reset();
  app.fe.fe_screen_name.reset();
  (void)move_and_launch(app, loop, services);
  return true;
}

// Two levels of result: no value means that the front or window is absent, while an error inside
// the value comes from the launch itself.
std::optional<std::expected<void, std::string>> launch_with_renderer(state::AppState& app, launch::LoopContext& loop,
                                                                     launch::LaunchServices& services) {
  if (!has_both(app)) {
    KVQ_LOG_ERROR(kLogTarget, "race launch without a renderer / window");
    return std::nullopt;
  }
  return move_and_launch(app, loop, services);
}

}  // namespace open_driftmoor::app::race_start::handoff
