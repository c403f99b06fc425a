#pragma once

// The skid-mark store's wheel slots, four consecutive slots per body, and
// the samples a body's wheels give it each tick. The rings and the drawing
// are the store's own.

#include <array>
#include <cstdint>
#include <vector>

#include "kvq_physics/vehicle.hpp"

namespace kvq_game::skidmarks {

struct SkidSlot {
  float width = 0.0f;
};

struct SkidmarkStore {
  std::vector<SkidSlot> slots;  // only grows: a body's slots keep their index for the race
};

struct SkidSample {
  std::uint32_t surface = 0;
  kvq_physics::Vec3 point;
  float intensity = 0.0f;
  kvq_physics::Vec3 direction;  // the body's travel direction
  std::array<float, 2> fade{};
  friend bool operator==(const SkidSample&, const SkidSample&) = default;
};

// Grows the slots to first + 4, sets their widths (width x 0.0005 x 1.5) and
// returns the four wheels' samples, wheel w for slot first + w.
std::array<SkidSample, 4> update_skidmarks(SkidmarkStore& store, std::uint64_t first,
                                           const kvq_physics::vehicle::Vehicle& body, float width);

}  // namespace kvq_game::skidmarks
