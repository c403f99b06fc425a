#pragma once

#include <array>
#include <cstdint>

#include "kvq_base/geometry.hpp"
#include "kvq_renderer/camera.hpp"
#include "kvq_renderer/scene.hpp"

// The windscreen as this frame's camera sees it: whether drops can be drawn,
// the glass size, gravity on the glass, its screen rectangle, the map from
// device coordinates to the glass and the glass's reciprocal depth plane.
namespace kvq_renderer::drops::glass {

using Vec3 = kvq_base::geometry::Vec3;

// The windscreen record the scene carries for the player's car.
struct WindscreenInput {
  std::array<Vec3, 4> corners{};  // world space, any order
  double clock = 0.0;             // race clock, seconds
  float rain = 0.0f;
  float cover = 0.0f;
  float speed = 0.0f;
  Vec3 up{0.0f, 1.0f, 0.0f};
};

struct GlassState {
  std::uint32_t valid = 0;
  std::array<float, 2> bounds_min{};
  std::array<float, 2> bounds_max{};
  float width = 0.0f;
  float height = 0.0f;
  std::array<float, 2> gravity{};
  // Three columns: (U, V, W) = c0 nx + c1 ny + c2; (U / W, V / W) on the glass,
  // (0, 0) bottom-left, (1, 1) top-right.
  std::array<float, 9> to_glass{};
  std::array<float, 3> inv_depth{};  // 1 / clip w = x nx + y ny + z
};

// The scene's record: glass = (clock, rain, cover, speed, up x, y, z, unused).
WindscreenInput windscreen_input(const scene::Windscreen& record) noexcept;

// Invalid (valid 0) when a corner is not finite or too near the camera, the
// quad is degenerate on screen, or a side is under 5 cm.
GlassState glass_state(const WindscreenInput& input, const camera::Camera& camera, float aspect);

}  // namespace kvq_renderer::drops::glass
