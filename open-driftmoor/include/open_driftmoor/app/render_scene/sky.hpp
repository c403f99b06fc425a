#pragma once

// The race frame's sky: the panorama strip's two passes around the sun
// sprite, and the glare record that tells the post chain how strongly the
// sun shines into the lens. The sky model itself is stepped by the frame
// services before the pass.

#include <array>
#include <optional>
#include <vector>

#include "kvq_game/sky.hpp"
#include "kvq_renderer/camera.hpp"
#include "kvq_renderer/scene.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::render_scene::sky {

using kvq_renderer::camera::Camera;
using kvq_renderer::scene::DrawItem;

inline constexpr float kStripAspect = 1.6f;  // without a front: the strip's own window
inline constexpr std::array<float, 4> kVirtualScreen{0.0f, 0.0f, 640.0f, 480.0f};

// Full while the sun is on the screen (u, v in 0..1), fading out over 0.6
// screen sizes outside it.
float glare_strength(float u, float v);

// The glare for a sun at (x, y) on the 640 x 480 screen at `depth`; none
// behind the camera, 700 or more away, or too far outside.
std::optional<kvq_renderer::scene::Shafts> glare_at(float x, float y, float depth);

// The strip as seen from `camera`: eye, unit forward (zero for a camera
// without a direction), the camera's up, flagged.
kvq_game::sky::SkyView strip_view(const Camera& camera);

// Pass 0 of the strip, the sun sprite, pass 1: into `out`. `sun` is the sun
// sprite's scratch list.
void append_sky_draws(state::AppState& app, const kvq_game::sky::SkyModel& sky, const kvq_game::sky::SkyView& view,
                      const Camera& sun_camera, float aspect, const std::array<float, 4>& viewport,
                      std::vector<DrawItem>& sun, std::vector<DrawItem>& out);

// The pass's sky phase: the glare record and the sky's draws.
void sky_strip_phase(state::AppState& app);

}  // namespace open_driftmoor::app::render_scene::sky
