/*
 * Draws one line of text character by character with extra spacing, either across or down. It
 * measures every character first to find the aligned start, then walks the text again and places
 * each one.
 */
#include <cmath>

#include "kvq_ui/layout/services.hpp"
#include "kvq_ui/layout/text_draw.hpp"
#include "kvq_ui/layout/widgets.hpp"

namespace kvq_game::layout::widgets {
namespace {
thread_local std::vector<float> g_advances;

// Must split the text exactly as services::char_extents does, because the drawing loop pairs its
// characters with g_advances by position.
std::size_t char_length(std::string_view t, std::size_t i) {
  const auto c = static_cast<unsigned char>(t[i]);
  std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  return std::min(n, t.size() - i);
}
}  // namespace

void draw_spaced_text(const Screen& screen, std::vector<Sprite>& out, float aspect, const SpacedText& r,
                      std::string_view text, Rgba& colour) {
  if (r.kind != 3 || screen.fonts.empty()) return;
  const text::FeFont* font = text_draw::find_font(screen, r.large == 0 ? "univers7b.ffn" : "univers11b.ffn");
  if (font == nullptr) return;
  // Changes the caller's colour, but only once it is certain that a font was found.
  colour[3] = colour[3] * static_cast<float>(r.alpha) / 255.0f;
  services::char_extents(*font, text, r.vertical != 0, g_advances);
  float total = 0.0f;
  for (const float a : g_advances) total += a;
  // Spacing counts after the last character too: three advances of 10 with spacing 2 total 36.
  total += static_cast<float>(std::int64_t{r.spacing} * static_cast<std::int64_t>(g_advances.size()));
  // Here 2 centres and 1 ends the text at the position, the reverse of draw_fe_text.
  const float offset = r.align == 2 ? total / 2.0f : r.align == 1 ? total : 0.0f;
  const bool vertical = r.vertical != 0;
  float run = std::trunc((vertical ? r.y : r.x) - offset);
  std::size_t k = 0;
  for (std::size_t i = 0; i < text.size(); ++k) {
    const std::size_t n = char_length(text, i);
    const float x = vertical ? r.x : run, y = vertical ? run : r.y;
    text_draw::draw_fe_text(out, aspect, *font, text.substr(i, n), x, y, 0.0f, 0, colour);
    run = std::trunc(run + g_advances[k] + static_cast<float>(r.spacing));
    i += n;
  }
}

}  // namespace kvq_game::layout::widgets
