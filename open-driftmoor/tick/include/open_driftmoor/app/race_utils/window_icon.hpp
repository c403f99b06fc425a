#pragma once

// The program's own window icon, carried in its data as a PNG file.

#include <cstdint>
#include <optional>
#include <span>

#include "kvq_platform/image/png.hpp"

namespace open_driftmoor::app::race_utils {

// The built-in icon's PNG bytes (256 x 256, 8-bit RGBA).
std::span<const std::uint8_t> window_icon_png() noexcept;

// The icon as RGBA pixels for the window layer; none when the bytes do not
// decode or hold more than 256 x 256 pixels (the window then keeps no icon
// of its own, and nothing is said).
std::optional<kvq_platform::image::RgbaImage> load_window_icon(std::span<const std::uint8_t> png);
std::optional<kvq_platform::image::RgbaImage> load_window_icon();

}  // namespace open_driftmoor::app::race_utils
