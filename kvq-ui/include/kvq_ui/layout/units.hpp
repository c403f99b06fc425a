#pragma once

#include <cstdint>

#include "kvq_renderer/sprite.hpp"

// The front end's shared small helpers: layout units to sprite units, the
// front end's random source, its 1/128 s ticks and its colour words.
namespace kvq_game::layout::units {

inline constexpr float kLayoutWidth = 640.0f;
inline constexpr float kLayoutHeight = 480.0f;

// Sprite x = offset + scale * x / 640; on a frame wider than 4:3 the layout
// is pillarboxed.
struct LayoutMapping {
  float scale = 1.0f;
  float offset = 0.0f;
};
// `aspect` is the frame's width over its height.
LayoutMapping layout_mapping(float aspect) noexcept;
float sprite_x(const LayoutMapping& m, float layout_x) noexcept;
float sprite_y(float layout_y) noexcept;
// Widths and heights both go in units of the frame height.
float sprite_extent(float layout_extent) noexcept;

// One state per thread, seeded 1. A draw steps the state and answers the new
// state; callers take the bits they need (x >> 16, and often & 0x7FFF).
std::uint32_t fe_random_next() noexcept;
void fe_random_seed(std::uint32_t state) noexcept;

// A millisecond clock as 1/128 s ticks (ms * 128 / 1000), formed in 64 bits.
std::uint64_t fe_ticks(std::uint64_t ms) noexcept;

// 0xAARRGGBB <-> 0xAABBGGRR: red and blue swap places.
std::uint32_t swap_red_blue(std::uint32_t colour) noexcept;
// The tint (R, G, B, A) / 255 of a colour written 0xAARRGGBB.
kvq_renderer::sprite::Rgba argb_tint(std::uint32_t argb) noexcept;

}  // namespace kvq_game::layout::units
