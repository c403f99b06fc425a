/*
 * Checks the search for the road or cover triangle above or below a point. The lookup has two
 * stages: cell_triangles picks the grid cell for x and z, then the triangles listed there are
 * tried one by one against the point. The two searches differ in how they choose among several
 * hits: nearest_road_hit compares heights, while first_cover_hit takes the first in the list. A
 * bad index, a NaN or an empty grid must end as a miss.
 */
#include "kvq_physics/collision/cell_lookup.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace cell_lookup_test {

using kvq_physics::Vec3;
using namespace kvq_physics::collision;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

CollisionTriangle tri(Vec3 a, Vec3 b, Vec3 c, std::uint32_t word) {
  CollisionTriangle t;
  t.p0 = a;
  t.p1 = b;
  t.p2 = c;
  t.material = word;
  return t;
}

// Two flat triangles over the square 0..10 that share the diagonal from
// (0, 0) to (10, 10); the first at height 1, the second at height 3.
std::vector<CollisionTriangle> split_square() {
  return {tri({0, 1, 0}, {10, 1, 0}, {10, 1, 10}, 1), tri({0, 3, 0}, {10, 3, 10}, {0, 3, 10}, 1)};
}

// One cell of 100 units holding every triangle.
CollisionGrid one_cell(std::vector<CollisionTriangle> triangles) {
  // A single cell from -50 to 50 takes the choice of cell out of the question, so the order of the
  // triangles given is the order of the search.
  CollisionGrid g;
  g.triangles = std::move(triangles);
  g.cells.emplace_back();
  for (std::uint32_t i = 0; i < g.triangles.size(); ++i) g.cells[0].push_back(i);
  g.min = {-50, 0, -50};
  g.cell_size = 100.0f;
  return g;
}

TEST(CellLookup, HeightOfTheTrianglePlaneInEitherWinding) {
  // y = 0.5 x over the triangle (0,0) (10,0) (0,10).
  const std::vector<CollisionTriangle> tris = {tri({0, 0, 0}, {10, 5, 0}, {0, 0, 10}, 2),
                                               tri({0, 0, 0}, {0, 0, 10}, {10, 5, 0}, 2)};
  for (std::uint32_t i = 0; i < 2; ++i) {
    // At x = 4 the plane is at 0.5 x 4 = 2, and the query's own y of 99 plays no part. The point
    // (8, 8) is outside because 8 + 8 exceeds 10, while points on an edge count as inside. The hit
    // points into tris, which must outlive it.
    const auto hit = collision_cell_lookup({tris, {4, 99, 2}}, i);
    ASSERT_TRUE(hit) << i;
    EXPECT_EQ(hit->triangle, &tris[i]);
    EXPECT_FLOAT_EQ(hit->height, 2.0f);
    EXPECT_FALSE(collision_cell_lookup({tris, {8, 0, 8}}, i)) << "outside, " << i;
    EXPECT_TRUE(collision_cell_lookup({tris, {0, 0, 5}}, i)) << "on an edge, " << i;
  }
  EXPECT_FALSE(collision_cell_lookup({tris, {4, 0, 2}}, 2)) << "index past the list";
  EXPECT_FALSE(collision_cell_lookup({tris, {kNaN, 0, 2}}, 0));
  EXPECT_FALSE(collision_cell_lookup({tris, {4, 0, kNaN}}, 0));
}

TEST(CellLookup, SurfaceKindAndCoverBitChooseTheTest) {
  // The cover bit counts only when the surface kind is 0: 0x8003 is road and not cover, and 0x4000
  // is neither. Of 0x1238000 the low half, 0x8000, is read.
  struct Case {
    std::uint32_t word;
    bool road;
    bool cover;
  };
  const Case cases[] = {
      {0x0000, false, false}, {0x8000, false, true},  {0x8003, true, false},
      {0x0003, true, false},  {0x4000, false, false}, {0x1238000, false, true},  // high half ignored
  };
  for (const Case& c : cases) {
    const std::vector<CollisionTriangle> tris = {tri({0, 0, 0}, {10, 0, 0}, {0, 0, 10}, c.word)};
    const CellQuery q{tris, {1, 0, 1}};
    EXPECT_EQ(collision_cell_lookup(q, 0).has_value(), c.road) << std::hex << c.word;
    EXPECT_EQ(cover_cell_lookup(q, 0).has_value(), c.cover) << std::hex << c.word;
  }
}

TEST(CellLookup, TriangleOnEdgeInTheGroundPlaneIsAMiss) {
  // Corners collinear in x-z: the point lies on it, but it has no height.
  const std::vector<CollisionTriangle> tris = {tri({0, 0, 0}, {10, 0, 0}, {5, 5, 0}, 1),
                                               tri({0, 0, 0}, {0, 4, 0}, {0, 8, 0}, 0x8000)};
  EXPECT_FALSE(collision_cell_lookup({tris, {5, 1, 0}}, 0));
  EXPECT_FALSE(cover_cell_lookup({tris, {0, 1, 0}}, 1));
}

TEST(CellLookup, SharedEdgeKeepsTheNearerPlaneThenTheEarlier) {
  const CollisionGrid g = one_cell(split_square());
  const CellQuery q{g.triangles, {5, 0, 5}};
  EXPECT_TRUE(collision_cell_lookup(q, 0));
  EXPECT_TRUE(collision_cell_lookup(q, 1));
  struct Case {
    float y;
    std::size_t expected;
  };
  // The planes are at 1 and 3. From y = 2.5 the distances are 1.5 and 0.5, so the second wins;
  // from 2.0 they are equal and the earlier stays. With NaN no comparison is true, so the first
  // hit is kept.
  for (const Case& c : {Case{0.0f, 0}, Case{2.5f, 1}, Case{2.0f, 0}, Case{9.0f, 1}, Case{kNaN, 0}}) {
    const auto hit = nearest_road_hit(g, {5, c.y, 5});
    ASSERT_TRUE(hit) << c.y;
    EXPECT_EQ(hit->triangle, &g.triangles[c.expected]) << c.y;
  }
  EXPECT_FALSE(nearest_road_hit(g, {5, 0, 11}));
}

TEST(CellLookup, FirstCoverInTheListWins) {
  std::vector<CollisionTriangle> tris = split_square();
  tris.push_back(tri({0, 7, 0}, {10, 7, 0}, {10, 7, 10}, 0x8000));
  tris.push_back(tri({0, 6, 0}, {10, 6, 0}, {10, 6, 10}, 0x8000));
  const CollisionGrid g = one_cell(std::move(tris));
  // The covers are at 7 and 6. The lower one is nearer to y = 0, yet the one listed first is
  // returned. At (2, 8) there is road but no cover, and road must not be reported as cover.
  const auto cover = first_cover_hit(g, {8, 0, 2});
  ASSERT_TRUE(cover);
  EXPECT_EQ(cover->triangle, &g.triangles[2]);
  EXPECT_FLOAT_EQ(cover->height, 7.0f);
  EXPECT_FALSE(first_cover_hit(g, {2, 0, 8}));
}

TEST(CellLookup, CellChoiceHoldsThePointToTheGrid) {
  CollisionGrid g;
  g.min = {100, 0, 200};
  g.cell_size = 10.0f;
  g.nx = 2;
  g.nz = 2;
  g.cells = {{0}, {1}, {2}, {3}};
  struct Case {
    float x, z;
    std::uint32_t cell;
  };
  // The index is the z cell times nx plus the x cell, so (105, 215) is 1 x 2 + 0 = 2. NaN counts
  // as cell 0 on its axis. Huge values must be held to the grid before they become integers,
  // because C++ does not define that conversion out of range.
  const Case cases[] = {
      {105, 205, 0},   {115, 205, 1},    {105, 215, 2},   {119.9f, 219.9f, 3}, {120, 220, 3},
      {-1e30f, -1e30f, 0}, {1e30f, 1e30f, 3}, {kNaN, 215, 2}, {kNaN, kNaN, 0},  {kInf, -kInf, 1},
      {99.5f, 215, 2},  // floor, not truncation: -0.05 cells is cell -1, held to 0
  };
  for (const Case& c : cases) {
    const auto list = cell_triangles(g, c.x, c.z);
    ASSERT_EQ(list.size(), 1u) << c.x << " " << c.z;
    EXPECT_EQ(list[0], c.cell) << c.x << " " << c.z;
  }
  // Cell counts that promise more cells than the grid holds, and no cells.
  CollisionGrid short_grid = g;
  // The point (115, 215) asks for cell 3 of a list that now ends at 1, so it gets an empty list
  // instead of a read past the end.
  short_grid.cells.resize(2);
  EXPECT_TRUE(cell_triangles(short_grid, 115, 215).empty());
  EXPECT_EQ(cell_triangles(short_grid, 115, 205).size(), 1u);
  CollisionGrid none;
  none.cells.clear();
  EXPECT_TRUE(cell_triangles(none, 0, 0).empty());
  EXPECT_FALSE(nearest_road_hit(none, {0, 0, 0}));
  EXPECT_FALSE(first_cover_hit(none, {0, 0, 0}));
}

TEST(CellLookup, PointOutsideTheGridSearchesTheBorderCell) {
  // Built grid over 0..40: a point beyond its edge finds the triangle of the
  // border cell that reaches out there (the plane extends beyond the cell).
  std::vector<CollisionTriangle> tris = {tri({0, 2, 0}, {40, 2, 0}, {0, 2, 40}, 1),
                                         tri({-100, 5, 30}, {100, 5, 30}, {0, 5, 1000}, 1)};
  CollisionGrid g = one_cell(std::move(tris));
  // The cell ends at z = 50 and lists just the far triangle, so the point at z = 500 finds it only
  // if it is held to this cell.
  g.cells[0] = {1};
  const auto hit = nearest_road_hit(g, {0, 0, 500});
  ASSERT_TRUE(hit);
  EXPECT_FLOAT_EQ(hit->height, 5.0f);
  const CollisionGrid built = build_collision_grid({tri({0, 2, 0}, {40, 2, 0}, {0, 2, 40}, 1),
                                                    tri({0, 4, 40}, {40, 4, 0}, {40, 4, 40}, 1)},
                                                   10.0f);
  ASSERT_GT(built.nx, 1u);
  const auto border = cell_triangles(built, 1, 35);
  const auto beyond = cell_triangles(built, -1e6f, 35);
  // Comparing addresses shows that it is the same cell, not another one with equal contents.
  EXPECT_EQ(beyond.data(), border.data());
  EXPECT_EQ(cell_triangles(built, 1e6f, 1e6f).data(), cell_triangles(built, 39, 39).data());
}

}  // namespace cell_lookup_test
