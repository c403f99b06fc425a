#pragma once

#include <array>
#include <vector>

#include "kvq_ui/layout/screen.hpp"
#include "kvq_ui/layout/units.hpp"
#include "kvq_renderer/sprite.hpp"

// The small pieces all front-end drawing rests on: flat and textured
// rectangles, gradient quads and three kinds of frame, in layout units,
// appended straight into the caller's sprite list.
namespace kvq_game::layout::primitives {

using kvq_renderer::scene::TextureId;
using kvq_renderer::sprite::Rgba;
using kvq_renderer::sprite::Sprite;
using screen::Screen;

struct Rect {
  float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
};
struct LayoutPoint {
  float x = 0.0f, y = 0.0f;
};

inline constexpr Rgba kOpaqueBlack{0.0f, 0.0f, 0.0f, 1.0f};
inline constexpr Rgba kOpaqueWhite{1.0f, 1.0f, 1.0f, 1.0f};

// Colour bytes (red, green, blue, alpha) / 255.
Rgba byte_colour(unsigned r, unsigned g, unsigned b, unsigned a) noexcept;
// A stored colour word with red in the low byte (0xAABBGGRR).
Rgba abgr_colour(std::uint32_t abgr) noexcept;

// A rectangle Sprite without depth: texture, layout rectangle mapped, uv
// (0, 0, 1, 1) and pivot (0.5, 0.5).
Sprite rect_sprite(TextureId texture, const units::LayoutMapping& m, const Rect& r, const Rgba& colour);
// The same built in place at the end of `out`.
Sprite& emplace_rect(std::vector<Sprite>& out, TextureId texture, const units::LayoutMapping& m, const Rect& r,
                     const Rgba& colour);
// A flat rectangle of the screen's white image.
void push_flat_rect(const Screen& screen, std::vector<Sprite>& out, float aspect, const Rect& r, const Rgba& colour);
// A picture at its own size (width, height in layout units) at (x, y).
void push_picture(std::vector<Sprite>& out, float aspect, TextureId texture, float x, float y, float width,
                  float height, const Rgba& colour);

// Corners top-left, top-right, bottom-left, bottom-right. 2 Sprites.
void push_quad_pair(const Screen& screen, std::vector<Sprite>& out, float aspect, const std::array<LayoutPoint, 4>& p,
                    const std::array<Rgba, 4>& c);
// 8 Sprites; `reach` is the shadow's horizontal extent (negative reaches in).
void push_drop_shadow(const Screen& screen, std::vector<Sprite>& out, float aspect, const Rect& r, float reach);
// 8 Sprites.
void push_button_frame(const Screen& screen, std::vector<Sprite>& out, float aspect, const Rect& r);
// 12 Sprites.
void push_outline_box(const Screen& screen, std::vector<Sprite>& out, float aspect, const Rect& r);
// The one-unit outline: top, bottom, left, right. Each side's length is
// raised to `min_side` first (1 for the widget outlines, 0 for the list
// frames that take the rectangle as it is). 4 Sprites.
void push_outline(const Screen& screen, std::vector<Sprite>& out, float aspect, const Rect& r, const Rgba& colour,
                  float min_side);

}  // namespace kvq_game::layout::primitives
