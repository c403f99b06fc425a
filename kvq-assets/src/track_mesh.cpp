/*
 * Turns a loaded track into a mesh set and that set into collision triangles. assemble_track_mesh
 * decodes the CRP articles into parts, some fixed and some waiting to be placed by key, and
 * gathers the placements from the scenes; collect_collision_triangles later joins both by
 * comparing a placement's number with a part's key. The material readers in between work on the
 * same CRP bytes and can share one decode budget with the assembly. Matrices act on row vectors
 * throughout, so the translation sits in row 3.
 */
#include <algorithm>
#include <cmath>
#include <set>

#include "kvq_assets/track.hpp"
#include "kvq_base/panic.hpp"
#include "kvq_formats/text.hpp"

namespace kvq_assets::track {

namespace crp = kvq_formats::crp;
using kvq_formats::bytes::FormatError;
using kvq_physics::collision::CollisionTriangle;

namespace {

Matrix4 rows_of(const std::array<float, 16>& m) {
  Matrix4 out{};
  for (std::size_t r = 0; r < 4; ++r) {
    for (std::size_t c = 0; c < 4; ++c) out[r][c] = m[4 * r + c];
  }
  return out;
}

// Factors 7, 8, 9 of the first float row, in hundredths; unset or
// non-positive factors stay 1.
std::array<float, 3> scene_scale(const kvq_formats::scn::ScnElement& element) {
  std::array<float, 3> raw{100, 100, 100};
  if (!element.rows.empty()) {
    const auto& v = element.rows.front();
    // Eight values carry one factor for all axes; nine give axes 0 and 2 the same factor and axis
    // 1 its own, so 50 and 200 yield 0.5, 2.0, 0.5. Shorter rows keep 100.
    if (v.size() == 8) {
      raw = {v[7], v[7], v[7]};
    } else if (v.size() == 9) {
      raw = {v[7], v[8], v[7]};
    } else if (v.size() >= 10) {
      raw = {v[7], v[8], v[9]};
    }
  }
  std::array<float, 3> out{};
  // A NaN factor fails the comparison too and becomes 1, so it cannot spread into the collision
  // vertices.
  for (std::size_t i = 0; i < 3; ++i) out[i] = raw[i] > 0 ? raw[i] / 100.0f : 1.0f;
  return out;
}

}  // namespace

// Appends to out without clearing it, so several scenes can fill one list. Elements that are not
// Geom or have no readable number are passed over without an error.
void collect_placed_objects(const ScnFile& scene, bool extra, std::vector<PlacedObject>& out) {
  for (std::size_t e = 0; e < scene.size(); ++e) {
    const auto& element = scene[e];
    if (!std::holds_alternative<kvq_formats::scn::Geom>(element.kind)) continue;
    const auto number = kvq_formats::scn::text_table_cell_u32(element, 0, 1);
    if (!number) continue;
    PlacedObject object;
    if (element.orientation) {
      const auto& o = *element.orientation;
      for (std::size_t r = 0; r < 3; ++r) object.transform[r] = {o[3 * r], o[3 * r + 1], o[3 * r + 2], 0};
    }
    object.transform[3] = {element.position[0], element.position[1], element.position[2], 1};
    // The start scene stores 0 here, so an index of 0 is ambiguous by itself; from_extra_scene
    // tells the two sources apart.
    object.element = extra ? e : 0;
    object.scale = scene_scale(element);
    object.number = *number;
    object.from_extra_scene = extra;
    out.push_back(object);
  }
}

// One unreadable article fails the whole track, while an article without primitives is merely left
// out. A caller's budget is used in place of the local one, so its other reads count against the
// same limit.
Result<TrackMeshSet> assemble_track_mesh(const TrackAssets& track, crp::CrpFileBudget* shared) {
  const std::span<const std::uint8_t> bytes = track.crp_bytes;
  // Articles may share geometry records: one budget bounds what the whole
  // file decodes to, as the mesh set keeps every article.
  crp::CrpFileBudget own(bytes.size());
  crp::CrpFileBudget& budget = shared ? *shared : own;
  auto articles = crp::crp_data_buffers(track.crp, bytes);
  if (!articles) return std::unexpected(AssetError::format(track.crp_path, std::move(articles.error())));
  // Colours are optional: if they cannot be read the map is empty, and the vertices keep the
  // colours they were decoded with.
  const auto colours = read_crp_data_buffers(track.crp, bytes, &budget);

  TrackMeshSet out;
  for (std::size_t a = 0; a < articles->size(); ++a) {
    const auto& entries = (*articles)[a].entries;
    auto article = crp::parse_crp_article(track.crp, bytes, entries, 0, false, std::nullopt, &budget);
    if (!article) return std::unexpected(AssetError::format(track.crp_path, std::move(article.error())));
    if (article->primitives.empty()) continue;

    // The set drops repeats and sorts, so levels 2, 0, 2 become 0, 2. add_part relies on this
    // order when it takes the front entry.
    std::set<std::uint8_t> levels;
    for (const auto& p : article->primitives) levels.insert(p.lod);

    TrackPart part;
    for (const std::uint8_t lod : levels) {
      auto meshes = mesh::build_primitive_meshes(*article, lod, out.skipped_primitives);
      for (auto& m : meshes) {
        const auto colour = colours.find(m.group);
        if (colour == colours.end()) continue;
        // The bytes form a little-endian word with alpha on top: blue, green, red, alpha.
        const auto& c = colour->second;
        // Bytes 0, 128, 255, 255 become red 1.0, green about 0.5, blue 0 and alpha 1.0.
        const std::array<float, 4> rgba{c[2] / 255.0f, c[1] / 255.0f, c[0] / 255.0f, c[3] / 255.0f};
        for (auto& v : m.mesh.vertices) v.colour = rgba;
      }
      part.lods.push_back({lod, std::move(meshes)});
    }
    if (article->transform) part.transform = rows_of(*article->transform);
    // The index also counts the empty articles skipped above, so it matches the buffer list, not
    // the position in a part list.
    part.article = a;
    part.anqt = crp::crp_read_anqt(bytes, entries, &budget);
    part.name = article->name;
    const auto kind = crp::crp_geometry_kind(track.crp, bytes, entries);
    // An unreadable kind counts as solid; only kinds 1 and 2 opt out.
    part.collides = !kind || (*kind != 1 && *kind != 2);
    const bool keyed = article->material && (article->material->flags & 0x8000) != 0;
    part.key = article->material ? article->material->value_68 : 0;
    (keyed ? out.keyed_parts : out.fixed_parts).push_back(std::move(part));
  }

  // The start scene is only a fallback: one extra scene is enough to ignore it, even if that scene
  // places nothing.
  if (track.extra_scenes.empty()) {
    const auto& start = track.backwards ? track.start_scene_backward : track.start_scene_forward;
    if (start) collect_placed_objects(*start, false, out.placed_objects);
  }
  for (const auto& scene : track.extra_scenes) collect_placed_objects(scene, true, out.placed_objects);
  return out;
}

// Every failure, from a length that differs from file_len to unreadable materials or entries,
// gives an empty map and no error. read_crp_index_buffers reads the same entries but reports what
// went wrong.
crp_effects::MaterialColours read_crp_data_buffers(const crp::CrpFile& file,
                                                   std::span<const std::uint8_t> bytes,
                                                   crp::CrpFileBudget* budget) {
  crp_effects::MaterialColours colours;
  if (bytes.size() != file.file_len) return colours;
  const auto materials = crp::crp_rmth_materials(file, bytes, budget);
  if (!materials) return colours;
  const auto entries = crp::crp_data_buffer_entries(file, bytes, budget);
  if (!entries) return colours;
  std::map<std::string, std::size_t> names;
  // try_emplace keeps the first index of a repeated name, which is also the record that find_if
  // picks in pass_op_block.
  for (std::size_t i = 0; i < materials->size(); ++i) names.try_emplace((*materials)[i].name, i);
  crp_effects::crp_material_colours(*entries, 0, names, *materials, colours);
  return colours;
}

Result<std::vector<crp::CrpMaterial>> read_crp_index_buffers(const TrackAssets& track,
                                                             crp::CrpFileBudget* budget) {
  if (track.crp_bytes.size() != track.crp.file_len) {
    return std::unexpected(AssetError::format(
        track.crp_path,
        FormatError::size_mismatch("CRP data buffer", track.crp.file_len, track.crp_bytes.size())));
  }
  auto entries = crp::crp_data_buffer_entries(track.crp, track.crp_bytes, budget);
  if (!entries) return std::unexpected(AssetError::format(track.crp_path, std::move(entries.error())));
  return std::move(*entries);
}

namespace {

// The block of the first op of `code` that applies to the entry's pass mask.
const std::vector<std::uint8_t>* pass_op_block(std::span<const crp::RmthRecord> materials,
                                               const crp::CrpMaterial& entry, std::uint32_t code) {
  // The returned pointer looks into the materials or the entry, so both must outlive its use. Null
  // covers an unknown name, no matching op and an op without a block.
  const auto material = std::find_if(materials.begin(), materials.end(),
                                     [&](const crp::RmthRecord& m) { return m.name == entry.name; });
  if (material == materials.end()) return nullptr;

  const crp::RmthOp* chosen = nullptr;
  for (const crp::RmthPass& pass : material->passes) {
    if (pass.condition() != 0 || pass.op_count() == 0) continue;
    if (pass.first_op() >= material->ops.size()) continue;
    // The range is cut to the op list: first op 6 with count 5 in a list of 8 visits ops 6 and 7.
    const std::size_t end =
        std::min<std::size_t>(material->ops.size(), std::size_t{pass.first_op()} + pass.op_count());
    for (std::size_t k = pass.first_op(); k < end; ++k) {
      const crp::RmthOp& op = material->ops[k];
      const bool applies =
          op.condition_mask() == 0 || (op.condition_mask() & entry.pass_mask()) != 0;
      if (applies && op.code() == code) {
        chosen = &op;
        break;
      }
    }
    // The inner break leaves only the op loop; this one makes the first match in pass order final.
    if (chosen) break;
  }
  if (!chosen) return nullptr;

  // Entry blocks name an op id directly above 0xFFFF, else by the rank of
  // the id among the material's distinct op ids.
  std::set<std::uint32_t> id_set;
  // Ids 30, 10, 30 become the list 10, 30, so block id 0 names 10, id 1 names 30 and id 2 names
  // nothing.
  for (const auto& op : material->ops) id_set.insert(op.id());
  const std::vector<std::uint32_t> ids(id_set.begin(), id_set.end());
  for (const auto& block : entry.strings) {
    const std::uint32_t k = block.id;
    std::optional<std::uint32_t> named;
    if (k > 0xFFFF) {
      named = k;
    } else if (k < ids.size()) {
      named = ids[k];
    }
    if (named && *named == chosen->id()) return &block.bytes;
  }
  // The material's own block is used only if the entry has none for this op, and ids are compared
  // directly here, without ranks.
  for (const auto& block : material->blocks) {
    if (block.code == chosen->id()) return &block.bytes;
  }
  return nullptr;
}

// A null or short block gives nothing instead of a partly filled array. The bytes are copied, so
// the result does not depend on the block's lifetime.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> first_bytes(const std::vector<std::uint8_t>* block) {
  if (!block || block->size() < N) return std::nullopt;
  std::array<std::uint8_t, N> out{};
  std::copy_n(block->begin(), N, out.begin());
  return out;
}

}  // namespace

std::optional<std::array<std::uint8_t, 8>> material_pass_ops(
    std::span<const crp::RmthRecord> materials, const crp::CrpMaterial& entry) {
  return first_bytes<8>(pass_op_block(materials, entry, 0x8001));
}

std::optional<std::array<std::uint8_t, 24>> material_pass_ops_b(
    std::span<const crp::RmthRecord> materials, const crp::CrpMaterial& entry) {
  return first_bytes<24>(pass_op_block(materials, entry, 8));
}

// ---- collision ----

std::uint8_t reduce_collision_colour(float c) {
  // NaN clamps to 0 like any value below the range.
  const float clamped = c > 0.0f ? std::min(c, 1.0f) : 0.0f;
  // The half rounds to the nearest byte and the mask then clears the low three bits: 0.5 gives 128
  // and stays 128, while 1.0 gives 255 and ends at 248.
  const auto byte = static_cast<std::uint32_t>(clamped * 255.0f + 0.5f);
  return static_cast<std::uint8_t>(byte & 0xF8);
}

namespace {

// The fourth column is ignored and nothing is divided by w, so m has to be affine.
kvq_physics::Vec3 transform_corner(const Matrix4& m, const std::array<float, 3>& p) {
  float out[3];
  for (std::size_t c = 0; c < 3; ++c) {
    out[c] = p[0] * m[0][c] + p[1] * m[1][c] + p[2] * m[2][c] + m[3][c];
  }
  return {out[0], out[1], out[2]};
}

std::array<std::uint8_t, 4> corner_light(const mesh::MeshVertex& v) {
  return {reduce_collision_colour(v.colour[0]), reduce_collision_colour(v.colour[1]),
          reduce_collision_colour(v.colour[2]), reduce_collision_colour(v.colour[3])};
}

void add_part(const TrackPart& part, const Matrix4& m, const SurfaceCallback& surface,
              std::vector<CollisionTriangle>& out) {
  if (part.lods.empty()) return;
  for (const mesh::MeshPart& mp : part.lods.front().meshes) {
    const std::uint16_t value = surface(mp.group);
    // The group fills the high half and the surface value the low half: group 3 with value 5 gives
    // 0x00030005.
    const std::uint32_t material = (std::uint32_t{mp.group} << 16) | value;
    const auto& vertices = mp.mesh.vertices;
    const auto& indices = mp.mesh.indices;
    // Comparing i + 2 with the size drops an incomplete last triple and, unlike size - 2, cannot
    // wrap on an empty list.
    for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
      if (indices[i] >= vertices.size() || indices[i + 1] >= vertices.size() ||
          indices[i + 2] >= vertices.size()) {
        kvq_base::panic("mesh index beyond its vertex list");
      }
      const auto& v0 = vertices[indices[i]];
      const auto& v1 = vertices[indices[i + 1]];
      const auto& v2 = vertices[indices[i + 2]];
      CollisionTriangle t;
      t.article = part.article;
      t.primitive = mp.primitive;
      t.not_quads = mp.not_quads ? 1 : 0;
      t.p0 = transform_corner(m, v0.position);
      t.p1 = transform_corner(m, v1.position);
      t.p2 = transform_corner(m, v2.position);
      t.material = material;
      t.light = {corner_light(v0), corner_light(v1), corner_light(v2)};
      out.push_back(t);
    }
  }
}

}  // namespace

std::vector<CollisionTriangle> collect_collision_triangles(const TrackMeshSet& set,
                                                           const SurfaceCallback& surface) {
  std::vector<CollisionTriangle> out;
  for (const TrackPart& part : set.fixed_parts) {
    if (part.collides) add_part(part, part.transform, surface, out);
  }
  for (const PlacedObject& object : set.placed_objects) {
    // The first part with the key wins if keys repeat, and an object without a matching part adds
    // nothing.
    const auto keyed = std::find_if(set.keyed_parts.begin(), set.keyed_parts.end(),
                                    [&](const TrackPart& p) { return p.key == object.number; });
    if (keyed == set.keyed_parts.end()) continue;
    Matrix4 m = object.transform;
    // Scaling rows 0 to 2 stretches the part along its own axes before it is rotated. Row 3 is
    // left alone, or the scale would also move the object's position.
    for (std::size_t r = 0; r < 3; ++r) {
      for (float& v : m[r]) v *= object.scale[r];
    }
    add_part(*keyed, m, surface, out);
  }
  return out;
}

kvq_physics::collision::CollisionGrid build_track_collision_mesh(const TrackMeshSet& set,
                                                                 float cell_size,
                                                                 const SurfaceCallback& surface) {
  return kvq_physics::collision::build_collision_grid(collect_collision_triangles(set, surface),
                                                      cell_size);
}

}  // namespace kvq_assets::track
