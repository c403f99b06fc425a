#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "kvq_formats/text.hpp"

// Little-endian values and terminated texts appended to a growing file.
namespace kvq_formats::sav::detail {

inline void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline void put_count(std::vector<std::uint8_t>& out, std::size_t n) {
  put_u32(out, static_cast<std::uint32_t>(n));
}

// The text in ISO 8859-1 ('?' for what it cannot hold), then the byte 0.
inline void put_text(std::vector<std::uint8_t>& out, std::string_view text) {
  kvq_formats::text::encode_latin1(text, [&](std::uint8_t b) { out.push_back(b); });
  out.push_back(0);
}

// Exactly `size` bytes: the first `size` of `bytes`, or all of them and zeros.
inline void put_block(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes,
                      std::size_t size) {
  const std::size_t n = std::min(bytes.size(), size);
  out.insert(out.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
  out.insert(out.end(), size - n, std::uint8_t{0});
}

}  // namespace kvq_formats::sav::detail
