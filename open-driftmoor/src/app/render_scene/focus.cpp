/*
 * Chooses the frame's depth-of-field focus, or none. Photo mode takes distance and aperture
 * straight from its controls, while a running replay eases a stored distance towards the followed
 * pose.
 */
#include "open_driftmoor/app/render_scene/focus.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_settings/enhanced/settings.hpp"
#include "open_driftmoor/app/loop_state.hpp"
#include "open_driftmoor/app/photo.hpp"
#include "open_driftmoor/app/replay/bar.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::render_scene::focus {

using kvq_renderer::scene::Focus;

std::optional<Focus> photo_focus(bool hdr_on, const photo::PhotoControls& photo) {
  if (!hdr_on || !photo.f_flag) return std::nullopt;
  return Focus{photo.focus_distance, photo.aperture};
}

// A distance under 2.5, or NaN, drops the stored value too, so the next usable distance is taken
// up at once instead of being eased in.
std::optional<Focus> replay_focus(std::optional<float>& smoothed, float distance, float seconds) {
  if (!(distance >= 2.5f)) {
    smoothed.reset();
    return std::nullopt;
  }
  if (!smoothed) {
    smoothed = distance;
  } else {
    // The exponential step keeps the easing independent of the frame rate; the longest step, 0.1
    // s, closes about 45 percent of the gap. NaN is caught first because std::clamp would let it
    // through.
    const float dt = std::isnan(seconds) ? 0.0f : std::clamp(seconds, 0.0f, 0.1f);
    *smoothed += (distance - *smoothed) * (1.0f - std::exp(-6.0f * dt));
  }
  return Focus{std::min(700.0f, std::max(0.3f, *smoothed)), 3.5f};
}

void depth_of_field_frame(state::AppState& app, const std::optional<camera::Pose>& followed) {
  auto& s = app.scene_state;
  const auto level = [&](const char* id) { return kvq_game::enhanced::settings::level_of(app.enhancements, id); };
  if (app.window_loop.photo.on) {
    s.scene.focus = photo_focus(level("E7") != 0, app.photo_controls);
    return;
  }
  s.scene.focus.reset();
  if (level("E31") == 0 || !followed || !loop_state::race_present(app) || !replay::bar::playback_running(app)) {
    // The next replay's first frame starts at its own distance.
    s.replay_focus.reset();
    return;
  }
  const auto& eye = s.camera.eye;
  const float dx = followed->position.x - eye[0], dy = followed->position.y - eye[1],
              dz = followed->position.z - eye[2];
  s.scene.focus = replay_focus(s.replay_focus, std::sqrt(dx * dx + dy * dy + dz * dz), app.window_loop.frame_seconds);
}

}  // namespace open_driftmoor::app::render_scene::focus
