/*
 * Splits a movie into chunks and decodes its MAD frames to RGBA. The code, quantiser and scan
 * tables come from madtables.bin or out of kvq5.exe, and new_mad_decoder joins them with the
 * picture size. mad_decode_frame then turns bits into coefficients, coefficients into samples, and
 * samples into words that pack two pixels. MadDecoder keeps two such stores: current names the one
 * written next, the other holds the latest picture. Frames must be decoded in order, because those
 * not tagged with k copy blocks from the previous one.
 */
#include "kvq_formats/mad.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <fmt/format.h>
#include <string>

#include "kvq_base/try.hpp"
#include "kvq_formats/files.hpp"

namespace kvq_formats::mad {
namespace {

using bytes::fail;

constexpr std::uint8_t kTablesMagic[8] = {'K', 'V', 'Q', 'M', 'A', 'D', 'T', '1'};
constexpr std::uint64_t kTablesLen = 5128;
constexpr std::string_view kExe = "kvq5.exe";

std::int32_t as_i32(std::uint32_t v) { return static_cast<std::int32_t>(v); }
std::uint32_t as_u32(std::int32_t v) { return static_cast<std::uint32_t>(v); }

// Arithmetic shift right by 22: the signed 10-bit level of a code entry.
std::int32_t level_of(std::uint32_t e) { return as_i32(e) >> 22; }
// A code entry packs three fields: the signed level in bits 22 to 31, the run in bits 16 to 21,
// and in the low byte the number of bits to consume. In the first 512 entries a low byte above 9
// selects another step of mad_read_block instead.
std::uint32_t run_of(std::uint32_t e) { return (e >> 16) & 0x3F; }

Result<void> check_picture(const MadHeader& h) {
  // Negative sides count as 0 and pass, as they do in new_mad_decoder. The reported offset, 16 or
  // 18, is that of the side that is too large.
  const auto w = std::max<std::int32_t>(h.width, 0);
  const auto ht = std::max<std::int32_t>(h.height, 0);
  if (static_cast<std::uint32_t>(w) > kMaxPictureSide ||
      static_cast<std::uint32_t>(ht) > kMaxPictureSide) {
    return fail(FormatError::unexpected_value(
        "MAD picture size", static_cast<std::uint32_t>(w) > kMaxPictureSide ? 16 : 18,
        fmt::format("at most {}x{}", kMaxPictureSide, kMaxPictureSide), fmt::format("{}x{}", w, ht)));
  }
  return {};
}

Result<std::span<const std::uint8_t>> map_exe(std::span<const ExeSection> sections,
                                              std::span<const std::uint8_t> data,
                                              std::uint32_t address, std::uint64_t n) {
  for (const ExeSection& s : sections) {
    // Subtracting before comparing avoids the wrap that start + size could have. With start
    // 0x401000 and file_offset 0x400, address 0x401010 maps to file position 0x410.
    if (s.start <= address && address - s.start < s.size) {
      const std::uint64_t pos = static_cast<std::uint64_t>(s.file_offset) + (address - s.start);
      // The first section holding the address decides. The n bytes are checked against the file's
      // end, not against the section's size.
      if (pos > data.size() || n > data.size() - pos) break;
      return data.subspan(pos, n);
    }
  }
  return fail(FormatError::unexpected_value(kExe, address, "a mapped .rdata address", "unmapped"));
}

// Fills `count` = 2^exponent entries from `start` with `value`, cut at 1088.
void fill_codes(std::array<std::uint32_t, 1088>& codes, std::uint64_t start, std::uint32_t exponent,
                std::uint32_t value) {
  // Callers compute the exponent by unsigned subtraction, so a code one bit too long wraps to
  // 0xFFFFFFFF. Masked, that is 31, and nothing is written.
  exponent &= 31;
  if (exponent == 31 || start >= codes.size()) return;
  const std::uint64_t end = std::min<std::uint64_t>(start + (std::uint64_t{1} << exponent), codes.size());
  std::fill(codes.begin() + static_cast<std::ptrdiff_t>(start),
            codes.begin() + static_cast<std::ptrdiff_t>(end), value);
}

}  // namespace

std::vector<MadChunk> walk_mad_chunks(std::span<const std::uint8_t> data) {
  std::vector<MadChunk> chunks;
  std::uint64_t p = 0;
  // p stays within data.size(), so the subtraction cannot wrap. Eight bytes are the tag and length
  // of a chunk.
  while (data.size() - p >= 8) {
    const std::uint32_t len = bytes::le_u32(data, p + 4);
    // The length counts the 8 header bytes. A smaller one could stop p from advancing, and one
    // past the end would break the range that collect_movie_audio copies. The chunks found so far
    // are kept.
    if (len < 8 || len > data.size() - p) break;
    MadChunk& c = chunks.emplace_back();
    std::memcpy(c.tag.data(), data.data() + p, 4);
    c.offset = p;
    c.length = len;
    p += len;
  }
  return chunks;
}

bool is_video_frame(const MadChunk& c) {
  return c.tag[0] == 'M' && c.tag[1] == 'A' && c.tag[2] == 'D' &&
         (c.tag[3] == 'k' || c.tag[3] == 'm' || c.tag[3] == 'e');
}

std::span<const std::uint8_t> frame_bytes(std::span<const std::uint8_t> data, const MadChunk& c) {
  if (c.offset > data.size()) return {};
  // The slice may reach up to 64 bytes past the chunk, cut at the end of the data, so its size is
  // not the chunk length.
  const std::uint64_t n = std::min<std::uint64_t>(std::uint64_t{c.length} + 64, data.size() - c.offset);
  return data.subspan(c.offset, n);
}

std::vector<std::uint8_t> collect_movie_audio(std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> out;
  for (const MadChunk& c : walk_mad_chunks(data)) {
    if (c.tag[0] == 'S' && c.tag[1] == 'C') {
      const auto* first = data.data() + c.offset;
      // Copies the whole chunk, its 8 header bytes included, in file order.
      out.insert(out.end(), first, first + c.length);
    }
  }
  return out;
}

Result<MadHeader> parse_mad_header(std::span<const std::uint8_t> b) {
  // mad_decode_frame relies on this minimum when it skips 24 bytes to reach the coded bits.
  if (b.size() < 24) return fail(FormatError::truncated("mad", 0, 24));
  if (b[0] != 'M' || b[1] != 'A' || b[2] != 'D' || (b[3] != 'e' && b[3] != 'k' && b[3] != 'm')) {
    static constexpr std::uint8_t kMadk[4] = {'M', 'A', 'D', 'k'};
    return fail(FormatError::unknown_magic("mad", 0, kMadk, b.first(4)));
  }
  MadHeader h;
  std::memcpy(h.tag.data(), b.data(), 4);
  h.chunk_len = bytes::le_u32(b, 4);
  h.frame_duration = bytes::le_u32(b, 12);
  // The sides are signed 16-bit values: 0xFFFF reads as -1, which the decoder later treats as 0.
  h.width = static_cast<std::int16_t>(bytes::le_u16(b, 16));
  h.height = static_cast<std::int16_t>(bytes::le_u16(b, 18));
  h.quant_scale = static_cast<std::int8_t>(b[21]);
  return h;
}

Result<MadTables> parse_madtables_bin(std::span<const std::uint8_t> data) {
  // The exact length keeps the reads below in range, so they need no checks of their own.
  if (data.size() != kTablesLen) return fail(FormatError::truncated("madtables.bin", 0, kTablesLen));
  if (!std::equal(kTablesMagic, kTablesMagic + 8, data.begin())) {
    return fail(FormatError::unknown_magic("madtables.bin", 0, kTablesMagic, data.first(8)));
  }
  MadTables t;
  std::uint64_t p = 8;
  // The order of these loops is the file layout: 8 magic bytes, 1088 codes, then three tables of
  // 64, each entry four bytes wide. That makes 8 + 4352 + 768 = 5128.
  for (auto& v : t.codes) { v = bytes::le_u32(data, p); p += 4; }
  for (auto& v : t.quant) { v = as_i32(bytes::le_u32(data, p)); p += 4; }
  for (auto& v : t.scales) { v = as_i32(bytes::le_u32(data, p)); p += 4; }
  for (auto& v : t.scan) { v = bytes::le_u32(data, p); p += 4; }
  return t;
}

Result<std::vector<ExeSection>> parse_exe_sections(std::span<const std::uint8_t> data) {
  const std::uint64_t len = data.size();
  static constexpr std::uint8_t kMz[2] = {'M', 'Z'};
  static constexpr std::uint8_t kPe[4] = {'P', 'E', 0, 0};
  if (len < 64 || data[0] != 'M' || data[1] != 'Z') {
    return fail(FormatError::unknown_magic(kExe, 0, kMz, data.first(std::min<std::size_t>(len, 2))));
  }
  // The word at 60 gives the offset of the PE header. It is held in 64 bits so that the sums below
  // cannot wrap.
  const std::uint64_t h = bytes::le_u32(data, 60);
  if (len < h + 24 || !std::equal(kPe, kPe + 4, data.begin() + static_cast<std::ptrdiff_t>(h))) {
    // An offset past the end leaves n at 0, and the error then reports no bytes instead of slicing
    // out of range.
    const auto n = h >= len ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(4, len - h));
    return fail(FormatError::unknown_magic(kExe, h, kPe, n ? data.subspan(h, n) : data.first(0)));
  }
  if (len < h + 56) return fail(FormatError::truncated(kExe, h + 52, 4));
  const std::uint16_t n = bytes::le_u16(data, h + 6);
  // Section addresses in the file are relative to the image base; adding it gives the loaded
  // addresses that map_exe is asked for.
  const std::uint32_t base = bytes::le_u32(data, h + 52);
  const std::uint16_t opt = bytes::le_u16(data, h + 20);
  std::vector<ExeSection> sections;
  // Reserves no more than the number of 40-byte headers the file could hold, whatever count it
  // claims.
  sections.reserve(std::min<std::uint64_t>(n, len / 40));
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint64_t at = h + 24 + opt + 40ull * i;
    if (at > len || len - at < 40) return fail(FormatError::truncated(kExe, at, 40));
    // A section header has its address at 12, its size in memory at 8 and its file position at 20.
    sections.push_back({bytes::le_u32(data, at + 12) + base, bytes::le_u32(data, at + 8),
                        bytes::le_u32(data, at + 20)});
  }
  return sections;
}

Result<std::vector<ExeCode>> read_exe_code_table(std::span<const ExeSection> sections,
                                                 std::span<const std::uint8_t> data,
                                                 std::uint32_t start, std::uint32_t end) {
  // The table length is the distance between two addresses, cut to whole 16-byte records: a
  // distance of 1000 gives 992 bytes, or 62 records.
  const std::uint32_t n = ((end - start) % 16384) & ~15u;
  KVQ_TRY(const auto table, map_exe(sections, data, start, n));
  std::vector<ExeCode> list;
  list.reserve(n / 16);
  for (const bytes::Record rec : ByteReader(table).records(0, 16)) {
    // The word at offset 8 of a record is not used.
    list.push_back({rec.u32(0), rec.u32(4), rec.u32(12)});
  }
  return list;
}

std::array<std::uint32_t, 1088> build_mad_codes(std::span<const ExeCode> list_a,
                                                std::span<const ExeCode> list_b) {
  // The result has four regions: 0 to 511 for the first 9 bits of a code, 512 to 767 for 8 bits
  // after nine zeros, 768 to 1023 for 8 bits after six zeros, and 1024 to 1087 for 6-bit motion
  // values. mad_read_block and mad_decode_frame depend on these offsets.
  std::array<std::uint32_t, 1088> codes{};
  // These low bytes are markers, not lengths. 15 and 31 lead to the second lookups, 47 to the
  // escape form and 63 to the end of the block. Entries 256 to 383, for example, are the 9-bit
  // values that begin with 10.
  codes[0] = 15;
  std::fill(codes.begin() + 1, codes.begin() + 8, 31u);
  std::fill(codes.begin() + 8, codes.begin() + 16, 47u);
  std::fill(codes.begin() + 256, codes.begin() + 384, 63u);
  // The low ten bits of v become the level and the next six the run: 0x0801 gives level 1 and run
  // 2.
  auto payload = [](std::uint32_t v) { return (v << 22) | ((v << 6) & 0x3F0000u); };
  for (const ExeCode& r : list_a) {
    const std::uint32_t p = payload(r.value);
    // Codes are left-aligned in 16 bits. A length shorter than the index leaves free low bits, so
    // the entry is repeated for each value of them: code 0xC000 with length 3 fills 64 entries
    // from 384.
    if ((r.code >> 10) & 0x3F) {
      fill_codes(codes, r.code >> 7, 9u - r.length, p | (r.length & 0xFF));
    } else {
      // With six leading zeros the first lookup has already consumed those bits, so a length of 10
      // is stored as 4.
      fill_codes(codes, 768ull + (r.code >> 2), 14u - r.length, p | ((r.length - 6u) & 0xFF));
    }
  }
  for (const ExeCode& r : list_b) {
    const std::uint32_t p = payload(r.value);
    // Codes of list_b omit eight leading zeros. With the top bit clear, the first lookup consumes
    // nine zeros, one of them from the stored code, which leaves length - 1. With it set, just six
    // were consumed and two omitted zeros remain, which gives length + 2.
    if ((r.code & 0x8000) == 0) {
      fill_codes(codes, 512ull + (r.code >> 7), 9u - r.length, p | ((r.length - 1u) & 0xFF));
    } else {
      fill_codes(codes, 768ull + (r.code >> 10), 6u - r.length, p | ((r.length + 2u) & 0xFF));
    }
  }
  // In a motion value a leading 0 bit alone means zero, so half of the 64 entries take one bit.
  // The other half take six: 10 plus four bits gives 1 to 16, and 11 plus four bits gives -16 to
  // -1. The mask keeps negative levels within ten bits.
  std::fill(codes.begin() + 1024, codes.begin() + 1056, 1u);
  for (std::uint32_t k = 0; k < 16; ++k) {
    codes[1056 + k] = ((k + 1) << 22) | 6;
    codes[1072 + k] = (((k - 16) & 0x3FF) << 22) | 6;
  }
  return codes;
}

Result<MadTables> read_mad_tables_from_exe(std::span<const std::uint8_t> data) {
  KVQ_TRY(const std::vector<ExeSection> sections, parse_exe_sections(data));
  KVQ_TRY(const auto quant, map_exe(sections, data, kExeQuant, 256));
  KVQ_TRY(const auto scales, map_exe(sections, data, kExeScales, 256));
  KVQ_TRY(const auto scan, map_exe(sections, data, kExeScan, 256));
  MadTables t;
  for (std::size_t i = 0; i < 64; ++i) {
    t.quant[i] = as_i32(bytes::le_u32(quant, 4 * i));
    t.scales[i] = as_i32(bytes::le_u32(scales, 4 * i));
    // The executable's values are four times the block index that mad_read_block needs.
    t.scan[i] = bytes::le_u32(scan, 4 * i) / 4;
  }
  static constexpr std::int32_t kMpegRow[8] = {8, 16, 19, 22, 26, 27, 29, 34};
  // Checks that the fixed addresses hit the expected data. An executable laid out differently
  // fails here instead of yielding wrong tables.
  if (!std::equal(kMpegRow, kMpegRow + 8, t.quant.begin())) {
    std::string found = "[";
    for (std::size_t i = 0; i < 8; ++i) found += fmt::format("{}{}", i ? ", " : "", t.quant[i]);
    found += "]";
    return fail(FormatError::unexpected_value(kExe, kExeQuant,
                                              "the MPEG-1 default intra quantiser matrix", found));
  }
  // The tables adjoin, so the start of the next one ends the one before: list_a stops at
  // kExeCodesB and list_b at kExeQuant.
  KVQ_TRY(const auto list_a, read_exe_code_table(sections, data, kExeCodesA, kExeCodesB));
  KVQ_TRY(const auto list_b, read_exe_code_table(sections, data, kExeCodesB, kExeQuant));
  t.codes = build_mad_codes(list_a, list_b);
  return t;
}

Result<MadTables> load_mad_tables(const std::filesystem::path& folder) {
  // madtables.bin takes precedence. If it can be read but not parsed, its error is returned and
  // the executable is not tried.
  if (auto path = files::find_file_nocase(folder, "madtables.bin")) {
    if (auto bytes = files::read_file(*path)) return parse_madtables_bin(*bytes);
  }
  if (auto path = files::find_file_nocase(folder, "kvq5.exe")) {
    if (auto bytes = files::read_file(*path)) return read_mad_tables_from_exe(*bytes);
  }
  return fail(FormatError::truncated(kExe, 0, 1));
}

Result<MadDecoder> new_mad_decoder(MadTables tables, const MadHeader& header, std::uint64_t file_size) {
  KVQ_TRY_VOID(check_picture(header));
  MadDecoder d;
  d.width = static_cast<std::uint32_t>(std::max<std::int32_t>(header.width, 0));
  d.height = static_cast<std::uint32_t>(std::max<std::int32_t>(header.height, 0));
  // Below 2^12 each side and file sizes below 2^55: neither product wraps.
  const std::uint64_t picture = std::uint64_t{d.width} * d.height * 4;
  // Limits the picture by the size of the movie, so that a tiny file cannot claim a large one. No
  // picture memory is allocated here.
  const std::uint64_t most =
      std::min<std::uint64_t>(file_size, std::uint64_t{1} << 55) * kMaxPictureBytesPerFileByte;
  if (picture > most) {
    return fail(FormatError::unexpected_value(
        "MAD picture size", 16,
        fmt::format("a picture a {}-byte movie can hold (at most {} RGBA bytes)", file_size, most),
        fmt::format("{}x{}", d.width, d.height)));
  }
  d.tables = std::move(tables);
  // One word covers two pixels. An odd width rounds down, and its last column is not stored.
  d.stride = d.width / 2;
  return d;
}

namespace detail {

BitReader::BitReader(const std::uint8_t* w, std::uint64_t n) : window(w), len(n) {
  // Unread bits sit at the top of the cache, the earlier 16-bit word uppermost.
  cache = (word(0) << 16) | word(2);
}

void BitReader::consume(std::uint32_t n) {
  cache <<= (n % 32);
  count -= n;
  // count is the number of unread bits in the cache. With 10 left, the new word is shifted by 6 to
  // sit right below them, and count becomes 26. After normal codes at least 16 bits remain, enough
  // for the 9-bit lookup and the 16-bit escape.
  if (count <= 15) {
    // A hostile table can take more bits than the cache holds; the word then
    // lands where a 32-bit shift of the original would put it.
    const auto shift = static_cast<std::uint64_t>(16 - count);
    cache |= word(pos) << (shift % 32);
    pos += 2;
    count += 16;
  }
}

std::array<std::int32_t, 64> mad_dequantiser(const MadTables& t, std::int8_t quant_scale) {
  // Unsigned 64-bit products: hostile tables wrap instead of overflowing;
  // in-range values give the signed results.
  auto entry = [](std::uint64_t product) {
    const auto p = static_cast<std::int64_t>(product + 32768u);
    return as_i32(static_cast<std::uint32_t>(static_cast<std::uint64_t>(p >> 16)));
  };
  auto u = [](std::int64_t v) { return static_cast<std::uint64_t>(v); };
  std::array<std::int32_t, 64> deq{};
  // The first entry ignores quant_scale. Adding 32768 before the shift by 16 rounds, so the result
  // is half of quant times scale.
  deq[0] = entry(u(t.quant[0]) * u(t.scales[0]) * 32768u);
  const std::uint64_t s = u(std::int64_t{quant_scale} * 4096);
  // The factor 4096 against the shift by 16 divides by 16: quant 16, scale 100 and quant_scale 2
  // give 3200 / 16 = 200.
  for (std::size_t i = 1; i < 64; ++i) deq[i] = entry(u(t.quant[i]) * s * u(t.scales[i]));
  return deq;
}

// Decodes one block into coeffs, already dequantised and in block order. Returns the scan position
// reached, where 1 means that nothing but the first coefficient was coded; mad_decode_frame uses
// that to skip the transform.
std::uint64_t mad_read_block(BitReader& bits, const MadTables& t,
                             const std::array<std::int32_t, 64>& deq,
                             std::array<std::int32_t, 64>& coeffs) {
  coeffs.fill(0);
  // The first coefficient is a plain signed byte without a code. Products are formed unsigned so
  // that they wrap instead of overflowing.
  coeffs[0] = as_i32(as_u32(static_cast<std::int8_t>(bits.peek(8))) * as_u32(deq[0]));
  bits.consume(8);
  std::uint64_t n = 1;
  for (;;) {
    // The low byte of this entry picks the branch: a length up to 9, or one of the markers set in
    // build_mad_codes.
    std::uint32_t e = t.codes[bits.peek(9)];
    const std::uint32_t b = e & 0xFF;
    std::uint32_t take;
    if (b == 0) {
      // No code of the tables filled this entry: nothing would be consumed.
      return n;
    } else if (b <= 9) {
      take = b;
    } else if (b <= 15) {
      // Nine zero bits are dropped before the second lookup, whose stored length counts just the
      // bits after them.
      bits.consume(9);
      e = t.codes[512 + bits.peek(8)];
      take = e & 0xFF;
    } else if (b <= 31) {
      bits.consume(6);
      e = t.codes[768 + bits.peek(8)];
      take = e & 0xFF;
    } else if (b <= 47) {
      bits.consume(6);
      // An escape carries ten bits of level and six of run, the same layout as the upper half of a
      // table entry. The 16 put in the low byte fits that form, and level_of and run_of work
      // unchanged.
      e = (bits.cache & 0xFFFF0000u) | 16;
      take = 16;
    } else {
      bits.consume(2);
      return n;
    }
    bits.consume(take);
    // The run skips zero coefficients: from n = 1 a run of 2 stores at scan position 3 and goes on
    // at 4.
    n += run_of(e);
    // Positions from 64 on are not stored, but reading continues to the end code so that the next
    // block starts at the right bit.
    if (n < 64) {
      const std::uint32_t j = t.scan[n];
      // A position outside the block (a damaged scan table) is dropped.
      if (j < 64) coeffs[j] = as_i32(as_u32(level_of(e)) * as_u32(deq[j]));
    }
    n += 1;
    // Ends a block that has no end code once the reader has passed the window.
    if (bits.pos > bits.len) return std::min<std::uint64_t>(n, 64);
  }
}

namespace {

inline std::uint32_t k_mul(std::uint32_t v) {
  // Multiplies by about 0.70711: the high half of the product carries half the factor and is then
  // doubled. The bit lost in between makes results even, so 1000 gives 706.
  const std::int64_t p = std::int64_t{as_i32(v)} * 1518500250;
  return as_u32(static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(p >> 32)))) * 2u;
}

inline std::uint32_t r_round(double v) {
  // The constant is 2^52 + 2^51, which leaves no room for fraction bits. The addition itself
  // rounds to nearest, ties to even, and the low 32 bits hold the integer, negative ones in two's
  // complement.
  const double r = v + 6755399441055744.0;
  return static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(r));
}

constexpr double kC1 = 0.3826834261417389;
constexpr double kC2 = 0.5411961078643799;
constexpr double kC3 = 1.3065630197525024;

}  // namespace

// Transforms eight adjacent inputs into eight outputs ys apart. Sums are unsigned, so large values
// wrap. If just the first input is non-zero, the outputs all equal it, which mad_idct_block uses
// as a shortcut.
void mad_idct_column(const std::int32_t* xs, std::int32_t* y, std::size_t ys) {
  std::uint32_t x[8];
  for (int i = 0; i < 8; ++i) x[i] = as_u32(xs[i]);
  const std::uint32_t e0 = x[0] + x[4];
  const std::uint32_t e1 = x[0] - x[4];
  const std::uint32_t t = k_mul(x[2] - x[6]);
  const std::uint32_t e2 = x[2] + x[6] + t;
  const std::uint32_t s17 = x[1] + x[7];
  const std::uint32_t s35 = x[3] + x[5];
  const std::uint32_t s = s17 + s35;
  const std::uint32_t u = k_mul(s17 - s35);
  const double d53 = static_cast<double>(as_i32(x[5] - x[3]));
  const double d17 = static_cast<double>(as_i32(x[1] - x[7]));
  // Sharing z saves a multiplication. Since kC2 + kC1 and kC3 - kC1 both come to about 0.92388, v
  // is d53 * 0.92388 + d17 * 0.38268 and a is d17 * 0.92388 - d53 * 0.38268. The order of these
  // floating-point steps affects rounding.
  const double z = (d53 + d17) * kC1;
  const std::uint32_t v = r_round(d53 * kC2 + z);
  const std::uint32_t a = r_round(d17 * kC3 - z);
  y[0 * ys] = as_i32((s + a) + (e2 + e0));
  y[7 * ys] = as_i32((e2 + e0) - (s + a));
  y[1 * ys] = as_i32((u + a) + (e1 + t));
  y[6 * ys] = as_i32((e1 + t) - (u + a));
  y[2 * ys] = as_i32((u + v) + (e1 - t));
  y[5 * ys] = as_i32((e1 - t) - (u + v));
  y[3 * ys] = as_i32((e0 - e2) + v);
  y[4 * ys] = as_i32((e0 - e2) - v);
}

void mad_idct_block(const std::array<std::int32_t, 64>& c, std::array<std::int32_t, 64>& out) {
  // Rows of mid are 9 apart with the last entry unused; the highest index written is 9 * 7 + 7 =
  // 70.
  std::int32_t mid[8 * 9];
  for (std::size_t i = 0; i < 8; ++i) {
    const std::int32_t* line = c.data() + 8 * i;
    if ((line[1] | line[2] | line[3] | line[4] | line[5] | line[6] | line[7]) == 0) {
      // Gives what mad_idct_column would for a line whose other seven values are zero.
      for (std::size_t j = 0; j < 8; ++j) mid[9 * j + i] = line[0];
    } else {
      mad_idct_column(line, mid + i, 9);
    }
  }
  // Line i of the first pass went to column i of mid, so this pass reads across the lines and
  // needs them all finished.
  for (std::size_t j = 0; j < 8; ++j) mad_idct_column(mid + 9 * j, out.data() + 8 * j, 1);
}

}  // namespace detail

namespace {

inline std::uint32_t stored(std::int32_t entry) {
  // Samples are held with 16 fraction bits, which are dropped here. The signed byte above them is
  // limited to -64..63 and stored as 0..127: a sample of 10 becomes 74 and one of 100 becomes 127.
  const auto s = static_cast<std::int8_t>((as_u32(entry) >> 16) & 0xFF);
  return static_cast<std::uint32_t>(std::clamp<int>(s, -64, 63) + 64);
}

struct BlockPlace {
  std::uint32_t work;      // offset in the work area
  std::uint32_t row_step;  // work entries per row
  std::uint32_t picture_dx;  // words right of the macroblock's base
  std::uint32_t picture_dy;  // rows below it
};
// Four blocks tile the 16 by 16 luma area, where 128 is eight rows of 16. The last two, at 256 and
// 320, are the cb and cr blocks with rows of 8.
constexpr BlockPlace kBlocks[6] = {{0, 16, 0, 0},   {8, 16, 4, 0}, {128, 16, 0, 8},
                                   {136, 16, 4, 8}, {256, 8, 0, 0}, {320, 8, 0, 0}};

}  // namespace

Result<std::uint64_t> mad_decode_frame(MadDecoder& d, std::span<const std::uint8_t> frame) {
  // Both header checks come before the decoder is touched, so a failure leaves its stores and
  // current as they were. The frame's own size is just checked; d.width and d.height steer the
  // decoding.
  KVQ_TRY(const MadHeader h, parse_mad_header(frame));
  KVQ_TRY_VOID(check_picture(h));
  const MadTables& t = d.tables;
  const auto deq = detail::mad_dequantiser(t, h.quant_scale);
  const auto window = frame.subspan(24);
  detail::BitReader bits(window.data(), window.size());
  auto& cur = d.frames[static_cast<std::size_t>(d.current)];
  const auto& ref = d.frames[static_cast<std::size_t>(1 - d.current)];
  // A store is sized when the first frame arrives for it, not when the
  // header is read.
  cur.resize(static_cast<std::size_t>(d.stride) * d.height);
  const std::uint64_t ref_len = ref.size();
  // Frames tagged with k carry no mode bits, and their blocks are all coded.
  const bool key = h.tag[3] == 'k';
  const std::uint32_t stride = d.stride;
  std::array<std::int32_t, 64> coeffs{};
  std::array<std::int32_t, 64> pixels{};
  auto& work = d.work;

  auto ref_word = [&](std::uint32_t index) -> std::uint32_t {
    // Motion can point outside the store, also to negative indices. Such reads give 0, as do reads
    // from a store that is still empty.
    const std::int32_t i = as_i32(index);
    return i < 0 || static_cast<std::uint64_t>(i) >= ref_len ? 0u : ref[static_cast<std::size_t>(i)];
  };

  if (d.width != 0 && d.height != 0) {
    for (std::uint32_t y = 0; y < d.height; y += 16) {
      for (std::uint32_t x = 0; x < d.width; x += 16) {
        std::uint32_t base = stride * y + x / 2;
        // A set bit in mode means that block is copied from the reference; a clear bit means it is
        // coded.
        std::uint32_t mode = 0;
        std::uint32_t odd = 0;
        if (!key) {
          bool motion = false;
          // A 1 bit copies all six blocks. The prefix 01 is read as part of an 8-bit mode whose
          // low six bits are the block flags. The prefix 00 leaves all blocks coded and without
          // motion.
          if (bits.peek(1) == 1) {
            bits.consume(1);
            mode = 0x3FF;
            motion = true;
          } else if (bits.peek(2) == 1) {
            mode = bits.peek(8);
            bits.consume(8);
            motion = true;
          } else {
            bits.consume(2);
          }
          if (motion) {
            const std::uint32_t ex = t.codes[1024 + bits.peek(6)];
            bits.consume(ex & 0xFF);
            const std::uint32_t ey = t.codes[1024 + bits.peek(6)];
            bits.consume(ey & 0xFF);
            const std::int32_t mx = level_of(ex);
            const std::int32_t my = level_of(ey);
            // Words hold two pixels, so the horizontal motion splits into whole words and an odd
            // pixel: -3 becomes -2 words plus 1 pixel.
            base += as_u32(mx >> 1) + stride * as_u32(my);
            odd = as_u32(mx) & 1;
          }
        }
        for (std::uint32_t blk = 0; blk < 6; ++blk) {
          const BlockPlace& pl = kBlocks[blk];
          std::int32_t* dst = work.data() + pl.work;
          if (mode & (1u << blk)) {
            const std::uint32_t ed = t.codes[1024 + bits.peek(6)];
            bits.consume(ed & 0xFF);
            // Copied blocks add a signed correction. Subtracting 64 undoes the offset of stored
            // bytes: byte 74 with correction 2 gives 12, which is stored again as 76.
            const std::uint32_t w = as_u32(level_of(ed)) - 64u;
            for (std::uint32_t r = 0; r < 8; ++r) {
              for (std::uint32_t k = 0; k < 8; ++k) {
                std::uint32_t byte;
                // The left pixel of a word is in its top byte, and c / 2 moves on to the next word
                // after an odd one.
                if (blk < 4) {
                  const std::uint32_t c = k + odd;
                  const std::uint32_t word =
                      ref_word(base + pl.picture_dx + pl.picture_dy * stride + r * stride + c / 2);
                  byte = (c & 1) ? (word >> 16) & 0xFF : word >> 24;
                } else {
                  // A word has one cb and one cr sample, and they are shared by two rows, hence
                  // the step of two rows. The odd pixel does not apply here.
                  const std::uint32_t word = ref_word(base + r * 2 * stride + k);
                  byte = blk == 4 ? (word >> 8) & 0xFF : word & 0xFF;
                }
                dst[r * pl.row_step + k] = as_i32(((byte + w) & 0xFF) << 16);
              }
            }
          } else {
            const std::uint64_t n = detail::mad_read_block(bits, t, deq, coeffs);
            // With just the first coefficient the transform would give this same flat block.
            if (n == 1) {
              for (std::uint32_t r = 0; r < 8; ++r) std::fill_n(dst + r * pl.row_step, 8, coeffs[0]);
            } else {
              detail::mad_idct_block(coeffs, pixels);
              for (std::uint32_t r = 0; r < 8; ++r) {
                std::copy_n(pixels.data() + 8 * r, 8, dst + r * pl.row_step);
              }
            }
          }
        }
        // Blocks at the edges are decoded in full to keep the bit position right, and are clipped
        // here. With width 17 the stride is 8, so the macroblock at x = 16 writes no words.
        const std::uint32_t rows = std::min<std::uint32_t>(16, d.height - y);
        const std::uint32_t words = std::min<std::uint32_t>(8, stride > x / 2 ? stride - x / 2 : 0);
        for (std::uint32_t j = 0; j < rows && words > 0; ++j) {
          std::uint32_t* out = cur.data() + static_cast<std::size_t>(y + j) * stride + x / 2;
          const std::int32_t* luma = work.data() + 16 * j;
          // Halving j makes two picture rows share one row of colour samples.
          const std::int32_t* cb = work.data() + 256 + 8 * (j / 2);
          const std::int32_t* cr = work.data() + 320 + 8 * (j / 2);
          for (std::uint32_t k = 0; k < words; ++k) {
            out[k] = (stored(luma[2 * k]) << 24) | (stored(luma[2 * k + 1]) << 16) |
                     (stored(cb[k]) << 8) | stored(cr[k]);
          }
        }
      }
    }
  }
  // The finished store becomes the reference for the next frame and the source for
  // mad_frame_to_rgba.
  d.current = 1 - d.current;
  return bits.pos;
}

void mad_frame_to_rgba(const MadDecoder& d, std::vector<std::uint8_t>& out) {
  out.assign(static_cast<std::size_t>(d.width) * d.height * 4, 0);
  // A width below 2 has no stored words, so the output stays zero.
  if (d.width < 2) return;
  // The colour terms depend on one chroma byte each: tabulate them once.
  std::array<int, 256> dr{}, dg_b{}, dg_r{}, db{};
  for (int v = 0; v < 256; ++v) {
    // Stored samples are centred near 64. The tables have 256 entries so that a whole byte can
    // index them unchecked.
    const float c = static_cast<float>(v) - 63.5f;
    dr[v] = static_cast<int>(std::nearbyint(c * 1.402f));
    dg_b[v] = static_cast<int>(std::nearbyint(c * -0.3441f));
    dg_r[v] = static_cast<int>(std::nearbyint(c * -0.7141f));
    db[v] = static_cast<int>(std::nearbyint(c * 1.772f));
  }
  auto clamp8 = [](int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); };
  // A store no frame has been decoded into yet holds zero words.
  const auto& store = d.frames[static_cast<std::size_t>(1 - d.current)];
  const bool sized = store.size() >= static_cast<std::size_t>(d.stride) * d.height;
  // One row of zero words stands in for each row when the store has not been sized.
  const std::vector<std::uint32_t> zero_row(sized ? 0 : d.stride, 0);
  for (std::uint32_t row = 0; row < d.height; ++row) {
    const std::uint32_t* words = sized ? store.data() + static_cast<std::size_t>(row) * d.stride : zero_row.data();
    // Recomputed per row, because an odd width leaves a last pixel that the word loop does not
    // reach and that stays zero.
    std::uint8_t* px = out.data() + static_cast<std::size_t>(row) * d.width * 4;
    for (std::uint32_t k = 0; k < d.stride; ++k) {
      const std::uint32_t w = words[k];
      const std::uint32_t cr = w & 0xFF;
      const std::uint32_t cb = (w >> 8) & 0xFF;
      const int r = dr[cr];
      const int g = dg_b[cb] + dg_r[cr];
      const int b = db[cb];
      const int ys[2] = {static_cast<int>(w >> 24), static_cast<int>((w >> 16) & 0xFF)};
      for (int y : ys) {
        // Widens 0..127 to 1..255 before the limit. With y, cb and cr all 64, the colour terms are
        // 1, 0 and 1, giving 131, 129 and 131.
        px[0] = clamp8(2 * (y + r) + 1);
        px[1] = clamp8(2 * (y + g) + 1);
        px[2] = clamp8(2 * (y + b) + 1);
        px[3] = 255;
        px += 4;
      }
    }
  }
}

std::vector<std::uint8_t> mad_frame_to_rgba(const MadDecoder& d) {
  std::vector<std::uint8_t> out;
  mad_frame_to_rgba(d, out);
  return out;
}

// A frame that fails to decode is not reported: the stores do not swap, so the previous picture is
// returned again.
MadPicture mad_next_frame(MadDecoder& d, std::span<const std::uint8_t> frame) {
  (void)mad_decode_frame(d, frame);
  return {mad_frame_to_rgba(d), d.width, d.height};
}

}  // namespace kvq_formats::mad
