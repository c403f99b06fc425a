/*
 * Supplies the launch's base services: the wall clock in whole seconds, and one shared instance,
 * built on first use and kept until the program exits.
 */
#include "open_driftmoor/app/race_start/launch_services.hpp"

#include <chrono>

namespace open_driftmoor::app::race_start::launch_services {

std::int64_t LaunchServices::clock_seconds() const {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

LaunchServices& null_launch_services() {
  static LaunchServices services;
  return services;
}

}  // namespace open_driftmoor::app::race_start::launch_services
