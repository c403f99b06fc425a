#include "open_driftmoor/app/camera/placement.hpp"

#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::camera {

Placement place_camera(state::AppState&, CameraState&, const PlacementInput& in) {
  Placement p;
  p.eye = in.car_position;
  p.target = in.car_position;
  return p;
}

std::optional<std::uint64_t> checked_slice(const state::AppState&, CameraState&, std::uint64_t slice, const char*) {
  return slice;
}

}  // namespace open_driftmoor::app::camera
