/*
 * Assembles sound data for tests: PT patch headers, sample bytes, BNK banks, streamed SC blocks
 * and CRD files. Small writers append tagged items or wrap a payload, and the larger functions
 * combine them. Several formats store an offset relative to the place where the offset itself
 * stands, so those functions write a zero first and fill it in once the target's position is
 * known. Tests can join finished pieces with concat.
 */
#include "kvq_testkit/sound.hpp"

#include <algorithm>

namespace kvq_testkit {

void pt_start(ByteBuilder& b, std::uint16_t platform) { b.str("PT").u16(platform); }

void pt_value(ByteBuilder& b, std::uint8_t code, std::uint32_t value, std::size_t width) {
  b.u8(code).u8(static_cast<std::uint8_t>(width));
  // Bytes go out highest first: 22050 in four bytes is 00 00 56 22. Widths above 4 get leading
  // zeros, because shifting a 32-bit value that far is undefined.
  for (std::size_t i = width; i-- > 0;) b.u8(static_cast<std::uint8_t>(i < 4 ? value >> (8 * i) : 0));
}

void pt_raw(ByteBuilder& b, std::uint8_t code, std::span<const std::uint8_t> value, bool extended) {
  b.u8(code);
  if (extended) {
    // In the length's place, 0xFF announces a four-byte length. The short form is therefore for
    // values of up to 254 bytes.
    b.u8(0xFF).u32_be(static_cast<std::uint32_t>(value.size()));
  } else {
    b.u8(static_cast<std::uint8_t>(value.size()));
  }
  b.bytes(value);
}

// A mark is a bare code with no length or value after it.
void pt_mark(ByteBuilder& b, std::uint8_t code) { b.u8(code); }

std::vector<std::uint8_t> pt_patch(const PtPatch& p) {
  ByteBuilder b;
  pt_start(b);
  if (p.codec_83) pt_value(b, 0x83, *p.codec_83, 1);
  if (p.codec_a0) pt_value(b, 0xA0, *p.codec_a0, 1);
  // One channel and a rate of 22050 are left out, so a reader has to assume them when the items
  // are missing.
  if (p.channels != 1) pt_value(b, 0x82, p.channels, 1);
  if (p.sample_rate != 22050) pt_value(b, 0x84, p.sample_rate, 4);
  if (p.sample_count) pt_value(b, 0x85, *p.sample_count, 4);
  if (p.loop) {
    pt_value(b, 0x86, p.loop->first, 4);
    pt_value(b, 0x87, p.loop->second, 4);
  }
  for (std::size_t i = 0; i < p.data_offsets.size(); ++i) {
    pt_value(b, static_cast<std::uint8_t>(0x88 + i), p.data_offsets[i], 4);
  }
  pt_mark(b, 0xFF);
  return b.take();
}

std::vector<std::uint8_t> pt_layered_patch(std::span<const PtLayer> layers) {
  ByteBuilder b;
  pt_start(b);
  struct Pending {
    std::size_t value_at;  // where the 4-byte offset value stands
    std::vector<std::uint8_t> bytes;
    std::size_t bias;  // the offset points this many bytes into `bytes`
  };
  std::vector<Pending> pending;
  auto offset_item = [&](std::uint8_t code, std::vector<std::uint8_t> bytes, std::size_t bias) {
    // The value will stand two bytes further on, after the code and width bytes. The position has
    // to be taken before pt_value writes the item.
    pending.push_back({b.size() + 2, std::move(bytes), bias});
    pt_value(b, code, 0, 4);
  };
  for (std::size_t i = 0; i < layers.size(); ++i) {
    const PtLayer& l = layers[i];
    // The mark separates layers, so a single layer has none.
    if (i > 0) pt_mark(b, 0xFE);
    pt_value(b, 0x83, l.codec_83, 1);
    if (l.channels != 1) pt_value(b, 0x82, l.channels, 1);
    if (l.sample_rate != 22050) pt_value(b, 0x84, l.sample_rate, 4);
    pt_value(b, 0x85, l.sample_count, 4);
    if (l.loop) {
      pt_value(b, 0x86, l.loop->first, 4);
      pt_value(b, 0x87, l.loop->second, 4);
    }
    for (std::size_t c = 0; c < l.data_offsets.size(); ++c) {
      pt_value(b, static_cast<std::uint8_t>(0x88 + c), l.data_offsets[c], 4);
    }
    for (const auto& [code, value] : l.tags) pt_value(b, code, value, value > 0xFF ? 2 : 1);
    if (!l.pairs.empty()) {
      ByteBuilder t;
      for (const auto& [ticks, level] : l.pairs) t.u32(ticks).u32(level);
      offset_item(0x19, t.take(), 0);
    }
    if (l.bytes_a) {
      // The number of bytes goes out as an item of its own, since the offset item that follows
      // tells only where they are.
      pt_value(b, 0x1E, static_cast<std::uint32_t>(l.bytes_a->size()), 1);
      offset_item(0x1D, *l.bytes_a, 0);
    }
    if (l.bytes_b) {
      pt_value(b, 0x21, static_cast<std::uint32_t>(l.bytes_b->size()), 1);
      offset_item(0x20, *l.bytes_b, 0);
    }
    // The offset leads to byte 128 of the window, so its first 128 bytes lie before the address a
    // reader gets.
    if (l.window) offset_item(0x12, *l.window, 128);
    if (l.flag) pt_value(b, 0x17, 0, 1);
  }
  pt_mark(b, 0xFF);
  // The blobs follow the closing 0xFF. An offset counts from its own value: a value at 10 with its
  // blob at 50 stores 40, and with a bias of 128 it stores 168.
  for (const Pending& p : pending) {
    const std::size_t at = b.size();
    b.bytes(p.bytes);
    b.poke_u32_be(p.value_at, static_cast<std::uint32_t>(at + p.bias - p.value_at));
  }
  return b.take();
}

std::vector<std::uint8_t> pcm16_bytes(std::span<const std::int16_t> samples) {
  ByteBuilder b;
  for (std::int16_t s : samples) b.i16(s);
  return b.take();
}

std::vector<std::uint8_t> pcm8_bytes(std::span<const std::int8_t> samples) {
  ByteBuilder b;
  for (std::int8_t s : samples) b.i8(s);
  return b.take();
}

std::array<std::uint8_t, 15> qzxa_frame(std::uint8_t head, std::span<const std::int8_t, 28> n) {
  std::array<std::uint8_t, 15> f{};
  f[0] = head;
  for (std::size_t i = 0; i < 14; ++i) {
    // Two 4-bit samples share a byte, the earlier one in the high half. The mask drops the sign
    // bits above the nibble: -1 and 3 give 0xF3.
    f[1 + i] = static_cast<std::uint8_t>(((n[2 * i] & 0x0F) << 4) | (n[2 * i + 1] & 0x0F));
  }
  return f;
}

std::vector<std::uint8_t> qzxa_noise(std::size_t frames, std::uint32_t seed) {
  std::vector<std::uint8_t> out;
  out.reserve(frames * 15);
  // A state of 0 would stay 0 for ever in this generator, so the lowest bit is set. Seeds 4 and 5
  // thus give the same noise.
  std::uint32_t x = seed | 1;
  auto next = [&] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  for (std::size_t i = 0; i < frames; ++i) {
    // Filters 0-3 with moderate shifts keep the output inside the range.
    out.push_back(static_cast<std::uint8_t>(((next() & 3) << 4) | (4 + next() % 8)));
    for (int j = 0; j < 14; ++j) out.push_back(static_cast<std::uint8_t>(next()));
  }
  return out;
}

std::vector<std::uint8_t> bnk_bank(std::span<const BnkSlot> slots, const BnkOptions& o,
                                   BnkLayout* layout) {
  const std::size_t n = slots.size();
  ByteBuilder b;
  b.str("BNKl").u8(o.version).u8(o.byte_plus5);
  // The overrides let a test write a count or size that differs from the real contents.
  b.u16(o.slot_count.value_or(static_cast<std::uint16_t>(n)));
  b.u32(0).u32(0).u32(o.value_plus16);
  // The directory starts at 20 with four bytes per slot and stays 0 until the headers are placed.
  b.zeros(4 * n);
  BnkLayout l;
  const std::size_t data_start = b.size();
  // All sample data comes first, because a slot's header is made from the position of its data.
  for (const BnkSlot& s : slots) {
    l.data_positions.push_back(b.size());
    b.bytes(s.data);
  }
  for (std::size_t i = 0; i < n; ++i) {
    const BnkSlot& s = slots[i];
    // An empty slot keeps a directory word of 0 and gets no header, though its data has already
    // been written above.
    if (s.empty) {
      l.header_positions.push_back(0);
      continue;
    }
    const std::size_t at = b.size();
    l.header_positions.push_back(at);
    b.bytes(s.header(static_cast<std::uint32_t>(l.data_positions[i])));
    // The directory word is relative to itself: slot 1 stands at 24, so a header at 224 is stored
    // as 200.
    b.poke_u32(20 + 4 * i, static_cast<std::uint32_t>(at - (20 + 4 * i)));
  }
  b.poke_u32(8, o.directory_size.value_or(static_cast<std::uint32_t>(b.size())));
  b.poke_u32(12, static_cast<std::uint32_t>(b.size() - data_start));
  if (layout) *layout = l;
  return b.take();
}

std::vector<std::uint8_t> scxl_block(std::string_view tag, std::span<const std::uint8_t> payload) {
  ByteBuilder b;
  // The size covers the tag and the size word too, so a 4-byte payload gives 12.
  b.str(tag).u32(static_cast<std::uint32_t>(8 + payload.size())).bytes(payload);
  return b.take();
}

std::vector<std::uint8_t> schl_block(std::span<const std::uint8_t> pt_header) {
  return scxl_block("SCHl", pt_header);
}

std::vector<std::uint8_t> sccl_block(std::uint32_t count) {
  ByteBuilder b;
  b.u32(count);
  return scxl_block("SCCl", b.span());
}

std::vector<std::uint8_t> scdl_block(std::uint32_t samples,
                                     std::span<const std::vector<std::uint8_t>> channels) {
  ByteBuilder b;
  b.u32(samples);
  std::uint32_t off = 0;
  for (const auto& c : channels) {
    // Offsets count from the start of the first channel's data, not of the block. Channels of 30
    // and 45 bytes get 0 and 30.
    b.u32(off);
    off += static_cast<std::uint32_t>(c.size());
  }
  for (const auto& c : channels) b.bytes(c);
  return scxl_block("SCDl", b.span());
}

std::vector<std::uint8_t> scdl_channel(std::int16_t p1, std::int16_t p2,
                                       std::span<const std::uint8_t> frames) {
  ByteBuilder b;
  b.i16(p1).i16(p2).bytes(frames);
  return b.take();
}

std::vector<std::uint8_t> scel_block() { return scxl_block("SCEl", {}); }

std::vector<std::uint8_t> concat(std::initializer_list<std::span<const std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (auto p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::vector<std::uint8_t> crdl_file(std::span<const CrdlEntryPlan> entries, std::uint8_t version) {
  ByteBuilder b;
  b.str("CRDl").u8(version).zeros(27);
  // Ids without an entry are 0xFF, and entries after the eighth are ignored here and in the loop
  // below.
  for (std::size_t k = 0; k < 8; ++k) b.u8(k < entries.size() ? entries[k].id : 0xFF);
  b.zeros(360 - b.size());
  for (std::size_t k = 0; k < entries.size() && k < 8; ++k) {
    const std::size_t a = b.size();
    b.bytes(entries[k].a);
    // Two tables of eight offsets stand at 296 and 328 and end at 360, where the data begins. Each
    // offset is relative to its own word, so the first one is 360 - 296 = 64.
    b.poke_u32(296 + 4 * k, static_cast<std::uint32_t>(a - (296 + 4 * k)));
    const std::size_t bb = b.size();
    b.bytes(entries[k].b);
    b.poke_u32(328 + 4 * k, static_cast<std::uint32_t>(bb - (328 + 4 * k)));
  }
  return b.take();
}

std::array<std::uint8_t, 512> crdl_name_field(std::string_view name, std::size_t zeros) {
  std::array<std::uint8_t, 512> f{};
  // Stopping before 511 leaves at least one zero at the end, however long the name is.
  for (std::size_t i = 0; i < name.size() && zeros + i < 511; ++i) {
    f[zeros + i] = static_cast<std::uint8_t>(name[i]);
  }
  return f;
}

}  // namespace kvq_testkit
