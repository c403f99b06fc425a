/*
 * Writes PNG files without a compressor, from samples given in row order. The pixels become
 * scanlines, go into stored deflate blocks inside a zlib stream, and are wrapped with the header
 * and end marker as checksummed chunks. Options can make the header disagree with the pixels or
 * cut the file short.
 */
#include "kvq_testkit/png.hpp"

#include <array>
#include <string_view>

#include "kvq_testkit/bytes.hpp"

namespace kvq_testkit::png {
namespace {

// Table-driven CRC-32 in the reflected form PNG uses. The table is built once, on first use; the
// register starts as all ones and is inverted at the end.
std::uint32_t crc32(std::span<const std::uint8_t> data) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::uint8_t b : data) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::uint32_t adler32(std::span<const std::uint8_t> data) {
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t v : data) {
    // Reducing at each step keeps both sums below 65521, so they fit in the 16-bit halves of the
    // result. Empty input gives 1.
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

void chunk(ByteBuilder& out, std::string_view type, std::span<const std::uint8_t> body) {
  ByteBuilder typed;
  typed.str(type).bytes(body);
  // The length counts the body alone, while the CRC covers the type and the body. That is why the
  // two are first joined in their own builder.
  out.u32_be(static_cast<std::uint32_t>(body.size())).bytes(typed.span()).u32_be(crc32(typed.span()));
}

// The filtered scanlines (filter byte 0 before each row) of the whole
// picture, or of each Adam7 pass in turn; a pass with no pixels has no rows.
std::vector<std::uint8_t> scanlines(std::uint32_t width, std::uint32_t height, const Layout& layout,
                                    std::span<const std::uint16_t> samples) {
  struct Pass {
    std::uint32_t x0, y0, dx, dy;
  };
  static constexpr Pass kWhole[] = {{0, 0, 1, 1}};
  static constexpr Pass kAdam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                    {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  const std::span<const Pass> passes = layout.interlaced ? std::span<const Pass>(kAdam7) : kWhole;
  const std::size_t n = channels(layout.colour);
  std::vector<std::uint8_t> raw;
  for (const Pass& p : passes) {
    // The width test matters: a picture 4 wide has no pixels in the second pass, which starts at x
    // = 4, yet the row loop would still emit filter bytes for it.
    if (p.x0 >= width || p.y0 >= height) continue;
    for (std::uint32_t y = p.y0; y < height; y += p.dy) {
      raw.push_back(0);
      for (std::uint32_t x = p.x0; x < width; x += p.dx) {
        for (std::size_t c = 0; c < n; ++c) {
          // The samples are interleaved and must hold width * height * n values. In a 3-wide RGB
          // picture, green at (1, 2) is index (2 * 3 + 1) * 3 + 1 = 22.
          const std::uint16_t v = samples[(std::size_t{y} * width + x) * n + c];
          // Sixteen-bit samples go high byte first. At other depths a sample takes one byte and
          // loses anything above 255.
          if (layout.bit_depth == 16) raw.push_back(static_cast<std::uint8_t>(v >> 8));
          raw.push_back(static_cast<std::uint8_t>(v));
        }
      }
    }
  }
  return raw;
}

}  // namespace

std::size_t channels(Colour colour) {
  switch (colour) {
    case Colour::grey: return 1;
    case Colour::rgb: return 3;
    case Colour::grey_alpha: return 2;
    case Colour::rgba: return 4;
  }
  // Reached just for a value outside the enumerators.
  return 4;
}

std::vector<std::uint8_t> write_png(std::uint32_t width, std::uint32_t height, const Layout& layout,
                                    std::span<const std::uint16_t> samples,
                                    const PngOptions& options) {
  ByteBuilder out;
  out.bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
  ByteBuilder ihdr;
  // The overrides change the header alone; the scanlines below still use the real size.
  ihdr.u32_be(options.header_width.value_or(width))
      .u32_be(options.header_height.value_or(height))
      .u8(layout.bit_depth)
      .u8(static_cast<std::uint8_t>(layout.colour))
      .u8(0)   // deflate
      .u8(0)   // adaptive filtering
      .u8(layout.interlaced ? 1 : 0);
  chunk(out, "IHDR", ihdr.span());

  const auto raw = scanlines(width, height, layout, samples);
  ByteBuilder z;
  z.u8(0x78).u8(0x01);
  std::size_t pos = 0;
  // A stored block holds at most 65535 bytes, so 70000 bytes become blocks of 65535 and 4465.
  // Testing at the end of the loop gives empty data the one final block that deflate still
  // requires.
  do {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - pos);
    const bool last = pos + n == raw.size();
    // The lengths use u16 rather than a _be call because deflate stores them little-endian,
    // followed by their complement.
    z.u8(last ? 1 : 0).u16(static_cast<std::uint16_t>(n)).u16(static_cast<std::uint16_t>(~n));
    z.bytes(std::span<const std::uint8_t>(raw).subspan(pos, n));
    pos += n;
  } while (pos < raw.size());
  z.u32_be(adler32(raw));
  chunk(out, "IDAT", z.span());
  chunk(out, "IEND", {});

  auto bytes = out.take();
  // Cuts the finished file, so the chunk lengths and checksums before the cut stay as written. A
  // limit at or beyond the size does nothing.
  if (options.truncate && *options.truncate < bytes.size()) bytes.resize(*options.truncate);
  return bytes;
}

std::vector<std::uint8_t> write_png(std::uint32_t width, std::uint32_t height,
                                    std::span<const std::uint8_t> rgba,
                                    const PngOptions& options) {
  // Widens the bytes to the sample type of the general overload, whose default Layout then has to
  // match RGBA input.
  const std::vector<std::uint16_t> samples(rgba.begin(), rgba.end());
  return write_png(width, height, Layout{}, samples, options);
}

std::vector<std::uint8_t> gradient_rgba(std::uint32_t width, std::uint32_t height,
                                        std::uint8_t alpha) {
  std::vector<std::uint8_t> px;
  px.reserve(std::size_t{width} * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      px.push_back(static_cast<std::uint8_t>(x));
      px.push_back(static_cast<std::uint8_t>(y));
      // The casts wrap at 256: pixel (200, 100) gets 200, 100 and 300 - 256 = 44.
      px.push_back(static_cast<std::uint8_t>(x + y));
      px.push_back(alpha);
    }
  }
  return px;
}

}  // namespace kvq_testkit::png
