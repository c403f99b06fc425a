/*
 * Builds flat vectors for the world from mesh parts, raw byte records, tag sets, bound points and
 * draw items. The functions share no state and do not call each other; they leave their input
 * lists as they are and return new vectors. Readers of raw bytes stop at the smaller of the
 * declared length and the data present, so a count that is too large shortens the result.
 * part_mesh_entries alone touches the renderer.
 */
#include "kvq_world/world/list_builders.hpp"

#include <algorithm>

#include "kvq_formats/bytes.hpp"
#include "kvq_formats/text.hpp"
#include "row_matrix.hpp"

namespace kvq_game::world::list_builders {

using kvq_formats::bytes::le_f32;
using kvq_formats::bytes::le_u16;

std::vector<MeshEntry> part_mesh_entries(std::span<const kvq_assets::mesh::MeshPart> parts,
                                         kvq_renderer::front::RendererFront& front, const MaterialSource& material) {
  std::vector<MeshEntry> out;
  out.reserve(parts.size());
  for (const auto& p : parts) {
    // The vertices go to the renderer as raw bytes, so the memory layout of MeshVertex is part of
    // what it receives and a change to that struct changes the upload.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(p.mesh.vertices.data()),
                                              p.mesh.vertices.size() * sizeof(kvq_assets::mesh::MeshVertex));
    const auto mesh = kvq_renderer::front::create_resource(front, {bytes, p.mesh.indices});
    // Entry i belongs to parts[i]. Equal groups are not merged here; the material callback is
    // asked once per part.
    out.push_back({mesh, material(front, p.group)});
  }
  return out;
}

std::vector<OccluderSegment> read_occluders(std::span<const std::uint8_t> data, std::uint64_t declared_size,
                                            std::uint64_t count) {
  constexpr std::uint64_t kRecord = 24;
  const std::uint64_t limit = std::min<std::uint64_t>(declared_size, data.size());
  // Whole records alone count: 60 bytes hold two records of 24, so a count of 5 gives two segments
  // and the last 12 bytes are ignored.
  const std::uint64_t fits = limit / kRecord;
  const std::uint64_t n = std::min(count, fits);
  std::vector<OccluderSegment> out;
  out.reserve(static_cast<std::size_t>(n));
  for (std::uint64_t i = 0; i < n; ++i) {
    const auto at = static_cast<std::size_t>(i * kRecord);
    const float x0 = le_f32(data, at), y0 = le_f32(data, at + 4), z0 = le_f32(data, at + 8);
    // The second point's middle value, at offset 16, is not read; raised depends on the first
    // point's y alone.
    const float x1 = le_f32(data, at + 12), z1 = le_f32(data, at + 20);
    OccluderSegment s;
    s.start_x = x0;
    s.start_z = z0;
    s.dx = x1 - x0;
    s.dz = z1 - z0;
    // From (1, 2) to (4, 6) dx is 3, dz is 4, length_sq is 25 and the reciprocal 0.04. Equal ends
    // give length 0 and an infinite reciprocal under IEEE arithmetic.
    s.length_sq = s.dx * s.dx + s.dz * s.dz;
    s.inv_length_sq = 1.0f / s.length_sq;
    s.raised = y0 != 0.0f;  // -0.0 compares equal to 0
    out.push_back(s);
  }
  return out;
}

std::vector<LodEntry> read_lod_entries(std::span<const std::uint8_t> data, std::uint64_t length,
                                       std::uint64_t count) {
  const std::uint64_t len = std::min<std::uint64_t>(length, data.size());
  std::vector<LodEntry> out;
  // Records of 12 bytes start at offset 100, so record i ends at 112 + 12 * i: 124 bytes hold two,
  // and a third would need 136. Since i climbs from 0 and the length ends the loop, a huge count
  // neither overflows the sum nor causes a large allocation.
  for (std::uint64_t i = 0; i < count && 112 + 12 * i <= len; ++i) {
    const auto at = static_cast<std::size_t>(100 + 12 * i);
    LodEntry e;
    e.code = le_u16(data, at + 10);
    e.window_low = le_u16(data, at + 4);
    e.window_high = le_u16(data, at + 6);
    e.variant_id = data[at + 8];
    e.shown = data[at + 1] != 0 ? 1 : 0;
    out.push_back(e);
  }
  return out;
}

std::vector<std::string> tag_names(const std::unordered_set<std::uint32_t>& tags) {
  std::vector<std::string> out;
  out.reserve(tags.size());
  for (const std::uint32_t t : tags) {
    // The low byte is the first letter: 0x64636261 gives "abcd".
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(t), static_cast<std::uint8_t>(t >> 8),
                               static_cast<std::uint8_t>(t >> 16), static_cast<std::uint8_t>(t >> 24)};
    out.push_back(kvq_formats::text::decode_utf8_lossy(b));
  }
  // An unordered set has no fixed order, so sorting is what makes the result repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<Vec3> bound_points_for_variants(std::span<const BoundPart> parts,
                                            const std::unordered_map<std::uint8_t, std::uint8_t>& chosen,
                                            std::span<const Vec3> extra) {
  std::vector<Vec3> out;
  for (const BoundPart& p : parts) {
    // A slot without a choice wants variant 0: a part with variant 1 in slot 3 is left out unless
    // chosen maps 3 to 1. The extra points are added whatever was chosen.
    std::uint8_t want = 0;
    if (const auto it = chosen.find(p.slot); it != chosen.end()) want = it->second;
    if (p.variant == want) out.insert(out.end(), p.points.begin(), p.points.end());
  }
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

std::vector<Vec3> material_vertex_positions(std::span<const kvq_assets::mesh::MeshPart> parts,
                                            const std::unordered_set<std::uint16_t>& materials,
                                            std::span<const kvq_assets::mesh::MeshVertex> trailing) {
  std::vector<Vec3> out;
  // An empty set selects no part, not every part; the trailing vertices are still added.
  if (!materials.empty()) {
    for (const auto& p : parts) {
      if (!materials.contains(p.group)) continue;
      for (const auto& v : p.mesh.vertices) out.push_back(v.position);
    }
  }
  for (const auto& v : trailing) out.push_back(v.position);
  return out;
}

// The parts go through m and the trailing vertices through m2. Order is kept, with the trailing
// ones last.
std::vector<Vec3> transformed_positions(std::span<const kvq_assets::mesh::MeshPart> parts,
                                        const records::RowMatrix& m,
                                        std::span<const kvq_assets::mesh::MeshVertex> trailing,
                                        const records::RowMatrix& m2) {
  std::vector<Vec3> out;
  for (const auto& p : parts) {
    for (const auto& v : p.mesh.vertices) out.push_back(row_matrix::through(m, v.position));
  }
  for (const auto& v : trailing) out.push_back(row_matrix::through(m2, v.position));
  return out;
}

std::vector<PointBox> prop_point_boxes(std::span<const records::DrawItem> items,
                                       const std::unordered_set<std::uint32_t>& materials) {
  std::vector<PointBox> out;
  for (const auto& item : items) {
    // Takes items that have flag bit 2 set and whose material is not in the set, so here the set
    // excludes.
    if ((item.flags & 2) == 0 || materials.contains(item.material)) continue;
    // The box is a single point, the translation of the item's model matrix; the mesh's extent
    // plays no part.
    const Vec3 p{item.model[12], item.model[13], item.model[14]};
    out.push_back({p, p});
  }
  return out;
}

std::vector<std::uint64_t> groups_with_cull_record(std::span<const props::PropRecord> groups, std::uint64_t start,
                                                   std::uint64_t end) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t i = start; i < end; ++i) {
    // The check sits inside the loop, so an empty range is fine wherever it starts, while the
    // first index past the list panics.
    if (i >= groups.size()) kvq_base::panic("cull group index past the group list");
    if (groups[i].has_place()) out.push_back(i);
  }
  return out;
}

// Order and repeats are kept; 0 and negative codes drop out with those above 7.
std::vector<std::int8_t> codes_in_1_to_7(std::span<const std::int8_t> codes) {
  std::vector<std::int8_t> out;
  for (const std::int8_t c : codes) {
    if (c >= 1 && c <= 7) out.push_back(c);
  }
  return out;
}

}  // namespace kvq_game::world::list_builders
