/*
 * Turns a track's meshes and materials into the input of a bounce-light bake: triangles with
 * per-vertex albedo and per-triangle opacity, and welded receiver points with normals.
 * build_gi_scene averages the textures first, then judges each sub-mesh by its material, adds the
 * geometry of level 0 and welds the vertices of receiving sub-meshes at every level. One weld map
 * spans the whole build, so sub-meshes can share receivers, and receiver normals stay unnormalised
 * sums until the last part is done. gi_sun_direction works apart from this and derives the sun's
 * direction from the sky settings, or gives none.
 */
#include <bit>
#include <cmath>
#include <limits>

#include "kvq_formats/bytes.hpp"
#include "kvq_physics/maths.hpp"
#include "kvq_world/gi.hpp"
#include "kvq_world/world/enhance.hpp"
#include "kvq_world/world/material_cache.hpp"
#include "world/row_matrix.hpp"

namespace kvq_game::gi {

namespace {

using kvq_assets::mesh::MeshVertex;
using kvq_assets::track::Matrix4;

constexpr Vec3 kGrey{0.5f, 0.5f, 0.5f};

// v × 1/|v|, or zero when that reciprocal is not a positive finite number.
Vec3 unit_or_zero(const Vec3& v) {
  // A zero vector makes this infinite and an overflowing squared length makes it 0, so both fail
  // the test below, as NaN does.
  const float inv = 1.0f / std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (!(std::isfinite(inv) && inv > 0.0f)) return {0.0f, 0.0f, 0.0f};
  return {v[0] * inv, v[1] * inv, v[2] * inv};
}

// The rows of the track's matrices hold its axes: x axis, y axis,
// z axis and translation (a point goes through as row_matrix::through).
Vec3 transform_direction(const Matrix4& m, const Vec3& d) {
  Vec3 out;
  // Row 3, the translation, is left out because a direction has no position. Scale in the matrix
  // stays in the result, so weld_receivers normalises it.
  for (std::size_t i = 0; i < 3; ++i) out[i] = m[0][i] * d[0] + m[1][i] * d[1] + m[2][i] * d[2];
  return out;
}

// Nearest integer, halves away from zero, saturated; NaN gives 0.
std::int32_t grid_coordinate(float v) {
  // One unit spans 100 cells: 1.234 becomes 123.4 and then 123.
  const float r = std::round(v * 100.0f);
  if (std::isnan(r)) return 0;
  // As a float this limit rounds up to 2147483648, so whatever passes both tests fits the cast,
  // which would be undefined out of range.
  if (r >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
  if (r <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

// What one sub-mesh does in the bake. A dropped one adds neither triangles nor receivers;
// otherwise colour multiplies its vertex colours, opacity goes to each of its triangles, and
// receives decides whether its vertices gather light.
struct SubMeshLight {
  bool dropped = false;
  Vec3 colour = kGrey;
  float opacity = 1.0f;
  bool receives = false;
};

// Tables gathered once per build. The two spans only view the caller's MaterialTable, which must
// outlive this struct.
struct MaterialLookups {
  std::span<const kvq_formats::crp::CrpMaterial> records;
  std::span<const kvq_formats::crp::RmthRecord> materials;
  kvq_assets::crp_effects::MaterialColours data_buffers;
  TextureColourTable textures;
};

// Starts from a grey, opaque, non-receiving result and refines it. A material index past the table
// keeps that default, so the sub-mesh still blocks rays but gathers no light.
SubMeshLight sub_mesh_light(const MaterialLookups& look, std::uint16_t t) {
  SubMeshLight out;
  if (t >= look.records.size()) return out;
  const auto& record = look.records[t];
  const auto fields = world::material_cache::material_fields(record);
  bool alpha = false;
  float coverage = 1.0f;
  // A texture that is not in the table leaves alpha false, so the sub-mesh stays grey, fully
  // opaque and undropped.
  if (const auto it = look.textures.find(world::material_cache::latin1_text(fields.texture_tag));
      it != look.textures.end()) {
    out.colour = it->second.colour;
    coverage = it->second.coverage;
    alpha = it->second.alpha;
  }
  if (alpha) {
    // Only textures with alpha can drop a sub-mesh. The material's own pass words decide when they
    // exist; the record's name is consulted only when they do not.
    if (const auto ops = kvq_assets::track::material_pass_ops_b(look.materials, record)) {
      if (kvq_formats::bytes::le_u32(*ops, 4) == 2) out.dropped = true;
    } else if (record.name != "Opaque") {
      out.dropped = true;
    }
    // Coverage counts only for alpha textures. Any other texture keeps opacity 1, even if some of
    // its pixels were skipped in the average.
    out.opacity = coverage;
  }
  out.receives = !kvq_assets::track::material_pass_ops(look.materials, record) && !look.data_buffers.contains(t);
  return out;
}

// Appends one sub-mesh and keeps the scene's arrays parallel: one albedo per position, one opacity
// per triangle. Mesh indices are local, so they are shifted by the positions already held: with
// 100 in the scene, triangle 0, 1, 2 is stored as 100, 101, 102.
void add_geometry(const kvq_assets::mesh::MeshData& mesh, const Matrix4& m, const SubMeshLight& light,
                  GiScene& scene) {
  const auto base = static_cast<std::uint32_t>(scene.positions.size());
  const auto count = static_cast<std::uint32_t>(mesh.vertices.size());
  for (const MeshVertex& v : mesh.vertices) {
    scene.positions.push_back(world::row_matrix::through(m, v.position));
    scene.albedo.push_back(
        {v.colour[0] * light.colour[0], v.colour[1] * light.colour[1], v.colour[2] * light.colour[2]});
  }
  // One or two indices left over at the end form no triangle and are ignored.
  for (std::size_t i = 0; i + 3 <= mesh.indices.size(); i += 3) {
    const std::uint32_t a = mesh.indices[i], b = mesh.indices[i + 1], c = mesh.indices[i + 2];
    // An index past this sub-mesh's vertices would reach another mesh's.
    if (a >= count || b >= count || c >= count) continue;
    scene.triangles.push_back({base + a, base + b, base + c});
    scene.opacity.push_back(light.opacity);
  }
}

}  // namespace

std::size_t WeldKeyHash::operator()(const WeldKey& k) const noexcept {
  // The casts go through 32 bits so that a negative coordinate does not sign-extend and flip the
  // upper half of the hash.
  std::uint64_t h = static_cast<std::uint32_t>(k.x);
  h = h * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint32_t>(k.y);
  h = h * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint32_t>(k.z);
  // Multiplication carries bits only upwards, so the low bits would depend on the low bits of the
  // coordinates alone. The shift folds higher bits back into them.
  return static_cast<std::size_t>(h ^ (h >> 29));
}

// Gives the mean colour of the visible pixels and, as the fourth value, the share of pixels that
// were visible. With no levels, or no visible pixel, the result is mid grey with share 0.
std::array<float, 4> average_texture_color(const kvq_assets::texture::DecodedTexture& texture) {
  if (texture.levels.empty()) return {0.5f, 0.5f, 0.5f, 0.0f};
  std::uint64_t w = std::max<std::uint32_t>(texture.width, 1);
  std::uint64_t h = std::max<std::uint32_t>(texture.height, 1);
  std::size_t level = 0;
  // Walks down the smaller levels until one has at most 4096 pixels, to bound the work: 1024 by
  // 1024 stops at level 4, which is 64 by 64. A short chain stops at its last level, whatever its
  // size.
  while (level + 1 < texture.levels.size() && w * h > 4096) {
    ++level;
    w = std::max<std::uint64_t>(1, w / 2);
    h = std::max<std::uint64_t>(1, h / 2);
  }
  const auto& bytes = texture.levels[level];
  const std::size_t pixels = bytes.size() / 4;
  float r = 0, g = 0, b = 0;
  std::size_t counted = 0;
  for (std::size_t p = 0; p < pixels; ++p) {
    // Nearly transparent pixels often hold arbitrary colour, so they stay out of the mean. They
    // still count in the divisor of the share: 1024 visible of 4096 gives 0.25.
    if (bytes[4 * p + 3] <= 10) continue;
    r += static_cast<float>(bytes[4 * p]) / 255.0f;
    g += static_cast<float>(bytes[4 * p + 1]) / 255.0f;
    b += static_cast<float>(bytes[4 * p + 2]) / 255.0f;
    ++counted;
  }
  if (counted == 0) return {0.5f, 0.5f, 0.5f, 0.0f};
  const auto n = static_cast<float>(counted);
  return {r / n, g / n, b / n, n / static_cast<float>(std::max<std::size_t>(1, pixels))};
}

TextureColourTable texture_color_table(std::span<const kvq_assets::texture::DecodedTexture> textures) {
  TextureColourTable table;
  for (const auto& t : textures) {
    // Without levels there is no colour to store, and skipping keeps an earlier entry of the same
    // name. Among textures that have levels, the last of a name wins.
    if (t.levels.empty()) continue;
    const auto c = average_texture_color(t);
    table.insert_or_assign(t.name, TextureColour{{c[0], c[1], c[2]}, c[3], t.has_alpha});
  }
  return table;
}

// Returns one receiver index per vertex, in vertex order, so the caller can look up a vertex's
// light by its position in the list. Vertices join a receiver when they share a grid cell and
// their normals roughly agree; a hard edge therefore keeps separate receivers at one point.
// Neighbouring cells are not searched.
std::vector<std::uint32_t> weld_receivers(std::span<const MeshVertex> vertices, const Matrix4& transform,
                                          WeldMap& map, GiScene& scene) {
  std::vector<std::uint32_t> out;
  out.reserve(vertices.size());
  for (const MeshVertex& v : vertices) {
    const Vec3 n = unit_or_zero(transform_direction(transform, v.normal));
    const Vec3 w = world::row_matrix::through(transform, v.position);
    auto& list = map[WeldKey{grid_coordinate(w[0]), grid_coordinate(w[1]), grid_coordinate(w[2])}];
    bool welded = false;
    for (const std::uint32_t r : list) {
      Vec3& sum = scene.receiver_normals[r];
      const Vec3 u = unit_or_zero(sum);
      // 0.85 is the cosine of about 32 degrees, measured against the mean normal so far. The first
      // match wins, so the result depends on vertex order. A zero normal gives 0 here and gets its
      // own receiver each time.
      if (u[0] * n[0] + u[1] * n[1] + u[2] * n[2] > 0.85f) {
        for (std::size_t i = 0; i < 3; ++i) sum[i] += n[i];
        out.push_back(r);
        welded = true;
        break;
      }
    }
    if (welded) continue;
    // The receiver keeps the position of the vertex that opened it; later welds change only its
    // normal.
    const auto index = static_cast<std::uint32_t>(scene.receiver_positions.size());
    scene.receiver_positions.push_back(w);
    scene.receiver_normals.push_back(n);
    list.push_back(index);
    out.push_back(index);
  }
  return out;
}

GiSceneBuild build_gi_scene(const kvq_assets::track::TrackAssets& assets,
                            const world::material_sets::MaterialTable& materials,
                            std::span<const kvq_assets::track::TrackPart> meshes, const MeshFilter& left_out,
                            const std::optional<Vec3>& sun) {
  MaterialLookups look;
  look.records = materials.materials;
  look.materials = materials.rmth;
  look.data_buffers = kvq_assets::track::read_crp_data_buffers(assets.crp, assets.crp_bytes);
  look.textures = texture_color_table(assets.textures);

  GiSceneBuild out;
  WeldMap welds;
  for (const auto& part : meshes) {
    // An empty filter leaves nothing out.
    if (left_out && left_out(part)) continue;
    for (std::size_t s = 0; s < part.lods.size(); ++s) {
      const auto& subs = part.lods[s].meshes;
      for (std::size_t p = 0; p < subs.size(); ++p) {
        const auto& sub = subs[p];
        const SubMeshLight light = sub_mesh_light(look, sub.group);
        if (light.dropped) continue;
        // Only level 0 casts, since the levels are versions of one part and would overlap.
        // Receivers are made for every level. A fully transparent sub-mesh adds no triangles but
        // may still receive.
        if (light.opacity > 0.0f && s == 0) add_geometry(sub.mesh, part.transform, light, out.scene);
        if (!light.receives || sub.mesh.vertices.empty()) continue;
        // Level and sub-mesh number are kept because skipped sub-meshes leave gaps, so a part's
        // place in the output list does not tell where it came from.
        GiReceiverPart r;
        r.receivers = weld_receivers(sub.mesh.vertices, part.transform, welds, out.scene);
        r.vertices = sub.mesh.vertices;
        r.indices = sub.mesh.indices;
        r.mesh_id = part.article;
        r.level = s;
        r.sub_mesh = p;
        out.parts.push_back(std::move(r));
      }
    }
  }
  // Must come after the last weld: weld_receivers adds to these sums, and normalising earlier
  // would give later vertices too much weight.
  for (auto& n : out.scene.receiver_normals) n = unit_or_zero(n);
  out.scene.sun = sun;
  return out;
}

std::optional<Vec3> gi_sun_direction(const kvq_assets::track::TrackAssets& assets) {
  if (world::enhance::lit_by_own_data(assets)) return std::nullopt;
  if (!assets.sky_settings) return std::nullopt;
  const auto& sky = *assets.sky_settings;
  // The two words carry float bits, so they are reinterpreted, not converted as numbers.
  const float a = std::bit_cast<float>(sky.tail_words[0]);
  const float b = std::bit_cast<float>(sky.tail_words[1]);
  const float h = sky.params_a[3];
  const float c = sky.params_a[2];
  const float q = sky.tail_scale;
  // The sky layers map their rotation with this same constant.
  const float theta = sky.params_a[0] * 6.2831845f;
  const float cs = kvq_physics::maths::cos(theta);
  const float sn = kvq_physics::maths::sin(theta);
  // Turns (a, b) about the vertical axis and scales all three parts by q. With theta a quarter
  // turn, a = 1 and b = 0, the result is about (0, (h - c) * q, -q).
  const Vec3 raw{(cs * a + sn * b) * q, (h - (a * a + b * b) * c) * q, (cs * b - sn * a) * q};
  const float inv = 1.0f / std::sqrt(raw[0] * raw[0] + raw[1] * raw[1] + raw[2] * raw[2]);
  // A zero or non-finite vector, such as from q = 0, has no direction and means no sun.
  if (!(std::isfinite(inv) && inv > 0.0f)) return std::nullopt;
  const Vec3 d{raw[0] * inv, raw[1] * inv, raw[2] * inv};
  if (world::enhance::has_horizontal_sun(d)) return d;
  return std::nullopt;
}

}  // namespace kvq_game::gi
