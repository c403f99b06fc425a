#pragma once

// The program's own launch services: the race stages over the loading
// screens, with the launch's option choices answered by the front end.

#include "open_driftmoor/app/race_stages/launch_stages.hpp"
#include "open_driftmoor/app/race_start/loading_services.hpp"

namespace open_driftmoor::app::race_stages {

namespace program_launch_detail {
// Held ahead of the stages so it is built before they refer to it.
struct BoundLoading {
  explicit BoundLoading(const state::AppState& app) : loading(app) {}
  race_start::launch_services::LoadingLaunchServices loading;
};
}  // namespace program_launch_detail

class ProgramLaunchServices final : private program_launch_detail::BoundLoading, public StagesLaunchServices {
 public:
  explicit ProgramLaunchServices(const state::AppState& app)
      : program_launch_detail::BoundLoading(app), StagesLaunchServices(loading) {}
  ProgramLaunchServices(const ProgramLaunchServices&) = delete;
  ProgramLaunchServices& operator=(const ProgramLaunchServices&) = delete;
};

}  // namespace open_driftmoor::app::race_stages
