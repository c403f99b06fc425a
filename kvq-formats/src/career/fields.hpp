#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "kvq_formats/bytes.hpp"
#include "kvq_formats/text.hpp"

// Field readers shared by the database readers: every position is inside the
// record the caller has already bounded.
namespace kvq_formats::career::detail {

// An ISO 8859-1 area cut at its first NUL, or the whole area.
inline std::string text_field(const bytes::Record& rec, std::size_t pos, std::size_t width) {
  const auto area = rec.sub(pos, width);
  const auto end = std::find(area.begin(), area.end(), std::uint8_t{0});
  std::string out;
  out.reserve(static_cast<std::size_t>(end - area.begin()));
  text::decode_latin1(area.first(static_cast<std::size_t>(end - area.begin())), out);
  return out;
}

template <std::size_t N>
std::array<std::uint8_t, N> raw_field(const bytes::Record& rec, std::size_t pos) {
  std::array<std::uint8_t, N> out{};
  const auto area = rec.sub(pos, N);
  std::copy(area.begin(), area.end(), out.begin());
  return out;
}

inline std::size_t clamp_count(std::int32_t stored, std::int32_t max) {
  return static_cast<std::size_t>(std::clamp(stored, 0, max));
}

}  // namespace kvq_formats::career::detail
