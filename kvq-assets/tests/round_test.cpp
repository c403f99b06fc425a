/*
 * Builds small triangle meshes in memory and checks how they are subdivided: round_part_mesh on
 * wheels, curve_part_mesh on an octahedron, a panel and a cube, and the grid, edge and weight
 * helpers by themselves. The input triangles share no vertices and the output keeps their order,
 * so the tests find an output vertex by arithmetic: triangles before it times grid points per
 * triangle. A result that tests false means there was nothing to round or curve.
 */
#include "kvq_assets/round.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

#include "kvq_base/geometry.hpp"

namespace {

using namespace kvq_assets::round;
using kvq_assets::mesh::MeshData;
using kvq_assets::mesh::MeshVertex;
using Vec3 = kvq_base::geometry::Vec3;

// Gives the triangle three vertices of its own, so triangle t owns vertices 3t to 3t+2. The index
// is the vertex count before the push; taking it afterwards would point one too far.
void add_triangle(MeshData& m, const std::array<Vec3, 3>& p, const std::array<Vec3, 3>& n) {
  for (int k = 0; k < 3; ++k) {
    MeshVertex v;
    v.position = p[k];
    v.normal = n[k];
    v.colour = {1, 1, 1, 1};
    m.indices.push_back(static_cast<std::uint32_t>(m.vertices.size()));
    m.vertices.push_back(v);
  }
}

// The tread of a wheel with `sides` flat faces about the x axis, radius 1,
// in `rings` bands along x.
MeshData wheel(int sides, int rings = 1) {
  MeshData m;
  const double step = 2 * std::numbers::pi / sides;
  for (int ring = 0; ring < rings; ++ring)
  for (int s = 0; s < sides; ++s) {
    // Ring 0 spans x from -1 to 1, ring 1 from 1 to 3, so the bands meet without a gap.
    const auto xa = static_cast<float>(-1 + 2 * ring), xb = xa + 2;
    const auto y0 = static_cast<float>(std::cos(s * step)), z0 = static_cast<float>(std::sin(s * step));
    const auto y1 = static_cast<float>(std::cos((s + 1) * step));
    const auto z1 = static_cast<float>(std::sin((s + 1) * step));
    // The normals are radial at the corners, not perpendicular to the flat face, so two
    // neighbouring faces agree along their common edge.
    const Vec3 n0{0, y0, z0}, n1{0, y1, z1};
    add_triangle(m, {{{xa, y0, z0}, {xb, y0, z0}, {xb, y1, z1}}}, {n0, n0, n1});
    add_triangle(m, {{{xa, y0, z0}, {xb, y1, z1}, {xa, y1, z1}}}, {n0, n1, n1});
  }
  return m;
}

std::size_t grid_vertices(std::uint32_t n) { return (n + 1) * (n + 2) / 2; }

TEST(RoundingClass, ByBaseName) {
  // Case and trailing characters matter: "exhaust" is class 2 while "Exhaust " with a blank is
  // class 1, and a name of digits alone or a bare "Left" stays in class 2.
  const std::pair<const char*, std::uint8_t> cases[] = {
      {"SideMirrorLeft", 1}, {"HeadLight2Right", 1}, {"Light12b", 1}, {"Lights", 2},
      {"exhaust", 2},        {"Exhaust ", 1},        {"12345", 2},    {"Steer", 1},
      {"Left", 2},           {"Body", 2},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(rounding_part_class(name, false), want) << name;
  // The flag outranks the name: "Body" is class 2 without it and class 0 with it.
  EXPECT_EQ(rounding_part_class("Body", true), 0);
}

TEST(Grid, WeightsAndTriangles) {
  // Points run in rows from the first corner towards the second, each row one step nearer to the
  // third: three points, then two, then one at level 2.
  const auto g = barycentric_grid(2);
  ASSERT_EQ(g.size(), 6u);
  EXPECT_EQ(g[0], (Vec3{1, 0, 0}));
  EXPECT_EQ(g[2], (Vec3{0, 1, 0}));
  EXPECT_EQ(g[3], (Vec3{0.5f, 0, 0.5f}));
  EXPECT_EQ(g[4], (Vec3{0, 0.5f, 0.5f}));
  EXPECT_EQ(g[5], (Vec3{0, 0, 1}));
  std::vector<std::uint32_t> ix;
  grid_triangle_indices(2, 10, ix);
  // The second argument is added to each index, so grid points 0, 1, 3 come out as 10, 11, 13.
  // Level n gives n x n triangles, four here.
  EXPECT_EQ(ix, (std::vector<std::uint32_t>{10, 11, 13, 11, 14, 13, 11, 12, 14, 13, 14, 15}));
  ix.clear();
  grid_triangle_indices(3, 0, ix);
  EXPECT_EQ(ix.size(), 27u);
  EXPECT_EQ(barycentric_grid(3).size(), 10u);
}

TEST(RoundPart, LevelFollowsTheWheelsSides) {
  struct Case {
    int sides;
    std::uint32_t segments, cap, level;
  };
  // The level is the wanted segments divided by the sides, held at the cap: 32/16 = 2, 64/16 = 4,
  // 32/8 = 4, and 64/8 = 8 cut down to 6.
  for (const Case& c : {Case{16, 32, 4, 2}, Case{16, 64, 6, 4}, Case{8, 32, 4, 4},
                        Case{8, 64, 6, 6}}) {
    const MeshData m = wheel(c.sides);
    const auto r = round_part_mesh(m, c.segments, c.cap);
    ASSERT_TRUE(r) << c.sides << "/" << c.segments;
    EXPECT_EQ(r->mesh.vertices.size(), 2 * c.sides * grid_vertices(c.level)) << c.sides;
    EXPECT_EQ(r->mesh.indices.size(), 2 * c.sides * 3 * c.level * c.level);
    EXPECT_EQ(r->sources.size(), r->mesh.vertices.size());
    EXPECT_EQ(r->max_offset, 0.0f);
    for (const MeshVertex& v : r->mesh.vertices) {
      // The middle of a flat face of the 16-sided wheel lies at cos(pi/16), about 0.981, so this
      // holds only if the new points were moved out to the radius.
      ASSERT_NEAR(std::hypot(v.position[1], v.position[2]), 1.0f, 1e-5f);
      // The normals point away from the axis.
      ASSERT_NEAR(v.normal[1] * v.position[1] + v.normal[2] * v.position[2], 1.0f, 1e-4f);
    }
  }
}

TEST(RoundPart, NothingWithoutArcs) {
  // Faces of a quarter turn span more than 1.05 radians.
  EXPECT_FALSE(round_part_mesh(wheel(4), 32, 4));
  // Every corner on the axis: no valid corner, no arc, no radius to take.
  MeshData axis;
  add_triangle(axis, {{{0, 0, 0}, {1, 0, 0}, {2, 0.0005f, 0}}}, {{{1, 0, 0}, {1, 0, 0}, {1, 0, 0}}});
  EXPECT_FALSE(round_part_mesh(axis, 32, 4));
  EXPECT_FALSE(round_part_mesh(MeshData{}, 32, 4));
  // A 64-sided wheel is round already at 32 segments (level below 2).
  EXPECT_FALSE(round_part_mesh(wheel(64), 32, 4));
}

TEST(RoundPart, TrianglesBeyondTheTreadAreCopied) {
  MeshData m = wheel(16, 4);
  // A spike far outside the tread radius stops being an arc triangle.
  add_triangle(m, {{{0, 3, 0}, {0, 3.1f, 0.1f}, {0.1f, 3, 0}}}, {{{0, 1, 0}, {0, 1, 0}, {0, 1, 0}}});
  const auto r = round_part_mesh(m, 32, 4);
  ASSERT_TRUE(r);
  // 16 sides in 4 rings of 2 triangles make 128 tread triangles with 6 grid points each, 768
  // vertices. The spike follows them in the output, though it begins at vertex 384 in the input.
  const std::size_t tread = 128 * grid_vertices(2);
  ASSERT_EQ(r->mesh.vertices.size(), tread + 3);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(r->mesh.vertices[tread + k], m.vertices[384 + k]);
    Vec3 w{0, 0, 0};
    w[k] = 1;
    EXPECT_EQ(r->sources[tread + k].weights, w);
    EXPECT_EQ(r->sources[tread + k].vertices, (std::array<std::uint32_t, 3>{384, 385, 386}));
  }
}

// An octahedron with smooth normals: every side shared by two triangles
// whose corner normals agree, so every side is soft.
MeshData octahedron() {
  MeshData m;
  const Vec3 px{1, 0, 0}, nx{-1, 0, 0}, py{0, 1, 0}, ny{0, -1, 0}, pz{0, 0, 1}, nz{0, 0, -1};
  for (const Vec3& x : {px, nx}) {
    for (const Vec3& y : {py, ny}) {
      for (const Vec3& z : {pz, nz}) add_triangle(m, {x, y, z}, {x, y, z});
    }
  }
  return m;
}

TEST(CurvePart, SmoothTrianglesAtLevelsTwoAndThree) {
  const MeshData m = octahedron();
  // Level 1 has only the corners as grid points, so there is nothing to bend.
  EXPECT_FALSE(curve_part_mesh(m, 1, 0.9998f));
  const auto two = curve_part_mesh(m, 2, 0.9998f);
  ASSERT_TRUE(two);
  EXPECT_EQ(two->mesh.vertices.size(), 8u * 6u);
  EXPECT_EQ(two->mesh.indices.size(), 8u * 4u * 3u);
  EXPECT_GT(two->max_offset, 0.002f);
  // Corners stay where they were; the middle of a side bulges outward.
  EXPECT_EQ(two->mesh.vertices[0].position, (Vec3{1, 0, 0}));
  const Vec3 mid = two->mesh.vertices[1].position;  // weights (0.5, 0.5, 0)
  // The straight middle of a side lies about 0.707 from the centre; the curved one has to be at
  // least 0.01 further out.
  EXPECT_GT(std::hypot(mid[0], mid[1], mid[2]), std::hypot(0.5f, 0.5f) + 0.01f);
  const auto three = curve_part_mesh(m, 3, 0.9998f);
  ASSERT_TRUE(three);
  EXPECT_EQ(three->mesh.vertices.size(), 8u * 10u);
  EXPECT_EQ(three->mesh.indices.size(), 8u * 9u * 3u);
}

TEST(CurvePart, FlatPartsGiveNothing) {
  MeshData panel;
  const Vec3 up{0, 0, 1};
  add_triangle(panel, {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}}, {up, up, up});
  add_triangle(panel, {{{0, 0, 0}, {1, 1, 0}, {0, 1, 0}}}, {up, up, up});
  EXPECT_FALSE(curve_part_mesh(panel, 3, 0.9998f));

  // A cube with split normals: every edge hard, every diagonal in its face.
  MeshData cube;
  for (int axis = 0; axis < 3; ++axis) {
    for (float side : {-1.0f, 1.0f}) {
      Vec3 n{0, 0, 0};
      n[axis] = side;
      // The other two axes follow in cyclic order: for axis 1, u is 2 and v is 0.
      const int u = (axis + 1) % 3, v = (axis + 2) % 3;
      std::array<Vec3, 4> q{};
      const float uv[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
      for (int k = 0; k < 4; ++k) {
        q[k][axis] = side;
        q[k][u] = uv[k][0];
        q[k][v] = uv[k][1];
      }
      add_triangle(cube, {q[0], q[1], q[2]}, {n, n, n});
      add_triangle(cube, {q[0], q[2], q[3]}, {n, n, n});
    }
  }
  EXPECT_FALSE(curve_part_mesh(cube, 2, 0.9998f));
}

TEST(CurvePart, CornerWithoutANormalIsCopied) {
  MeshData m = octahedron();
  add_triangle(m, {{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}}, {{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
  const auto r = curve_part_mesh(m, 2, 0.9998f);
  ASSERT_TRUE(r);
  // Eight curved triangles of 6 points come first, then the copied one with its 3 corners. In the
  // input it starts at vertex 24, after 8 x 3.
  ASSERT_EQ(r->mesh.vertices.size(), 48u + 3u);
  EXPECT_EQ(r->mesh.vertices[48], m.vertices[24]);
  EXPECT_EQ(r->sources[49].weights, (Vec3{0, 1, 0}));
  EXPECT_EQ(r->sources[49].vertices, (std::array<std::uint32_t, 3>{24, 25, 26}));
  EXPECT_EQ(std::vector<std::uint32_t>(r->mesh.indices.end() - 3, r->mesh.indices.end()),
            (std::vector<std::uint32_t>{48, 49, 50}));
}

TEST(HardEdges, KeysThatQuantiseAlikeAndOutlines) {
  EdgeMap map;
  EXPECT_TRUE(is_hard_edge(map, {0, 0, 0}, {1, 0, 0}));  // empty map
  // Keys hold whole multiples of 0.0001, so x = 1 is stored as 10000. The count of 2 stands for an
  // edge that two triangles share.
  map[EdgeKey{{0, 0, 0}, {10000, 0, 0}}] = EdgeRecord{2, {}, {}, false};
  EXPECT_FALSE(is_hard_edge(map, {1, 0, 0}, {0, 0, 0}));            // either order
  EXPECT_FALSE(is_hard_edge(map, {0.00004f, 0, 0}, {1, 0, 0}));     // same multiples of 0.0001
  EXPECT_TRUE(is_hard_edge(map, {0, 0, 0}, {0.00004f, 0, 0}));      // one key: hard
  EXPECT_TRUE(is_hard_edge(map, {0, 0, 0}, {0, 1, 0}));             // not in the map
  map[EdgeKey{{0, 0, 0}, {10000, 0, 0}}].count = 1;
  EXPECT_TRUE(is_hard_edge(map, {0, 0, 0}, {1, 0, 0}));             // an outline
}

TEST(BarycentricPoints, CarriesPointListsOver) {
  const std::vector<Vec3> points{{0, 0, 0}, {2, 0, 0}, {0, 4, 0}};
  const std::vector<SourceWeights> sources{{{0, 1, 2}, {0.5f, 0.5f, 0}}, {{2, 2, 1}, {0, 0.25f, 0.75f}}};
  std::vector<Vec3> out{{9, 9, 9}};
  barycentric_points(sources, points, out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[1], (Vec3{1, 0, 0}));
  // The weighted sum is 0.25 x (0, 4, 0) + 0.75 x (2, 0, 0) = (1.5, 1, 0). Results are appended,
  // so the point already in out stays first.
  EXPECT_EQ(out[2], (Vec3{1.5f, 1, 0}));
}

}  // namespace
