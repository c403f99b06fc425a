#include "kvq_renderer/gpu/view_cull.hpp"

#include <cmath>
#include <vector>

namespace kvq_renderer::gpu::view_cull {

namespace {

// A sphere counts as outside only this far past a plane, relative to the
// plane's scale: the test runs in doubles, the vertex stage in floats.
constexpr double kMargin = 1e-4;

void drop(std::vector<std::uint32_t>& list, std::span<const std::uint8_t> seen) {
  std::erase_if(list, [&](std::uint32_t w) { return w < seen.size() && seen[w] == 0; });
}

}  // namespace

bool outside_view(const Mat4& mvp, const std::array<float, 4>& sphere) {
  if (!(sphere[3] >= 0.0f)) return false;
  // Row r of the matrix, as the clip coordinate it gives.
  const auto row = [&](std::size_t r) {
    return std::array<double, 4>{mvp[r], mvp[4 + r], mvp[8 + r], mvp[12 + r]};
  };
  const auto x = row(0), y = row(1), z = row(2), w = row(3);
  const std::array<std::array<double, 4>, 6> planes{{
      {w[0] + x[0], w[1] + x[1], w[2] + x[2], w[3] + x[3]},
      {w[0] - x[0], w[1] - x[1], w[2] - x[2], w[3] - x[3]},
      {w[0] + y[0], w[1] + y[1], w[2] + y[2], w[3] + y[3]},
      {w[0] - y[0], w[1] - y[1], w[2] - y[2], w[3] - y[3]},
      z,
      {w[0] - z[0], w[1] - z[1], w[2] - z[2], w[3] - z[3]},
  }};
  for (const auto& p : planes) {
    const double centre = p[0] * sphere[0] + p[1] * sphere[1] + p[2] * sphere[2] + p[3];
    const double scale = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    const double reach = scale * sphere[3];
    if (!std::isfinite(centre) || !std::isfinite(reach)) return false;
    if (centre + reach < -kMargin * (scale + std::fabs(p[3]))) return true;
  }
  return false;
}

void drop_unseen(lists::DrawLists& lists, std::vector<std::uint32_t>& far, std::span<const std::uint8_t> seen) {
  for (auto& l : lists.lists) drop(l, seen);
  drop(far, seen);
}

}  // namespace kvq_renderer::gpu::view_cull
