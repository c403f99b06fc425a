#include "kvq_formats/refpack.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "kvq_base/try.hpp"

namespace kvq_formats::refpack {
namespace {

constexpr std::uint8_t kMagic[] = {0x10, 0xFB};

// Room kept past the end of the output so that literals and copies can move
// in whole 32-byte steps: a step may write up to 31 bytes past the command's
// end, which later commands overwrite or the final resize cuts off.
constexpr std::size_t kSlack = 32;
// Room that lets a command skip its bound tests: in the stream, the longest
// command with its literals read in 32-byte steps (1 + 128); in the output,
// the most a command writes with the steps' overrun (3 + 1056).
constexpr std::size_t kFastInput = 136;
constexpr std::size_t kFastOutput = 1088;

std::uint32_t read_be(std::span<const std::uint8_t> d, std::size_t pos, std::size_t width) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < width; ++i) v = (v << 8) | d[pos + i];
  return v;
}

inline void copy16(std::uint8_t* dst, const std::uint8_t* src) { std::memcpy(dst, src, 16); }
// Two 16-byte steps one after the other: with a distance of 16 to 31 the
// second reads what the first has just written, which is already final.
inline void copy32(std::uint8_t* dst, const std::uint8_t* src) {
  copy16(dst, src);
  copy16(dst + 16, src + 16);
}

// Appends `n` bytes, each equal to the byte `distance` positions before it,
// so a distance below the length repeats the last `distance` bytes. The
// caller guarantees 1 <= distance <= bytes written and kSlack bytes of room.
inline void copy_back(std::uint8_t* op, std::size_t distance, std::size_t n) {
  const std::uint8_t* src = op - distance;
  if (distance >= 16) [[likely]] {
    // Each 16-byte step reads only bytes that are already final; the first
    // 32 bytes are copied without a test, as most copies are shorter.
    copy32(op, src);
    for (std::size_t i = 32; i < n; i += 32) copy32(op + i, src + i);
  } else {
    // The output repeats with period `distance`: build 16 bytes of it once
    // and store them every `step` bytes, the largest multiple of the period
    // that fits in 16. No step reads what an earlier one wrote, which would
    // stall on store forwarding.
    std::uint8_t pattern[16];
    for (std::size_t k = 0; k < distance; ++k) pattern[k] = src[k];
    for (std::size_t k = distance; k < 16; ++k) pattern[k] = pattern[k - distance];
    const std::size_t step = 16 - 16 % distance;
    for (std::size_t i = 0; i < n; i += step) std::memcpy(op + i, pattern, 16);
  }
}

// How to decode a copy command from its first byte, so that the three
// layouts need no branch (their mix is too even for a branch to guess): each
// value is a fixed part plus a masked field of the command word w, the bytes
// b0 b1 b2 b3 read as one big-endian number.
struct CopyCode {
  std::uint32_t dist_base;
  std::uint32_t dist_mask;  // of w >> dist_shift
  std::uint16_t len_base;
  std::uint16_t len_mask;   // of w (b3)
  std::uint8_t dist_shift;
};

constexpr std::array<CopyCode, 0xE0> make_copy_codes() {
  std::array<CopyCode, 0xE0> t{};
  for (std::uint32_t b0 = 0; b0 < 0xE0; ++b0) {
    CopyCode& c = t[b0];
    if (b0 < 0x80) {
      // distance ((b0 & 0x60) << 3) + b1 + 1, length ((b0 >> 2) & 7) + 3
      c = {((b0 & 0x60) << 3) + 1, 0xFF, static_cast<std::uint16_t>(((b0 >> 2) & 7) + 3), 0, 16};
    } else if (b0 < 0xC0) {
      // distance ((b1 & 0x3F) << 8) + b2 + 1, length (b0 & 0x3F) + 4, literals b1 >> 6
      c = {1, 0x3FFF, static_cast<std::uint16_t>((b0 & 0x3F) + 4), 0, 8};
    } else {
      // distance ((b0 & 0x10) << 12) + (b1 << 8) + b2 + 1, length ((b0 & 0x0C) << 6) + b3 + 5
      c = {((b0 & 0x10) << 12) + 1, 0xFFFF, static_cast<std::uint16_t>(((b0 & 0x0C) << 6) + 5),
           0xFF, 8};
    }
  }
  return t;
}
constexpr std::array<CopyCode, 0xE0> kCopyCodes = make_copy_codes();

// Positions in the stream and in the output while decoding.
struct Cursor {
  const std::uint8_t* ip;
  std::uint8_t* op;
};

// Decodes commands while the stream has kFastInput bytes left before
// `ip_stop` and the output kFastOutput bytes of room before `op_stop`, so no
// command needs a bound test. Stops before a command that lacks the room and
// before a terminator. A copy from before the output's start returns false,
// with the cursor's stream position after the command's literals. Kept out
// of line so that its loop gets the registers to itself.
[[gnu::noinline]] bool decode_fast(Cursor& c, const std::uint8_t* ip_stop,
                                   const std::uint8_t* base, const std::uint8_t* op_stop) {
  const std::uint8_t* ip = c.ip;
  std::uint8_t* op = c.op;
  bool ok = true;
  while (ip < ip_stop && op < op_stop) {
    const std::uint32_t w = (std::uint32_t{ip[0]} << 24) | (std::uint32_t{ip[1]} << 16) |
                            (std::uint32_t{ip[2]} << 8) | ip[3];
    const std::uint32_t b0 = w >> 24;
    if (b0 < 0xE0) [[likely]] {
      // The next command's position is the loop's critical path: derive it
      // with plain arithmetic rather than behind a table load.
      const std::size_t cmd_len = 2 + (b0 >> 7) + ((b0 >> 6) == 3);
      const std::size_t literals = (b0 >> 6) == 2 ? ((w >> 22) & 3) : (b0 & 3);
      const CopyCode& k = kCopyCodes[b0];
      const std::size_t length = k.len_base + (w & k.len_mask);
      const std::size_t distance = k.dist_base + ((w >> k.dist_shift) & k.dist_mask);
      const std::uint8_t* lit = ip + cmd_len;
      std::memcpy(op, lit, 4);  // the 0-3 literals in one step
      op += literals;
      ip = lit + literals;
      if (distance > static_cast<std::size_t>(op - base)) [[unlikely]] {
        ok = false;
        break;
      }
      copy_back(op, distance, length);
      op += length;
    } else if (b0 < 0xFC) {
      const std::size_t literals = ((b0 & 0x1F) << 2) + 4;
      copy32(op, ip + 1);
      for (std::size_t i = 32; i < literals; i += 32) copy32(op + i, ip + 1 + i);
      op += literals;
      ip += 1 + literals;
    } else {
      break;
    }
  }
  c.ip = ip;
  c.op = op;
  return ok;
}

// The first position from which `room` bytes no longer fit before the end.
template <class T>
T* fast_stop(T* first, std::size_t size, std::size_t room) {
  return size >= room ? first + (size - room) + 1 : first;
}

}  // namespace

Result<RefPackHeader> read_refpack_header(std::span<const std::uint8_t> data) {
  if (data.size() < 2 || data[1] != 0xFB) {
    return fail(FormatError::unknown_magic("RefPack", 0, kMagic,
                                           data.first(std::min<std::size_t>(data.size(), 2))));
  }
  RefPackHeader h;
  h.flags = data[0];
  h.has_compressed_size = (h.flags & 0x01) != 0;
  const std::size_t w = (h.flags & 0x80) != 0 ? 4 : 3;
  if (data.size() < 2 + w) return fail(FormatError::truncated("RefPack header", 2, w));
  if (h.has_compressed_size) {
    h.compressed_size = read_be(data, 2, w);
    if (data.size() < 2 + 2 * w) {
      return fail(FormatError::truncated("RefPack header", 2 + w, w));
    }
    h.decompressed_size = read_be(data, 2 + w, w);
    h.header_len = 2 + 2 * w;
  } else {
    h.compressed_size = static_cast<std::uint32_t>(data.size());
    h.decompressed_size = read_be(data, 2, w);
    h.header_len = 2 + w;
  }
  return h;
}

namespace {

// The rest of a stream whose output has outgrown its declared size, from the
// command at `p` with `produced` bytes already out. Such a stream fails; this
// finds which fault it reports (a later stream fault, or the size mismatch
// with the whole output's length) without storing the bytes, since only the
// output's length decides whether a copy is valid.
FormatError finish_counting(std::span<const std::uint8_t> data, std::size_t p,
                            std::uint64_t produced, std::uint32_t declared) {
  const std::size_t n = data.size();
  const std::uint8_t* const d = data.data();
  for (;;) {
    if (p >= n) return FormatError::refpack(p, "command stream truncated");
    const std::uint8_t b0 = d[p];
    std::size_t cmd_len = 1, literals, length = 0, distance = 0;
    if (b0 < 0x80) {
      if (n - p < 2) return FormatError::refpack(n, "command stream truncated");
      cmd_len = 2;
      literals = b0 & 3;
      length = ((b0 >> 2) & 7) + 3;
      distance = (static_cast<std::size_t>(b0 & 0x60) << 3) + d[p + 1] + 1;
    } else if (b0 < 0xC0) {
      if (n - p < 3) return FormatError::refpack(n, "command stream truncated");
      cmd_len = 3;
      literals = d[p + 1] >> 6;
      length = (b0 & 0x3F) + 4;
      distance = (static_cast<std::size_t>(d[p + 1] & 0x3F) << 8) + d[p + 2] + 1;
    } else if (b0 < 0xE0) {
      if (n - p < 4) return FormatError::refpack(n, "command stream truncated");
      cmd_len = 4;
      literals = b0 & 3;
      length = (static_cast<std::size_t>(b0 & 0x0C) << 6) + d[p + 3] + 5;
      distance = (static_cast<std::size_t>(b0 & 0x10) << 12) +
                 (static_cast<std::size_t>(d[p + 1]) << 8) + d[p + 2] + 1;
    } else if (b0 < 0xFC) {
      literals = (static_cast<std::size_t>(b0 & 0x1F) << 2) + 4;
    } else {
      literals = b0 & 3;
      if (n - p - 1 < literals) return FormatError::refpack(p, "terminator literals truncated");
      return FormatError::size_mismatch("RefPack", declared, produced + literals);
    }
    const std::size_t s = p + cmd_len;
    if (n - s < literals) return FormatError::refpack(s, "literal run truncated");
    produced += literals;
    p = s + literals;
    if (length != 0) {
      if (distance > produced) {
        return FormatError::refpack(p, "back-reference before start of output");
      }
      produced += length;
    }
  }
}

}  // namespace

Result<void> refpack_decompress_into(std::span<const std::uint8_t> data, RefPackBytes& out) {
  auto header = read_refpack_header(data);
  if (!header) return fail(header.error());
  const std::size_t n = data.size();
  const std::uint8_t* const d = data.data();

  // A false declared size may not reserve more than a stream of this length
  // could produce (at most 1031 bytes from 7 input bytes).
  const std::uint64_t cap = n > std::numeric_limits<std::uint64_t>::max() / kRefPackMaxExpansion
                                ? std::numeric_limits<std::uint64_t>::max()
                                : static_cast<std::uint64_t>(n) * kRefPackMaxExpansion;
  const auto reserve =
      static_cast<std::size_t>(std::min<std::uint64_t>(header->decompressed_size, cap));
  // Sized once and never grown: the storage is not zero-filled, and a stream
  // that outgrows it produces more than it declares, so it fails anyway.
  out.resize(reserve + kSlack);
  std::uint8_t* const base = out.data();
  std::uint8_t* const end = base + out.size();
  const std::uint8_t* const ip_stop = fast_stop(d, n, kFastInput);
  const std::uint8_t* const op_stop = fast_stop(base, out.size(), kFastOutput);

  Cursor c{d + header->header_len, base};
  for (;;) {
    if (!decode_fast(c, ip_stop, base, op_stop)) {
      return fail(FormatError::refpack(static_cast<std::size_t>(c.ip - d),
                                       "back-reference before start of output"));
    }

    // One command near an end, or the terminator, with every bound tested.
    const std::size_t p = static_cast<std::size_t>(c.ip - d);
    if (p >= n) return fail(FormatError::refpack(p, "command stream truncated"));
    const std::uint8_t b0 = d[p];
    std::size_t cmd_len = 1, literals, length = 0, distance = 0;
    // A command's first missing byte is always the one at offset n.
    if (b0 < 0x80) {
      if (n - p < 2) return fail(FormatError::refpack(n, "command stream truncated"));
      const std::uint8_t b1 = d[p + 1];
      cmd_len = 2;
      literals = b0 & 3;
      length = ((b0 >> 2) & 7) + 3;
      distance = (static_cast<std::size_t>(b0 & 0x60) << 3) + b1 + 1;
    } else if (b0 < 0xC0) {
      if (n - p < 3) return fail(FormatError::refpack(n, "command stream truncated"));
      const std::uint8_t b1 = d[p + 1], b2 = d[p + 2];
      cmd_len = 3;
      literals = b1 >> 6;
      length = (b0 & 0x3F) + 4;
      distance = (static_cast<std::size_t>(b1 & 0x3F) << 8) + b2 + 1;
    } else if (b0 < 0xE0) {
      if (n - p < 4) return fail(FormatError::refpack(n, "command stream truncated"));
      const std::uint8_t b1 = d[p + 1], b2 = d[p + 2], b3 = d[p + 3];
      cmd_len = 4;
      literals = b0 & 3;
      length = (static_cast<std::size_t>(b0 & 0x0C) << 6) + b3 + 5;
      distance = (static_cast<std::size_t>(b0 & 0x10) << 12) +
                 (static_cast<std::size_t>(b1) << 8) + b2 + 1;
    } else if (b0 < 0xFC) {
      literals = (static_cast<std::size_t>(b0 & 0x1F) << 2) + 4;
    } else {
      literals = b0 & 3;
      if (n - p - 1 < literals) {
        return fail(FormatError::refpack(p, "terminator literals truncated"));
      }
    }
    const std::size_t s = p + cmd_len;
    if (n - s < literals) return fail(FormatError::refpack(s, "literal run truncated"));

    std::uint8_t* op = c.op;
    if (static_cast<std::size_t>(end - op) < literals + length + kSlack) {
      return fail(finish_counting(data, p, static_cast<std::uint64_t>(op - base),
                                  header->decompressed_size));
    }
    std::memcpy(op, d + s, literals);
    op += literals;
    c.ip = d + s + literals;
    if (length != 0) {
      if (distance > static_cast<std::size_t>(op - base)) {
        return fail(FormatError::refpack(s + literals, "back-reference before start of output"));
      }
      copy_back(op, distance, length);
      op += length;
    }
    c.op = op;
    if (b0 >= 0xFC) break;  // bytes after the terminator are ignored
  }

  const auto produced = static_cast<std::size_t>(c.op - base);
  if (produced != header->decompressed_size) {
    return fail(FormatError::size_mismatch("RefPack", header->decompressed_size, produced));
  }
  out.resize(produced);
  return {};
}

Result<RefPackBytes> refpack_decompress(std::span<const std::uint8_t> data) {
  RefPackBytes out;
  KVQ_TRY_VOID(refpack_decompress_into(data, out));
  return out;
}

}  // namespace kvq_formats::refpack
