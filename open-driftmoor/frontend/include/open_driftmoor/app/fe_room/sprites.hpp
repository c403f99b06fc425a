#pragma once

// The front-end frame's own sprites beside the screens: the black bars of a
// window wider than 4:3, the pad-button glyphs on the bottom bar and the
// help line.

#include <cstdint>
#include <string_view>
#include <vector>

#include "kvq_renderer/ids.hpp"
#include "kvq_renderer/sprite.hpp"
#include "kvq_ui/layout/screen.hpp"
#include "kvq_ui/text.hpp"

namespace open_driftmoor::app::fe_room {

using kvq_renderer::sprite::Sprite;

// The pages that draw no career panel (the upper-cased id, exact).
bool hides_career_panel(std::string_view screen_id);

// Bars are drawn above this aspect (a little over 4:3).
inline constexpr float kSideBarAspect = 1.3343334f;

// Two opaque black bars left and right of the centred 4:3 area.
void append_side_bars(float aspect, kvq_renderer::scene::TextureId texture, std::vector<Sprite>& out);

// A 640-unit x as a share of the width, inside the centred 4:3 area on a
// wider window.
float fe_centred_x(float x, float aspect);

// The screen's first element's `canplaygame` reads as a non-zero integer.
bool screen_can_play(const kvq_game::layout::screen::Screen& screen);

// The glyphs of the bottom bar's back, play, options and exit buttons from
// row `row` (the pad kind) of the 8 x 3 atlas.
void append_pad_glyphs(const kvq_game::layout::screen::Screen& bottom_bar, bool can_play, std::uint8_t row,
                       kvq_renderer::scene::TextureId atlas, float aspect, std::vector<Sprite>& out);

// The help line's hint.
std::string_view fe_hint(bool can_play);
// The layout name, three spaces and the hint at the foot of the screen.
void append_help_line(const kvq_game::text::FeFont& font, std::string_view layout, bool can_play,
                      std::string& scratch, std::vector<Sprite>& out);

}  // namespace open_driftmoor::app::fe_room
