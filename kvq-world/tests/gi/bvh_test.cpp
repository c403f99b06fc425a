// The ray tree: its shape in the edge cases and its answers against a plain
// search over every triangle.

#include <gtest/gtest.h>

#include <cmath>

#include "gi_scenes.hpp"
#include "kvq_world/gi/bvh.hpp"

namespace gi_bvh_test {

namespace {

namespace gi = kvq_game::gi;
namespace bvh = kvq_game::gi::bvh;
using gi::Vec3;

// The filter receives a triangle's index and accepts it by returning true; this one leaves the
// choice of hit to geometry and range alone.
const auto kAll = [](std::uint32_t) { return true; };

// The triangle (0,0,0), (1,0,0), (0,0,1) at height y.
gi::GiScene floor_triangle(float y = 0) {
  gi::GiScene s;
  gi_scenes::add_triangle(s, {0, y, 0}, {1, y, 0}, {0, y, 1}, {1, 1, 1});
  return s;
}

// One tree of a single triangle per scene triangle.
std::vector<bvh::GiBvh> single_trees(const gi::GiScene& s) {
  // A tree of one triangle has nothing to prune, so it can't hide a hit, while its intersection
  // arithmetic stays that of the full tree. The index in the result is the index of the scene
  // triangle.
  std::vector<bvh::GiBvh> out;
  for (const auto& t : s.triangles) {
    gi::GiScene one;
    one.positions = {s.positions[t[0]], s.positions[t[1]], s.positions[t[2]]};
    one.triangles = {{0, 1, 2}};
    out.push_back(bvh::build_gi_bvh(one));
  }
  return out;
}

// The closest accepted hit over every triangle, with the same test.
bvh::GiHit brute_force(const std::vector<bvh::GiBvh>& trees, const Vec3& o, const Vec3& d, float lo, float hi) {
  bvh::GiHit best;
  for (std::uint32_t t = 0; t < trees.size(); ++t) {
    const auto hit = bvh::trace_gi_ray(trees[t], o, d, lo, hi, kAll);
    if (hit.hit != 0) {
      // Each small tree numbers its only triangle 0, so the scene index t is put in its place.
      // Lowering hi makes later triangles beat this distance; since the range is strict, an equal
      // distance keeps the earlier triangle.
      best = hit;
      best.triangle = t;
      hi = hit.distance;
    }
  }
  return best;
}

}  // namespace

TEST(GiBvh, EmptySceneAndOneLeafOfEqualCentroids) {
  const auto empty = bvh::build_gi_bvh({});
  EXPECT_TRUE(empty.nodes.empty());
  EXPECT_EQ(bvh::trace_gi_ray(empty, {0, 1, 0}, {0, -1, 0}, 0, 100, kAll).hit, 0u);
  gi::GiScene five;
  // Equal centroids can't be separated by any split, so the builder has to stop with all five in
  // one leaf.
  for (int i = 0; i < 5; ++i) gi_scenes::add_triangle(five, {-1, 0, -1}, {2, 0, -1}, {-1, 0, 2}, {1, 1, 1});
  const auto tree = bvh::build_gi_bvh(five);
  ASSERT_EQ(tree.nodes.size(), 1u);
  EXPECT_EQ(tree.nodes[0].count, 5u);
  EXPECT_EQ(bvh::trace_gi_ray(tree, {0, 1, 0}, {0, -1, 0}, 0, 100, kAll).hit, 1u);
}

TEST(GiBvh, MatchesAPlainSearch) {
  const auto scene = gi_scenes::scattered(600, 0);
  const auto tree = bvh::build_gi_bvh(scene);
  ASSERT_GT(tree.nodes.size(), 100u);
  const auto trees = single_trees(scene);
  gi_scenes::Lcg r{7};
  std::size_t hits = 0;
  for (int i = 0; i < 400; ++i) {
    // Braced initialisers are evaluated left to right, so the fixed seed gives the same rays on
    // each run.
    const Vec3 o{100 * r.next(), 10 * r.next(), 100 * r.next()};
    // Most rays aim at a triangle's first corner; some run along an axis.
    const Vec3& aim = scene.positions[std::min<std::size_t>(scene.positions.size() - 1,
                                                            static_cast<std::size_t>(r.next() * 1800))];
    // The direction isn't normalised: distance 1 lies at the aimed corner, apart from the shift of
    // up to 0.5 in x, and the limit of 2 reaches as far again beyond it.
    Vec3 d{aim[0] - o[0] + r.next() - 0.5f, aim[1] - o[1], aim[2] - o[2]};
    // One ray in four is vertical, alternately up and down. Its zero x and z are an edge case for
    // box tests that divide by the direction.
    if (i % 4 == 0) d = {0, i % 8 == 0 ? 1.0f : -1.0f, 0};
    const auto a = bvh::trace_gi_ray(tree, o, d, 0.02f, 2, kAll);
    const auto b = brute_force(trees, o, d, 0.02f, 2);
    ASSERT_EQ(a.hit, b.hit) << i;
    hits += a.hit;
    if (a.hit == 0) continue;
    EXPECT_EQ(a.triangle, b.triangle) << i;
    EXPECT_EQ(a.distance, b.distance) << i;
  }
  // Guards against a run where nearly all rays miss and both searches agree trivially.
  EXPECT_GT(hits, 40u);
}

TEST(GiBvh, RangeIsStrict) {
  const auto tree = bvh::build_gi_bvh(floor_triangle());
  const Vec3 o{0.25f, 5, 0.25f}, d{0, -1, 0};
  // The floor is exactly 5 away, so a range that starts or ends at 5 excludes it.
  EXPECT_EQ(bvh::trace_gi_ray(tree, o, d, 5, 10, kAll).hit, 0u);
  EXPECT_EQ(bvh::trace_gi_ray(tree, o, d, 0, 5, kAll).hit, 0u);
  const auto hit = bvh::trace_gi_ray(tree, o, d, 4.9f, 5.1f, kAll);
  EXPECT_EQ(hit.hit, 1u);
  EXPECT_EQ(hit.distance, 5.0f);
  // A direction twice as long halves the distance.
  EXPECT_EQ(bvh::trace_gi_ray(tree, o, {0, -2, 0}, 0, 10, kAll).distance, 2.5f);
}

TEST(GiBvh, RejectedNearerTriangleLeavesTheFartherOne) {
  gi::GiScene s = floor_triangle(0);
  gi_scenes::add_triangle(s, {0, 3, 0}, {1, 3, 0}, {0, 3, 1}, {1, 1, 1});
  const auto tree = bvh::build_gi_bvh(s);
  const Vec3 o{0.25f, 5, 0.25f}, d{0, -1, 0};
  EXPECT_EQ(bvh::trace_gi_ray(tree, o, d, 0, 10, kAll).triangle, 1u);
  // Triangle 1 is hit first, at distance 2. If a rejected hit shortened the range to 2, the floor
  // at 5 would be lost.
  const auto hit = bvh::trace_gi_ray(tree, o, d, 0, 10, [](std::uint32_t t) { return t != 1; });
  EXPECT_EQ(hit.hit, 1u);
  EXPECT_EQ(hit.triangle, 0u);
  EXPECT_EQ(hit.distance, 5.0f);
}

TEST(GiBvh, EdgesCount) {
  // A second triangle far below widens the leaf's box past the first one's edges.
  auto s = floor_triangle();
  gi_scenes::add_triangle(s, {-5, -10, -5}, {5, -10, -5}, {-5, -10, 5}, {1, 1, 1});
  const auto tree = bvh::build_gi_bvh(s);
  struct Case {
    float x, z, u, v;
  } const cases[] = {{0, 0.5f, 0, 0.5f}, {1, 0, 1, 0}, {0.5f, 0, 0.5f, 0}, {0.5f, 0.5f, 0.5f, 0.5f}};
  for (const auto& c : cases) {
    const auto hit = bvh::trace_gi_ray(tree, {c.x, 1, c.z}, {0, -1, 0}, 0, 10, kAll);
    ASSERT_EQ(hit.hit, 1u) << c.x << " " << c.z;
    EXPECT_EQ(hit.u, c.u);
    EXPECT_EQ(hit.v, c.v);
  }
  // Here u + v would be 1.2, above the limit of 1, so the point is outside although it lies within
  // the leaf's box.
  EXPECT_EQ(bvh::trace_gi_ray(tree, {0.6f, 1, 0.6f}, {0, -1, 0}, 0, 10, kAll).hit, 0u);
}

}  // namespace gi_bvh_test
