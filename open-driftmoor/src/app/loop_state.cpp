#include "open_driftmoor/app/loop_state.hpp"

#include "open_driftmoor/app/race_start/launch_services.hpp"
#include "open_driftmoor/app/replay/menu_keys.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/program.hpp"

namespace open_driftmoor::app::loop_state {

void FrameHooks::save_profile(state::AppState& app) { career_ui::save_session_profile(app); }

WindowLoopState::WindowLoopState() = default;
WindowLoopState::WindowLoopState(WindowLoopState&&) noexcept = default;
WindowLoopState& WindowLoopState::operator=(WindowLoopState&&) noexcept = default;

WindowLoopState::~WindowLoopState() {
  // A state dropped without the exit sequence still waits for its writers.
  for (auto& t : pending_writers)
    if (t.joinable()) t.join();
}

kvq_platform::window::Window* window_of(const state::AppState& app) {
  const auto& w = app.window_loop.window;
  if (!w || app.window.get() != static_cast<const void*>(w.get())) return nullptr;
  return w.get();
}

bool race_present(const state::AppState& app) { return app.race.player_car.has_value(); }

// ---- the race menu keys ----
void FrameHooks::pause_menu_action(state::AppState& app, std::uint8_t action) {
  app.replay_state.menu_keys.push_back(action);
}

void FrameHooks::advance_result_pages(state::AppState& app) { replay::menu_keys::advance_result_pages(app); }
// ---- end of the race menu keys block ----

}  // namespace open_driftmoor::app::loop_state
