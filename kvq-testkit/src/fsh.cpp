/*
 * Builds SHPI image archives in memory, from pixels up to the finished file. Pixels or palette
 * colours are encoded to their stored bytes, wrapped in a block plan, and optionally packed by a
 * compressor; write_shpi then lays the entries' block chains out behind a directory. Block plans
 * carry no positions, which are settled only at writing, so a body may change size before then.
 * Input that a size field or format can't hold ends in a panic.
 */
#include "kvq_testkit/fsh.hpp"

#include <algorithm>

#include "kvq_base/panic.hpp"
#include "kvq_testkit/bytes.hpp"

namespace kvq_testkit::fsh {
namespace {

std::uint16_t pack565(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return static_cast<std::uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}
// Alpha keeps one bit: 127 becomes clear, 128 opaque.
std::uint16_t pack1555(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  return static_cast<std::uint16_t>(((a >= 128 ? 1 : 0) << 15) | ((r >> 3) << 10) |
                                    ((g >> 3) << 5) | (b >> 3));
}
std::uint16_t pack4444(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  return static_cast<std::uint16_t>(((a >> 4) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) |
                                    (b >> 4));
}

}  // namespace

std::uint8_t image_kind(PixelFormat format) {
  switch (format) {
    case PixelFormat::Indexed8: return 0x7B;
    case PixelFormat::Argb32: return 0x7D;
    case PixelFormat::Rgb565: return 0x78;
    case PixelFormat::Argb1555: return 0x7E;
    case PixelFormat::Argb4444: return 0x6D;
    case PixelFormat::Rgb24: return 0x7F;
  }
  kvq_base::panic("unknown pixel format");
}

std::size_t bytes_per_pixel(PixelFormat format) {
  switch (format) {
    case PixelFormat::Indexed8: return 1;
    case PixelFormat::Argb32: return 4;
    case PixelFormat::Rgb24: return 3;
    case PixelFormat::Rgb565:
    case PixelFormat::Argb1555:
    case PixelFormat::Argb4444: return 2;
  }
  kvq_base::panic("unknown pixel format");
}

// Each side halves, rounding down, and stops at 1, so 8 x 2 with 4 levels gives 8 x 2, 4 x 1, 2 x
// 1, 1 x 1.
std::vector<std::array<std::uint32_t, 2>> level_sizes(std::uint16_t width, std::uint16_t height,
                                                      unsigned levels) {
  std::vector<std::array<std::uint32_t, 2>> sizes;
  std::uint32_t w = width, h = height;
  for (unsigned k = 0; k < levels; ++k) {
    sizes.push_back({w, h});
    w = std::max<std::uint32_t>(1, w / 2);
    h = std::max<std::uint32_t>(1, h / 2);
  }
  return sizes;
}

std::vector<std::uint8_t> encode_pixels(PixelFormat format, std::span<const std::uint8_t> rgba) {
  if (rgba.size() % 4 != 0) kvq_base::panic("RGBA input is not a whole number of pixels");
  ByteBuilder out;
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    const std::uint8_t r = rgba[i], g = rgba[i + 1], b = rgba[i + 2], a = rgba[i + 3];
    switch (format) {
      // Byte formats are stored blue first, while the 24-bit palette in encode_palette is red
      // first.
      case PixelFormat::Argb32: out.u8(b).u8(g).u8(r).u8(a); break;
      case PixelFormat::Rgb24: out.u8(b).u8(g).u8(r); break;
      case PixelFormat::Rgb565: out.u16(pack565(r, g, b)); break;
      case PixelFormat::Argb1555: out.u16(pack1555(r, g, b, a)); break;
      case PixelFormat::Argb4444: out.u16(pack4444(r, g, b, a)); break;
      case PixelFormat::Indexed8: kvq_base::panic("indexed pixels have no RGBA form");
    }
  }
  return out.take();
}

std::vector<std::uint8_t> encode_palette(PaletteKind kind, std::span<const Rgba> colours) {
  ByteBuilder out;
  for (const Rgba& c : colours) {
    switch (kind) {
      case PaletteKind::Rgb24: out.u8(c.r).u8(c.g).u8(c.b); break;
      case PaletteKind::Argb32: out.u8(c.b).u8(c.g).u8(c.r).u8(c.a); break;
      case PaletteKind::Rgb565: out.u16(pack565(c.r, c.g, c.b)); break;
      case PaletteKind::Argb1555: out.u16(pack1555(c.r, c.g, c.b, c.a)); break;
    }
  }
  return out.take();
}

// Wraps data in a valid refpack stream without shrinking it: literal runs only, no back
// references. Ten bytes become the 5-byte header, 0xE1 with 8 bytes, then 0xFE with the last 2.
std::vector<std::uint8_t> refpack_store(std::span<const std::uint8_t> data) {
  if (data.size() > 0xFFFFFF) kvq_base::panic("refpack_store: more than 3 size bytes can hold");
  ByteBuilder out;
  out.u8(0x10).u8(0xFB).u24_be(static_cast<std::uint32_t>(data.size()));
  std::size_t p = 0;
  while (data.size() - p >= 4) {
    // Runs are whole multiples of 4, at most 112: that length gives 0xFB, and 116 would give 0xFC,
    // which is already the closing command.
    const std::size_t n = std::min<std::size_t>(112, (data.size() - p) / 4 * 4);
    out.u8(static_cast<std::uint8_t>(0xE0 | ((n - 4) / 4)));
    out.bytes(data.subspan(p, n));
    p += n;
  }
  // The closing command carries the 0 to 3 bytes left over in its low bits and is written even
  // when none remain, so empty input still ends properly.
  out.u8(static_cast<std::uint8_t>(0xFC | (data.size() - p)));
  out.bytes(data.subspan(p));
  return out.take();
}

ShpiBlockPlan image_block(PixelFormat format, std::uint16_t width, std::uint16_t height,
                          std::vector<std::uint8_t> stored, unsigned levels) {
  if (levels < 1 || levels > 16) kvq_base::panic("an image stores 1 to 16 levels");
  ShpiBlockPlan block;
  block.kind = image_kind(format);
  block.width = width;
  block.height = height;
  // The top four bits hold the level count less one, hence the limit of 16; 3 levels store 0x2000.
  block.misc[3] = static_cast<std::uint16_t>((levels - 1) << 12);
  block.body = std::move(stored);
  return block;
}

ShpiBlockPlan image_block_rgba(PixelFormat format, std::uint16_t width, std::uint16_t height,
                               std::span<const std::uint8_t> rgba, unsigned levels) {
  return image_block(format, width, height, encode_pixels(format, rgba), levels);
}

ShpiBlockPlan compressed(ShpiBlockPlan block, const Compressor& compressor) {
  // The kind byte 0xFF means unpacked 24-bit: 24-bit data cannot be marked packed.
  if (block.kind == 0x7F || block.kind == 0xFF) kvq_base::panic("24-bit pixels cannot be packed");
  // The high bit marks a packed body, so 0x7D becomes 0xFD. Width, height and level count go on
  // describing the unpacked image.
  block.kind = static_cast<std::uint8_t>(block.kind | 0x80);
  block.body = compressor(block.body);
  return block;
}

ShpiBlockPlan palette_block(PaletteKind kind, std::span<const Rgba> colours) {
  if (colours.size() > 0xFFFF) kvq_base::panic("palette too long for its width field");
  ShpiBlockPlan block;
  block.kind = static_cast<std::uint8_t>(kind);
  block.width = static_cast<std::uint16_t>(colours.size());
  block.height = 1;
  block.body = encode_palette(kind, colours);
  return block;
}

ShpiBlockPlan text_block(std::string_view bytes) {
  if (bytes.size() > 0xFFFF) kvq_base::panic("text too long for its width field");
  ShpiBlockPlan block;
  block.kind = kTextKind;
  block.text = true;
  block.width = static_cast<std::uint16_t>(bytes.size());
  block.body = bytes_of(bytes);
  // Short text is padded to 8 bytes, making the block at least 16 long with its 8-byte header. The
  // width keeps the true length: 3 characters give width 3 and 5 bytes of padding.
  block.pad = bytes.size() < 8 ? 8 - bytes.size() : 0;
  return block;
}

// The size and the directory offsets are written as zeros first and filled in once known. Values
// set in the plan replace the computed ones in the file but don't move any data, and the returned
// positions stay the real ones.
ShpiWritten write_shpi(const ShpiFilePlan& plan) {
  ShpiWritten written;
  ByteBuilder out;
  out.str("SHPI").u32(0);
  out.u32(plan.count.value_or(static_cast<std::uint32_t>(plan.entries.size())));
  out.u32(plan.directory_id);
  const std::size_t directory = out.size();
  for (const auto& entry : plan.entries) out.name(entry.name, 4).u32(0);

  for (std::size_t e = 0; e < plan.entries.size(); ++e) {
    const auto& entry = plan.entries[e];
    auto& positions = written.positions.emplace_back();
    // A directory row is a 4-byte name and a 4-byte offset from the file's start, hence the + 4;
    // entry 1's offset lies at 16 + 8 + 4 = 28.
    out.poke_u32(directory + 8 * e + 4,
                 entry.offset.value_or(static_cast<std::uint32_t>(out.size())));
    for (std::size_t i = 0; i < entry.blocks.size(); ++i) {
      const auto& block = entry.blocks[i];
      const std::size_t header = block.text ? 8 : 16;
      const std::size_t length = header + block.body.size() + block.pad;
      const bool last = i + 1 == entry.blocks.size();
      // The link is the distance from this block's start to the next, with 0 ending the chain. A 4
      // x 4 Argb32 image followed by another block links by 16 + 64 = 80.
      const std::uint32_t next = block.next.value_or(last ? 0 : static_cast<std::uint32_t>(length));
      positions.push_back(out.size());
      out.u8(block.kind).u24(next).u16(block.width).u16(block.height);
      if (!block.text) {
        for (auto m : block.misc) out.u16(m);
      }
      out.bytes(block.body).zeros(block.pad);
    }
  }
  out.poke_u32(4, plan.size.value_or(static_cast<std::uint32_t>(out.size())));
  written.bytes = out.take();
  return written;
}

}  // namespace kvq_testkit::fsh
