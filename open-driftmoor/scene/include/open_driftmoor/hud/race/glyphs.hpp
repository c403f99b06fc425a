#pragma once

// The gamepad button glyph atlas the pad hints draw from: painted at run
// time for three pad families (8 glyphs of 128 x 128 each), with four
// further mip levels.

#include <cstdint>
#include <vector>

namespace open_driftmoor::hud::race {

struct PadGlyphAtlas {
  std::uint32_t width = 1024;
  std::uint32_t height = 384;
  std::vector<std::vector<std::uint8_t>> levels;  // RGBA8, straight alpha, base level first
};

PadGlyphAtlas draw_pad_glyphs();

}  // namespace open_driftmoor::hud::race
