#pragma once

// The race HUD's display state kept in the application state between
// races: what the race launch resets and the HUD reads. The HUD itself
// (art, track map, panels) comes with the HUD's own work.

#include <cstdint>

namespace open_driftmoor::app::hud {

// Blinks the HUD's warnings: the phase toggles once `count` reaches
// 33 + 32 x phase.
struct BlinkTimer {
  std::uint32_t count = 0;
  std::uint64_t last_tick = 0;
  std::uint8_t phase = 1;
  friend bool operator==(const BlinkTimer&, const BlinkTimer&) = default;
};

struct HudDisplayState {
  std::uint8_t map_mode = 0;
  float map_scale = 1.0f;
  bool rear_view = false;
  bool translucent = false;
  std::uint32_t counter = 0;
  std::uint64_t timer = 0;  // ticks
  BlinkTimer blink;
  friend bool operator==(const HudDisplayState&, const HudDisplayState&) = default;
};

}  // namespace open_driftmoor::app::hud
