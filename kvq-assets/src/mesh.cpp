/*
 * Turns the primitives of one article at one level of detail into triangle meshes.
 * triangulate_primitive lists corners, and append_primitive_triangles looks up each corner's
 * attributes and writes separate vertices for it. The three builders differ in how they gather the
 * result: one part per primitive, one per group, or one per group with equal vertices joined. A
 * primitive that cannot be split into triangles adds one to the caller's skipped count and is left
 * out.
 */
#include "kvq_assets/mesh.hpp"

#include <cmath>
#include <cstring>
#include <map>
#include <optional>

#include "kvq_base/geometry.hpp"

namespace kvq_assets::mesh {
namespace {

using kvq_formats::crp::CrpArticle;
using kvq_formats::crp::CrpPrimitive;
using Vec3 = kvq_base::geometry::Vec3;

Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The operands are in reverse order to suit the reversed winding that is written out. The negated
// test also catches NaN, so a degenerate triangle gets a straight-up normal instead of a division
// by zero.
Vec3 face_normal(const Vec3& p0, const Vec3& p1, const Vec3& p2) {
  const Vec3 n = cross(sub(p2, p0), sub(p1, p0));
  const float len2 = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
  if (!(len2 > 0.0f)) return {0.0f, 1.0f, 0.0f};
  const float len = std::sqrt(len2);
  return {n[0] / len, n[1] / len, n[2] / len};
}

// Alpha is in the top byte, then red, green and blue: 0x80FF0000 is full red at alpha 128 / 255,
// about 0.5.
std::array<float, 4> colour_of(std::uint32_t word) {
  return {static_cast<float>((word >> 16) & 0xFF) / 255.0f,
          static_cast<float>((word >> 8) & 0xFF) / 255.0f,
          static_cast<float>(word & 0xFF) / 255.0f, static_cast<float>(word >> 24) / 255.0f};
}

// The values a part takes from its (first) primitive and the article.
MeshPart part_for(const CrpArticle& article, const CrpPrimitive& p, std::uint64_t primitive,
                  bool not_quads) {
  MeshPart part;
  part.primitive = primitive;
  if (article.material) {
    // Copies the leading bytes of the block as they stand. Without a material the part keeps its
    // default values.
    std::memcpy(&part.base_pair, article.material->block_20.data(), sizeof part.base_pair);
    part.base_scalar = article.material->value_52;
  }
  part.group = primitive_group(p);
  part.group_low = primitive_group_low(p);
  part.group_high = primitive_group_high(p);
  part.not_quads = not_quads;
  return part;
}

}  // namespace

// Returns corner numbers, not vertex numbers: they point into vertex_indices when there are any,
// and straight into positions otherwise. Colours and uv are looked up by corner, so turning these
// into vertex numbers here would break them.
std::optional<std::vector<std::uint32_t>> triangulate_primitive(const CrpPrimitive& p,
                                                                std::uint64_t& skipped) {
  std::size_t v = p.positions.size();
  // A shorter colour list limits how many corners an unindexed primitive has.
  if (!p.colours.empty() && p.colours.size() < v) v = p.colours.size();
  const bool indexed = !p.vertex_indices.empty();
  const std::size_t n = p.vertex_indices.size();
  std::vector<std::uint32_t> corners;
  auto refuse = [&]() -> std::optional<std::vector<std::uint32_t>> {
    ++skipped;
    return std::nullopt;
  };

  switch (primitive_kind(p)) {
    case kStrip: {
      const std::size_t count = indexed ? n : v;
      // Written as i + 2 < count so that a count below 2 does not wrap. A short strip gives an
      // empty list and is not counted as skipped.
      for (std::size_t i = 0; i + 2 < count; ++i) {
        // Each odd triangle swaps its first two corners to keep one winding: the strip gives 0,1,2
        // and then 2,1,3.
        const auto a = static_cast<std::uint32_t>(i % 2 == 0 ? i : i + 1);
        const auto b = static_cast<std::uint32_t>(i % 2 == 0 ? i + 1 : i);
        const auto c = static_cast<std::uint32_t>(i + 2);
        if (indexed) {
          const auto& ix = p.vertex_indices;
          // Repeated indices mark joins between strips. Dropping such a triangle leaves i alone,
          // so the odd and even turns after it stay right.
          if (ix[a] == ix[b] || ix[b] == ix[c] || ix[a] == ix[c]) continue;
        }
        corners.insert(corners.end(), {a, b, c});
      }
      return corners;
    }
    case kList: {
      if (!indexed && v % 3 != 0) return refuse();
      const std::size_t count = indexed ? n : v;
      corners.resize(count);
      for (std::size_t i = 0; i < count; ++i) corners[i] = static_cast<std::uint32_t>(i);
      return corners;
    }
    case kQuads: {
      if (indexed || v % 4 != 0) return refuse();
      for (std::size_t q = 0; q < v; q += 4) {
        const auto b = static_cast<std::uint32_t>(q);
        // Each quad is cut along the diagonal from its first to its third corner: 8 vertices give
        // 0,1,2, 0,2,3, 4,5,6 and 4,6,7.
        corners.insert(corners.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
      }
      return corners;
    }
    default:
      return refuse();
  }
}

void append_primitive_triangles(MeshData& mesh, const CrpPrimitive& p,
                                std::span<const std::uint32_t> corners) {
  const bool indexed = !p.vertex_indices.empty();
  const bool uv_indexed = !p.uv_indices.empty();
  // Gives the position index for a corner, or none when either the index list or the positions end
  // before it.
  auto vertex_of = [&](std::uint32_t c) -> std::optional<std::size_t> {
    std::size_t v = c;
    if (indexed) {
      if (c >= p.vertex_indices.size()) return std::nullopt;
      v = p.vertex_indices[c];
    }
    if (v >= p.positions.size()) return std::nullopt;
    return v;
  };

  // One or two corners left over at the end are ignored.
  for (std::size_t t = 0; t + 3 <= corners.size(); t += 3) {
    const std::array<std::uint32_t, 3> tri{corners[t], corners[t + 1], corners[t + 2]};
    std::array<std::size_t, 3> vert{};
    bool inside = true;
    for (int k = 0; k < 3; ++k) {
      const auto v = vertex_of(tri[k]);
      if (!v) inside = false;
      else vert[k] = *v;
    }
    // One corner outside drops the whole triangle; otherwise the indices after it would no longer
    // group in threes.
    if (!inside) continue;
    const Vec3 normal =
        face_normal(p.positions[vert[0]], p.positions[vert[1]], p.positions[vert[2]]);
    // The file winds the other way round.
    for (int k : {0, 2, 1}) {
      const std::uint32_t c = tri[k];
      const std::size_t v = vert[k];
      MeshVertex out;
      out.position = p.positions[v];
      // A normal belongs to the vertex, while colour below belongs to the corner. Two corners
      // sharing a vertex can therefore differ in colour.
      out.normal = v < p.normals.size() ? p.normals[v] : normal;
      std::size_t uv = c;
      bool has_uv = true;
      if (uv_indexed) {
        has_uv = c < p.uv_indices.size();
        if (has_uv) uv = p.uv_indices[c];
      }
      if (has_uv && uv < p.uvs.size()) out.uv = p.uvs[uv];
      out.colour = c < p.colours.size() ? colour_of(p.colours[c])
                                        : std::array<float, 4>{1.0f, 1.0f, 1.0f, 1.0f};
      // Taken before the push, so the number is that of the vertex about to be added. No vertex is
      // shared at this stage.
      mesh.indices.push_back(static_cast<std::uint32_t>(mesh.vertices.size()));
      mesh.vertices.push_back(out);
    }
  }
}

std::vector<MeshPart> build_primitive_meshes(const CrpArticle& article, std::uint8_t lod,
                                             std::uint64_t& skipped) {
  std::vector<MeshPart> out;
  for (std::size_t i = 0; i < article.primitives.size(); ++i) {
    const CrpPrimitive& p = article.primitives[i];
    if (p.lod != lod) continue;
    const auto corners = triangulate_primitive(p, skipped);
    if (!corners) continue;
    // i counts primitives of other detail levels and refused ones too, so the part refers to its
    // true place in the article.
    MeshPart part = part_for(article, p, i, primitive_kind(p) != kQuads);
    append_primitive_triangles(part.mesh, p, *corners);
    out.push_back(std::move(part));
  }
  return out;
}

std::vector<MeshPart> build_material_meshes(const CrpArticle& article, std::uint8_t lod,
                                            std::uint64_t& skipped) {
  std::map<std::uint16_t, MeshPart> groups;
  for (const CrpPrimitive& p : article.primitives) {
    if (p.lod != lod) continue;
    const auto corners = triangulate_primitive(p, skipped);
    if (!corners) continue;
    auto it = groups.find(primitive_group(p));
    if (it == groups.end()) {
      // The first primitive of a group sets the part's values, and later ones add triangles only.
      // The mark for not being quads is always set here, although quads may be merged in.
      it = groups.emplace(primitive_group(p), part_for(article, p, kMergedPrimitives, true)).first;
    }
    append_primitive_triangles(it->second.mesh, p, *corners);
  }
  std::vector<MeshPart> out;
  out.reserve(groups.size());
  for (auto& [group, part] : groups) out.push_back(std::move(part));
  return out;
}

std::vector<WeldedMesh> build_welded_mesh(const CrpArticle& article, std::uint8_t lod,
                                          std::uint64_t& skipped) {
  // The signed key sets the output order: group 0xFFFF becomes -1 and comes before 0.
  std::map<std::int16_t, MeshData> loose;
  for (const CrpPrimitive& p : article.primitives) {
    if (p.lod != lod) continue;
    const auto corners = triangulate_primitive(p, skipped);
    if (!corners) continue;
    // An indexed list may have leftover corners. The other builders ignore the extra ones, while
    // this one skips the whole primitive.
    if (corners->size() % 3 != 0) {
      ++skipped;
      continue;
    }
    append_primitive_triangles(loose[static_cast<std::int16_t>(primitive_group(p))], p, *corners);
  }
  using Bits = std::array<std::uint32_t, 12>;
  std::vector<WeldedMesh> out;
  out.reserve(loose.size());
  for (auto& [material, mesh] : loose) {
    WeldedMesh welded;
    welded.material = material;
    welded.mesh.indices.reserve(mesh.indices.size());
    std::map<Bits, std::uint32_t> seen;
    for (std::uint32_t i : mesh.indices) {
      const MeshVertex& v = mesh.vertices[i];
      Bits key;
      // Compares all 48 bytes of a vertex by bit pattern. Vertices join only when position,
      // normal, uv and colour are identical, so 0.0 and -0.0 stay apart, and NaN cannot upset the
      // map's order.
      std::memcpy(key.data(), &v, sizeof key);
      // A new vertex gets the next free number and a known one returns its earlier number. A
      // quad's six corners shrink to four vertices when its attributes agree.
      auto [it, fresh] = seen.try_emplace(key, static_cast<std::uint32_t>(welded.mesh.vertices.size()));
      if (fresh) welded.mesh.vertices.push_back(v);
      welded.mesh.indices.push_back(it->second);
    }
    out.push_back(std::move(welded));
  }
  return out;
}

}  // namespace kvq_assets::mesh
