#pragma once

// The display modes of the monitor a window is on, for the front end's
// resolution list.

#include <cstdint>
#include <optional>
#include <vector>

#include "kvq_platform/window.hpp"

namespace kvq_platform::window {

struct DisplayMode {
  std::uint32_t width = 0, height = 0, bits_per_pixel = 0;
  friend bool operator==(const DisplayMode&, const DisplayMode&) = default;
};

// SDL's modes of the window's display, as it lists them; empty for a
// window of another kind or when the display cannot be read.
std::vector<DisplayMode> window_display_modes(const Window& window);
// The display's current size; none when it cannot be read.
std::optional<Size> window_display_size(const Window& window);

}  // namespace kvq_platform::window
