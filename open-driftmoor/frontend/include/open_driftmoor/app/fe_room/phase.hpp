#pragma once

// Which room the screens ask for and the fade between rooms: a change fades
// the old room out over 500 ms, swaps, and fades the new one in, each fade
// waiting three frames first. Fades count the frames' milliseconds only.

#include <cstdint>

#include "kvq_ui/layout/screen.hpp"
#include "open_driftmoor/app/fe_room/state.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::fe_room {

inline constexpr std::uint32_t kFadeWaitFrames = 3;
inline constexpr std::uint32_t kFadeMs = 500;
inline constexpr std::uint32_t kCoverFull = 512;

// The room of the deciding screen (the oldest covered one, else the current);
// `has_screen` is false when there is neither.
const RoomDef* deciding_room(const state::AppState& app, bool& has_screen);

// After a screen (or one pushed over it) was put in place.
void request_fe_room(state::AppState& app);
// Once a front-end frame with its duration.
void fe_room_kind(state::AppState& app, std::uint32_t frame_ms);

// 0..512: how much of the room a fade hides.
std::uint32_t room_fade_cover(const RoomPhaseState& phase);
// 0..512: how much the base screen's own transition hides.
std::uint32_t screen_transition_cover(const kvq_game::layout::screen::Screen* base);
// The larger of the two, over 512.
float room_cover_fraction(const state::AppState& app);

// While a room is shown: the dealer's row is sliding to another car, or the
// track room's camera is flying in. The menus take no input meanwhile.
bool room_busy(const state::AppState& app);

}  // namespace open_driftmoor::app::fe_room
