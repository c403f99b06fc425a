#pragma once

// A choice in a car colour list: a built-in swatch by index, or a custom
// colour (ARGB, alpha in the high byte).

#include <cstdint>
#include <variant>

namespace open_driftmoor::app::fe_choices {

struct ColourIndex {
  std::uint64_t index = 0;
  friend bool operator==(const ColourIndex&, const ColourIndex&) = default;
};
struct ColourCustom {
  std::uint32_t argb = 0;
  friend bool operator==(const ColourCustom&, const ColourCustom&) = default;
};
using ColourChoice = std::variant<ColourIndex, ColourCustom>;

}  // namespace open_driftmoor::app::fe_choices
