/*
 * Builds the sprites laid around the front-end screens: side bars on wide windows, pad-button
 * glyphs beside the bottom-bar buttons, and the grey help line. Each append function adds to the
 * caller's list and leaves earlier sprites in place. Positions come from a 640 by 480 layout that
 * is centred on windows wider than 4:3. screen_can_play reads the flag that the glyphs and the
 * hint take as can_play.
 */
#include "open_driftmoor/app/fe_room/sprites.hpp"

#include <array>

#include "kvq_formats/lc.hpp"
#include "kvq_ui/layout/buttons.hpp"
#include "kvq_ui/layout/primitives.hpp"
#include "kvq_ui/layout/units.hpp"

namespace open_driftmoor::app::fe_room {
namespace {

namespace prim = kvq_game::layout::primitives;
namespace units = kvq_game::layout::units;

constexpr float kFourThirds = 4.0f / 3.0f;

// The pad-button glyphs: the atlas cell of each bottom-bar button.
struct GlyphButton {
  std::string_view name;
  std::uint32_t cell;
};
constexpr std::array<GlyphButton, 4> kGlyphButtons{{
    {"ID_BACKBUTTON", 1},
    {"ID_PLAYGAMEBUTTON", 4},
    {"ID_OPTIONSBUTTON", 2},
    {"ID_EXITBUTTON", 5},
}};

// Starts from a sprite covering the whole layout; callers then overwrite its position and size,
// and the glyphs also their texture area.
Sprite plain_rect(kvq_renderer::scene::TextureId texture, float aspect, const kvq_renderer::sprite::Rgba& colour) {
  return prim::rect_sprite(texture, units::layout_mapping(aspect), {0.0f, 0.0f, 640.0f, 480.0f}, colour);
}

}  // namespace

bool hides_career_panel(std::string_view id) {
  static constexpr std::string_view kIds[] = {"ID_CREDITS",       "ID_CHRONICLE",     "ID_MAINSCREEN",
                                              "ID_VICTORYSCREEN", "ID_OPTIONSSCREEN", "ID_FDVICTORYSCREEN"};
  // The match is exact and case-sensitive.
  for (const auto k : kIds)
    if (k.size() == id.size() && k == id) return true;
  return false;
}

void append_side_bars(float aspect, kvq_renderer::scene::TextureId texture, std::vector<Sprite>& out) {
  if (!(aspect > kSideBarAspect)) return;
  // At 16:9 the 4:3 picture takes 0.75 of the width, so each bar gets 0.125 and the right one
  // starts at 0.875.
  const float share = (1.0f - kFourThirds / aspect) / 2.0f;  // of the width
  for (const float left : {0.0f, 1.0f - share}) {
    Sprite s = plain_rect(texture, aspect, {0.0f, 0.0f, 0.0f, 1.0f});
    s.pos = {left, 0.0f};
    // Positions are fractions of the width, but sizes are measured in window heights, hence the
    // factor of aspect.
    s.size = {share * aspect, 1.0f};
    out.push_back(s);
  }
}

float fe_centred_x(float x, float aspect) {
  const float u = x / 640.0f;
  if (!(aspect > kFourThirds)) return u;
  // At 16:9, x = 0 lands at 0.125, 320 at 0.5 and 640 at 0.875. At 4:3 or narrower the layout
  // fills the width and x / 640 is used alone.
  return u * kFourThirds / aspect + (1.0f - kFourThirds / aspect) / 2.0f;
}

bool screen_can_play(const kvq_game::layout::screen::Screen& screen) {
  // The flag sits on the screen's first element, so a screen without elements cannot play; a
  // missing flag also counts as no.
  if (screen.elements.empty()) return false;
  const auto v = kvq_formats::lc::lc_element_int(screen.elements.front(), "canplaygame");
  return v && *v != 0;
}

void append_pad_glyphs(const kvq_game::layout::screen::Screen& bar, bool can_play, std::uint8_t row,
                       kvq_renderer::scene::TextureId atlas, float aspect, std::vector<Sprite>& out) {
  constexpr float kSize = 17.0f / 480.0f;
  for (const auto& b : kGlyphButtons) {
    if (b.name == "ID_PLAYGAMEBUTTON" && !can_play) continue;
    const auto rect = kvq_game::layout::buttons::named_element_rect(bar, b.name);
    if (!rect) continue;
    const auto [x, y, w, h] = *rect;
    float left = x - 20.0f;
    // On a window without side margins a glyph left of the edge would be cut off, so it moves to
    // the button's right. With x = 10 and w = 60, left goes from -10 to 73.
    if (left < 0.0f && !(aspect > kFourThirds)) left = x + w + 3.0f;
    Sprite s = plain_rect(atlas, aspect, {1.0f, 1.0f, 1.0f, 1.0f});
    s.pos = {fe_centred_x(left, aspect), 459.5f / 480.0f};
    s.size = {kSize * aspect, kSize};
    // The atlas is 8 cells wide and 3 rows high; cell 4 in row 1 spans 0.5 to 0.625 across and one
    // third to two thirds down.
    s.uv = {static_cast<float>(b.cell) / 8.0f, static_cast<float>(row) / 3.0f, static_cast<float>(b.cell + 1) / 8.0f,
            static_cast<float>(row + 1) / 3.0f};
    out.push_back(s);
  }
}

std::string_view fe_hint(bool can_play) {
  return can_play ? "UP/DOWN SELECT   LEFT/RIGHT CHANGE   ENTER RACE   B BACK   ESC EXIT"
                  : "UP/DOWN SELECT   LEFT/RIGHT CHANGE   ENTER FOLLOW   B BACK   ESC EXIT";
}

void append_help_line(const kvq_game::text::FeFont& font, std::string_view layout, bool can_play,
                      std::string& scratch, std::vector<Sprite>& out) {
  // The caller's scratch string is overwritten, so its storage can be reused from one call to the
  // next.
  scratch.assign(layout);
  scratch += "   ";
  scratch += fe_hint(can_play);
  kvq_game::text::append_text_glyph_quads(font, scratch, 0.02f, 0.915f, 0.025f, {0.6f, 0.6f, 0.6f, 0.9f}, out);
}

}  // namespace open_driftmoor::app::fe_room
