/*
 * Builds CRP files in memory from mesh plans. A file plan is turned into level entries, material
 * entries and articles, which write_crp then serialises in one go. Each article is built by
 * mesh_article, which needs nothing from the file around it and so works on its own. No state is
 * shared; the vertex count of a plan sizes its streams.
 */
#include "kvq_testkit/crp_meshes.hpp"

#include "kvq_testkit/bytes.hpp"
#include "kvq_testkit/crp_payloads.hpp"

namespace kvq_testkit::crp_meshes {

using namespace kvq_testkit::crp;

namespace {

// Packs up to four characters, the first in the low byte: "ab" gives 0x6261. Shorter tags leave
// the high bytes zero, and anything past the fourth character is ignored.
std::uint32_t tag_word(const std::string& t) {
  std::uint32_t w = 0;
  for (std::size_t i = 0; i < 4 && i < t.size(); ++i) w |= std::uint32_t{static_cast<unsigned char>(t[i])} << (8 * i);
  return w;
}

}  // namespace

ArticleLayout mesh_article(const MeshArticlePlan& plan) {
  ArticleLayout art;
  art.entries.push_back(tag_entry("Name", ByteBuilder().cstr(plan.name).take()));
  BaseMaterialLayout base;
  base.flags = plan.base_flags;
  art.entries.push_back(tag_entry("Base", base_material(base)));
  if (plan.transform) art.entries.push_back(part_entry("tr", 0, 0, transform(*plan.transform)));
  if (plan.anqt) {
    // One item whose thirteen words hold their own positions, 0 to 12.
    std::vector<std::array<std::uint32_t, 13>> items(1);
    for (std::uint32_t i = 0; i < 13; ++i) items[0][i] = i;
    art.entries.push_back(tag_entry("Anqt", anqt_items(items), 1));
  }
  const auto n = static_cast<std::uint32_t>(plan.positions.size());
  std::vector<std::uint32_t> colours(n, 0xFF808080u);
  PrimitiveLayout pr;
  pr.words_0 = {3, plan.material};
  pr.words_8 = {n, 0, 0, 0};
  // The third field grows by 16, 8 and 4 bytes a vertex: a wall of four vertices gives 64, 32 and
  // 16.
  pr.streams = {{0, 0, static_cast<std::uint16_t>(n * 16), 0, 0, 0x0303},
                {2, 0, static_cast<std::uint16_t>(n * 8), 2, 0, 0x0202},
                {3, 0, static_cast<std::uint16_t>(n * 4), 3, 0, 0x0101}};
  // Indices are single bytes, so triangles can reach vertices 0 to 255 only.
  std::vector<std::uint8_t> indices;
  for (const auto& t : plan.triangles) indices.insert(indices.end(), t.begin(), t.end());
  // Vertex indices, then the same as texture-coordinate indices: one
  // coordinate a vertex.
  const auto count = static_cast<std::uint32_t>(indices.size());
  // Both records carry the count of one copy, not of the doubled bytes: two triangles give 6 in
  // each record and 12 index bytes.
  pr.index_records = {{0, 0x7549, count}, {0, 0x7549, count}};
  pr.index_bytes = indices;
  pr.index_bytes.insert(pr.index_bytes.end(), indices.begin(), indices.end());
  art.entries.push_back(part_entry("vt", 0, 0, vertex_stream(plan.positions)));
  // The stream record above is sized from the positions, so a plan needs one uv for each position.
  art.entries.push_back(part_entry("uv", 0, 0, uv_stream(plan.uvs)));
  art.entries.push_back(part_entry("df", 0, 0, colour_stream(colours)));
  art.entries.push_back(part_entry("pr", 0, 0, primitive_record(pr)));
  return art;
}

std::vector<std::uint8_t> mesh_crp(const MeshCrpPlan& plan) {
  CrpLayout layout;
  layout.magic = std::string(kTrackMagic);
  layout.article_flags = 1;
  for (std::size_t i = 0; i < plan.rmth_codes.size(); ++i) {
    RmthLayout r;
    r.name = "lit" + std::to_string(i);
    r.passes = {{0, 1, 0}};
    r.ops = {{0x10, plan.rmth_codes[i], 0, 0}};
    r.blocks = {{0x10, {0x40, 0x50, 0x60, 0xFF}, {}, {}}};
    layout.levels.push_back(tag_entry("RMth", rmth_record(r)));
  }
  for (std::size_t i = 0; i < plan.textures.size(); ++i) {
    MtMaterialLayout m;
    // Only the first four characters of the texture's name fit here; the string below carries it
    // whole, after "tex_".
    m.head_12 = tag_word(plan.textures[i]);
    m.name = "mat" + std::to_string(i);
    m.value_32 = 1;
    m.strings = {{0x20000, bytes_of("tex_" + plan.textures[i]), {}, {}}};
    layout.materials.push_back(part_entry("mt", static_cast<std::uint16_t>(i), 0, mt_material(m)));
  }
  for (const auto& a : plan.articles) layout.articles.push_back(mesh_article(a));
  return write_crp(layout);
}

// An upright quad at constant z, split along the diagonal from corner 0 to corner 2; u runs with x
// and v with y.
MeshArticlePlan wall_strip(float x0, float x1, float z, float y0, float y1, float u0, float u1,
                           std::uint16_t material) {
  MeshArticlePlan p;
  p.name = "wall";
  p.positions = {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}};
  p.uvs = {{u0, 0.0f}, {u1, 0.0f}, {u1, 0.2f}, {u0, 0.2f}};
  p.triangles = {{0, 1, 2}, {0, 2, 3}};
  p.material = material;
  return p;
}

}  // namespace kvq_testkit::crp_meshes
