/*
 * Turns the props of a track into collision shapes, then into the records the knock physics takes.
 * Two walks feed prop_shape: one goes from scene instances through their definitions to an
 * article, the other over the articles themselves. Each first builds the article_anim_codes table,
 * in which prop_shape looks up the pieces of an animation entry. Candidates that fail a test are
 * skipped, so a shape's place in the result says nothing and its article field is the link back.
 * to_knock_record unpacks the flat shape array by the same indices prop_shape writes.
 */
#include "kvq_world/world/prop_shapes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kvq_assets/mesh.hpp"
#include "kvq_base/numeric.hpp"
#include "row_matrix.hpp"

namespace kvq_game::world::prop_shapes {

namespace {

using kvq_formats::animdefs::AnimDef;
using kvq_formats::animdefs::AnimDefs;
using smackables::TrackArticle;

// The name of a piece: its first group name present.
std::string_view piece_name(const kvq_formats::animdefs::AnimPiece& piece) {
  if (piece.quatgroup) return *piece.quatgroup;
  if (piece.vertgroup) return *piece.vertgroup;
  if (piece.basegroup) return *piece.basegroup;
  return {};
}

// The first row with the code decides: a later article with the same four letters is not looked
// at, even when the first has no value.
bool names_animated_article(std::span<const AnimCodeRow> rows, std::uint32_t code) {
  for (const auto& row : rows) {
    if (row.code == code) return row.flag != 0 && row.value != 0;
  }
  return false;
}

// The article passes the tests both walks share.
bool usable(const TrackArticle& article) {
  return article.has_material() && (article.flags & 0x40) == 0 && article.anim != 0;
}

}  // namespace

// Packs up to four characters, ASCII letters raised to capitals, first one in the top byte: "ab"
// gives 0x41420000, an empty name 0. Names that differ only after the fourth character share a
// code.
std::uint32_t name_code(std::string_view name) {
  std::uint32_t code = 0;
  const std::size_t n = std::min<std::size_t>(name.size(), 4);
  for (std::size_t i = 0; i < n; ++i) {
    char c = name[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    code |= static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << (24 - 8 * i);
  }
  return code;
}

std::vector<AnimCodeRow> article_anim_codes(std::span<const TrackArticle> articles) {
  std::vector<AnimCodeRow> rows;
  rows.reserve(articles.size());
  for (const auto& a : articles) {
    AnimCodeRow row;
    row.code = a.parsed ? name_code(a.parsed->name) : 0;
    if (a.anim_entry && a.anim_entry->size() >= 8) {
      row.flag = 1;
      // Reads the first eight bytes as a little-endian number, top byte first: 01 02 and then
      // zeros give 0x0201.
      for (int i = 7; i >= 0; --i) row.value = (row.value << 8) | (*a.anim_entry)[static_cast<std::size_t>(i)];
    }
    rows.push_back(row);
  }
  return rows;
}

std::optional<PropShape> prop_shape(std::span<const AnimCodeRow> flags, const kvq_formats::crp::CrpArticle& article,
                                    const std::array<Vec3, 2>& box, const AnimDef& entry, const Matrix4& matrix,
                                    std::uint64_t article_index) {
  const bool is_box = entry.collidetype == "kBox";
  if (!is_box && entry.collidetype != "kCylinder") return std::nullopt;

  PropShape out;
  out.article = article_index;

  constexpr float kMax = std::numeric_limits<float>::max();
  Vec3 lo{kMax, kMax, kMax};
  Vec3 hi{-kMax, -kMax, -kMax};
  for (int corner = 0; corner < 8; ++corner) {
    // The three bits of corner choose box[0] or box[1] for x, y and z, so corner 5 (binary 101)
    // takes box[1].x, box[0].y and box[1].z. All eight are tried because a rotation can make any
    // of them the outermost.
    const Vec3 p = row_matrix::through(matrix, Vec3{box[corner & 1].x, box[(corner >> 1) & 1].y, box[(corner >> 2) & 1].z});
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  out.bounds_min = lo;
  out.bounds_max = hi;

  // The speed lists are copied only along with pieces, so an entry without pieces leaves all three
  // lists empty and to_knock_record marks it not present.
  if (!entry.pieces.empty()) {
    out.part_codes = entry.speeds;
    out.part_values = entry.pieces_per_speed;
    out.part_flags.reserve(entry.pieces.size());
    for (const auto& piece : entry.pieces) {
      out.part_flags.push_back(names_animated_article(flags, name_code(piece_name(piece))) ? 1 : 0);
    }
  }

  if (is_box) {
    // The box is fitted to the lowest lod number found, which need not be 0; 0 is used when there
    // are no primitives.
    std::uint8_t level = 0;
    if (!article.primitives.empty()) {
      level = std::min_element(article.primitives.begin(), article.primitives.end(),
                               [](const auto& a, const auto& b) { return a.lod < b.lod; })
                  ->lod;
    }
    std::uint64_t skipped = 0;
    std::vector<Vec3> positions;
    for (const auto& part : kvq_assets::mesh::build_material_meshes(article, level, skipped)) {
      for (const auto& v : part.mesh.vertices) positions.push_back({v.position[0], v.position[1], v.position[2]});
    }
    const auto corners = kvq_physics::props::fit_prop_box(positions);
    const float hx = (hi.x - lo.x) * 0.5f;
    const float hz = (hi.z - lo.z) * 0.5f;
    // Half the diagonal of the moved bounds on x and z, plus five percent: extents of 6 and 8 give
    // 1.05 * 5 = 5.25.
    out.shape[0] = 1.05f * std::sqrt(hx * hx + hz * hz);
    // The fit was made in the article's own space, so its corners still have to go through the
    // matrix. They fill slots 1 to 12, corner 3 taking 10 to 12.
    for (std::size_t i = 0; i < 4; ++i) {
      const Vec3 p = row_matrix::through(matrix, corners[i]);
      out.shape[1 + 3 * i] = p.x;
      out.shape[2 + 3 * i] = p.y;
      out.shape[3 + 3 * i] = p.z;
    }
    out.is_box = 1;
  } else {
    out.is_box = 0;
    out.shape[0] = 0.25f;
    out.int_value = kvq_base::saturating_cast<std::int32_t>(entry.radius);
  }
  return out;
}

std::vector<PropShape> prop_shapes_from_instances(std::span<const TrackArticle> articles,
                                                  std::span<const smackables::ArticleDefinition> definitions,
                                                  std::span<const smackables::SceneInstance> instances,
                                                  const AnimDefs& defs) {
  std::vector<PropShape> out;
  if (definitions.empty()) return out;
  const auto flags = article_anim_codes(articles);
  const std::size_t n = std::min(instances.size(), kMaxShapeInstances);
  for (const auto& instance : instances.first(n)) {
    const auto* definition = smackables::definition_for(definitions, instance.class_number);
    // A class number without a definition falls back to the first one, which exists because an
    // empty list returned above.
    if (definition == nullptr) definition = &definitions.front();
    if (definition->article >= articles.size()) continue;
    const TrackArticle& article = articles[definition->article];
    if (!usable(article) || definition->anim == 0) continue;
    const AnimDef* entry = smackables::anim_entry(defs, definition->anim);
    if (entry == nullptr) continue;

    Matrix4 m{};
    const float scale[3] = {instance.scale.x, instance.scale.y, instance.scale.z};
    for (int c = 0; c < 3; ++c) {
      // Row c is axis c times its own scale, so the scale acts along the instance's axes before
      // they turn: an x scale of 2 doubles row 0 and leaves rows 1 and 2 alone.
      for (int r = 0; r < 3; ++r) m[c][r] = instance.axes[c][r] * scale[c];
    }
    m[3] = {instance.position.x, instance.position.y, instance.position.z, 1.0f};
    if (auto shape = prop_shape(flags, *article.parsed, article.box, *entry, m, definition->article)) {
      out.push_back(std::move(*shape));
    }
  }
  return out;
}

std::vector<PropShape> prop_shapes_from_articles(std::span<const TrackArticle> articles, const AnimDefs& defs) {
  std::vector<PropShape> out;
  const auto flags = article_anim_codes(articles);
  for (std::uint64_t i = 0; i < articles.size(); ++i) {
    const TrackArticle& article = articles[i];
    if (!usable(article)) continue;
    if (article.geometry_kind == 1 || article.geometry_kind == 2) continue;
    const AnimDef* entry = smackables::anim_entry(defs, article.anim);
    if (entry == nullptr) continue;
    const Matrix4 m = article.placement.value_or(smackables::kIdentity4);
    if (auto shape = prop_shape(flags, *article.parsed, article.box, *entry, m, i)) out.push_back(std::move(*shape));
  }
  return out;
}

kvq_physics::props::KnockRecord to_knock_record(const PropShape& shape) {
  kvq_physics::props::KnockRecord record;
  record.speed_limits = shape.part_codes;
  record.part_counts = shape.part_values;
  record.part_flags = shape.part_flags;
  // Reads the lists copied just above, so it must come after them; one non-empty list is enough.
  record.present = !record.speed_limits.empty() || !record.part_counts.empty() || !record.part_flags.empty();
  record.boxed = shape.is_box != 0 ? 1 : 0;
  if (shape.is_box != 0) {
    for (std::size_t i = 0; i < 4; ++i) {
      record.footprint[i] = {shape.shape[1 + 3 * i], shape.shape[2 + 3 * i], shape.shape[3 + 3 * i]};
    }
  } else {
    record.radius = shape.shape[0];
  }
  record.bounds = {shape.bounds_min, shape.bounds_max};
  return record;
}

}  // namespace kvq_game::world::prop_shapes
