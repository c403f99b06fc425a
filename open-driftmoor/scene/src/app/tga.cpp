/*
 * Packs 8-bit RGBA pixels into a 16-bit TGA: an 18-byte header, then two little-endian bytes per
 * pixel. Missing input pixels stay zero.
 */
#include "open_driftmoor/app/tga.hpp"

namespace open_driftmoor::app::tga {

std::vector<std::uint8_t> encode_tga16(std::span<const std::uint8_t> rgba, std::uint16_t width, std::uint16_t height) {
  const std::size_t count = std::size_t{width} * height;
  std::vector<std::uint8_t> out(18 + count * 2, 0);
  out[2] = 2;  // true colour, uncompressed
  out[12] = static_cast<std::uint8_t>(width);
  out[13] = static_cast<std::uint8_t>(width >> 8);
  out[14] = static_cast<std::uint8_t>(height);
  out[15] = static_cast<std::uint8_t>(height >> 8);
  out[16] = 16;
  out[17] = 0x20;  // top-left origin
  for (std::size_t i = 0; i < count && i * 4 + 3 < rgba.size(); ++i) {
    const std::uint8_t* p = rgba.data() + i * 4;
    // Five bits per channel: pure red gives 31 << 10 = 0x7C00, then 0xFC00 with the top bit. Input
    // alpha is not read; a pixel whose channels are all below 8 stays 0x0000.
    std::uint16_t v = static_cast<std::uint16_t>((p[0] >> 3) << 10 | (p[1] >> 3) << 5 | (p[2] >> 3));
    if (v != 0) v |= 0x8000;
    out[18 + i * 2] = static_cast<std::uint8_t>(v);
    out[19 + i * 2] = static_cast<std::uint8_t>(v >> 8);
  }
  return out;
}

}  // namespace open_driftmoor::app::tga
