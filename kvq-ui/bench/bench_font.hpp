/*
 * Writes a font file in memory and loads it through the real parser, so the benches need no font
 * on disk.
 */
#pragma once

// The front-end benches' font: a lit glyph for each of a-z and a space.

#include <cstdint>
#include <vector>

#include "kvq_formats/fnt.hpp"
#include "kvq_renderer/images.hpp"
#include "kvq_testkit/fnt.hpp"
#include "kvq_ui/text.hpp"

namespace kvq_ui_bench {

inline kvq_game::text::FeFont bench_font() {
  kvq_testkit::FntAtlas atlas;
  atlas.width = 64;
  atlas.height = 8;
  atlas.pixels = kvq_testkit::pack_nibbles(std::vector<std::uint8_t>(64 * 8, 15));
  std::vector<kvq_testkit::FntGlyph> glyphs;
  // Glyphs start two pixels apart and overlap, which is harmless in an evenly lit atlas; 'z'
  // starts at 50 and its five columns end inside the 64.
  for (std::uint16_t c = 'a'; c <= 'z'; ++c) glyphs.push_back({c, 5, 8, static_cast<std::uint16_t>((c - 'a') * 2), 0, 6, 0, 0});
  glyphs.push_back({' ', 1, 1, 63, 7, 4, 0, 0});
  kvq_renderer::images::HeadlessImageUpload upload;
  return kvq_game::text::load_fe_font(upload,
                                      kvq_formats::fnt::parse_fntf_font(kvq_testkit::fntf_font(glyphs, atlas)).value());
}

}  // namespace kvq_ui_bench
