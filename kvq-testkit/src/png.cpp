#include "kvq_testkit/png.hpp"

#include <array>
#include <string_view>

#include "kvq_testkit/bytes.hpp"

namespace kvq_testkit::png {
namespace {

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
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

void chunk(ByteBuilder& out, std::string_view type, std::span<const std::uint8_t> body) {
  ByteBuilder typed;
  typed.str(type).bytes(body);
  out.u32_be(static_cast<std::uint32_t>(body.size())).bytes(typed.span()).u32_be(crc32(typed.span()));
}

}  // namespace

std::vector<std::uint8_t> write_png(std::uint32_t width, std::uint32_t height,
                                    std::span<const std::uint8_t> rgba,
                                    const PngOptions& options) {
  ByteBuilder out;
  out.bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
  ByteBuilder ihdr;
  ihdr.u32_be(options.header_width.value_or(width))
      .u32_be(options.header_height.value_or(height))
      .u8(8)   // bit depth
      .u8(6)   // RGBA
      .u8(0).u8(0).u8(0);
  chunk(out, "IHDR", ihdr.span());

  // Filter byte 0 before each row.
  std::vector<std::uint8_t> raw;
  const std::size_t row = std::size_t{width} * 4;
  for (std::uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), rgba.begin() + static_cast<std::ptrdiff_t>(y * row),
               rgba.begin() + static_cast<std::ptrdiff_t>((y + 1) * row));
  }
  ByteBuilder z;
  z.u8(0x78).u8(0x01);
  std::size_t pos = 0;
  do {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - pos);
    const bool last = pos + n == raw.size();
    z.u8(last ? 1 : 0).u16(static_cast<std::uint16_t>(n)).u16(static_cast<std::uint16_t>(~n));
    z.bytes(std::span<const std::uint8_t>(raw).subspan(pos, n));
    pos += n;
  } while (pos < raw.size());
  z.u32_be(adler32(raw));
  chunk(out, "IDAT", z.span());
  chunk(out, "IEND", {});

  auto bytes = out.take();
  if (options.truncate && *options.truncate < bytes.size()) bytes.resize(*options.truncate);
  return bytes;
}

std::vector<std::uint8_t> gradient_rgba(std::uint32_t width, std::uint32_t height,
                                        std::uint8_t alpha) {
  std::vector<std::uint8_t> px;
  px.reserve(std::size_t{width} * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      px.push_back(static_cast<std::uint8_t>(x));
      px.push_back(static_cast<std::uint8_t>(y));
      px.push_back(static_cast<std::uint8_t>(x + y));
      px.push_back(alpha);
    }
  }
  return px;
}

}  // namespace kvq_testkit::png
