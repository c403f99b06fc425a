/*
 * Turns primitives of a CRP article into triangle meshes and checks each stage. A primitive is
 * first triangulated into a list of corner numbers, or refused and counted as skipped; the corners
 * are then resolved to positions, normals, coordinates and colours and appended with the winding
 * reversed. On top of these two steps, an article is built either as one part per primitive or as
 * one part per group. The skip counter is passed through by reference and added to, so the caller
 * sets its starting value.
 */
#include "kvq_assets/mesh.hpp"

#include <cmath>
#include <gtest/gtest.h>

namespace {

using namespace kvq_assets::mesh;
using kvq_formats::crp::CrpArticle;
using kvq_formats::crp::CrpPrimitive;
using Corners = std::vector<std::uint32_t>;

CrpPrimitive prim(std::uint16_t kind, std::size_t vertices, std::vector<std::uint8_t> index = {},
                  std::uint16_t group = 0, std::uint8_t lod = 0) {
  CrpPrimitive p;
  for (std::size_t i = 0; i < vertices; ++i) {
    const auto f = static_cast<float>(i);
    // The points lie on a curve, so three different vertices never fall on one line and always
    // have a face normal.
    p.positions.push_back({f, f * f, 1.0f - f});
  }
  p.vertex_indices = std::move(index);
  // The kind and the group sit in the low halves of the words. The high halves carry marker
  // values, which must not disturb either and come back later as group_low and group_high.
  p.words_0 = {kind | (0xAAAAu << 16), group | (0xBBBBu << 16)};
  p.lod = lod;
  return p;
}

std::optional<Corners> tri(const CrpPrimitive& p, std::uint64_t& skipped) {
  return triangulate_primitive(p, skipped);
}

TEST(Triangulate, StripsListsAndQuads) {
  struct Case {
    const char* name;
    CrpPrimitive p;
    std::optional<Corners> want;
  };
  // Results are corner numbers, not vertex numbers. For the indices 0, 1, 0, 2 the first triangle
  // names vertex 0 twice and is dropped; the second, turned round because it is odd, gives corners
  // 2, 1, 3. An indexed list may keep a leftover corner, while a plain list has to be a multiple
  // of 3.
  const Case cases[] = {
      // (a, b, c, c, d): only (a, b, c) survives the repeated vertex
      {"indexed strip with a repeat", prim(1, 4, {0, 1, 2, 2, 3}), Corners{0, 1, 2}},
      {"indexed strip naming one vertex twice", prim(1, 4, {0, 1, 0, 2}), Corners{2, 1, 3}},
      {"plain strip", prim(1, 4), Corners{0, 1, 2, 2, 1, 3}},
      {"plain strip of two vertices", prim(1, 2), Corners{}},
      {"indexed list of 7", prim(3, 3, {0, 1, 2, 2, 1, 0, 1}), Corners{0, 1, 2, 3, 4, 5, 6}},
      {"plain list of 7", prim(3, 7), std::nullopt},
      {"plain list of 6", prim(3, 6), Corners{0, 1, 2, 3, 4, 5}},
      {"quads of 8", prim(4, 8), Corners{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}},
      {"indexed quads", prim(4, 4, {0, 1, 2, 3}), std::nullopt},
      {"quads of 6", prim(4, 6), std::nullopt},
      {"unknown kind", prim(2, 6), std::nullopt},
  };
  for (const Case& c : cases) {
    // Starting at 5 shows that a refusal adds one and does not reset the count. An empty result,
    // as for the strip of two vertices, is not a refusal.
    std::uint64_t skipped = 5;
    EXPECT_EQ(tri(c.p, skipped), c.want) << c.name;
    EXPECT_EQ(skipped, c.want ? 5u : 6u) << c.name;
  }
}

TEST(Triangulate, FewerColoursThanVerticesLimitTheVertices) {
  // Ten vertices would be refused as a plain list; the six colours cut them down to two whole
  // triangles.
  CrpPrimitive p = prim(3, 10);
  p.colours.assign(6, 0xFF000000);
  std::uint64_t skipped = 0;
  EXPECT_EQ(tri(p, skipped), (Corners{0, 1, 2, 3, 4, 5}));
}

TEST(AppendTriangles, ReversesTheWindingAndSharesNoVertex) {
  const CrpPrimitive p = prim(1, 4);
  std::uint64_t skipped = 0;
  MeshData m;
  append_primitive_triangles(m, p, *tri(p, skipped));
  ASSERT_EQ(m.vertices.size(), 6u);
  EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
  // The strip gives corners 0, 1, 2 and 2, 1, 3. Each triangle keeps its first corner and swaps
  // the other two.
  const std::size_t order[] = {0, 2, 1, 2, 3, 1};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(m.vertices[i].position, p.positions[order[i]]);
}

TEST(AppendTriangles, TakesAttributesByVertexUvIndexAndCorner) {
  // The indices run backwards so that corner and vertex numbers differ. Normals go by vertex,
  // coordinates by the corner's entry in uv_indices, and colours by corner.
  CrpPrimitive p = prim(3, 3, {2, 1, 0});
  p.normals = {{1, 0, 0}, {0, 0, 1}};  // vertex 2 has none
  p.uvs = {{0.5f, 0.25f}, {1, 1}};
  p.uv_indices = {1, 0, 7};  // corner 2 points past the coordinates
  p.colours = {0x80FF4020};  // only corner 0 has a colour
  MeshData m;
  append_primitive_triangles(m, p, Corners{0, 1, 2});
  ASSERT_EQ(m.vertices.size(), 3u);
  const MeshVertex& c0 = m.vertices[0];  // corner 0, vertex 2
  EXPECT_EQ(c0.position, p.positions[2]);
  EXPECT_EQ(c0.uv, (std::array<float, 2>{1, 1}));
  // The packed colour is alpha, red, green, blue from the top byte down: 80, FF, 40, 20 in hex. A
  // corner without a colour gets opaque white.
  EXPECT_EQ(c0.colour, (std::array<float, 4>{1.0f, 64 / 255.0f, 32 / 255.0f, 128 / 255.0f}));
  const MeshVertex& c2 = m.vertices[1];  // corner 2, vertex 0
  EXPECT_EQ(c2.normal, (std::array<float, 3>{1, 0, 0}));
  EXPECT_EQ(c2.uv, (std::array<float, 2>{0, 0}));
  EXPECT_EQ(c2.colour, (std::array<float, 4>{1, 1, 1, 1}));
  const MeshVertex& c1 = m.vertices[2];  // corner 1, vertex 1
  EXPECT_EQ(c1.normal, (std::array<float, 3>{0, 0, 1}));
  EXPECT_EQ(c1.uv, (std::array<float, 2>{0.5f, 0.25f}));
  // Vertex 2 has no stored normal: the face normal (P2 - P0) x (P1 - P0), unit length.
  const float len = std::sqrt(c0.normal[0] * c0.normal[0] + c0.normal[1] * c0.normal[1] +
                              c0.normal[2] * c0.normal[2]);
  EXPECT_NEAR(len, 1.0f, 1e-6f);
}

TEST(AppendTriangles, DegenerateTriangleGetsTheUpNormal) {
  CrpPrimitive p;
  // Three equal points have a zero cross product, which cannot be scaled to unit length, so a
  // fixed normal stands in.
  p.positions.assign(3, {2, 3, 4});
  p.words_0 = {3, 0};
  MeshData m;
  append_primitive_triangles(m, p, Corners{0, 1, 2, 0});  // a trailing corner is ignored
  ASSERT_EQ(m.vertices.size(), 3u);
  for (const auto& v : m.vertices) EXPECT_EQ(v.normal, (std::array<float, 3>{0, 1, 0}));
}

TEST(AppendTriangles, NeverReadsBeyondTheVertexList) {
  CrpPrimitive p = prim(3, 3, {0, 1, 9});
  MeshData m;
  // The first triangle names vertex 9 of three, the second a corner past the three indices. Each
  // is dropped whole, since a partial one would shift the corners after it.
  append_primitive_triangles(m, p, Corners{0, 1, 2, 0, 1, 5});
  EXPECT_TRUE(m.vertices.empty());
}

TEST(BuildMeshes, PerPrimitiveKeepsPositionsAndFiltersTheLevel) {
  CrpArticle a;
  a.primitives = {prim(3, 3, {}, 4, 0), prim(3, 7, {}, 4, 0), prim(4, 4, {}, 9, 1),
                  prim(4, 8, {}, 1, 0)};
  a.material.emplace();
  a.material->block_20 = {1, 2, 3, 4, 5, 6, 7, 8};
  a.material->value_52 = 2.5f;
  std::uint64_t skipped = 0;
  const auto parts = build_primitive_meshes(a, 0, skipped);
  // Only the list of seven vertices counts as skipped; the primitive of the other level is passed
  // over without counting. The parts keep their place in the article, hence 0 and 3.
  EXPECT_EQ(skipped, 1u);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].primitive, 0u);
  EXPECT_TRUE(parts[0].not_quads);
  EXPECT_EQ(parts[0].mesh.vertices.size(), 3u);
  EXPECT_EQ(parts[1].primitive, 3u);
  EXPECT_FALSE(parts[1].not_quads);
  EXPECT_EQ(parts[1].mesh.vertices.size(), 12u);
  EXPECT_EQ(parts[1].group, 1);
  EXPECT_EQ(parts[1].group_low, 0xAAAA);
  EXPECT_EQ(parts[1].group_high, 0xBBBB);
  // The eight bytes are read with the first one lowest.
  EXPECT_EQ(parts[1].base_pair, 0x0807060504030201u);
  EXPECT_EQ(parts[1].base_scalar, 2.5f);
}

TEST(BuildMeshes, MergedByAscendingGroup) {
  CrpArticle a;
  CrpPrimitive seven = prim(3, 3, {}, 7);
  CrpPrimitive two = prim(4, 4, {}, 2);
  CrpPrimitive two_more = prim(3, 6, {}, 2);
  two_more.words_0[0] = 3 | (0x1234u << 16);
  CrpPrimitive empty_two = prim(1, 2, {}, 5);  // triangulates to nothing
  a.primitives = {seven, two, two_more, empty_two, prim(3, 4, {}, 8)};
  std::uint64_t skipped = 0;
  const auto parts = build_material_meshes(a, 0, skipped);
  // Group 8 holds only a refused primitive and gets no part, while group 5, which triangulates to
  // nothing, still gets an empty one.
  EXPECT_EQ(skipped, 1u);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].group, 2);
  EXPECT_EQ(parts[0].mesh.vertices.size(), 6u + 6u);
  EXPECT_EQ(parts[0].group_low, 0xAAAA);  // the first primitive's values
  // One primitive that is not quads is enough to set this for the group, although its first one is
  // quads.
  EXPECT_TRUE(parts[0].not_quads);
  EXPECT_EQ(parts[0].primitive, kMergedPrimitives);
  EXPECT_EQ(parts[1].group, 5);
  EXPECT_TRUE(parts[1].mesh.vertices.empty());
  EXPECT_EQ(parts[2].group, 7);
}

}  // namespace
