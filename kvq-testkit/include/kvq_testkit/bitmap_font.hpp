#pragma once

// A readable printable-ASCII font: plain 5 x 7 dot shapes, each dot drawn as
// a `scale` x `scale` block, 16 glyphs to an atlas row.

#include <cstdint>
#include <vector>

namespace kvq_testkit {

// The seven rows of a character's 5 x 7 shape (bit 4 the left column); all
// zero for a character outside 32..126.
std::uint64_t bitmap_glyph_rows(char c);

// A whole FNTF font of the characters 32..126.
std::vector<std::uint8_t> bitmap_ascii_font(std::uint8_t scale);

}  // namespace kvq_testkit
