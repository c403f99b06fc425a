#pragma once

// The train sound a track world may describe: the one ambience element that
// the race launch adds to the moving list, and whether it was added.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace kvq_game::world::train_sound {

struct TrainSound {
  std::string label;
  std::int16_t patch = -1;                 // negative: silent
  std::array<float, 2> params{};           // the element's radius and inner radius, units
  std::array<std::uint16_t, 4> values{};   // repeat interval and spread, replay count and spread
  std::uint16_t fifth = 0;                 // volume, percent
  // The element's index in the ambience's moving list once added.
  std::optional<std::uint64_t> registered;
};

}  // namespace kvq_game::world::train_sound
