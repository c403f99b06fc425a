#pragma once

// Photo mode's free camera: entering (from the pause menu, K, or at any time
// while a replay plays back) and leaving, its keys, the focus on the viewed
// car and the per-frame camera step. The race stays paused throughout, or
// the replay is paused by entering. Main thread only.

#include <cstdint>
#include <string_view>
#include <utility>

#include "kvq_renderer/camera.hpp"
#include "open_driftmoor/app/photo.hpp"

namespace open_driftmoor::app::photo::mode {

bool enter_photo_mode(state::AppState& app);
void leave_photo_mode(state::AppState& app);
// Whether the key was consumed; every key is while photo mode is on.
bool photo_mode_key(state::AppState& app, KeyCode key, bool pressed, bool repeat);

PhotoPose camera_to_photo_pose(const kvq_renderer::camera::Camera& camera);
// The camera the frame draws from the pose (eye, target one unit ahead, up
// rolled about the view); near and far as given.
kvq_renderer::camera::Camera photo_pose_camera(const PhotoPose& pose, const kvq_renderer::camera::Camera& base);

// The focus distance from the pose to `car`: max(half the distance, the
// distance along the view), 0.3 to 700.
float car_focus(const PhotoPose& pose, const std::array<float, 3>& car);
void focus_on_car(state::AppState& app);

void step_photo_camera(PhotoPose& pose, float seconds, const PhotoInput& in);

// The text with white space around it removed, as a decimal float.
std::pair<bool, float> parse_trimmed_f32(std::string_view text);

// The frame phase: the photo camera replaces the built camera.
void photo_camera_phase(state::AppState& app);

}  // namespace open_driftmoor::app::photo::mode
