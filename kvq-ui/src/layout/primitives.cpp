/*
 * Turns rectangles, shaded quads, shadows and frames given in layout units into sprites appended
 * to the caller's list. Rectangles all go through fill_rect, and shaded shapes through quad, which
 * splits each into two triangles with a colour at every corner. The public push functions build a
 * mapping from the aspect ratio, and only x positions depend on it. Plain shapes use the screen's
 * white texture, so their colour comes from the sprite.
 */
#include "kvq_ui/layout/primitives.hpp"

#include <algorithm>

namespace kvq_game::layout::primitives {
namespace {

using kvq_renderer::sprite::Point;
using kvq_renderer::sprite::SpriteDepth;

constexpr SpriteDepth kNoDepth{0.0f, 0, 0, 2};

Point map_point(const units::LayoutMapping& m, LayoutPoint p) noexcept {
  return {units::sprite_x(m, p.x), units::sprite_y(p.y)};
}

// Place and shading come from the three corners, given in matching order. The shared fields are
// filled in too, so the sprite holds a full set of values whichever kind it is.
void push_triangle(std::vector<Sprite>& out, TextureId white, const units::LayoutMapping& m, LayoutPoint a,
                   LayoutPoint b, LayoutPoint c, const Rgba& ca, const Rgba& cb, const Rgba& cc) {
  Sprite& s = out.emplace_back();
  s.kind = 1;
  s.corners = {map_point(m, a), map_point(m, b), map_point(m, c)};
  s.corner_colours = {ca, cb, cc};
  s.per_corner = 0;
  s.depth = kNoDepth;
  s.texture = white;
  s.uv = {0.0f, 0.0f, 1.0f, 1.0f};
  s.colour = kOpaqueWhite;
  s.anchor = {0.5f, 0.5f};
}

// Points go row by row, not round the outline: top left, top right, bottom left, bottom right. The
// two triangles share the diagonal from p[0] to p[3]. Given in outline order they would overlap
// and leave part of the shape uncovered. The colours follow the same order.
void quad(std::vector<Sprite>& out, TextureId white, const units::LayoutMapping& m,
          const std::array<LayoutPoint, 4>& p, const std::array<Rgba, 4>& c) {
  push_triangle(out, white, m, p[3], p[2], p[0], c[3], c[2], c[0]);
  push_triangle(out, white, m, p[3], p[0], p[1], c[3], c[0], c[1]);
}

Rgba black(float a) noexcept { return {0.0f, 0.0f, 0.0f, a}; }
Rgba white(float a) noexcept { return {1.0f, 1.0f, 1.0f, a}; }

}  // namespace

// Divides by 255 without clamping, so an argument above 255 gives a channel above 1.
Rgba byte_colour(unsigned r, unsigned g, unsigned b, unsigned a) noexcept {
  return {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f,
          static_cast<float>(a) / 255.0f};
}

// Red is in the lowest byte and alpha in the highest: 0x80FF0000 gives red 0, green 0, blue 1 and
// alpha 128 / 255, about 0.5.
Rgba abgr_colour(std::uint32_t c) noexcept {
  return byte_colour(c & 0xFFu, (c >> 8) & 0xFFu, (c >> 16) & 0xFFu, c >> 24);
}

namespace {
void fill_rect(Sprite& s, TextureId texture, const units::LayoutMapping& m, const Rect& r, const Rgba& colour) {
  s.kind = 0;
  s.per_corner = 0;
  s.depth = kNoDepth;
  s.texture = texture;
  s.pos = {units::sprite_x(m, r.x), units::sprite_y(r.y)};
  // The extents take no mapping, so the aspect ratio changes where the rectangle starts but not
  // its size.
  s.size = {units::sprite_extent(r.width), units::sprite_extent(r.height)};
  s.uv = {0.0f, 0.0f, 1.0f, 1.0f};
  s.colour = colour;
  s.anchor = {0.5f, 0.5f};
}
}  // namespace

Sprite rect_sprite(TextureId texture, const units::LayoutMapping& m, const Rect& r, const Rgba& colour) {
  Sprite s{};
  fill_rect(s, texture, m, r, colour);
  return s;
}

// The reference points into the vector, so it is valid only until the next sprite is appended.
Sprite& emplace_rect(std::vector<Sprite>& out, TextureId texture, const units::LayoutMapping& m, const Rect& r,
                     const Rgba& colour) {
  Sprite& s = out.emplace_back();
  fill_rect(s, texture, m, r, colour);
  return s;
}

void push_flat_rect(const Screen& screen, std::vector<Sprite>& out, float aspect, const Rect& r,
                    const Rgba& colour) {
  emplace_rect(out, screen.white_texture, units::layout_mapping(aspect), r, colour);
}

void push_picture(std::vector<Sprite>& out, float aspect, TextureId texture, float x, float y, float width,
                  float height, const Rgba& colour) {
  emplace_rect(out, texture, units::layout_mapping(aspect), {x, y, width, height}, colour);
}

void push_quad_pair(const Screen& screen, std::vector<Sprite>& out, float aspect, const std::array<LayoutPoint, 4>& p,
                    const std::array<Rgba, 4>& c) {
  quad(out, screen.white_texture, units::layout_mapping(aspect), p, c);
}

// Draws a strip to the right of the rectangle, t wide, and one below it, 4 high, both starting a
// little in from the corner so that the shadow looks offset. The width should be at least 2 * t,
// or the top side of the lower strip runs backwards.
void push_drop_shadow(const Screen& screen, std::vector<Sprite>& out, float aspect, const Rect& r, float t) {
  const auto m = units::layout_mapping(aspect);
  const TextureId w = screen.white_texture;
  const float x = r.x, y = r.y, R = r.x + r.width, B = r.y + r.height;
  const Rgba near = black(0.8f), edge = black(25.0f / 255.0f), end = black(12.0f / 255.0f);
  quad(out, w, m, {{{R, y + 4}, {R + t, y + 4}, {R, B}, {R + t, B + 4}}}, {near, edge, near, edge});
  quad(out, w, m, {{{x + 2 * t, B}, {R, B}, {x + t, B + 4}, {R + t, B + 4}}}, {near, near, edge, edge});
  // The last two points are the same, which makes one of the two triangles empty and leaves a
  // single one: the tapering end of the strip. The next call closes the upper end of the right
  // strip in the same way.
  quad(out, w, m, {{{x + t, B}, {x + 2 * t, B}, {x + t, B + 4}, {x + t, B + 4}}}, {end, near, end, end});
  quad(out, w, m, {{{R, y + 4}, {R + t, y + 4}, {R, y + 8}, {R, y + 8}}}, {end, end, near, near});
}

// Draws a bevel 2 units wide inside the rectangle, white along the top and right and black along
// the left and bottom. Each strip's inner side is 2 units shorter at both ends, so neighbouring
// strips meet on a slant at the corners.
void push_button_frame(const Screen& screen, std::vector<Sprite>& out, float aspect, const Rect& r) {
  const auto m = units::layout_mapping(aspect);
  const TextureId w = screen.white_texture;
  const float x = r.x, y = r.y, R = r.x + r.width, B = r.y + r.height;
  const float a25 = 25.0f / 255.0f, a178 = 178.0f / 255.0f, a229 = 229.0f / 255.0f, a8 = 0.8f;
  quad(out, w, m, {{{x, y}, {R, y}, {x + 2, y + 2}, {R - 2, y + 2}}}, {white(a25), white(a25), white(a229), white(a8)});
  // For the upright strips each row of points runs from left to right, so the outer and inner
  // sides alternate. The colours must alternate with them.
  quad(out, w, m, {{{x, y}, {x + 2, y + 2}, {x, B}, {x + 2, B - 2}}}, {black(a178), black(a25), black(a8), black(a25)});
  quad(out, w, m, {{{R - 2, y + 2}, {R, y}, {R - 2, B - 2}, {R, B}}}, {white(a25), white(a229), white(a25), white(a8)});
  quad(out, w, m, {{{x + 2, B - 2}, {R - 2, B - 2}, {x, B}, {R, B}}}, {black(a178), black(a8), black(a25), black(a25)});
}

// Each side is given as an outer and an inner line and filled with three plain rectangles that
// step from the outer to the inner colour, 12 sprites in all.
void push_outline_box(const Screen& screen, std::vector<Sprite>& out, float aspect, const Rect& r) {
  const auto m = units::layout_mapping(aspect);
  const float x = r.x, y = r.y, R = r.x + r.width, B = r.y + r.height;
  struct Edge {
    LayoutPoint o0, o1, i0, i1;
    Rgba outer, inner;
  };
  // The bottom outer line starting at x - 2 is kept: it is how boxes look.
  const Edge edges[4] = {
      {{x + 1, y + 1}, {R - 1, y + 1}, {x + 4, y + 4}, {R - 4, y + 4}, black(0.8f), black(25.0f / 255.0f)},
      {{x + 1, y + 1}, {x + 1, B - 1}, {x + 3, y + 4}, {x + 3, B - 4}, black(0.8f), black(25.0f / 255.0f)},
      {{R - 1, y + 1}, {R - 1, B - 1}, {R - 4, y + 4}, {R - 4, B - 4}, white(0.8f), white(0.2f)},
      {{x - 2, B - 1}, {R - 2, B - 1}, {x + 4, B - 4}, {R - 2, B - 4}, white(0.8f), white(0.2f)},
  };
  // The shade of each band is taken at its middle: thirds of the way from 0 to 1 have their
  // middles at 1/6, 1/2 and 5/6. The first top band gets alpha 0.8 + (0.098 - 0.8) / 6, about
  // 0.68.
  constexpr float kShade[3] = {1.0f / 6.0f, 0.5f, 5.0f / 6.0f};
  const auto lerp = [](LayoutPoint a, LayoutPoint b, float f) {
    return LayoutPoint{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f};
  };
  constexpr float kFrac[4] = {0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f};
  for (const Edge& e : edges) {
    for (int k = 0; k < 3; ++k) {
      const float f0 = kFrac[k], f1 = kFrac[k + 1];
      const LayoutPoint p[4] = {lerp(e.o0, e.i0, f0), lerp(e.o1, e.i1, f0), lerp(e.o0, e.i0, f1),
                                lerp(e.o1, e.i1, f1)};
      // Between slanted ends a band is a trapezoid, but the sprite is upright, so its bounding box
      // is used. For a box at 0, 0 that is 100 wide, the first top band runs from x 1 to 99 and y
      // 1 to 2.
      float x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
      for (const LayoutPoint& q : p) {
        x0 = std::min(x0, q.x);
        x1 = std::max(x1, q.x);
        y0 = std::min(y0, q.y);
        y1 = std::max(y1, q.y);
      }
      const float f = kShade[k];
      Rgba c{};
      for (int ch = 0; ch < 4; ++ch) c[ch] = e.outer[ch] + (e.inner[ch] - e.outer[ch]) * f;
      // At least 0.5 in each direction, so that a band of a very small box doesn't shrink to
      // nothing.
      emplace_rect(out, screen.white_texture, m, {x0, y0, std::max(x1 - x0, 0.5f), std::max(y1 - y0, 0.5f)}, c);
    }
  }
}

// min_side lengthens the lines but doesn't move them: the bottom and right lines are still placed
// by the rectangle's real height and width. Each corner is covered by two lines.
void push_outline(const Screen& screen, std::vector<Sprite>& out, float aspect, const Rect& r, const Rgba& colour,
                  float min_side) {
  const auto m = units::layout_mapping(aspect);
  const float w = std::max(r.width, min_side), h = std::max(r.height, min_side);
  const TextureId t = screen.white_texture;
  emplace_rect(out, t, m, {r.x, r.y, w, 1.0f}, colour);
  emplace_rect(out, t, m, {r.x, r.y + r.height - 1.0f, w, 1.0f}, colour);
  emplace_rect(out, t, m, {r.x, r.y, 1.0f, h}, colour);
  emplace_rect(out, t, m, {r.x + r.width - 1.0f, r.y, 1.0f, h}, colour);
}

}  // namespace kvq_game::layout::primitives
