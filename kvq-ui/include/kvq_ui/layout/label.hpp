#pragma once

#include <vector>

#include "kvq_assets/game_data.hpp"
#include "kvq_formats/lc.hpp"
#include "kvq_ui/layout/screen.hpp"
#include "kvq_renderer/images.hpp"
#include "kvq_renderer/sprite.hpp"

// An element's label width, the plain one-unit box outline of the list
// frames, and the oval highlight that pulses on some screens.
namespace kvq_game::layout::label {

using kvq_formats::lc::LcElement;
using kvq_renderer::sprite::Rgba;
using kvq_renderer::sprite::Sprite;
using screen::Screen;

// Layout units, a whole number; 0 with `nolabel` or without a usable font.
float label_width(const Screen& screen, const LcElement& element);

// The rectangle taken as it is (sides not raised). 4 Sprites.
void push_rect_outline(const Screen& screen, std::vector<Sprite>& out, float aspect, float x, float y, float width,
                       float height, const Rgba& colour);

// Never fails: without the picture the timer still runs.
void load_oval_highlight(Screen& screen, kvq_renderer::images::ImageUpload& upload,
                         const kvq_assets::GameDataRoot& root);
// Advances the oval's timer and appends 0 or 4 Sprites.
void draw_oval_highlight(Screen& screen, float aspect, std::vector<Sprite>& out);

}  // namespace kvq_game::layout::label
