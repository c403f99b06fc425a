#pragma once

#include <vector>

#include "kvq_ui/layout/screen.hpp"
#include "kvq_ui/layout/widgets.hpp"
#include "kvq_renderer/sprite.hpp"

// Drawing the moving pictures of a menu: a movie box's frame with its
// pictures and overlay (a movie circle through its stencil shapes, with a
// glint), and the showcase that cross-fades through four pictures.
namespace kvq_game::layout::movie {

using kvq_renderer::sprite::Sprite;

// MOVIEBOX, or MOVIECIRCLE when `circle`.
void draw_movie_box(screen::Screen& s, const widgets::ElementDrawContext& c, bool circle, std::vector<Sprite>& out);
// ANIMSHOWCASEPICTURE.
void draw_anim_showcase(screen::Screen& s, const widgets::ElementDrawContext& c, std::vector<Sprite>& out);

}  // namespace kvq_game::layout::movie
