/*
 * Makes test data for the MAD video format: an invented code book, the decoder tables that match
 * it, an executable image holding the same tables, and encoded frames and chunks. The code book
 * ties these together, since the lookup tables and the bit writer must agree on each code. Frame
 * builders write coefficients through the bit writer, pack the bits into 16-bit words and put a
 * frame header in front.
 */
#include "kvq_testkit/mad.hpp"

#include <algorithm>
#include <stdexcept>

#include "kvq_testkit/bytes.hpp"

namespace kvq_testkit {

namespace mad = kvq_formats::mad;

// No code may be a prefix of another, or two codes would claim the same lookup slots. The prefix
// 000001 must stay free as well, because escape() uses it.
std::vector<MadCode> invented_mad_codebook() {
  return {
      {0b11, 2, 0, 1},
      {0b011, 3, 0, -1},
      {0b0101, 4, 1, 1},
      {0b0100, 4, 0, 2},
      {0b0011, 4, 2, -2},
      {0b00101, 5, 0, 5},
      {0b00100, 5, 0, -5},
      {0b000111, 6, 3, 3},
      {0b000110, 6, 0, 40},
      {0b000101, 6, 5, -1},
      {0b000100, 6, 0, -40},
      // Six leading zeros, then a 1 within the next three bits.
      {0b000000110000, 12, 0, 100},
      // Eight leading zeros and a 1.
      {0b00000000101, 11, 1, 7},
      // Nine leading zeros.
      {0b00000000011, 11, 0, -100},
  };
}

namespace {

// Level sits in the top 10 bits, run in the next 6 and code length in the low byte. Run 5, level
// -1 and length 6 give 0xFFC50006.
std::uint32_t entry(std::uint32_t run, std::int32_t level, std::uint32_t length) {
  return (static_cast<std::uint32_t>(level) << 22) | (run << 16) | (length & 0xFF);
}

std::uint32_t leading_zeros(const MadCode& c) {
  std::uint32_t z = 0;
  while (z < c.length && ((c.bits >> (c.length - 1 - z)) & 1) == 0) ++z;
  return z;
}

// The code's first `n` bits, zero-padded when it is shorter.
std::uint32_t first_bits(const MadCode& c, std::uint32_t n) {
  return n >= c.length ? c.bits << (n - c.length) : c.bits >> (c.length - n);
}

}  // namespace

// Each code fills every slot whose index begins with its bits, so a lookup works whatever bits
// follow. The 4-bit code 0011 becomes 001100000 in 9 bits and fills the 32 slots from 96 to 127.
mad::MadTables invented_mad_tables() {
  mad::MadTables t;
  auto& codes = t.codes;
  // These markers go in before the codes. Slot 0 is nine zeros, 1 to 7 have six to eight leading
  // zeros, 8 to 15 begin with the escape prefix 000001, and 256 to 383 begin with 10.
  codes[0] = 15;
  std::fill(codes.begin() + 1, codes.begin() + 8, 31u);
  std::fill(codes.begin() + 8, codes.begin() + 16, 47u);
  std::fill(codes.begin() + 256, codes.begin() + 384, 63u);
  for (const MadCode& c : invented_mad_codebook()) {
    const std::uint32_t z = leading_zeros(c);
    if (z < 6) {  // first level: the next 9 bits
      const std::uint32_t from = first_bits(c, 9);
      for (std::uint32_t i = 0; i < (1u << (9 - c.length)); ++i) codes[from + i] = entry(c.run, c.level, c.length);
    } else if (z < 9) {  // after six zeros: the next 8 bits
      const std::uint32_t from = first_bits(c, 14) & 0xFF;
      for (std::uint32_t i = 0; i < (1u << (14 - c.length)); ++i) {
        // The length leaves out the six zeros already used to get here. The 12-bit code
        // 000000110000 fills slots 960 to 963 with length 6.
        codes[768 + from + i] = entry(c.run, c.level, c.length - 6);
      }
    } else {  // after nine zeros: the next 8 bits
      const std::uint32_t from = first_bits(c, 17) & 0xFF;
      for (std::uint32_t i = 0; i < (1u << (17 - c.length)); ++i) {
        codes[512 + from + i] = entry(c.run, c.level, c.length - 9);
      }
    }
  }
  // Small values: "0" is 0, "1" and five bits 1 to 16 and -16 to -1.
  for (std::uint32_t i = 1024; i < 1056; ++i) codes[i] = 1;
  for (std::int32_t k = 0; k < 16; ++k) {
    codes[1056 + k] = entry(0, k + 1, 6);
    codes[1072 + k] = entry(0, k - 16, 6);
  }
  static constexpr std::int32_t kRow[8] = {8, 16, 19, 22, 26, 27, 29, 34};
  for (std::size_t i = 0; i < 64; ++i) {
    t.quant[i] = i < 8 ? kRow[i] : 16;
    t.scales[i] = 4096;
    t.scan[i] = static_cast<std::uint32_t>(i);
  }
  // 8 × 16384 × 32768 = 2^32: DC values land in bits 16-23 as they are.
  t.scales[0] = 16384;
  // The scan remains a permutation of 0 to 63 but is no longer the identity, so a reader that
  // ignores it gives a different result.
  std::swap(t.scan[1], t.scan[32]);
  return t;
}

// Values follow the 8-byte tag with no padding or counts, so the order and the array sizes are the
// format.
std::vector<std::uint8_t> madtables_bin(const mad::MadTables& t) {
  ByteBuilder b;
  b.str("KVQMADT1");
  for (auto v : t.codes) b.u32(v);
  for (auto v : t.quant) b.i32(v);
  for (auto v : t.scales) b.i32(v);
  for (auto v : t.scan) b.u32(v);
  return b.take();
}

// Only the tables and the header fields that lead to them are filled in; the rest is zero. Raw
// offsets follow directly from the section sizes, so both sections must be appended in the order
// of their headers.
std::vector<std::uint8_t> mad_exe_image(const mad::MadTables& t, std::span<const MadCode> book,
                                        const MadExeOptions& options) {
  constexpr std::uint32_t kBase = 0x400000;
  constexpr std::uint32_t kHeader = 0x80;  // PE header offset
  // Section 1: code list A, code list B, quant (0x5BDF90 .. 0x5BEE70).
  constexpr std::uint32_t kS1 = mad::kExeCodesA;
  constexpr std::uint32_t kS1Size = mad::kExeQuant + 256 - kS1;
  // Section 2: scales, a gap, scan (0x5E283C .. 0x5E2A40).
  constexpr std::uint32_t kS2 = mad::kExeScales;
  constexpr std::uint32_t kS2Size = mad::kExeScan + 256 - kS2;
  const std::uint16_t sections = options.drop_scan_section ? 1 : 2;
  const std::uint32_t raw1 = 0x200;
  const std::uint32_t raw2 = raw1 + kS1Size;

  ByteBuilder b;
  b.str("MZ").zeros(58).u32(kHeader);
  b.zeros(kHeader - b.size());
  b.str("PE").u16(0).u16(0x14C).u16(sections).zeros(12).u16(0xE0).u16(0);
  // Optional header: only the image base (at PE + 52) is read.
  const std::size_t opt = b.size();
  b.zeros(0xE0);
  b.poke_u32(opt + 28, kBase);
  auto section = [&](std::string_view name, std::uint32_t va, std::uint32_t size, std::uint32_t raw) {
    b.name(name, 8).u32(size).u32(va - kBase).u32(size).u32(raw).zeros(16);
  };
  section(".rdata", kS1, kS1Size, raw1);
  if (!options.drop_scan_section) section(".data", kS2, kS2Size, raw2);
  b.zeros(raw1 - b.size());

  // List A: codes with fewer than eight leading zeros, whole; list B: the
  // rest without their eight leading zeros.
  auto record = [&](std::size_t at, const MadCode& c, std::uint32_t length, std::uint32_t bits) {
    b.poke_u32(at, length);
    b.poke_u32(at + 4, (c.run << 10) | (static_cast<std::uint32_t>(c.level) & 0x3FF));
    b.poke_u32(at + 8, 0);
    // The code is aligned to the top of 16 bits, so length may not exceed 16. For code 000101 with
    // run 5 and level -1, the record holds 6, 0x17FF, 0 and 0x1400.
    b.poke_u32(at + 12, bits << (16 - length));
  };
  std::size_t a = raw1;
  std::size_t bb = raw1 + (mad::kExeCodesB - kS1);
  b.zeros(kS1Size);
  for (const MadCode& c : book) {
    if (leading_zeros(c) < 8) {
      record(a, c, c.length, c.bits);
      a += 16;
    } else {
      // The bits need no change, as the eight dropped ones are zeros: 00000000101 is stored as 101
      // with length 3.
      record(bb, c, c.length - 8, c.bits);
      bb += 16;
    }
  }
  if (a > raw1 + (mad::kExeCodesB - kS1) || bb > raw1 + (mad::kExeQuant - kS1)) {
    throw std::logic_error("code book too large for the lists");
  }
  // Unused records (code 0) get the length whose range exponent is 31, so
  // the reader skips them: 14 − 15 in list A, 9 − 10 in list B.
  for (; a < raw1 + (mad::kExeCodesB - kS1); a += 16) b.poke_u32(a, 15);
  for (; bb < raw1 + (mad::kExeQuant - kS1); bb += 16) b.poke_u32(bb, 10);
  for (std::size_t i = 0; i < 64; ++i) {
    b.poke_u32(raw1 + (mad::kExeQuant - kS1) + 4 * i, static_cast<std::uint32_t>(t.quant[i]));
  }
  if (!options.drop_scan_section) {
    b.zeros(kS2Size);
    for (std::size_t i = 0; i < 64; ++i) {
      b.poke_u32(raw2 + 4 * i, static_cast<std::uint32_t>(t.scales[i]));
      // Scan entries are stored times 4 here, so 32 becomes 128; madtables_bin stores them plain.
      b.poke_u32(raw2 + (mad::kExeScan - kS2) + 4 * i, t.scan[i] * 4);
    }
  }
  return b.take();
}

// Highest bit first, the order in which the code book's patterns are written.
MadBitWriter& MadBitWriter::bits(std::uint32_t value, std::uint32_t n) {
  for (std::uint32_t i = n; i-- > 0;) bits_.push_back(((value >> i) & 1) != 0);
  return *this;
}

// A pair that the book lacks falls back to the 22-bit escape form, so callers need not know which
// pairs have codes.
MadBitWriter& MadBitWriter::coef(std::uint32_t run, std::int32_t level) {
  for (const MadCode& c : book_) {
    if (c.run == run && c.level == level) return bits(c.bits, c.length);
  }
  return escape(run, level);
}

// The masks keep 10 bits of level and 6 of run, so level must be within -512 to 511 and run within
// 0 to 63 to survive.
MadBitWriter& MadBitWriter::escape(std::uint32_t run, std::int32_t level) {
  bits(0b000001, 6);
  bits(static_cast<std::uint32_t>(level) & 0x3FF, 10);
  return bits(run & 0x3F, 6);
}

// Matches the small-value slots of invented_mad_tables: 1 is written as 32 and -16 as 48. The
// value must be within -16 to 16, as 17 would give the same bits as -16.
MadBitWriter& MadBitWriter::small(std::int32_t v) {
  if (v == 0) return bits(0, 1);
  if (v > 0) return bits(32 + static_cast<std::uint32_t>(v - 1), 6);
  return bits(48 + static_cast<std::uint32_t>(v + 16), 6);
}

// The first bit written becomes the top bit of its word, and the last word is filled up with
// zeros. The writer is left unchanged, so it can go on being used.
std::vector<std::uint8_t> MadBitWriter::finish(std::size_t zero_words) const {
  ByteBuilder b;
  for (std::size_t i = 0; i < bits_.size(); i += 16) {
    std::uint16_t w = 0;
    for (std::size_t j = 0; j < 16; ++j) {
      w = static_cast<std::uint16_t>(w << 1);
      if (i + j < bits_.size() && bits_[i + j]) w |= 1;
    }
    b.u16(w);
  }
  for (std::size_t i = 0; i < zero_words; ++i) b.u16(0);
  return b.take();
}

std::vector<std::uint8_t> mad_chunk(std::string_view tag, std::span<const std::uint8_t> body) {
  ByteBuilder b;
  // The size field counts the 8 header bytes too: a body of 3 bytes gives 11.
  b.str(tag.substr(0, 4)).u32(static_cast<std::uint32_t>(8 + body.size())).bytes(body);
  return b.take();
}

std::vector<std::uint8_t> mad_frame_chunk(char kind, std::int16_t width, std::int16_t height,
                                          std::int8_t quant_scale, std::uint32_t duration,
                                          std::span<const std::uint8_t> picture) {
  ByteBuilder b;
  // The header is 24 bytes long and counted in the size. mad_claiming_movie cuts off the same 24
  // bytes, so a change here must be made there too.
  b.str("MAD").u8(static_cast<std::uint8_t>(kind)).u32(static_cast<std::uint32_t>(24 + picture.size()));
  b.u32(0).u32(duration).i16(width).i16(height).u8(0).i8(quant_scale).u16(0).bytes(picture);
  return b.take();
}

std::vector<std::uint8_t> mad_flat_key_frame(std::int16_t width, std::int16_t height, std::uint32_t duration,
                                             std::int8_t dc) {
  // Sizes round up to whole 16-pixel macroblocks, and a negative size counts as none. A 64 x 32
  // frame has 4 x 2 = 8 of them, each with four luma and two chroma blocks.
  const int mbs = ((std::max<int>(width, 0) + 15) / 16) * ((std::max<int>(height, 0) + 15) / 16);
  MadBitWriter w;
  for (int i = 0; i < mbs * 6; ++i) w.dc(dc).end_of_block();
  return mad_frame_chunk('k', width, height, 1, duration, w.finish());
}

std::vector<std::uint8_t> mad_colour_key_frame(std::int16_t width, std::int16_t height, std::uint32_t duration,
                                               std::span<const MadBlockColour> colours) {
  const int mbs = ((std::max<int>(width, 0) + 15) / 16) * ((std::max<int>(height, 0) + 15) / 16);
  MadBitWriter w;
  for (int i = 0; i < mbs; ++i) {
    // Macroblocks beyond the end of the list get a default colour.
    const MadBlockColour c = static_cast<std::size_t>(i) < colours.size() ? colours[static_cast<std::size_t>(i)]
                                                                           : MadBlockColour{};
    for (int b = 0; b < 4; ++b) w.dc(c.y).end_of_block();
    w.dc(c.cb).end_of_block();
    w.dc(c.cr).end_of_block();
  }
  return mad_frame_chunk('k', width, height, 1, duration, w.finish());
}

std::vector<std::uint8_t> mad_claiming_movie(std::int16_t width, std::int16_t height) {
  std::vector<std::uint8_t> movie = mad_chunk("SCHl", std::vector<std::uint8_t>{1, 2, 3, 4});
  const auto sound = mad_chunk("SCDl", std::vector<std::uint8_t>{5, 6});
  const auto one = mad_flat_key_frame(16, 16, 0, 3);
  // Puts the picture data of a 16 x 16 frame under a header that claims the caller's size, so the
  // two need not agree.
  const auto frame = mad_frame_chunk('k', width, height, 1, 0, std::span(one).subspan(24));
  movie.insert(movie.end(), sound.begin(), sound.end());
  movie.insert(movie.end(), frame.begin(), frame.end());
  return movie;
}

}  // namespace kvq_testkit
