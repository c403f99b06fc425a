#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Synthetic PNG files: 8-bit RGBA pictures in stored (uncompressed) deflate
// blocks, with the checksums computed, so no compressor is needed.
namespace kvq_testkit::png {

struct PngOptions {
  // Written into the header in place of the picture's real size.
  std::optional<std::uint32_t> header_width;
  std::optional<std::uint32_t> header_height;
  // The file is cut after this many bytes.
  std::optional<std::size_t> truncate;
};

// `rgba` holds width × height × 4 bytes, rows from the top.
std::vector<std::uint8_t> write_png(std::uint32_t width, std::uint32_t height,
                                    std::span<const std::uint8_t> rgba,
                                    const PngOptions& options = {});

// A picture of `width` × `height` whose pixel (x, y) is (x, y, x + y, alpha).
std::vector<std::uint8_t> gradient_rgba(std::uint32_t width, std::uint32_t height,
                                        std::uint8_t alpha = 255);

}  // namespace kvq_testkit::png
