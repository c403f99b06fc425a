/*
 * Paints the track outline onto the square map image and sends it to the renderer when the picture
 * has changed. update_map_image works out centre, scale and heading, projects the track points
 * through map_pixel, and lets draw_map_outline plot them over a fresh copy of the grid. HudArt
 * keeps the last view key and point list between calls, and both serve as reasons to stop early.
 */
#include "open_driftmoor/hud/race/map_image.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "kvq_base/numeric.hpp"
#include "open_driftmoor/hud/geometry.hpp"

namespace open_driftmoor::hud::race {

std::array<std::int32_t, 2> map_pixel(float x, float z, const std::array<float, 2>& c, float k,
                                      const std::array<float, 2>& h) {
  float dx = x - c[0], dz = z - c[1];
  // A zero heading means no rotation, and then z grows down the image; any other heading turns the
  // map so that it points up. With centre 0, k 0.1 and point (100, 50), no heading gives (70, 65),
  // while heading (0, 1) gives (70, 55).
  if (h[0] != 0.0f || h[1] != 0.0f) {
    const float tx = dx * h[1] - dz * h[0];
    const float tz = -(dz * h[1] + dx * h[0]);
    dx = tx;
    dz = tz;
  }
  return {kvq_base::saturating_cast<std::int32_t>(dx * k + 60.0f), kvq_base::saturating_cast<std::int32_t>(dz * k + 60.0f)};
}

void draw_map_outline(std::span<std::uint8_t> pixels, std::span<const std::array<std::int32_t, 2>> points) {
  if (points.empty() || pixels.size() < std::size_t{kMapSize} * kMapSize * 4) return;
  const auto plot = [&](std::int64_t x, std::int64_t y) {
    if (x < 0 || y < 0 || x >= kMapSize || y >= kMapSize) return;
    std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * kMapSize + static_cast<std::size_t>(x)) * 4];
    p[0] = p[1] = p[2] = 255;
    p[3] = 220;
  };
  // Starting from the last point closes the loop; a single point pairs with itself and plots one
  // pixel.
  std::size_t prev = points.size() - 1;
  for (std::size_t i = 0; i < points.size(); prev = i++) {
    // 64-bit: two points saturated at opposite ends overflow a 32-bit difference.
    const std::int64_t x0 = points[prev][0], y0 = points[prev][1];
    const std::int64_t ddx = std::int64_t{points[i][0]} - x0, ddy = std::int64_t{points[i][1]} - y0;
    // A longer jump on either axis leaves a gap, which also bounds the plotting loop below.
    if (std::llabs(ddx) > 60 || std::llabs(ddy) > 60) continue;
    // The floor of 1 avoids a division by zero when both points share a pixel.
    const std::int64_t n = std::max<std::int64_t>({std::llabs(ddx), std::llabs(ddy), 1});
    for (std::int64_t j = 0; j <= n; ++j) plot(x0 + j * ddx / n, y0 + j * ddy / n);
  }
}

bool update_map_image(art::HudArt& art, kvq_renderer::front::RendererFront& front,
                      const std::optional<std::array<float, 2>>& heading, bool outline_shown, const MapView& view) {
  if (!art.track_map) return false;
  const auto& map = *art.track_map;
  const std::array<float, 2> centre = view.custom ? view.centre : std::array<float, 2>{map.centre_x, map.centre_z};
  const float radius = view.custom ? view.radius : map.radius;
  const float k = 60.0f / radius;
  std::array<float, 2> h{0.0f, 0.0f};
  if (heading) {
    const float len = std::sqrt((*heading)[0] * (*heading)[0] + (*heading)[1] * (*heading)[1]);
    if (len > 0.0001f) h = {(*heading)[0] / len, (*heading)[1] / len};
  }
  // Stored before the early returns, so the view stays current even when the image is not redrawn.
  art.map_view_centre = centre;
  art.map_view_scale = k;
  art.map_view_heading = h;

  const std::array<float, 6> key{centre[0], centre[1], k, h[0], h[1], outline_shown ? 1.0f : 0.0f};
  if (art.map_cache && std::memcmp(key.data(), art.map_cache_view.data(), sizeof key) == 0) return false;
  art.map_cache_view = key;

  auto& points = art.map_scratch;
  points.clear();
  if (outline_shown) {
    for (const auto& p : art.track_map_points) points.push_back(map_pixel(p[0], p[1], centre, k, h));
  }
  // Different views can round to the same pixels; the upload is then skipped.
  if (art.map_cache && *art.map_cache == points) return false;

  if (!art.map_image) {
    art.map_image.emplace();
    art.map_image->width = kMapSize;
    art.map_image->height = kMapSize;
    art.map_image->levels.resize(1);
  }
  auto& pixels = art.map_image->levels[0];
  const auto& grid = geometry::hud_grid_image();
  pixels.assign(grid.pixels.begin(), grid.pixels.end());
  draw_map_outline(pixels, points);
  kvq_renderer::front::update_image_levels(front, map.texture, *art.map_image);
  // The new list becomes the cache; the old cache's storage is the next scratch.
  if (!art.map_cache) art.map_cache.emplace();
  std::swap(*art.map_cache, points);
  return true;
}

}  // namespace open_driftmoor::hud::race
