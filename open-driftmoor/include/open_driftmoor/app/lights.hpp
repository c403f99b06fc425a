#pragma once

// What the cars of the main view leave becomes three blocks of the scene:
// the eight lamps nearest the eye that light the scene as real lights (the
// player's own two first), the contact shadows and the cars' sun shadows.
// The halos of the lamps fade out as their real light fades in.

#include <cstdint>

#include "open_driftmoor/app/car_draw/records.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::lights {

inline constexpr std::size_t kCarLampSlots = 8;

// The player's pop-up lamp level: a change of `bit` starts a 1000 ms fade
// from the level reached unless one is running (then it is only noted).
float player_lamp_level(car_draw::LampFade& fade, std::uint8_t bit, double now_ms);

// Once per main view, after the last car.
void fill_car_light_blocks(state::AppState& app, const car_draw::CarDrawView& view,
                           const car_draw::CarDrawContext& context, car_draw::CarDrawLists& lists);

// The cover test of the lamps: a ray straight up from 3.5 above the point
// meets, within 200, a surface with the cover bit.
bool under_cover(const state::AppState& app, const car_draw::Vec3& point);

}  // namespace open_driftmoor::app::lights
