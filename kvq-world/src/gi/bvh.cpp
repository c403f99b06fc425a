/*
 * Builds a bounding-volume tree over the scene's triangles for the ray tracer. build_gi_bvh
 * numbers the triangles, build_bvh_node reorders those numbers in place while it appends nodes,
 * and the triangle records are written last, in the final order. Leaves refer to triangles by
 * their slot in that order, so ids and records must stay parallel.
 */
#include "kvq_world/gi/bvh.hpp"

#include <algorithm>
#include <span>

#include "total_order.hpp"

namespace kvq_game::gi::bvh {

namespace {

constexpr float kBig = 3.4028235e38f;

// Indexed by triangle id, not by slot, so it stays valid while the ids are reordered.
struct BvhInput {
  std::vector<Vec3> centroids;
  std::vector<Vec3> box_min;
  std::vector<Vec3> box_max;
};

void triangle_centroids_and_bounds(const GiScene& scene, BvhInput& in) {
  const std::size_t n = scene.triangles.size();
  in.centroids.resize(n);
  in.box_min.resize(n);
  in.box_max.resize(n);
  for (std::size_t t = 0; t < n; ++t) {
    const auto& tri = scene.triangles[t];
    const Vec3& a = scene.positions[tri[0]];
    const Vec3& b = scene.positions[tri[1]];
    const Vec3& c = scene.positions[tri[2]];
    for (std::size_t k = 0; k < 3; ++k) {
      in.centroids[t][k] = (a[k] + b[k] + c[k]) / 3.0f;
      in.box_min[t][k] = std::min(std::min(a[k], b[k]), c[k]);
      in.box_max[t][k] = std::max(std::max(a[k], b[k]), c[k]);
    }
  }
}

// Appends the node for ids, then its subtrees. first_slot is where ids begins in the full list. A
// leaf stores its first slot and a count above 0; an inner node has count 0, its first child
// directly after it and the index of its second child in first. Nine triangles with distinct
// centres give leaf 1 with four, and inner node 2 with leaves 3 and 4; the root's first is 2.
void build_bvh_node(GiBvh& bvh, const BvhInput& in, std::span<std::uint32_t> ids, std::uint32_t first_slot) {
  Vec3 lo{kBig, kBig, kBig}, hi{-kBig, -kBig, -kBig};
  Vec3 clo = lo, chi = hi;
  for (const std::uint32_t id : ids) {
    for (std::size_t k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], in.box_min[id][k]);
      hi[k] = std::max(hi[k], in.box_max[id][k]);
      clo[k] = std::min(clo[k], in.centroids[id][k]);
      chi[k] = std::max(chi[k], in.centroids[id][k]);
    }
  }
  const auto index = static_cast<std::uint32_t>(bvh.nodes.size());
  bvh.nodes.push_back({lo, first_slot, hi, static_cast<std::uint32_t>(ids.size())});
  if (ids.size() <= 4) return;
  const Vec3 e{chi[0] - clo[0], chi[1] - clo[1], chi[2] - clo[2]};
  // When all centres coincide no axis separates them, so the leaf keeps more than four triangles.
  if (!(std::max(std::max(e[0], e[1]), e[2]) > 0.0f)) return;
  std::size_t axis = 0;
  if (e[1] > e[0] || e[2] > e[0]) axis = e[1] >= e[2] ? 1 : 2;
  // Splitting by count halves the list each time, so the recursion stays shallow even for
  // clustered triangles.
  const std::size_t m = ids.size() / 2;
  std::nth_element(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(m), ids.end(),
                   [&](std::uint32_t a, std::uint32_t b) {
                     return total_order_key(in.centroids[a][axis]) < total_order_key(in.centroids[b][axis]);
                   });
  build_bvh_node(bvh, in, ids.subspan(0, m), first_slot);
  const auto second = static_cast<std::uint32_t>(bvh.nodes.size());
  build_bvh_node(bvh, in, ids.subspan(m), first_slot + static_cast<std::uint32_t>(m));
  // The node is reached by index because the recursive calls may have moved the vector's storage.
  // Until here it held the values of a leaf.
  bvh.nodes[index].first = second;
  bvh.nodes[index].count = 0;
}

void bvh_triangle_records(const GiScene& scene, GiBvh& bvh) {
  bvh.triangles.reserve(bvh.triangle_ids.size());
  for (const std::uint32_t id : bvh.triangle_ids) {
    const auto& tri = scene.triangles[id];
    const Vec3& a = scene.positions[tri[0]];
    const Vec3& b = scene.positions[tri[1]];
    const Vec3& c = scene.positions[tri[2]];
    // Holds one corner and the two edges leaving it. Starting from the first corner ties the hit's
    // u and v to the second and third.
    bvh.triangles.push_back({a, {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, {c[0] - a[0], c[1] - a[1], c[2] - a[2]}});
  }
}

}  // namespace

GiBvh build_gi_bvh(const GiScene& scene) {
  GiBvh bvh;
  const std::size_t n = scene.triangles.size();
  bvh.triangle_ids.resize(n);
  for (std::size_t i = 0; i < n; ++i) bvh.triangle_ids[i] = static_cast<std::uint32_t>(i);
  // An empty scene has no nodes at all, not even a root.
  if (n == 0) return bvh;
  BvhInput in;
  triangle_centroids_and_bounds(scene, in);
  // Only a first guess: ten triangles reserve 6 nodes but can need 7, and the vector then grows.
  bvh.nodes.reserve(2 * (n / 4 + 1));
  build_bvh_node(bvh, in, bvh.triangle_ids, 0);
  bvh_triangle_records(scene, bvh);
  return bvh;
}

}  // namespace kvq_game::gi::bvh
