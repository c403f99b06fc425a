#include "kvq_formats/refpack.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace kvq_formats::refpack {
namespace {

constexpr std::uint8_t kMagic[] = {0x10, 0xFB};

std::uint32_t read_be(std::span<const std::uint8_t> d, std::size_t pos, std::size_t width) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < width; ++i) v = (v << 8) | d[pos + i];
  return v;
}

// Output that grows geometrically and is cut to its length at the end.
class Output {
 public:
  explicit Output(std::size_t reserve) : buf_(std::max<std::size_t>(reserve, 16)) {}
  std::size_t len() const { return len_; }
  void append(const std::uint8_t* src, std::size_t n) {
    grow(n);
    std::memcpy(buf_.data() + len_, src, n);
    len_ += n;
  }
  // Copies `n` bytes from `distance` back; distance is in 1..len().
  void copy_back(std::size_t distance, std::size_t n) {
    grow(n);
    std::uint8_t* dst = buf_.data() + len_;
    const std::uint8_t* src = dst - distance;
    if (distance >= n) {
      std::memcpy(dst, src, n);
    } else {
      // The copy reads what it has just written: repeat the last `distance` bytes.
      for (std::size_t i = 0; i < n; ++i) dst[i] = src[i];
    }
    len_ += n;
  }
  std::vector<std::uint8_t> finish() && {
    buf_.resize(len_);
    return std::move(buf_);
  }

 private:
  void grow(std::size_t n) {
    if (buf_.size() - len_ >= n) return;
    buf_.resize(std::max(buf_.size() * 2, len_ + n));
  }
  std::vector<std::uint8_t> buf_;
  std::size_t len_ = 0;
};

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

Result<std::vector<std::uint8_t>> refpack_decompress(std::span<const std::uint8_t> data) {
  auto header = read_refpack_header(data);
  if (!header) return fail(header.error());
  const std::size_t n = data.size();
  // A false declared size may not reserve more than any stream could produce.
  const std::uint64_t cap = n > std::numeric_limits<std::uint64_t>::max() / 260
                                ? std::numeric_limits<std::uint64_t>::max()
                                : static_cast<std::uint64_t>(n) * 260;
  Output out(static_cast<std::size_t>(std::min<std::uint64_t>(header->decompressed_size, cap)));

  std::size_t p = static_cast<std::size_t>(header->header_len);
  const std::uint8_t* d = data.data();
  for (;;) {
    if (p >= n) return fail(FormatError::refpack(p, "command stream truncated"));
    const std::uint8_t b0 = d[p];
    std::size_t cmd_len, literals, length = 0, distance = 0;
    if (b0 >= 0xFC) {
      literals = b0 & 3;
      if (p + 1 + literals > n) {
        return fail(FormatError::refpack(p, "terminator literals truncated"));
      }
      out.append(d + p + 1, literals);
      break;
    }
    if (b0 < 0x80) {
      cmd_len = 2;
    } else if (b0 < 0xC0) {
      cmd_len = 3;
    } else if (b0 < 0xE0) {
      cmd_len = 4;
    } else {
      cmd_len = 1;
    }
    for (std::size_t k = 1; k < cmd_len; ++k) {
      if (p + k >= n) return fail(FormatError::refpack(p + k, "command stream truncated"));
    }
    if (b0 < 0x80) {
      const std::uint8_t b1 = d[p + 1];
      literals = b0 & 3;
      length = ((b0 >> 2) & 7) + 3;
      distance = (static_cast<std::size_t>(b0 & 0x60) << 3) + b1 + 1;
    } else if (b0 < 0xC0) {
      const std::uint8_t b1 = d[p + 1], b2 = d[p + 2];
      literals = b1 >> 6;
      length = (b0 & 0x3F) + 4;
      distance = (static_cast<std::size_t>(b1 & 0x3F) << 8) + b2 + 1;
    } else if (b0 < 0xE0) {
      const std::uint8_t b1 = d[p + 1], b2 = d[p + 2], b3 = d[p + 3];
      literals = b0 & 3;
      length = (static_cast<std::size_t>(b0 & 0x0C) << 6) + b3 + 5;
      distance = (static_cast<std::size_t>(b0 & 0x10) << 12) +
                 (static_cast<std::size_t>(b1) << 8) + b2 + 1;
    } else {
      literals = (static_cast<std::size_t>(b0 & 0x1F) << 2) + 4;
    }
    const std::size_t s = p + cmd_len;
    if (s + literals > n) return fail(FormatError::refpack(s, "literal run truncated"));
    out.append(d + s, literals);
    p = s + literals;
    if (length != 0) {
      if (distance > out.len()) {
        return fail(FormatError::refpack(p, "back-reference before start of output"));
      }
      out.copy_back(distance, length);
    }
  }
  if (out.len() != header->decompressed_size) {
    return fail(FormatError::size_mismatch("RefPack", header->decompressed_size, out.len()));
  }
  return std::move(out).finish();
}

}  // namespace kvq_formats::refpack
