#pragma once

// The launch services that draw the race loading screen at each step.

#include "open_driftmoor/app/race_start/launch_services.hpp"

namespace open_driftmoor::app::race_start::launch_services {

class LoadingLaunchServices : public LaunchServices {
 public:
  // Builds the step's host from the application state on every call; the
  // screens live in the state so the art is loaded once a race.
  void show_loading_step(state::AppState& app, kvq_renderer::front::RendererFront& front,
                         std::uint32_t step) override;
};

// The program's own: one for the process (it keeps nothing itself).
LaunchServices& loading_launch_services();

}  // namespace open_driftmoor::app::race_start::launch_services
