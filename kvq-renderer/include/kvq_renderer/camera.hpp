#pragma once

#include <array>

// One view the renderer draws: the game's left-handed world, y up, metres.
namespace kvq_renderer::camera {

struct Camera {
  std::array<float, 3> eye{};
  std::array<float, 3> target{};  // the point looked at
  std::array<float, 3> up{};      // need not be unit or orthogonal to the view
  float fov = 0.0f;               // full vertical field of view, radians
  float near = 0.0f;              // metres, > 0
  float far = 0.0f;               // metres, > near
  friend bool operator==(const Camera&, const Camera&) = default;
};

}  // namespace kvq_renderer::camera
