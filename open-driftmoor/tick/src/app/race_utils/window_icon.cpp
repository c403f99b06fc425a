#include "open_driftmoor/app/race_utils/window_icon.hpp"

#include <cstddef>

namespace open_driftmoor::assets {
// Compiled in from open-driftmoor/assets/window_icon.png.
extern const std::uint8_t kWindowIconPng[];
extern const std::size_t kWindowIconPng_size;
}  // namespace open_driftmoor::assets

namespace open_driftmoor::app::race_utils {

// No icon is larger than this once decoded: a 256 x 256 RGBA picture.
constexpr std::uint64_t kMaxIconBytes = 256 * 256 * 4;

std::span<const std::uint8_t> window_icon_png() noexcept {
  return {assets::kWindowIconPng, assets::kWindowIconPng_size};
}

std::optional<kvq_platform::image::RgbaImage> load_window_icon(std::span<const std::uint8_t> png) {
  return kvq_platform::image::decode_png_rgba(png, kMaxIconBytes);
}

std::optional<kvq_platform::image::RgbaImage> load_window_icon() { return load_window_icon(window_icon_png()); }

}  // namespace open_driftmoor::app::race_utils
