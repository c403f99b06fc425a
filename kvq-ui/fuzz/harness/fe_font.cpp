// FNTF bytes as a front-end font: the parse, the repacked atlas, and layout,
// measure and sprites of a few texts.
#include "kvq_formats/fnt.hpp"
#include "kvq_fuzz.hpp"
#include "kvq_ui/text.hpp"
#include "kvq_renderer/images.hpp"

namespace {
void run(std::span<const std::uint8_t> in) {
  using namespace kvq_game::text;
  auto parsed = kvq_formats::fnt::parse_fntf_font(in);
  if (!parsed) return;
  kvq_renderer::images::HeadlessImageUpload up;
  const FeFont font = load_fe_font(up, std::move(*parsed));
  if (font.atlas_height > kMaxAtlasRows || font.atlas_width < 256) __builtin_trap();
  TextLayout layout;
  for (const char* text : {"", "  ", "Abc xyz", "a\nB\tc\r\x01", "\xC3\xA9\xE2\x82\xAC\xD0\x96\xF0\x9F\x98\x80",
                           "\xFF\xFE\x80", "!\"#$%&'()*+,-./0123456789:;<=>?@[]^_`{|}~"}) {
    layout_text(font, text, layout);
    kvq_fuzz::keep(layout);
    kvq_fuzz::keep(measure_text(font, text));
    kvq_fuzz::keep(text_glyph_quads(font, text, 0.1f, 0.2f, 0.05f, {1, 1, 1, 1}));
  }
}
}  // namespace

// Each glyph record (12 bytes) may add up to 257 rows of 257 RGBA pixels to
// the atlas, until the row cap.
const kvq_fuzz::Harness kvq_fuzz_harness{24576, run};
