#pragma once

// The launch services that draw the race loading screen at each step.

#include "open_driftmoor/app/race_start/launch_services.hpp"

namespace open_driftmoor::app::race_start::launch_services {

class LoadingLaunchServices : public LaunchServices {
 public:
  LoadingLaunchServices() = default;
  // Bound to the application, the launch's option choices are its front end's.
  explicit LoadingLaunchServices(const state::AppState& app) : app_(&app) {}

  std::optional<std::uint32_t> option_choice(std::string_view name) const override;
  // The career's loaded profile: its name drives the player's car.
  std::optional<ProfileView> profile() const override;
  // Builds the step's host from the application state on every call; the
  // screens live in the state so the art is loaded once a race.
  void show_loading_step(state::AppState& app, kvq_renderer::front::RendererFront& front,
                         std::uint32_t step) override;

 private:
  const state::AppState* app_ = nullptr;
};

// One step of the race loading screen for the application, its host built
// from the state: the launch's steps, and the front-end frame's when its
// loading frames are asked for.
void render_loading_step(state::AppState& app, kvq_renderer::front::RendererFront& front, std::int32_t step);

// The program's own: one for the process (it keeps nothing itself, and
// answers no option: the program binds its own to the application).
LaunchServices& loading_launch_services();

}  // namespace open_driftmoor::app::race_start::launch_services
