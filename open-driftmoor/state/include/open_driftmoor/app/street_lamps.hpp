#pragma once

// The street and tunnel lamps that light the road as soft point lights
// (ENHANCEMENT E23): the nearest 32 in the view, faded with distance.

#include <cstdint>
#include <span>
#include <vector>

#include "open_driftmoor/app/car_draw/records.hpp"
#include "open_driftmoor/app/services/effects.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::street_lamps {

inline constexpr std::size_t kLampSlots = 32;

struct StreetLampCandidate {
  float distance = 0.0f;
  std::uint32_t sequence = 0;
  services::StreetLamp lamp;
};

struct StreetLampInputs {
  std::uint8_t level = 0;  // E23: 0 off, 1 soft, 2 normal
  bool night = false;      // the track has lit materials
  bool all_lamps = false;
  car_draw::ViewCone cone;
};

// Fills the block from the lamps; `scratch` keeps its capacity.
void fill_street_lamp_block(kvq_renderer::scene::LampBlock& block, std::span<const services::StreetLamp> lamps,
                            const StreetLampInputs& inputs, std::vector<StreetLampCandidate>& scratch);

// Once per main view, at the end of the car draw lists.
void fill_street_lamp_block(state::AppState& app, const car_draw::CarDrawView& view);

}  // namespace open_driftmoor::app::street_lamps
