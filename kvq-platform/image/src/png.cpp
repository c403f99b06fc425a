#include "kvq_platform/image/png.hpp"

#include <png.h>

#include <cstring>

namespace kvq_platform::image {
namespace {

// The simplified libpng interface does its own error recovery, so no
// longjmp ever crosses our frames.
struct PngReader {
  png_image image{};
  PngReader() {
    image.version = PNG_IMAGE_VERSION;
  }
  ~PngReader() { png_image_free(&image); }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;
};

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

}  // namespace

std::optional<PngHeader> read_png_header(std::span<const std::uint8_t> file) {
  // Signature, then the IHDR chunk: length 13, type, width, height.
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (file.size() < 8 + 8 + 13) return std::nullopt;
  if (std::memcmp(file.data(), kSignature, 8) != 0) return std::nullopt;
  const std::uint8_t* chunk = file.data() + 8;
  if (be32(chunk) != 13 || std::memcmp(chunk + 4, "IHDR", 4) != 0) return std::nullopt;
  const std::uint32_t width = be32(chunk + 8);
  const std::uint32_t height = be32(chunk + 12);
  // The format allows at most 2^31 - 1 and never 0.
  if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) {
    return std::nullopt;
  }
  return PngHeader{width, height};
}

std::optional<RgbaImage> decode_png_rgba(std::span<const std::uint8_t> file,
                                         std::uint64_t max_bytes) {
  if (!read_png_header(file)) return std::nullopt;
  PngReader reader;
  if (png_image_begin_read_from_memory(&reader.image, file.data(), file.size()) == 0) {
    return std::nullopt;
  }
  reader.image.format = PNG_FORMAT_RGBA;
  const std::uint64_t width = reader.image.width;
  const std::uint64_t height = reader.image.height;
  // Both below 2^31, so the product of the three cannot wrap 64 bits.
  const std::uint64_t bytes = width * height * 4;
  if (width == 0 || height == 0 || bytes > max_bytes ||
      bytes / kPngMaxExpansion > file.size()) {
    return std::nullopt;
  }
  RgbaImage out;
  out.width = static_cast<std::uint32_t>(width);
  out.height = static_cast<std::uint32_t>(height);
  out.pixels.resize(static_cast<std::size_t>(bytes));
  const auto stride = static_cast<png_int_32>(width * 4);
  if (png_image_finish_read(&reader.image, nullptr, out.pixels.data(), stride, nullptr) == 0) {
    return std::nullopt;
  }
  return out;
}

}  // namespace kvq_platform::image
