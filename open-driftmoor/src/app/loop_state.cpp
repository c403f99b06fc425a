#include "open_driftmoor/app/loop_state.hpp"

#include "open_driftmoor/app/race_start/launch_services.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::loop_state {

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

}  // namespace open_driftmoor::app::loop_state
