#include <gtest/gtest.h>

#include <cmath>

#include "kvq_assets/mesh.hpp"

namespace {

using kvq_assets::mesh::build_welded_mesh;
using kvq_formats::crp::CrpArticle;
using kvq_formats::crp::CrpPrimitive;

// Two triangles of an indexed list over a square: corners 0 and 2 shared.
CrpPrimitive welded_square(std::uint16_t group, std::uint8_t lod = 1) {
  CrpPrimitive p;
  p.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  p.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
  p.vertex_indices = {0, 1, 2, 0, 2, 3};
  p.words_0 = {3, group};
  p.lod = lod;
  return p;
}

TEST(WeldedMesh, SharedCornersWeldAndMaterialsMergeInAscendingOrder) {
  CrpArticle a;
  a.primitives = {welded_square(7), welded_square(2), welded_square(7), welded_square(2, 0)};
  std::uint64_t skipped = 0;
  const auto meshes = build_welded_mesh(a, 1, skipped);
  EXPECT_EQ(skipped, 0u);
  ASSERT_EQ(meshes.size(), 2u);
  EXPECT_EQ(meshes[0].material, 2);
  EXPECT_EQ(meshes[1].material, 7);
  // One square: 4 vertices, 6 indices; two equal squares of one material weld
  // into the same 4 vertices.
  EXPECT_EQ(meshes[0].mesh.vertices.size(), 4u);
  EXPECT_EQ(meshes[0].mesh.indices.size(), 6u);
  EXPECT_EQ(meshes[1].mesh.vertices.size(), 4u);
  EXPECT_EQ(meshes[1].mesh.indices.size(), 12u);
  for (std::uint32_t i : meshes[1].mesh.indices) EXPECT_LT(i, 4u);
}

TEST(WeldedMesh, ADifferingNormalBitKeepsVerticesApart) {
  CrpArticle a;
  a.primitives = {welded_square(0)};
  a.primitives[0].normals[2][2] = std::nextafter(1.0f, 2.0f);
  std::uint64_t skipped = 0;
  const auto meshes = build_welded_mesh(a, 1, skipped);
  ASSERT_EQ(meshes.size(), 1u);
  // Corner 2 appears in both triangles with the same normal: still welded.
  EXPECT_EQ(meshes[0].mesh.vertices.size(), 4u);
  // Its twin with the other normal bit is another vertex.
  a.primitives.push_back(welded_square(0));
  const auto two = build_welded_mesh(a, 1, skipped);
  ASSERT_EQ(two.size(), 1u);
  EXPECT_EQ(two[0].mesh.vertices.size(), 5u);
}

TEST(WeldedMesh, StreamsThatAreNotTrianglesAreCounted) {
  CrpArticle a;
  a.primitives = {welded_square(0)};
  CrpPrimitive four = welded_square(1);
  four.vertex_indices = {0, 1, 2, 3};
  CrpPrimitive odd_kind = welded_square(2);
  odd_kind.words_0[0] = 9;
  a.primitives.push_back(four);
  a.primitives.push_back(odd_kind);
  std::uint64_t skipped = 0;
  const auto meshes = build_welded_mesh(a, 1, skipped);
  EXPECT_EQ(skipped, 2u);
  ASSERT_EQ(meshes.size(), 1u);
  EXPECT_EQ(meshes[0].material, 0);
}

}  // namespace
