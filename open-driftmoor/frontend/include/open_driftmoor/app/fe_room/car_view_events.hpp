#pragma once

// What a 3-D car element's events do: open or close one of its car view's
// two channels, set the roof option, or play a front-end sound.

#include <cstdint>
#include <optional>
#include <span>

#include "kvq_ui/layout/car_view.hpp"
#include "kvq_ui/layout/screen.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::fe_room {

inline constexpr std::uint32_t kChannelMs = 1000;

// The screen the room's elements are on: the oldest covered one, else the
// current one.
kvq_game::layout::screen::Screen* room_base_screen(state::AppState& app);

// The index in `car_views` of the view the element controls: its own for
// position types 1 to 3, else the room's car (-1). None without a screen or
// for an element that is not one of the screen's own 3-D car elements.
std::optional<std::size_t> room_car_for_view(const state::AppState& app, std::uint64_t element);

void apply_car_view_events(state::AppState& app, std::uint64_t element,
                           std::span<const kvq_game::layout::car_view::CarViewEvent> events);

}  // namespace open_driftmoor::app::fe_room
