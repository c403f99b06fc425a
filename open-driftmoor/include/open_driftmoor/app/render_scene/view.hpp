#pragma once

// KVQ_CAM_AT's camera override and the frame's view record.

#include <optional>
#include <string_view>

#include "kvq_renderer/camera.hpp"
#include "open_driftmoor/app/render_scene.hpp"

namespace open_driftmoor::app::render_scene::view {

// Six numbers place eye and target, three carry the camera to a point
// keeping its direction; pieces that are not numbers are dropped first.
void apply_cam_at(kvq_renderer::camera::Camera& camera, std::optional<std::string_view> value);

// 1 / length, or 0 when that is not a finite positive normal number.
Vec3 normalise(Vec3 v);

// The view record; `widen` is the shake's extra half angle while it shakes.
FaceView view_record(const kvq_renderer::camera::Camera& camera, float aspect, float view_distance,
                     float draw_factor, std::optional<float> widen);

// Phase 23.
void run(state::AppState& app);

}  // namespace open_driftmoor::app::render_scene::view
