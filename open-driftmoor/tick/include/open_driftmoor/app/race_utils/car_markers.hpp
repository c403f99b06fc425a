#pragma once

// The race HUD's car markers: one box of 24 floats per race car.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "kvq_physics/vehicle.hpp"

namespace open_driftmoor::app::race_utils {

// Half extent in x and z, position x, y, z, forward axis x, y, z (units),
// then four equal corner colours, each red, green, blue, alpha in 0..1.
using CarMarker = std::array<float, 24>;
using Rgb = std::array<std::uint8_t, 3>;

// One car's marker in the colour given, or the default car colour without
// one. Near-black colours (red and green 0, blue below 20) are drawn grey.
CarMarker car_marker(const kvq_physics::vehicle::Vehicle& body, const Rgb* colour) noexcept;

// Appends one marker per car, the last car first: car j takes colour j of
// `colours`, the default colour past its end. The list grows by exactly the
// number of cars. `body_of` gives a car's Vehicle.
template <class Car, class BodyOf = std::identity>
void push_car_markers(std::span<const Car> cars, std::span<const Rgb> colours, std::vector<CarMarker>& markers,
                      BodyOf body_of = {}) {
  markers.reserve(markers.size() + cars.size());
  for (std::size_t j = cars.size(); j-- > 0;) {
    const kvq_physics::vehicle::Vehicle& body = std::invoke(body_of, cars[j]);
    markers.push_back(car_marker(body, j < colours.size() ? &colours[j] : nullptr));
  }
}

}  // namespace open_driftmoor::app::race_utils
