/*
 * Builds synthetic scenery as plain values: wall segments, knock records, small point sets and one
 * large ring that combines walls and knock records. No builder keeps state, so calls can come in
 * any order. The ring is assembled from the wall, box and pole builders, and a separate helper
 * lists scene parts as tree items by kind and index. Props rise from y = 0.
 */
#include "kvq_testkit/props.hpp"

#include <cmath>

#include "kvq_physics/maths.hpp"

namespace kvq_testkit::props {

// The simulation's own routines, so the synthetic tracks have the same bits everywhere.
namespace maths = kvq_physics::maths;

WallSegment wall_line(float x0, float z0, float x1, float z1, float low, float high, std::uint8_t wall_class) {
  WallSegment w;
  w.start = {x0, z0};
  w.end = {x1, z1};
  w.low = low;
  w.high = high;
  // The mean height, so low = -5 and high = 6 give 0.5. Both ends get the same foot height, which
  // keeps the wall's lower edge horizontal.
  w.level = (low + high) / 2.0f;
  w.start_y = low;
  w.end_y = low;
  w.wall_class = wall_class;
  return w;
}

KnockRecord knock_record(std::vector<float> limits, std::vector<std::uint64_t> counts,
                         std::vector<std::uint8_t> flags) {
  KnockRecord r;
  r.present = true;
  r.speed_limits = std::move(limits);
  r.part_counts = std::move(counts);
  r.part_flags = std::move(flags);
  return r;
}

KnockRecord box_prop(float x, float z, float hx, float hz, float height, std::uint32_t hit_tag) {
  KnockRecord r;
  r.boxed = 1;
  // Half the diagonal, so the circle about (x, z) reaches all four corners: half sizes of 0.5 give
  // about 0.707.
  r.radius = std::sqrt(hx * hx + hz * hz);
  r.bounds = {{x - hx, 0.0f, z - hz}, {x + hx, height, z + hz}};
  // The corners go round the rectangle in order. Swapping two of them would make the outline cross
  // itself.
  r.footprint = {Vec3{x - hx, 0.0f, z - hz}, Vec3{x - hx, 0.0f, z + hz}, Vec3{x + hx, 0.0f, z + hz},
                 Vec3{x + hx, 0.0f, z - hz}};
  r.hit_tag = hit_tag;
  return r;
}

// Sets no footprint, unlike box_prop; the bounds are the square around the circle.
KnockRecord pole_prop(float x, float z, float radius, float height, std::uint32_t hit_tag) {
  KnockRecord r;
  r.boxed = 0;
  r.radius = radius;
  r.bounds = {{x - radius, 0.0f, z - radius}, {x + radius, height, z + radius}};
  r.hit_tag = hit_tag;
  return r;
}

KnockRecord bush_prop(float x, float z, float half) {
  KnockRecord r = pole_prop(x, z, half, 1.0f, 0);
  r.bush = 1;
  return r;
}

std::vector<Vec3> flat_points() {
  return {{-0.5f, 0.2f, -0.5f}, {0.5f, 0.2f, -0.5f}, {0.5f, 0.2f, 0.5f}, {-0.5f, 0.2f, 0.5f}, {0.0f, 0.2f, 0.0f}};
}

// The foot is 0.06 wide, the top at y = 1.4 is 1.2 by 0.8.
std::vector<Vec3> post_with_wide_top() {
  return {{-0.03f, 0.0f, -0.03f}, {0.03f, 0.0f, -0.03f}, {0.03f, 0.0f, 0.03f}, {-0.03f, 0.0f, 0.03f},
          {-0.6f, 1.4f, -0.4f},   {0.6f, 1.4f, -0.4f},   {0.6f, 1.4f, 0.4f},   {-0.6f, 1.4f, 0.4f}};
}

// All three lie on z = x / 2 and the last is the midpoint of the others, so they enclose no area.
std::vector<Vec3> collinear_points() { return {{0.0f, 0.0f, 0.0f}, {2.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.5f}}; }

std::vector<Vec3> sign_on_one_post() {
  return {{-0.5f, 1.0f, 0.0f}, {0.5f, 1.0f, 0.0f}, {0.5f, 1.8f, 0.0f}, {-0.5f, 1.8f, 0.0f},
          {-0.04f, 0.0f, 0.0f}, {0.04f, 0.0f, 0.0f}, {0.04f, 1.0f, 0.0f}, {-0.04f, 1.0f, 0.0f}};
}

RingScene ring_scene() {
  constexpr int kSegments = 2500;
  RingScene scene;
  scene.walls.reserve(2 * kSegments);
  // Maps a segment number to a point at distance r from the origin. seg may equal kSegments, as
  // the end of the last segment, which closes the ring.
  const auto at = [](int seg, double r) {
    const double a = 6.283185307179586 * seg / kSegments;
    return std::pair{static_cast<float>(r * maths::cos(a)), static_cast<float>(r * maths::sin(a))};
  };
  for (double r : {600.0, 612.0}) {
    for (int s = 0; s < kSegments; ++s) {
      const auto [x0, z0] = at(s, r);
      const auto [x1, z1] = at(s + 1, r);
      // The wall normals (-o.z, o.x) of the outer ring face inward.
      scene.walls.push_back(r < 606.0 ? wall_line(x1, z1, x0, z0, -5.0f, 6.0f)
                                      : wall_line(x0, z0, x1, z1, -5.0f, 6.0f));
    }
  }
  scene.knocks.reserve(1000);
  for (int i = 0; i < 1000; ++i) {
    // Steps of 2 and 3 segments by turns (0, 2, 5, 7, ...) spread the 1000 props over all 2500.
    // The radius changes every two props, 603, 603, 609, 609, so both rows get boxes and poles, 3
    // units from the nearer wall.
    const auto [x, z] = at(i * 5 / 2, 603.0 + 6.0 * ((i / 2) % 2));
    scene.knocks.push_back(i % 2 == 0 ? box_prop(x, z, 0.5f, 0.5f) : pole_prop(x, z, 0.15f));
  }
  return scene;
}

// Indices restart at 0 for each kind, so an item is identified by kind and index together.
std::vector<kvq_physics::quadtree::TreeItem> all_items(std::uint64_t polygons, std::uint64_t knocks,
                                                       std::uint64_t walls) {
  std::vector<kvq_physics::quadtree::TreeItem> items;
  items.reserve(polygons + knocks + walls);
  for (std::uint64_t i = 0; i < polygons; ++i) items.push_back({kvq_physics::quadtree::kPolygonItem, i});
  for (std::uint64_t i = 0; i < knocks; ++i) items.push_back({kvq_physics::quadtree::kKnockItem, i});
  for (std::uint64_t i = 0; i < walls; ++i) items.push_back({kvq_physics::quadtree::kWallItem, i});
  return items;
}

}  // namespace kvq_testkit::props
