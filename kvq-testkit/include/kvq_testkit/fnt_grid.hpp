#pragma once

// A printable-ASCII font for benches: 7 x 10 glyphs, 16 to a row of a
// 128 x 66 atlas at level 9.

#include <cstdint>
#include <vector>

#include "kvq_testkit/fnt.hpp"

namespace kvq_testkit {

inline std::vector<std::uint8_t> ascii_grid_font() {
  std::vector<FntGlyph> glyphs;
  for (std::uint16_t c = 32; c < 127; ++c) {
    const auto col = static_cast<std::uint16_t>((c - 32) % 16), row = static_cast<std::uint16_t>((c - 32) / 16);
    glyphs.push_back({c, 7, 10, static_cast<std::uint16_t>(col * 8), static_cast<std::uint16_t>(row * 11), 8, 0, 0});
  }
  FntAtlas atlas;
  atlas.width = 128;
  atlas.height = 66;
  atlas.pixels = pack_nibbles(std::vector<std::uint8_t>(128 * 66, 9));
  return fntf_font(glyphs, atlas);
}

}  // namespace kvq_testkit
