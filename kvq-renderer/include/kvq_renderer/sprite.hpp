#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "kvq_base/geometry.hpp"
#include "kvq_renderer/ids.hpp"

// One 2-D draw of the sprite pass. Points are in normalised screen units
// (0..1 across the target, y down); rectangle sizes are in units of the
// target's height.
namespace kvq_renderer::sprite {

using Rgba = kvq_base::geometry::Vec4;
using Point = kvq_base::geometry::Vec2;

struct SpriteDepth {
  float depth_value = 0.0f;        // clip depth written as the vertex z
  std::uint8_t alpha_test_on = 0;  // bit 0: the alpha test is on
  std::uint8_t alpha_ref = 0;      // the test's reference, in bytes
  std::uint8_t depth_kind = 0;     // 0 less-or-equal + write, 1 greater-or-equal + write, 2 no depth
  friend bool operator==(const SpriteDepth&, const SpriteDepth&) = default;
};

struct Sprite {
  std::uint32_t kind = 0;  // 1: a triangle of three corners; else a rectangle
  std::array<Point, 3> corners{};
  std::array<Rgba, 3> corner_colours{};
  std::uint8_t per_corner = 0;  // rectangle: 1 takes quad_colours, else colour everywhere
  std::array<Rgba, 4> quad_colours{};  // top-left, top-right, bottom-right, bottom-left
  std::optional<SpriteDepth> depth;
  scene::TextureId texture = 0;
  Point pos{};                     // rectangle's top-left before rotation
  std::array<float, 2> size{};     // width and height in target heights
  std::array<float, 4> uv{};       // u_lo, v_lo, u_hi, v_hi; a triangle samples (u_lo, v_lo)
  Rgba colour{1.0f, 1.0f, 1.0f, 1.0f};
  float rotation = 0.0f;           // turns, about the anchor
  Point anchor{};                  // pivot as a share of the size
  friend bool operator==(const Sprite&, const Sprite&) = default;
};

}  // namespace kvq_renderer::sprite
