/*
 * Places HUD shapes, given in a 640x480 frame, onto a screen of whatever size was last set. The
 * frame is centred and never scaled: frame_point adds the frame's origin and divides by the screen
 * size, giving positions as fractions of the screen, while sizes are divided by the screen height
 * on both axes. The push functions build on this and append finished sprites to the caller's list.
 * The screen size is held per thread, so set_hud_screen must run on the thread that draws, before
 * any geometry is made.
 */
#include "open_driftmoor/hud/geometry.hpp"

#include <algorithm>

#include "kvq_base/panic.hpp"

namespace open_driftmoor::hud::geometry {
namespace {

thread_local std::array<std::uint32_t, 2> tl_screen{640, 480};

}  // namespace

void set_hud_screen(std::uint32_t width, std::uint32_t height) {
  // Neither side may be 0, because the functions below divide by both.
  tl_screen = {std::max<std::uint32_t>(width, 1), std::max<std::uint32_t>(height, 1)};
}

std::array<std::uint32_t, 2> hud_screen() { return tl_screen; }

std::array<std::int64_t, 2> frame_origin() {
  // The halves become signed before the subtraction, so a screen smaller than the frame gives a
  // negative origin. 1920x1080 gives {640, 300}; 320x240 gives {-160, -120}.
  return {static_cast<std::int64_t>(tl_screen[0] / 2) - 320, static_cast<std::int64_t>(tl_screen[1] / 2) - 240};
}

kvq_renderer::sprite::Point frame_point(FramePoint p) {
  const auto o = frame_origin();
  const float w = static_cast<float>(tl_screen[0]), h = static_cast<float>(tl_screen[1]);
  return {(p.x + static_cast<float>(o[0])) / w, (p.y + static_cast<float>(o[1])) / h};
}

Sprite frame_rect_sprite(const FrameRect& r) {
  Sprite s;
  const float h = static_cast<float>(tl_screen[1]);
  s.pos = frame_point({r.x, r.y});
  // Width is divided by the height too, so a square in frame units stays square on a wide screen.
  s.size = {r.w / h, r.h / h};
  return s;
}

Rgba unpack_colour(std::uint32_t argb) {
  // Alpha sits in the top byte: 0x80FF0000 gives red 1.0, green and blue 0 and alpha 128/255,
  // about 0.5.
  const auto c = [&](int shift) { return static_cast<float>((argb >> shift) & 0xFFu) / 255.0f; };
  return {c(16), c(8), c(0), c(24)};
}

Rgba rgba_bytes(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}

Sprite& push_rect(Sprites& sprites, TextureId texture, const FrameRect& r, const Uv& uv, const Rgba& colour) {
  Sprite& s = sprites.emplace_back();
  const float h = static_cast<float>(tl_screen[1]);
  s.kind = 0;
  s.per_corner = 0;
  s.depth.reset();
  s.texture = texture;
  s.pos = frame_point({r.x, r.y});
  s.size = {r.w / h, r.h / h};
  s.uv = uv;
  s.colour = colour;
  s.rotation = 0.0f;
  s.anchor = {0.5f, 0.5f};
  return s;
}

Sprite& push_flat(Sprites& sprites, const art::HudArt& art, const FrameRect& r, const Rgba& colour) {
  return push_rect(sprites, art.white_texture, r, kFullUv, colour);
}

Sprite& push_triangle(Sprites& sprites, const art::HudArt& art, const std::array<FramePoint, 3>& corners,
                      const std::array<Rgba, 3>& colours) {
  Sprite& s = sprites.emplace_back();
  // Kind 1 takes its shape from the three corners, already converted to screen fractions; the
  // rectangle fields are still filled so that none is left unset.
  s.kind = 1;
  s.per_corner = 0;
  s.depth.reset();
  s.texture = art.white_texture;
  for (std::size_t i = 0; i < 3; ++i) {
    s.corners[i] = frame_point(corners[i]);
    s.corner_colours[i] = colours[i];
  }
  s.pos = frame_point({0.0f, 0.0f});
  s.size = {0.0f, 0.0f};
  s.uv = kFullUv;
  s.colour = colours[0];
  s.rotation = 0.0f;
  s.anchor = {0.5f, 0.5f};
  return s;
}

void push_hud_bar(const art::HudArt& art, Sprites& sprites, float x, float y, float w, float h) {
  // The upper half is cut to a whole unit and the lower half takes the rest, so the two meet
  // without a gap: h = 15 gives 7 and 8.
  const float t = static_cast<float>(static_cast<std::int64_t>(h / 2.0f));
  push_rect(sprites, art.bar_top_texture, {x, y, w, t}, kVerticalUv, kWhite);
  push_rect(sprites, art.bar_bottom_texture, {x, y + t, w, h - t}, kVerticalUv, kWhite);
}

void push_hud_bevel(const art::HudArt& art, Sprites& sprites, const FrameRect& r, float e, bool raised) {
  const FramePoint otl{r.x - e, r.y - e}, otr{r.x + r.w + e, r.y - e}, obr{r.x + r.w + e, r.y + r.h + e},
      obl{r.x - e, r.y + r.h + e};
  const FramePoint itl{r.x, r.y}, itr{r.x + r.w, r.y}, ibr{r.x + r.w, r.y + r.h}, ibl{r.x, r.y + r.h};
  const Rgba white5 = rgba_bytes(255, 255, 255, 5), white76 = rgba_bytes(255, 255, 255, 76);
  const Rgba black5 = rgba_bytes(0, 0, 0, 5), black76 = rgba_bytes(0, 0, 0, 76);
  // Top and left, then right and bottom.
  const Rgba lit_outer = white5, lit_inner = raised ? white76 : black76;
  const Rgba dark_outer = raised ? black5 : black76, dark_inner = raised ? black76 : white5;
  // One side of the bevel is a four-cornered strip, split along p0-p2 into two triangles. p0 and
  // p1 lie on the outer outline, p2 and p3 on the inner one, so the colour blends from outer to
  // inner.
  const auto edge = [&](FramePoint p0, FramePoint p1, FramePoint p2, FramePoint p3, Rgba outer, Rgba inner) {
    push_triangle(sprites, art, {p0, p1, p2}, {outer, outer, inner});
    push_triangle(sprites, art, {p0, p2, p3}, {outer, inner, inner});
  };
  edge(otl, otr, itr, itl, lit_outer, lit_inner);
  edge(otr, obr, ibr, itr, dark_outer, dark_inner);
  edge(obr, obl, ibl, ibr, dark_outer, dark_inner);
  edge(obl, otl, itl, ibl, lit_outer, lit_inner);
}

const GridImage& hud_grid_image() {
  static thread_local std::optional<GridImage> cell;
  static thread_local bool filling = false;
  if (cell) return *cell;
  // Reached only if building the image calls back into this function on the same thread.
  if (filling) kvq_base::panic("the HUD grid image is being built");
  filling = true;
  GridImage g;
  g.pixels.assign(std::size_t{120} * 120 * 4, 0);
  // Lines fall inside the image only, none on its border; pixels off the lines keep alpha 0.
  const auto on = [](std::uint32_t v) { return v == 20 || v == 40 || v == 60 || v == 80 || v == 100; };
  for (std::uint32_t y = 0; y < 120; ++y)
    for (std::uint32_t x = 0; x < 120; ++x) {
      if (!on(x) && !on(y)) continue;
      std::uint8_t* p = &g.pixels[(std::size_t{y} * 120 + x) * 4];
      p[0] = p[1] = p[2] = 255;
      p[3] = 76;
    }
  cell = std::move(g);
  filling = false;
  return *cell;
}

}  // namespace open_driftmoor::hud::geometry
