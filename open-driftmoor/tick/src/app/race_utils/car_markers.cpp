/*
 * Builds a car's map marker from its half extents, position, third orientation column and colour.
 */
#include "open_driftmoor/app/race_utils/car_markers.hpp"

#include "open_driftmoor/app/default_car_colour.hpp"

namespace open_driftmoor::app::race_utils {

CarMarker car_marker(const kvq_physics::vehicle::Vehicle& body, const Rgb* colour) noexcept {
  // A null colour takes the default, which then goes through the same near-black test.
  const Rgb c = colour ? *colour : kDefaultCarColour;
  // A near-black car would vanish against the map: grey instead.
  const bool near_black = c[0] == 0 && c[1] == 0 && c[2] < 20;
  // Blue 19 with no red or green turns grey at 32 / 255, while blue 20 stays.
  const float r = near_black ? 32.0f / 255.0f : static_cast<float>(c[0]) / 255.0f;
  const float g = near_black ? 32.0f / 255.0f : static_cast<float>(c[1]) / 255.0f;
  const float b = near_black ? 32.0f / 255.0f : static_cast<float>(c[2]) / 255.0f;
  const kvq_physics::Mat3& m = body.orientation;
  // Filled by position, so the order must match the fields of CarMarker. The RGBA colour is
  // repeated four times.
  return {body.half_extents.x, body.half_extents.z, body.position.x, body.position.y, body.position.z,
          m[0][2], m[1][2], m[2][2],
          r, g, b, 1.0f, r, g, b, 1.0f, r, g, b, 1.0f, r, g, b, 1.0f};
}

}  // namespace open_driftmoor::app::race_utils
