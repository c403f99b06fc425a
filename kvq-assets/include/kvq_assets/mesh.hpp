#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kvq_formats/crp/article.hpp"

// Triangle meshes from the primitives of a CRP article: one mesh per
// primitive, or one per group number with the group's primitives merged.
namespace kvq_assets::mesh {

// The renderer's vertex: 12 consecutive floats.
struct MeshVertex {
  std::array<float, 3> position{};  // in the article's space
  std::array<float, 3> normal{};    // as stored (not renormalised), else the face normal
  std::array<float, 2> uv{};
  std::array<float, 4> colour{};  // red, green, blue, alpha, each byte / 255
  friend bool operator==(const MeshVertex&, const MeshVertex&) = default;
};
static_assert(sizeof(MeshVertex) == 12 * sizeof(float));

struct MeshData {
  std::vector<MeshVertex> vertices;
  std::vector<std::uint32_t> indices;  // three per triangle
  friend bool operator==(const MeshData&, const MeshData&) = default;
};

inline constexpr std::uint64_t kMergedPrimitives = ~std::uint64_t{0};

struct MeshPart {
  MeshData mesh;
  std::uint64_t primitive = 0;  // position in the article's primitive list, or kMergedPrimitives
  std::uint64_t base_pair = 0;  // carried from the article's base material
  float base_scalar = 0;        // likewise
  std::uint16_t group = 0;
  std::uint16_t group_low = 0;   // stored beside the kind
  std::uint16_t group_high = 0;  // stored after the group number
  bool not_quads = true;         // false only for the mesh of one quad primitive
  friend bool operator==(const MeshPart&, const MeshPart&) = default;
};

// Primitive kinds.
inline constexpr std::uint16_t kStrip = 1;
inline constexpr std::uint16_t kList = 3;
inline constexpr std::uint16_t kQuads = 4;

// The primitive record's first two words: kind and the value beside it, then
// the group number and the value after it (16 bits each, in stored order).
inline std::uint16_t primitive_kind(const kvq_formats::crp::CrpPrimitive& p) {
  return static_cast<std::uint16_t>(p.words_0[0] & 0xFFFF);
}
inline std::uint16_t primitive_group_low(const kvq_formats::crp::CrpPrimitive& p) {
  return static_cast<std::uint16_t>(p.words_0[0] >> 16);
}
inline std::uint16_t primitive_group(const kvq_formats::crp::CrpPrimitive& p) {
  return static_cast<std::uint16_t>(p.words_0[1] & 0xFFFF);
}
inline std::uint16_t primitive_group_high(const kvq_formats::crp::CrpPrimitive& p) {
  return static_cast<std::uint16_t>(p.words_0[1] >> 16);
}

// The primitive's corners, three per triangle (positions in the index list
// when it has one, else vertex numbers), or nothing for a primitive that
// cannot be drawn as triangles; nothing also adds 1 to `skipped`.
std::optional<std::vector<std::uint32_t>> triangulate_primitive(
    const kvq_formats::crp::CrpPrimitive& primitive, std::uint64_t& skipped);

// Appends one unshared vertex per corner, each triangle's winding reversed.
// A trailing incomplete triangle, and a triangle naming a vertex the
// primitive does not have, append nothing.
void append_primitive_triangles(MeshData& mesh, const kvq_formats::crp::CrpPrimitive& primitive,
                                std::span<const std::uint32_t> corners);

// One part per primitive of `lod` that triangulates, in primitive order.
std::vector<MeshPart> build_primitive_meshes(const kvq_formats::crp::CrpArticle& article,
                                             std::uint8_t lod, std::uint64_t& skipped);

// One part per group number among the primitives of `lod` that triangulate,
// in ascending group number; the values of a group's first primitive.
std::vector<MeshPart> build_material_meshes(const kvq_formats::crp::CrpArticle& article,
                                            std::uint8_t lod, std::uint64_t& skipped);

// One mesh of a material: its triangles with equal vertices shared.
struct WeldedMesh {
  MeshData mesh;
  std::int16_t material = 0;  // the CRP material index (the primitives' group number)
  friend bool operator==(const WeldedMesh&, const WeldedMesh&) = default;
};

// The primitives of `lod` merged per material, one mesh per material in
// ascending material index. Vertices equal in every bit are welded into one
// (first use keeps its place), so each distinct vertex is uploaded once. A
// primitive that does not triangulate, or whose corner count is not a
// multiple of 3, adds 1 to `skipped` and contributes nothing.
std::vector<WeldedMesh> build_welded_mesh(const kvq_formats::crp::CrpArticle& article,
                                          std::uint8_t lod, std::uint64_t& skipped);

}  // namespace kvq_assets::mesh
