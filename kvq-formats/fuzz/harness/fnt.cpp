// FNTF fonts: the parse, the glyph lookup and atlas sampling of every glyph.
#include <algorithm>
#include <cstdint>

#include "kvq_formats/fnt.hpp"
#include "kvq_fuzz.hpp"

namespace {
void run(std::span<const std::uint8_t> in) {
  using namespace kvq_formats::fnt;
  auto font = parse_fntf_font(in);
  if (!font) return;
  for (char32_t c : {U'A', U'a', U'z', U'0', U' ', U'\u00e9', U'\u20ac', U'\U0001F600'}) {
    kvq_fuzz::keep(glyph_for_char(*font, c));
  }
  // Glyph rectangles come from the file; sampling them must stay safe.
  std::uint32_t sum = 0, budget = 1u << 20;
  for (const FntfGlyph& g : font->glyphs) {
    for (std::uint32_t y = 0; y <= g.height && budget > 0; ++y) {
      for (std::uint32_t x = 0; x <= g.width && budget > 0; ++x, --budget) {
        sum += atlas_coverage(*font, std::uint32_t{g.atlas_x} + x, std::uint32_t{g.atlas_y} + y);
      }
    }
  }
  kvq_fuzz::keep(sum);
}
}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
