#include "open_driftmoor/career_ui/missions.hpp"

namespace open_driftmoor::career_ui {

// Missions are not raced yet: every start is refused as the --mission start is.
std::optional<CareerEventLaunch> start_mission(CareerSession& s, std::size_t) {
  s.status_line = "FACTORY MISSIONS ARE NOT BUILT YET";
  return std::nullopt;
}

}  // namespace open_driftmoor::career_ui
