#pragma once

// Small per-frame and per-tick services of the track world: the scrolling
// and swaying texture offsets, the probe for a roof over a point, and the
// blink pattern of the police lights.

#include <cstdint>
#include <span>

#include "kvq_world/world.hpp"

namespace kvq_game::world::frame_services {

// Writes the current offsets of every scrolling or swaying item; `time` is
// the race tick count x 2. A second call with the same time does nothing.
void animate_texture_scroll(TrackWorld& world, std::uint32_t time);

// The surface flags of the first triangle within 200 units straight up from
// 3.5 units above the point; 0 when nothing covers it.
std::uint16_t surface_above(const TrackWorld& world, float x, float y, float z);

struct PoliceLightInput {
  std::span<const float> values;  // one per cop
  std::uint64_t tick = 0;         // race ticks
  std::uint32_t phase = 0;
};

struct PoliceLight {
  bool lit = false;
  std::uint32_t period = 0;
  friend bool operator==(const PoliceLight&, const PoliceLight&) = default;
};

// `index` must name one of the values.
PoliceLight police_light_lit(const PoliceLightInput& input, std::uint64_t index);

}  // namespace kvq_game::world::frame_services
