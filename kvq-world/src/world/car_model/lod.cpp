/*
 * Picks a level of detail for a car from how large its box looks on screen. live_twin_lod turns
 * the detail and mode settings into a starting level, rotates and projects three box corners, and
 * moves away from that level as the projected size shrinks. The result is empty when the size is
 * too small to count. Nothing is kept between calls.
 */
#include "kvq_world/world/car_model/lod.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace kvq_game::world::car_model::lod {
namespace {

using Vec3 = kvq_base::geometry::Vec3;

// q is ordered x, y, z, w and must have unit length, or the result is no pure rotation.
Vec3 rotate(const std::array<float, 4>& q, const Vec3& v) {
  const Vec3 u{q[0], q[1], q[2]};
  const Vec3 t{2.0f * (u[1] * v[2] - u[2] * v[1]), 2.0f * (u[2] * v[0] - u[0] * v[2]),
               2.0f * (u[0] * v[1] - u[1] * v[0])};
  const Vec3 c{u[1] * t[2] - u[2] * t[1], u[2] * t[0] - u[0] * t[2], u[0] * t[1] - u[1] * t[0]};
  return {v[0] + q[3] * t[0] + c[0], v[1] + q[3] * t[1] + c[1], v[2] + q[3] * t[2] + c[2]};
}

// The matrix is column-major. No screen-centre offset is added, because the caller uses only
// differences between points.
std::array<float, 2> screen_point(const CarLevelView& view, const Vec3& p) {
  const auto& m = view.view_projection;
  const float x = m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12];
  const float y = m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13];
  const float w = m[3] * p[0] + m[7] * p[1] + m[11] * p[2] + m[15];
  return {x / w * view.width / 2.0f, y / w * view.height / 2.0f};
}

std::int32_t saturating_round_even(float v) {
  if (std::isnan(v)) return 0;
  const float r = std::nearbyint(v);  // the default mode rounds half to even
  // As a float this literal is 2^31, so the cast below sees only values that fit.
  if (r >= 2147483647.0f) return 2147483647;
  if (r <= -2147483648.0f) return -2147483647 - 1;
  return static_cast<std::int32_t>(r);
}

}  // namespace

float approx_sqrt(float x) {
  // Halving the bits halves the exponent, and the constant restores its bias: 4 gives exactly 2,
  // while 2 gives 1.5.
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
  return std::bit_cast<float>((bits >> 1) + 0x1FC00000u);
}

std::optional<std::uint8_t> live_twin_lod(const CarModel& model, const CarLevelView& view, const Vec3& position,
                                          const std::array<float, 4>& orientation, const Vec3& extents,
                                          std::uint8_t detail, std::uint8_t mode) {
  static constexpr std::array<std::int32_t, 5> kBase{5, 4, 3, 2, 1};
  std::int32_t c = 0;
  if (mode != 2) {
    c = kBase[std::min<std::uint8_t>(detail, 4)];
    if (detail != 0) {
      c -= 1;
    } else if (mode == 1) {
      c += 1;
    }
  }
  // d is the first empty level, or 7 when all six are filled.
  std::int32_t d = 7;
  for (std::int32_t level = 1; level <= 6; ++level) {
    if (model.level_counts[level - 1] == 0) {
      d = level;
      break;
    }
  }
  const Vec3 corners[3] = {{extents[0], extents[1], extents[2]},
                           {-2.0f * extents[0], extents[1], extents[2]},
                           {extents[0], extents[1], -extents[2]}};
  std::array<std::array<float, 2>, 3> s{};
  for (int i = 0; i < 3; ++i) {
    const Vec3 r = rotate(orientation, corners[i]);
    s[i] = screen_point(view, {r[0] + position[0], r[1] + position[1], r[2] + position[2]});
  }
  const auto dist = [&](int i) {
    const float dx = s[i][0] - s[0][0];
    const float dy = s[i][1] - s[0][1];
    return approx_sqrt(dx * dx + dy * dy);
  };
  const double w = static_cast<double>(view.ratio_b / view.ratio_a) * static_cast<double>(dist(1) + dist(2));
  // Written as a negation so that a NaN ratio also ends here.
  if (!(w > 3.0)) return std::nullopt;
  const float x = 1.0f - approx_sqrt(static_cast<float>(w)) * 0.09765625f;
  float y = static_cast<float>(d - c - 1) * std::max(x, 0.0f);
  if (mode != 2) y = y * (1.0f + y) * 0.5f;
  // With detail 1, mode 0 and all levels filled, c is 3; w = 16 gives x = 0.609, y = 1.83, then
  // 2.59, which rounds to 2 and yields level 5.
  const std::int64_t level = static_cast<std::int64_t>(c) + saturating_round_even(y - 0.5f);
  const std::int64_t top = detail < 2 ? 6 : 5;
  return static_cast<std::uint8_t>(std::clamp<std::int64_t>(level, 0, top));
}

}  // namespace kvq_game::world::car_model::lod
