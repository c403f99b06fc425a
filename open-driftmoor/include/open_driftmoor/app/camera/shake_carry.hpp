#pragma once

// A pose carried through the frame's shake: in a bumper view the player's
// car moves with the shaken camera, so it does not tremble against the view.

#include <array>

#include "open_driftmoor/app/camera/shake.hpp"

namespace open_driftmoor::app::camera::shake {

// The shake's rotation applied to `x` about the unshaken eye, moved to the
// shaken eye.
std::array<float, 3> carry_point(const ShakeView& view, const std::array<float, 3>& x);
// The shake's rotation before `q`, normalised.
Quat carry_rotation(const ShakeView& view, const Quat& q);
// Bumper views (kinds 0 and 1) move the car with the camera.
bool carries_car(const ShakeView& view, std::uint32_t camera_view);

}  // namespace open_driftmoor::app::camera::shake
