#pragma once

// The level of detail of a car drawn with live-twin detail steps: from the
// car's projected size on the screen and the detail setting.

#include <array>
#include <cstdint>
#include <optional>

#include "kvq_base/geometry.hpp"
#include "kvq_world/world/car_model.hpp"

namespace kvq_game::world::car_model::lod {

struct CarLevelView {
  kvq_base::geometry::Mat4 view_projection{};  // column-major, clip = M x world
  float width = 0;   // viewport, pixels
  float height = 0;
  // The projected size is scaled by ratio_b / ratio_a.
  float ratio_a = 1;
  float ratio_b = 1;
};

// The level 0..6, or none when the car is too small to draw. Orientation
// is (x, y, z, w); extents are the half sizes.
std::optional<std::uint8_t> live_twin_lod(const CarModel& model, const CarLevelView& view,
                                          const kvq_base::geometry::Vec3& position,
                                          const std::array<float, 4>& orientation,
                                          const kvq_base::geometry::Vec3& extents, std::uint8_t detail,
                                          std::uint8_t mode);

// The bit-level square root estimate the level choice uses.
float approx_sqrt(float x);

}  // namespace kvq_game::world::car_model::lod
