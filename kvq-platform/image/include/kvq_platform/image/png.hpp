#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// PNG decoding into 8-bit RGBA through libpng. Any colour type and bit depth
// is converted, interlaced or not: grey is copied to red, green and blue, a
// missing alpha is 255, and a 16-bit sample v becomes v × 255 / 65535 rounded
// (0x4000 is 0x40), the stored value rescaled with no gamma applied. Nothing
// here logs or throws.
namespace kvq_platform::image {

struct PngHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PngHeader&, const PngHeader&) = default;
};

// Largest decoded picture accepted (width × height × 4 bytes), far above any
// replacement texture, so a header claiming a huge picture never sizes an
// allocation.
inline constexpr std::uint64_t kMaxPngBytes = std::uint64_t{1} << 30;

// Most RGBA bytes a file can decode to per file byte: deflate expands at
// most 1032 times, and a 1-bit pixel becomes 4 bytes (32 per stored byte).
inline constexpr std::uint64_t kPngMaxExpansion = 1032 * 32;

struct RgbaImage {
  std::vector<std::uint8_t> pixels;  // width × height × 4, rows from the top
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The picture's size from its signature and header chunk alone, without
// decoding pixels; none when the bytes do not start as a PNG file.
std::optional<PngHeader> read_png_header(std::span<const std::uint8_t> file);

// The whole picture as RGBA; none for a broken or truncated file or a
// picture larger than `max_bytes` once decoded, or with more rows than the
// file's compressed pixel data could fill. Both are refused before the
// picture is allocated.
std::optional<RgbaImage> decode_png_rgba(std::span<const std::uint8_t> file,
                                         std::uint64_t max_bytes = kMaxPngBytes);

// An 8-bit RGBA PNG of the picture (rows from the top, no interlace); none
// when the pixel count is not width × height × 4, a side is 0 or libpng
// fails.
std::optional<std::vector<std::uint8_t>> encode_png_rgba(std::span<const std::uint8_t> pixels,
                                                         std::uint32_t width, std::uint32_t height);
// The same as 8-bit RGB from three bytes a pixel.
std::optional<std::vector<std::uint8_t>> encode_png_rgb(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                                        std::uint32_t height);

}  // namespace kvq_platform::image
