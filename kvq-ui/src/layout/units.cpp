/*
 * Converts layout coordinates, time and colours into the units used for drawing, and holds a
 * per-thread pseudo-random sequence that repeats for a given seed.
 */
#include "kvq_ui/layout/units.hpp"

namespace kvq_game::layout::units {
namespace {
thread_local std::uint32_t fe_random_state = 1;
}  // namespace

LayoutMapping layout_mapping(float aspect) noexcept {
  constexpr float kFourThirds = 4.0f / 3.0f;
  // Wider views squeeze and centre the layout: 16:9 gives scale 0.75 and offset 0.125. The negated
  // comparison also sends NaN to the default mapping.
  if (!(aspect > kFourThirds)) return {};
  const float s = kFourThirds / aspect;
  return {s, (1.0f - s) / 2.0f};
}

float sprite_x(const LayoutMapping& m, float layout_x) noexcept {
  return m.offset + m.scale * layout_x / kLayoutWidth;
}
float sprite_y(float layout_y) noexcept { return layout_y / kLayoutHeight; }
float sprite_extent(float layout_extent) noexcept { return layout_extent / kLayoutHeight; }

std::uint32_t fe_random_next() noexcept {
  // Unsigned arithmetic wraps modulo 2^32 by design; from state 1 the next value is 2745024.
  fe_random_state = fe_random_state * 214013u + 2531011u;
  return fe_random_state;
}
void fe_random_seed(std::uint32_t state) noexcept { fe_random_state = state; }

std::uint64_t fe_ticks(std::uint64_t ms) noexcept {
  // ms * 128 wraps only past 2^57 ms; the clocks here are 32-bit.
  return ms * 128u / 1000u;
}

std::uint32_t swap_red_blue(std::uint32_t c) noexcept {
  // Alpha and green stay in place, so 0x11223344 becomes 0x11443322.
  return (c & 0xFF00FF00u) | ((c & 0xFFu) << 16) | ((c >> 16) & 0xFFu);
}

kvq_renderer::sprite::Rgba argb_tint(std::uint32_t argb) noexcept {
  const auto ch = [&](int shift) { return static_cast<float>((argb >> shift) & 0xFFu) / 255.0f; };
  return {ch(16), ch(8), ch(0), ch(24)};
}

}  // namespace kvq_game::layout::units
