/*
 * Draws an atlas of controller button pictures in software and returns it with a chain of
 * half-size copies. The entry point walks three families and eight columns; for each pair a fresh
 * cell is painted from distance functions and copied into its own 128 by 128 slot of the base
 * image. Within a cell, later marks cover earlier ones, so rim, body and symbol have to be painted
 * in that order. Cells hold floats with colour multiplied by alpha, while the atlas bytes hold
 * plain colour, which is why the halving step weights colour by alpha.
 */
#include "open_driftmoor/hud/race/glyphs.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <span>
#include <string_view>

namespace open_driftmoor::hud::race {
namespace {

constexpr int kCell = 128;
struct Colour {
  float r, g, b;
};
constexpr Colour kWhite{1.0f, 1.0f, 1.0f};
constexpr Colour kRim{0.93f, 0.93f, 0.93f};
constexpr Colour kBody{0.09f, 0.09f, 0.1f};

Colour hex(std::uint32_t c) {
  return {static_cast<float>((c >> 16) & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
          static_cast<float>(c & 0xFF) / 255.0f};
}

struct P {
  float x, y;
};

// Projects p onto the line through a and b and clamps the result to the segment. Past an end the
// distance is measured to that end point, which gives strokes their round caps.
float segment_distance(P p, P a, P b) {
  const float vx = b.x - a.x, vy = b.y - a.y, wx = p.x - a.x, wy = p.y - a.y;
  const float len = vx * vx + vy * vy;
  // len is the squared length, the divisor the projection needs. A segment of zero length takes t
  // = 0 and yields the distance to a instead of dividing by zero.
  const float t = len > 0.0f ? std::clamp((wx * vx + wy * vy) / len, 0.0f, 1.0f) : 0.0f;
  return std::hypot(p.x - (a.x + t * vx), p.y - (a.y + t * vy));
}

// Signed distance to a box of half extents (hx, hy) with corner radius r.
float rounded_box(P p, P c, float hx, float hy, float r) {
  // The box is shrunk by r here and grown by r again in the return, which rounds the corners and
  // keeps the size. With hx = 49 and r = 20, a point 49 to the right of the centre has qx = 20,
  // hence distance 20 - 20 = 0.
  const float qx = std::fabs(p.x - c.x) - (hx - r), qy = std::fabs(p.y - c.y) - (hy - r);
  return std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - r;
}

class Cell {
 public:
  Cell() : px_(std::size_t{kCell} * kCell * 4, 0.0f) {}
  // Paints a mark whose coverage at a pixel centre is `coverage(p)`.
  void paint(const std::function<float(P)>& coverage, Colour c) {
    for (int y = 0; y < kCell; ++y)
      for (int x = 0; x < kCell; ++x) {
        const float a = coverage({static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f});
        // The negated comparison skips a NaN coverage as well as zero and negative ones.
        if (!(a > 0.0f)) continue;
        float* q = &px_[(static_cast<std::size_t>(y) * kCell + static_cast<std::size_t>(x)) * 4];
        // Half coverage of white on an empty pixel stores 0.5 in all four floats; dividing by
        // alpha in to_atlas brings back full white.
        q[0] = (1.0f - a) * q[0] + a * c.r;
        q[1] = (1.0f - a) * q[1] + a * c.g;
        q[2] = (1.0f - a) * q[2] + a * c.b;
        q[3] = (1.0f - a) * q[3] + a;
      }
  }
  void filled(const std::function<float(P)>& distance, float half_width, Colour c) {
    // Coverage falls from 1 to 0 across one pixel centred on the edge. For half_width 56, distance
    // 55.5 gives 1, 56 gives 0.5 and 56.5 gives 0.
    paint([&](P p) { return std::clamp(0.5f - (distance(p) - half_width), 0.0f, 1.0f); }, c);
  }
  void outline(const std::function<float(P)>& distance, float radius, float half_width, Colour c) {
    // Measures from the contour at `radius` to both sides: radius 23 with half_width 5 leaves a
    // ring from 18 to 28. Radius 0 puts the band on the edge of the shape itself.
    paint([&](P p) { return std::clamp(0.5f - (std::fabs(distance(p) - radius) - half_width), 0.0f, 1.0f); }, c);
  }
  void line(P a, P b, float width, Colour c) {
    filled([&](P p) { return segment_distance(p, a, b); }, width / 2.0f, c);
  }
  // Expects an atlas 1024 pixels wide, eight cells across, that is tall enough for the given row;
  // neither is checked.
  void to_atlas(std::vector<std::uint8_t>& atlas, int column, int row) const {
    for (int y = 0; y < kCell; ++y)
      for (int x = 0; x < kCell; ++x) {
        const float* q = &px_[(static_cast<std::size_t>(y) * kCell + static_cast<std::size_t>(x)) * 4];
        float r = kBody.r, g = kBody.g, b = kBody.b;
        const float a = q[3];
        // Undoes the multiplication by alpha. Pixels that are practically empty keep the body
        // colour with near-zero alpha, which avoids dividing by zero.
        if (a > 0.0001f) r = q[0] / a, g = q[1] / a, b = q[2] / a;
        const auto byte = [](float v) {
          return static_cast<std::uint8_t>(std::clamp(std::round(255.0f * v), 0.0f, 255.0f));
        };
        // Column 2, row 1, pixel (0, 0) lands at (128 * 1024 + 256) * 4 = 525312.
        const std::size_t at = (static_cast<std::size_t>(row * kCell + y) * 1024 + static_cast<std::size_t>(column * kCell + x)) * 4;
        atlas[at] = byte(r);
        atlas[at + 1] = byte(g);
        atlas[at + 2] = byte(b);
        atlas[at + 3] = byte(a);
      }
  }

 private:
  std::vector<float> px_;
};

// Coordinates are fractions of the glyph's box, with y growing downwards; `strokes` scales them to
// pixels.
struct Stroke {
  bool arc = false;
  float x0, y0, x1, y1;  // a line; an arc: radius, start and end degrees, unused
  float cx = 0, cy = 0;
};
constexpr Stroke L(float x0, float y0, float x1, float y1) { return {false, x0, y0, x1, y1}; }
// Angles start at +x and turn towards +y, which is down. Arc(0.25, -90, 90, 0.55, 0.25) runs from
// (0.55, 0) through (0.8, 0.25) to (0.55, 0.5), the upper bowl of a B.
constexpr Stroke Arc(float r, float a0, float a1, float cx, float cy) { return {true, r, a0, a1, 0.0f, cx, cy}; }

// The spans point at static arrays and stay valid after the call. A character without a case gives
// an empty span, so nothing is drawn for it.
std::span<const Stroke> glyph_strokes(char c) {
  static constexpr Stroke kA[] = {L(0, 1, 0.5f, 0), L(0.5f, 0, 1, 1), L(0.2f, 0.68f, 0.8f, 0.68f)};
  static constexpr Stroke kB[] = {L(0.1f, 0, 0.1f, 1),          L(0.1f, 0, 0.55f, 0),       Arc(0.25f, -90, 90, 0.55f, 0.25f),
                                  L(0.55f, 0.5f, 0.1f, 0.5f),    L(0.1f, 0.5f, 0.62f, 0.5f), Arc(0.25f, -90, 90, 0.62f, 0.75f),
                                  L(0.62f, 1, 0.1f, 1)};
  static constexpr Stroke kL[] = {L(0.15f, 0, 0.15f, 1), L(0.15f, 1, 0.9f, 1)};
  static constexpr Stroke kR[] = {L(0.1f, 0, 0.1f, 1), L(0.1f, 0, 0.55f, 0), Arc(0.25f, -90, 90, 0.55f, 0.25f),
                                  L(0.55f, 0.5f, 0.1f, 0.5f), L(0.42f, 0.5f, 0.9f, 1)};
  static constexpr Stroke kX[] = {L(0, 0, 1, 1), L(1, 0, 0, 1)};
  static constexpr Stroke kY[] = {L(0, 0, 0.5f, 0.5f), L(1, 0, 0.5f, 0.5f), L(0.5f, 0.5f, 0.5f, 1)};
  static constexpr Stroke k1[] = {L(0.55f, 0, 0.55f, 1), L(0.55f, 0, 0.15f, 0.22f)};
  switch (c) {
    case 'A': return kA;
    case 'B': return kB;
    case 'L': return kL;
    case 'R': return kR;
    case 'X': return kX;
    case 'Y': return kY;
    case '1': return k1;
    default: return {};
  }
}

constexpr Stroke kBar[] = {L(0, 0.5f, 1, 0.5f)};
constexpr Stroke kCross[] = {L(0, 0, 1, 1), L(1, 0, 0, 1)};
constexpr Stroke kPlus[] = {L(0, 0.5f, 1, 0.5f), L(0.5f, 0, 0.5f, 1)};
constexpr Stroke kArrow[] = {L(0.5f, 1, 0.5f, 0), L(0.5f, 0, 0.15f, 0.4f), L(0.5f, 0, 0.85f, 0.4f)};

void strokes(Cell& cell, std::span<const Stroke> set, P centre, float w, float h, float width, Colour c) {
  // A height of 0 puts every v on centre.y, which is how kBar is drawn as a flat line.
  const auto map = [&](float u, float v) { return P{centre.x - w / 2.0f + u * w, centre.y - h / 2.0f + v * h}; };
  for (const Stroke& s : set) {
    if (!s.arc) {
      cell.line(map(s.x0, s.y0), map(s.x1, s.y1), width, c);
      continue;
    }
    constexpr float kDeg = 0.017453292f;
    // An arc becomes ten straight pieces, 18 degrees each for a half circle, and their round caps
    // close the joints. Points are scaled after the arc is computed, so unequal w and h give an
    // ellipse.
    for (int i = 0; i < 10; ++i) {
      const float t0 = (s.y0 + (s.x1 - s.y0) * static_cast<float>(i) / 10.0f) * kDeg;
      const float t1 = (s.y0 + (s.x1 - s.y0) * static_cast<float>(i + 1) / 10.0f) * kDeg;
      cell.line(map(s.cx + s.x0 * std::cos(t0), s.cy + s.x0 * std::sin(t0)),
                map(s.cx + s.x0 * std::cos(t1), s.cy + s.x0 * std::sin(t1)), width, c);
    }
  }
}

void label(Cell& cell, std::string_view text, float cw) {
  const float n = static_cast<float>(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Centres the whole text on x = 64 with gaps of 8. Two characters of width 28 span 64 pixels,
    // which puts their centres at 46 and 82.
    const float x = 64.0f - (n * cw + (n - 1.0f) * 8.0f) / 2.0f + cw / 2.0f + static_cast<float>(i) * (cw + 8.0f);
    strokes(cell, glyph_strokes(text[i]), {x, 64.0f}, cw, 38.0f, 8.0f, kWhite);
  }
}

// Expects family 0 to 2 and column 0 to 7, since both index the tables below unchecked. Columns 0
// to 5 get a round button, 6 and 7 a rounded box.
void paint_glyph(Cell& cell, int family, int column) {
  const P c{64.0f, 64.0f};
  if (column <= 5) {
    cell.filled([&](P p) { return std::hypot(p.x - c.x, p.y - c.y); }, 61.0f, kRim);
    cell.filled([&](P p) { return std::hypot(p.x - c.x, p.y - c.y); }, 56.0f, kBody);
  } else {
    cell.filled([&](P p) { return rounded_box(p, c, 49.0f, 35.0f, 20.0f); }, 0.0f, kRim);
    // Half extents and corner radius all shrink by 5, so the corner centres coincide and the rim
    // is equally wide all round.
    cell.filled([&](P p) { return rounded_box(p, c, 44.0f, 30.0f, 15.0f); }, 0.0f, kBody);
  }
  // The order is A, B, Y, X, and the colour tables follow the same column order.
  static constexpr char kLetters[] = {'A', 'B', 'Y', 'X'};
  static constexpr std::uint32_t kFamily0[] = {0x7CC243, 0xE8453C, 0xFFC20E, 0x2E9BE8};
  static constexpr std::uint32_t kFamily1[] = {0x6EA8F0, 0xF0624F, 0x4FD3A6, 0xE592D0};
  if (column <= 3) {
    if (family == 1) {
      const Colour colour = hex(kFamily1[column]);
      switch (column) {
        case 0: strokes(cell, kCross, c, 44.0f, 44.0f, 10.0f, colour); break;
        case 1: cell.outline([&](P p) { return std::hypot(p.x - c.x, p.y - c.y); }, 23.0f, 5.0f, colour); break;
        case 2: {
          const P a{64, 37}, b{38, 84}, d{90, 84};
          // The nearest of the three sides gives an unsigned distance, so radius 0 strokes the
          // triangle with a width of 10.
          cell.outline([&](P p) { return std::min({segment_distance(p, a, b), segment_distance(p, b, d), segment_distance(p, d, a)}); },
                       0.0f, 5.0f, colour);
          break;
        }
        default: cell.outline([&](P p) { return rounded_box(p, c, 19.0f, 19.0f, 0.0f) - 3.0f; }, 0.0f, 5.0f, colour); break;
      }
    } else {
      const Colour colour = family == 0 ? hex(kFamily0[column]) : kWhite;
      strokes(cell, glyph_strokes(kLetters[column]), c, 42.0f, 56.0f, 10.0f, colour);
    }
    return;
  }
  if (column == 4) {
    if (family == 2) {
      strokes(cell, kPlus, c, 48.0f, 48.0f, 10.0f, kWhite);
    } else {
      for (const float y : {47.0f, 64.0f, 81.0f}) strokes(cell, kBar, {64.0f, y}, 50.0f, 0.0f, 8.0f, kWhite);
    }
    return;
  }
  if (column == 5) {
    if (family == 0) {
      for (const P at : {P{57, 58}, P{71, 70}})
        cell.outline([&](P p) { return rounded_box(p, at, 15.0f, 12.0f, 0.0f) - 3.0f; }, 0.0f, 3.5f, kWhite);
    } else if (family == 1) {
      cell.outline([&](P p) { return rounded_box(p, {64, 76}, 20.0f, 14.0f, 0.0f) - 4.0f; }, 0.0f, 3.5f, kWhite);
      strokes(cell, kArrow, {64.0f, 50.0f}, 32.0f, 34.0f, 7.0f, kWhite);
    } else {
      strokes(cell, kBar, c, 48.0f, 0.0f, 10.0f, kWhite);
    }
    return;
  }
  static constexpr std::string_view kLabels[3][2] = {{"LB", "RB"}, {"L1", "R1"}, {"L", "R"}};
  label(cell, kLabels[family][column - 6], family == 2 ? 34.0f : 28.0f);
}

// Averages blocks of 2 by 2 pixels. Both dimensions should be even, because an odd last row or
// column is dropped.
std::vector<std::uint8_t> half(const std::vector<std::uint8_t>& src, std::uint32_t w, std::uint32_t h) {
  const std::uint32_t ow = w / 2, oh = h / 2;
  std::vector<std::uint8_t> out(std::size_t{ow} * oh * 4);
  for (std::uint32_t y = 0; y < oh; ++y)
    for (std::uint32_t x = 0; x < ow; ++x) {
      const std::uint8_t* p[4] = {&src[(std::size_t{2 * y} * w + 2 * x) * 4], &src[(std::size_t{2 * y} * w + 2 * x + 1) * 4],
                                  &src[(std::size_t{2 * y + 1} * w + 2 * x) * 4], &src[(std::size_t{2 * y + 1} * w + 2 * x + 1) * 4]};
      const double s = static_cast<double>(p[0][3]) + p[1][3] + p[2][3] + p[3][3];
      std::uint8_t* o = &out[(std::size_t{y} * ow + x) * 4];
      for (int ch = 0; ch < 3; ++ch) {
        if (s > 0.0) {
          double sum = 0.0;
          // Weighting by alpha keeps transparent pixels from tinting the edges. One white pixel at
          // alpha 255 beside three at alpha 0 gives pure white with alpha 64.
          for (const auto* q : p) sum += static_cast<double>(q[ch]) * q[3];
          o[ch] = static_cast<std::uint8_t>(std::clamp(std::round(sum / s), 0.0, 255.0));
        } else {
          // With no alpha in the block there is nothing to weight by, so the hidden colour of the
          // first pixel is carried down.
          o[ch] = p[0][ch];
        }
      }
      o[3] = static_cast<std::uint8_t>(std::clamp(std::round(s / 4.0), 0.0, 255.0));
    }
  return out;
}

}  // namespace

PadGlyphAtlas draw_pad_glyphs() {
  PadGlyphAtlas atlas;
  std::vector<std::uint8_t> base(std::size_t{1024} * 384 * 4, 0);
  for (int family = 0; family < 3; ++family)
    for (int column = 0; column < 8; ++column) {
      Cell cell;
      paint_glyph(cell, family, column);
      cell.to_atlas(base, column, family);
    }
  atlas.levels.push_back(std::move(base));
  std::uint32_t w = 1024, h = 384;
  // w and h describe the last level pushed and must be halved after it is used. The levels run
  // from 1024 by 384 to 64 by 24; cells shrink from 128 to 8 pixels, so no 2 by 2 block mixes two
  // cells.
  for (int level = 1; level < 5; ++level) {
    atlas.levels.push_back(half(atlas.levels.back(), w, h));
    w /= 2;
    h /= 2;
  }
  return atlas;
}

}  // namespace open_driftmoor::hud::race
