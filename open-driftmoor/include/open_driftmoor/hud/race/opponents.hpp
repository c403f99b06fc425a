#pragma once

// The opponent list: one row per car in race order with its name, colour
// swatch and gap to the player (distance or time), finish time or damage,
// gathered once a frame and drawn in the box tray.

#include <cstdint>
#include <span>
#include <string>

#include "kvq_physics/maths.hpp"
#include "open_driftmoor/hud/race/panel_frame.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::hud::race {

inline constexpr std::array<std::uint8_t, 3> kFallbackCarColour{32, 64, 192};

// max(|vx|, |vz|) + 0.25 min(|vx|, |vz|).
float speed_estimate(const kvq_physics::Vec3& velocity);
// progress[k] - progress[0]; -progress[0] past a non-empty list; 0 for none.
std::int32_t progress_gap(std::span<const std::int32_t> progress, std::uint64_t seat_key);
// The gap's text: a distance, or a signed race time ("-----" for none).
std::string gap_text(std::int32_t gap, bool distance, float player_speed, float row_speed);
// A seat's swatch colour from the car colour table.
Rgba car_colour(std::span<const std::array<std::uint8_t, 3>> table, std::uint64_t car);

void gather_opponents(const app::state::AppState& app, PanelState& panels);
void draw_opponent_list(app::state::AppState& app, geometry::Sprites& sprites, const PanelFrame& frame);

}  // namespace open_driftmoor::hud::race
