#pragma once

// The HUD's 640 x 480 virtual frame on the window, the two kinds of sprite
// HUD code writes, and the shared emitters (gradient bar, bevelled frame).
// Main thread only: the HUD screen size is the drawing thread's own value.

#include <array>
#include <cstdint>
#include <vector>

#include "kvq_renderer/sprite.hpp"
#include "open_driftmoor/hud/art.hpp"

namespace open_driftmoor::hud::geometry {

using kvq_renderer::sprite::Rgba;
using kvq_renderer::sprite::Sprite;
using Sprites = std::vector<Sprite>;
using art::TextureId;

struct FrameRect {
  float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
};
struct FramePoint {
  float x = 0.0f, y = 0.0f;
};
using Uv = std::array<float, 4>;

inline constexpr Uv kFullUv{0.0f, 0.0f, 1.0f, 1.0f};
inline constexpr Uv kVerticalUv{0.5f, 0.25f, 0.5f, 0.75f};    // a 1 x 2 gradient
inline constexpr Uv kHorizontalUv{0.25f, 0.5f, 0.75f, 0.5f};  // a 2 x 1 gradient
inline constexpr Rgba kWhite{1.0f, 1.0f, 1.0f, 1.0f};

// The drawing thread's HUD screen in logical pixels (each side at least 1).
void set_hud_screen(std::uint32_t width, std::uint32_t height);
std::array<std::uint32_t, 2> hud_screen();
// (W div 2 - 320, H div 2 - 240): the frame's top-left on the HUD screen.
std::array<std::int64_t, 2> frame_origin();

// Frame units to the sprite's window fractions (sizes in heights).
Sprite frame_rect_sprite(const FrameRect& r);
kvq_renderer::sprite::Point frame_point(FramePoint p);

// A packed 0xAARRGGBB colour as RGBA floats.
Rgba unpack_colour(std::uint32_t argb);
Rgba rgba_bytes(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);

// A textured rectangle (kind 0), pivot at its centre.
Sprite& push_rect(Sprites& sprites, TextureId texture, const FrameRect& r, const Uv& uv, const Rgba& colour);
// A flat rectangle on the white texture.
Sprite& push_flat(Sprites& sprites, const art::HudArt& art, const FrameRect& r, const Rgba& colour);
// A colour triangle (kind 1) on the white texture.
Sprite& push_triangle(Sprites& sprites, const art::HudArt& art, const std::array<FramePoint, 3>& corners,
                      const std::array<Rgba, 3>& colours);

// A vertical gradient bar: upper half on bar_top_texture, lower on bar_bottom_texture.
void push_hud_bar(const art::HudArt& art, Sprites& sprites, float x, float y, float w, float h);
// Eight triangles, two an edge (top, right, bottom, left), `edge` wide around `rect`.
void push_hud_bevel(const art::HudArt& art, Sprites& sprites, const FrameRect& rect, float edge, bool raised);

// The HUD geometry builder's cell: the 120 x 120 grid the map starts from,
// built on first use.
struct GridImage {
  std::vector<std::uint8_t> pixels;  // RGBA8
  std::uint32_t width = 120;
  std::uint32_t height = 120;
};
const GridImage& hud_grid_image();

}  // namespace open_driftmoor::hud::geometry
