#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Synthetic PNG files: grey, grey + alpha, RGB or RGBA pictures of 8 or 16
// bits a sample, plain or Adam7-interlaced, in stored (uncompressed) deflate
// blocks with the checksums computed, so no compressor is needed.
namespace kvq_testkit::png {

// The colour types, as the header stores them.
enum class Colour : std::uint8_t { grey = 0, rgb = 2, grey_alpha = 4, rgba = 6 };

// Samples a pixel: 1, 3, 2 or 4.
std::size_t channels(Colour colour);

struct Layout {
  Colour colour = Colour::rgba;
  std::uint8_t bit_depth = 8;  // 8 or 16
  bool interlaced = false;
};

struct PngOptions {
  // Written into the header in place of the picture's real size.
  std::optional<std::uint32_t> header_width;
  std::optional<std::uint32_t> header_height;
  // The file is cut after this many bytes.
  std::optional<std::size_t> truncate;
};

// An 8-bit RGBA picture, not interlaced; `rgba` holds width × height × 4
// bytes, rows from the top.
std::vector<std::uint8_t> write_png(std::uint32_t width, std::uint32_t height,
                                    std::span<const std::uint8_t> rgba,
                                    const PngOptions& options = {});

// `samples` holds width × height × channels values below 2^bit_depth, rows
// from the top; 16-bit samples are stored big-endian.
std::vector<std::uint8_t> write_png(std::uint32_t width, std::uint32_t height, const Layout& layout,
                                    std::span<const std::uint16_t> samples,
                                    const PngOptions& options = {});

// A picture of `width` × `height` whose pixel (x, y) is (x, y, x + y, alpha).
std::vector<std::uint8_t> gradient_rgba(std::uint32_t width, std::uint32_t height,
                                        std::uint8_t alpha = 255);

}  // namespace kvq_testkit::png
