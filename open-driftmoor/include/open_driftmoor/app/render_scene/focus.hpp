#pragma once

// The frame's depth-of-field request: photo mode's focus and aperture, or
// in a replay (E31) the distance to the followed car, smoothed over frames.
// The renderer's post chain blurs by it on the HDR path.

#include <optional>

#include "kvq_renderer/scene.hpp"
#include "open_driftmoor/app/camera/build.hpp"

namespace open_driftmoor::app::photo {
struct PhotoControls;
}
namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::render_scene::focus {

// Photo mode's block: its focus distance and aperture, with E7 on and the
// photo state's depth of field on; otherwise none.
std::optional<kvq_renderer::scene::Focus> photo_focus(bool hdr_on, const photo::PhotoControls& photo);

// One replay frame: the camera `distance` metres from the followed car over a
// frame of `seconds`. Closer than 2.5 (or not a number) restarts the smoothing
// and gives none; otherwise the smoothed focus (the distance itself on the
// first frame) within 0.3 .. 700, f-number 3.5.
std::optional<kvq_renderer::scene::Focus> replay_focus(std::optional<float>& smoothed, float distance,
                                                       float seconds);

// The frame's step after the camera build: writes the scene's focus block
// (photo mode's, or the replay's), absent otherwise.
void depth_of_field_frame(state::AppState& app, const std::optional<camera::Pose>& followed);

}  // namespace open_driftmoor::app::render_scene::focus
