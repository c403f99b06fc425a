#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "kvq_ui/layout/records.hpp"
#include "kvq_ui/layout/screen.hpp"

// 3D car views: the zone of the car under the pointer, clicks and the
// room's roof setting turned into state changes, and the two-byte events
// the application applies.
namespace kvq_game::layout::car_view {

using records::CarViewState;
using screen::Screen;

// Kind 0 plays front-end sound `value`; kinds 1 and 2 carry the opening flag
// of the parts of zones 3 and 4; kind 3 sets the car's roof setting.
struct CarViewEvent {
  std::uint8_t kind = 0;
  std::uint8_t value = 0;
  friend bool operator==(const CarViewEvent&, const CarViewEvent&) = default;
};

// Clicks closer together than this to the last held-off one are ignored.
inline constexpr std::uint32_t kHoldOffTicks = 65;

// One click in a zone (0 roof, 1 and 2 the sides, 3 and 4 the ends). The
// roof toggle goes into the roof flag, the side flags are the zones' latches
// and `busy` is the lock byte. Answers 1 (with the elapsed ticks / 256 above
// it) when the click was held off, else 0.
std::uint32_t car_view_state_step(CarViewState& state, std::uint8_t zone, std::uint32_t now, std::uint8_t& busy,
                                  std::vector<CarViewEvent>& events);

// Zone 0..4 of the own element under the screen's pointer.
std::optional<std::uint8_t> car_view_zone(const Screen& screen, std::uint64_t element);

// A click on the own element; nothing for an element that is no car view.
std::vector<CarViewEvent> car_view_events(Screen& screen, std::uint64_t element);

// The roof as the room prepares the car: set in place the first time, then
// animated with sound 13 when it changes.
std::vector<CarViewEvent> set_car_view_state(Screen& screen, std::uint64_t element, bool roof_open);

}  // namespace kvq_game::layout::car_view
