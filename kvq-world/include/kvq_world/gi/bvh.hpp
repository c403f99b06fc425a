#pragma once

// The bounding-volume hierarchy the bounce-light bake traces its rays
// through: axis-aligned boxes split at the centroid median, stored depth
// first (a node's first child follows it), with each leaf's triangles as a
// first vertex and two edges so that the hit test reads nothing else.

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "kvq_world/gi.hpp"

namespace kvq_game::gi::bvh {

struct BvhNode {
  Vec3 box_min{};
  std::uint32_t first = 0;  // leaf: first triangle slot; interior: the second child
  Vec3 box_max{};
  std::uint32_t count = 0;  // triangles of a leaf; 0 marks an interior node
};

struct TriangleRecord {
  Vec3 v0{};
  Vec3 edge1{};
  Vec3 edge2{};
};

struct GiBvh {
  std::vector<BvhNode> nodes;                 // the root is node 0
  std::vector<std::uint32_t> triangle_ids;    // scene triangles in leaf order
  std::vector<TriangleRecord> triangles;      // parallel to triangle_ids
};

struct GiHit {
  std::uint32_t hit = 0;
  float distance = 0;  // in units of the direction's length
  std::uint32_t triangle = 0;
  float u = 0, v = 0;  // weights of the second and third vertex
};

inline constexpr std::size_t kTraceStack = 64;

GiBvh build_gi_bvh(const GiScene& scene);

// The closest triangle the filter accepts with min_t < t < max_t. Allocates
// nothing; a subtree the full stack cannot hold is left out.
template <class Filter>
GiHit trace_gi_ray(const GiBvh& bvh, const Vec3& origin, const Vec3& direction, float min_t, float max_t,
                   Filter&& accept) {
  GiHit best;
  if (bvh.nodes.empty()) return best;
  Vec3 inv;
  for (std::size_t a = 0; a < 3; ++a) {
    float d = direction[a];
    if (std::fabs(d) < 1e-12f) d = std::copysign(1e-12f, d);
    inv[a] = 1.0f / d;
  }
  std::array<std::uint32_t, kTraceStack> stack;
  std::size_t depth = 0;
  stack[depth++] = 0;
  float t_max = max_t;
  while (depth > 0) {
    const bool was_full = depth == kTraceStack;
    const std::uint32_t index = stack[--depth];
    const BvhNode& node = bvh.nodes[index];
    float entry = -INFINITY, exit = INFINITY;
    for (std::size_t a = 0; a < 3; ++a) {
      const float t1 = (node.box_min[a] - origin[a]) * inv[a];
      const float t2 = (node.box_max[a] - origin[a]) * inv[a];
      entry = std::max(entry, std::min(t1, t2));
      exit = std::min(exit, std::max(t1, t2));
    }
    if (std::max(entry, min_t) > std::min(exit, t_max)) continue;
    if (node.count == 0) {
      if (!was_full) {
        stack[depth++] = node.first;
        stack[depth++] = index + 1;
      }
      continue;
    }
    for (std::uint32_t slot = node.first; slot < node.first + node.count; ++slot) {
      const TriangleRecord& tri = bvh.triangles[slot];
      const Vec3 p{direction[1] * tri.edge2[2] - direction[2] * tri.edge2[1],
                   direction[2] * tri.edge2[0] - direction[0] * tri.edge2[2],
                   direction[0] * tri.edge2[1] - direction[1] * tri.edge2[0]};
      const float det = tri.edge1[0] * p[0] + tri.edge1[1] * p[1] + tri.edge1[2] * p[2];
      if (std::fabs(det) < 1e-12f) continue;
      const Vec3 s{origin[0] - tri.v0[0], origin[1] - tri.v0[1], origin[2] - tri.v0[2]};
      const float u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) / det;
      if (!(u >= 0.0f && u <= 1.0f)) continue;
      const Vec3 q{s[1] * tri.edge1[2] - s[2] * tri.edge1[1], s[2] * tri.edge1[0] - s[0] * tri.edge1[2],
                   s[0] * tri.edge1[1] - s[1] * tri.edge1[0]};
      const float v = (direction[0] * q[0] + direction[1] * q[1] + direction[2] * q[2]) / det;
      if (v < 0.0f || u + v > 1.0f) continue;
      const float t = (tri.edge2[0] * q[0] + tri.edge2[1] * q[1] + tri.edge2[2] * q[2]) / det;
      if (!(min_t < t && t < t_max)) continue;
      const std::uint32_t id = bvh.triangle_ids[slot];
      if (!accept(id)) continue;
      best = GiHit{1, t, id, u, v};
      t_max = t;
    }
  }
  return best;
}

}  // namespace kvq_game::gi::bvh
