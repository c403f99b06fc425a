#pragma once

// The career screen of the debug menu's text front end: its two pages (the
// factory driver's missions, the event page), the colours and rows they
// share, and the word wrap of its longer texts. The screens only read the
// session; each text goes to a sink in drawing order.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kvq_renderer/sprite.hpp"
#include "open_driftmoor/career_ui/session.hpp"

namespace kvq_game::text {
struct FeFont;
}

namespace open_driftmoor::career_ui {

using kvq_renderer::sprite::Rgba;
using kvq_renderer::sprite::Sprite;

// Receives a screen's texts: the origin and the height as fractions of the
// screen, the colour as red, green, blue, alpha in 0..1.
class TextSink {
 public:
  virtual ~TextSink() = default;
  virtual void text(std::string_view text, float x, float y, float height, const Rgba& colour) = 0;
};

// The front end's glyph layout, appended to a sprite list.
class GlyphSink final : public TextSink {
 public:
  GlyphSink(const kvq_game::text::FeFont& font, std::vector<Sprite>& out) : font_(font), out_(out) {}
  void text(std::string_view text, float x, float y, float height, const Rgba& colour) override;

 private:
  const kvq_game::text::FeFont& font_;
  std::vector<Sprite>& out_;
};

inline constexpr Rgba kWhite{1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr Rgba kHeaderColour{0.9f, 0.9f, 1.0f, 1.0f};
inline constexpr Rgba kRowColour{0.85f, 0.85f, 0.85f, 1.0f};
inline constexpr Rgba kHighlightColour{1.0f, 0.75f, 0.1f, 1.0f};
inline constexpr Rgba kDetailColour{0.55f, 0.55f, 0.55f, 1.0f};
inline constexpr Rgba kStatusColour{0.4f, 1.0f, 0.5f, 1.0f};
inline constexpr Rgba kHelpColour{0.6f, 0.6f, 0.6f, 1.0f};

// The debug menu's MODE row selected: no career row is.
inline constexpr std::uint8_t kNoCareerRow = 255;

// Which career row is drawn highlighted: row 0 the event or mission row, 1
// the CAR row, 2 the PART row.
struct CareerRows {
  bool focus = false;
  std::uint8_t row = kNoCareerRow;
  const Rgba& colour_of(std::uint8_t k) const { return focus && row == k ? kHighlightColour : kRowColour; }
};

// Words split at runs of white space and joined with one space into lines of
// at most `width` bytes; a longer word stands alone on its line.
std::vector<std::string> word_wrap(std::string_view text, std::size_t width);

void career_screen(const CareerSession& s, CareerRows rows, TextSink& out);
std::vector<Sprite> career_screen(const CareerSession& s, const kvq_game::text::FeFont& font, bool focus,
                                  std::uint8_t career_row);

// The factory driver's page alone.
void factory_driver_page(const CareerSession& s, CareerRows rows, TextSink& out);

}  // namespace open_driftmoor::career_ui
