#pragma once

#include <array>
#include <cstdint>

namespace open_driftmoor::app {

// Red, green, blue of a car without a colour of its own.
inline constexpr std::array<std::uint8_t, 3> kDefaultCarColour{32, 64, 192};

}  // namespace open_driftmoor::app
