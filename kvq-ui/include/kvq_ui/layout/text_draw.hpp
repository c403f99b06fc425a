#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kvq_formats/lc.hpp"
#include "kvq_ui/layout/records.hpp"
#include "kvq_ui/layout/screen.hpp"
#include "kvq_ui/text.hpp"
#include "kvq_renderer/sprite.hpp"

// Front-end texts: one line in an FE font, a word-wrapped block revealed
// character by character with a glinting newest character, the font of an
// element, list entry values, and the hold and reveal timers.
namespace kvq_game::layout::text_draw {

using kvq_formats::lc::ControlTemplates;
using kvq_formats::lc::LcElement;
using kvq_renderer::sprite::Rgba;
using kvq_renderer::sprite::Sprite;
using screen::Screen;
using text::FeFont;

inline constexpr std::string_view kDefaultFont = "univers8b.ffn";

// ---- glint state: one per thread, reset by the front-end frame ----
struct GlintWord {
  std::uint8_t alpha_test_on = 1;
  std::uint8_t alpha_ref = 10;
};
inline constexpr float kGlintDepthStart = 0.99998474f;
void reset_glint_state() noexcept;
float glint_depth() noexcept;
GlintWord glint_word() noexcept;
void set_glint_word(GlintWord word) noexcept;
// Lowers the depth by two steps and answers the new depth.
float step_glint_depth() noexcept;

struct TextStyle {
  Rgba colour{1.0f, 1.0f, 1.0f, 1.0f};
  std::int32_t align = 0;  // 1 centre, 2 right, else left
  float x = 0.0f, y = 0.0f;
  float width = 0.0f;  // 0 or less: no box, no wrap
};

struct RevealProgress {
  std::int64_t chars = 0;
  std::int64_t step = 0;  // 0..2
  friend bool operator==(const RevealProgress&, const RevealProgress&) = default;
};

// One Sprite per glyph, the origin rounded to whole layout units.
void draw_fe_text(std::vector<Sprite>& out, float aspect, const FeFont& font, std::string_view text, float x, float y,
                  float box_width, std::int32_t align, const Rgba& colour);

const FeFont* find_font(const Screen& screen, std::string_view name);
const FeFont* element_font(const Screen& screen, const LcElement& element);
std::optional<std::string_view> state_part_prop(const ControlTemplates& templates, const LcElement& element,
                                                std::string_view key);

// A text row at (x + 3, y + 2) in black, a swatch row as a framed 20 x 10
// box; other rows draw nothing.
void draw_part(const Screen& screen, std::vector<Sprite>& out, float aspect, const FeFont& font,
               const records::ListRow& value, float x, float y);

void draw_wrapped_text(const Screen& screen, std::vector<Sprite>& out, float aspect, const FeFont& font,
                       std::string_view text, const TextStyle& style, std::optional<RevealProgress> reveal);

// Wrapped at 300 units in "univers10b.ffn"; 0 without that font.
float wrapped_text_height(const Screen& screen, std::string_view text);

// Held changes wait 64 ticks before they are taken.
void track_text_change(records::TextChange& change, std::string_view text, std::int64_t now, bool hold);

std::optional<RevealProgress> text_animation_progress(const Screen& screen, std::uint64_t key,
                                                      const LcElement& element, bool restart,
                                                      std::int64_t restart_tick);

// The wrapped lines of a text, kept per thread by (font, width, text) so an
// unchanged page wraps and allocates nothing after its first frame.
const std::vector<std::string>& cached_wrap(const FeFont& font, std::string_view text, float width);

}  // namespace kvq_game::layout::text_draw
