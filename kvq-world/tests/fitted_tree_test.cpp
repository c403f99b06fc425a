#include "kvq_world/fitted_tree.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace fitted_tree_test {

namespace {

using namespace kvq_game::fitted_tree;

std::vector<PointXZ> repeated(PointXZ p, std::size_t n) { return std::vector<PointXZ>(n, p); }

TEST(FittedTree, RootSquareIsCentredOnTheBounds) {
  const FittedTree t = build_fitted_tree({10, 5, 20}, {110, 25, 60}, {});
  EXPECT_EQ(t.side, 100.0f);
  EXPECT_EQ(t.x0, 10.0f);
  EXPECT_EQ(t.z0, 20.0f - 30.0f);
  EXPECT_EQ(t.y0, 4.0f);
  EXPECT_EQ(t.height, 120.0f);
  EXPECT_EQ(t.sizes[0], 100.0f);
  EXPECT_EQ(t.sizes[13], 100.0f / 8192.0f);
}

TEST(FittedTree, EmptyInputBuildsTheFirstTwoLevelsInPreOrder) {
  const FittedTree t = build_fitted_tree({0, 0, 0}, {64, 1, 64}, {});
  EXPECT_EQ(t.node_count, 21u);
  std::vector<std::uint32_t> ids;
  std::function<void(const FittedTreeNode&)> walk = [&](const FittedTreeNode& n) {
    ids.push_back(n.id);
    if (n.level == 2) {
      EXPECT_FALSE(n.has_children());
    }
    for (const auto& c : n.children) {
      if (c) walk(*c);
    }
  };
  walk(t.root);
  ASSERT_EQ(ids.size(), 21u);
  for (std::uint32_t i = 0; i < 21; ++i) EXPECT_EQ(ids[i], i);
  const FittedTreeNode& q3 = *t.root.children[3];
  EXPECT_EQ(q3.cx, 1u);
  EXPECT_EQ(q3.cz, 1u);
  EXPECT_EQ(q3.children[1]->cx, 3u);
  EXPECT_EQ(q3.children[1]->cz, 2u);
}

// A level-5 node (side 2 in a 64-wide tree) holding n points at one spot,
// beside one point in a sibling so that its parent splits.
TEST(FittedTree, DeepNodesSplitFromThirtyTwoPoints) {
  for (auto [n, leaf_level] : {std::pair{31u, 5u}, std::pair{32u, 13u}}) {
    std::vector<PointXZ> pts = repeated({0.5f, 0.5f}, n);
    pts.push_back({2.5f, 0.5f});
    const FittedTree t = build_fitted_tree({0, 0, 0}, {64, 1, 64}, pts);
    const FittedTreeNode* leaf = fitted_tree_leaf_at(t, {0.5f, 0.5f, 0.5f}, 99);
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->level, leaf_level) << n;
  }
}

TEST(FittedTree, NodeForSphere) {
  const FittedTree t = build_fitted_tree({0, 0, 0}, {64, 10, 64}, {});
  struct Case {
    Point3 c;
    float r;
    std::uint32_t level;
  };
  for (const Case& k : {Case{{32, 5, 10}, 1, 0},     // straddles the root's centre line
                        Case{{-5, 5, 10}, 1, 0},     // outside the root box
                        Case{{10, 5, 10}, 20, 0},    // crosses the box's edge
                        Case{{8, 5, 8}, 1, 2},       // whole inside a leaf
                        Case{{16, 5, 8}, 1, 1}}) {   // on a level-1 centre line
    EXPECT_EQ(fitted_tree_node_for_sphere(t, k.c, k.r).level, k.level)
        << k.c[0] << " " << k.c[2] << " " << k.r;
  }
}

TEST(FittedTree, LeafAt) {
  const FittedTree t = build_fitted_tree({0, 0, 0}, {64, 10, 64}, {});
  EXPECT_EQ(fitted_tree_leaf_at(t, {1, 1, 1}, 0), &t.root);
  EXPECT_EQ(fitted_tree_leaf_at(t, {-1, 1, 1}, 5), nullptr);
  EXPECT_EQ(fitted_tree_leaf_at(t, {1, 200, 1}, 5), nullptr);
  // On the centre lines: the upper quarter in both axes.
  const FittedTreeNode* n = fitted_tree_leaf_at(t, {32, 1, 32}, 1);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n, t.root.children[3].get());
  EXPECT_EQ(fitted_tree_leaf_at(t, {1, 1, 1}, 9)->level, 2u);
}

TEST(FittedTree, NodeForPoints) {
  const FittedTree t = build_fitted_tree({0, 0, 0}, {64, 10, 64}, {});
  const std::vector<PointXZ> in_one{{1, 1}, {3, 4}};
  EXPECT_EQ(fitted_tree_node_for_points(t, in_one).level, 2u);
  const std::vector<PointXZ> across{{1, 1}, {40, 4}};
  EXPECT_EQ(&fitted_tree_node_for_points(t, across), &t.root);
  // A point on a child's minimum edge is not inside it.
  const std::vector<PointXZ> on_edge{{0, 0}};
  EXPECT_EQ(&fitted_tree_node_for_points(t, on_edge), &t.root);
  EXPECT_EQ(&fitted_tree_node_for_points(t, {}), &t.root);
}

TEST(FittedTree, ConvexHull) {
  EXPECT_TRUE(convex_hull_2d({}).empty());
  const std::vector<PointXZ> pts{{0, 0}, {0, 0}, {2, 0}, {1, 1}, {2, 2}, {0, 2}, {1, 0}};
  const std::vector<PointXZ> hull = convex_hull_2d(pts);
  EXPECT_EQ(hull, (std::vector<PointXZ>{{0, 0}, {2, 0}, {2, 2}, {0, 2}}));
  // Collinear points keep the first two distinct ones.
  const std::vector<PointXZ> line{{0, 0}, {1, 0}, {3, 0}};
  EXPECT_EQ(convex_hull_2d(line), (std::vector<PointXZ>{{0, 0}, {1, 0}}));
}

TEST(FittedTree, PolygonOverlapsSquare) {
  const std::vector<PointXZ> tri{{0, 0}, {10, 0}, {0, 10}};
  struct Case {
    PointXZ min;
    float side;
    bool hit;
  };
  for (const Case& k : {Case{{1, 1}, 1, true},      // inside
                        Case{{-5, -5}, 20, true},   // holds the polygon
                        Case{{6, 6}, 1, false},     // beyond the hypotenuse
                        Case{{4, -1}, 2, true},     // crosses an edge
                        Case{{10, 0}, 1, true}}) {  // touches a vertex
    EXPECT_EQ(polygon_overlaps_square(tri, k.min, k.side), k.hit) << k.min[0] << " " << k.min[1];
  }
  EXPECT_TRUE(polygon_overlaps_square({}, {0, 0}, 1));
  const std::vector<PointXZ> one{{5, 5}};
  EXPECT_FALSE(polygon_overlaps_square(one, {0, 0}, 1));
  // A segment along a side of the square.
  const std::vector<PointXZ> seg{{-1, 0}, {3, 0}};
  EXPECT_TRUE(polygon_overlaps_square(seg, {0, 0}, 1));
}

TEST(FittedTree, CoverAndCells) {
  const FittedTree t = build_fitted_tree({0, 0, 0}, {64, 10, 64}, {});
  // A small square inside one leaf: that leaf alone.
  const std::vector<PointXZ> small{{1, 1}, {2, 1}, {2, 2}, {1, 2}};
  std::vector<const FittedTreeNode*> out;
  fitted_tree_cover(t, fitted_tree_node_for_points(t, small), small, 1, 0, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]->level, 2u);
  // A square across the root's centre: the four leaves around it.
  const std::vector<PointXZ> middle{{30, 30}, {34, 30}, {34, 34}, {30, 34}};
  out.clear();
  fitted_tree_cover(t, t.root, middle, 1, 0, out);
  EXPECT_EQ(out.size(), 4u);

  std::vector<FittedTreeCellRecord> cells;
  build_fitted_tree_cells(t, t.root, 2, cells);
  ASSERT_EQ(cells.size(), 16u);
  EXPECT_EQ(cells[0].id, 2u);
  EXPECT_EQ(cells[0].centre, (Point3{8, 0, 8}));
  EXPECT_FLOAT_EQ(cells[0].radius, std::sqrt(2.0f * 64.0f));
  ASSERT_EQ(cells[0].cover.size(), 1u);
  EXPECT_EQ(cells[0].cover[0], (FittedTreeCell{2, 8, 8, 16 * 0.7071f}));
}

}  // namespace

}  // namespace fitted_tree_test
