#pragma once

// The script-callback dispatcher: a menu key on the current screen's pressed
// button becomes at most one action named by the button's `callback`, then
// (for the actions that let it) the button's `destination` opens. Main
// thread only; the event loop may be null.

#include <chrono>
#include <cstdint>
#include <span>

#include "open_driftmoor/app/fe.hpp"

namespace open_driftmoor::app::input {

using fe::ActiveLoop;

enum class MenuKey : std::uint8_t {
  Up = 0,
  Down = 1,
  Left = 2,
  Right = 3,
  Accept = 4,
  Back = 5,
  Start = 6,
  Y = 7,
  View = 8,
  LeftShoulder = 9,
  RightShoulder = 10,
};

void dispatch_fe_callback(state::AppState& app, MenuKey key, ActiveLoop* loop);

// The pressed button as the pointer records it: by its element (the top bit
// set), so that a click reads one button instead of the screen's list; a
// plain index counts in `collect_screen_buttons` order.
inline constexpr std::uint64_t kPressedByElement = std::uint64_t{1} << 63;
constexpr std::uint64_t pressed_by_element(std::uint64_t element) { return kPressedByElement | element; }

// The random knockout's seed: nanoseconds since 1970 cut to 32 bits, 1 before 1970.
std::uint32_t knockout_seed(std::chrono::system_clock::time_point now);

// SELLCAR's refusal test: more than one garage car would stay off sale.
// `garage_cars` is the front end's garage list; the sum runs over the first
// sale field of every garage car.
bool sell_car_allowed(std::uint64_t garage_cars, std::span<const std::uint32_t> first_sale_fields);

}  // namespace open_driftmoor::app::input
