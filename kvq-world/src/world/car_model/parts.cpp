/*
 * Turns one CRP article at a time into lights, body draws and wheels, all appended to a shared
 * CarParts. The raw Base entry steers the work: its switch decides whether the article belongs to
 * this car, and its other bytes give the levels, gates and morph group. An article with a usable
 * effect entry becomes one or two lights and stops there. Otherwise each level of its geometry is
 * welded into meshes, with morph, damage and refined versions tied to the same mesh id. The draw
 * arrays run in parallel, and the level lists filled here are what the later ordering step sorts
 * and filters by.
 */
#include "kvq_world/world/car_model/parts.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "kvq_assets/round.hpp"
#include "kvq_base/try.hpp"

namespace kvq_game::world::car_model::parts {
namespace {

namespace crp = kvq_formats::crp;
namespace mesh = kvq_assets::mesh;
namespace round = kvq_assets::round;
namespace front_ns = kvq_renderer::front;
using kvq_formats::bytes::le_f32;
using kvq_formats::bytes::le_u16;
using kvq_formats::bytes::le_u32;

constexpr Matrix kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The data of an entry, or none when it lies outside the file.
std::optional<std::span<const std::uint8_t>> data_of(const crp::CrpEntry* e,
                                                     std::span<const std::uint8_t> file) {
  // A null entry passes through as none, so the result of a first_part search can be handed in
  // unchecked.
  if (e == nullptr) return std::nullopt;
  auto d = crp::crp_entry_data(*e, file);
  if (!d) return std::nullopt;
  return *d;
}

const crp::CrpEntry* first_part(std::span<const crp::CrpEntry> entries, std::uint16_t code) {
  for (const crp::CrpEntry& e : entries) {
    if (e.is_part(code)) return &e;
  }
  return nullptr;
}
const crp::CrpEntry* first_part(std::span<const crp::CrpEntry> entries, std::uint16_t code,
                                std::uint16_t index) {
  for (const crp::CrpEntry& e : entries) {
    if (e.is_part(code, index)) return &e;
  }
  return nullptr;
}

// The raw bytes of the article's first "Base" entry.
struct Base {
  // A view into the file's bytes, which must outlive it. It is empty for an article without a
  // Base.
  std::span<const std::uint8_t> data;
  // Bytes past the end read as 0, so a short Base behaves as if its later fields were zero.
  std::uint8_t at(std::size_t offset) const { return offset < data.size() ? data[offset] : 0; }
  // The records run from first_record up to but not including end_record. With fewer than 16 bytes
  // the end is 0, which makes the range empty.
  std::uint64_t first_record() const { return data.size() >= 12 ? le_u32(data, 8) : 0; }
  std::uint64_t end_record() const { return data.size() >= 16 ? le_u32(data, 12) : 0; }
  bool passes(const std::map<std::uint32_t, std::int32_t>& switches) const {
    return kvq_assets::car::switch_value(switches, at(68)) == static_cast<std::int32_t>(at(69));
  }
};

// Negating both x and z is a half turn about the y axis, so handedness is kept and triangles need
// no rewinding.
Vec3 to_system(Vec3 v) { return {-v[0], v[1], -v[2]}; }
// Makes no size check of its own; the caller must have made sure that 12 bytes follow the offset.
Vec3 vec_at(std::span<const std::uint8_t> d, std::size_t at) {
  return {le_f32(d, at), le_f32(d, at + 4), le_f32(d, at + 8)};
}

// Needs 64 bytes. Elements 12 to 14 hold the translation.
Matrix matrix_of(std::span<const std::uint8_t> d) {
  Matrix m{};
  for (std::size_t i = 0; i < 16; ++i) m[i] = le_f32(d, 4 * i);
  return m;
}

void level_lists(CarParts& parts, const Base& base, std::uint64_t article_index) {
  if (base.data.size() < 73) return;
  const std::uint8_t drop = base.at(72);
  // The key is signed, so a byte of 0xFF is -1 and sorts ahead of 0.
  const std::int8_t key = static_cast<std::int8_t>(base.at(70));
  for (std::uint64_t i = base.first_record(); i < base.end_record(); ++i) {
    // The end index comes from the file and may be far too large, so the loop also stops where the
    // data does. Record 0 needs 110 bytes, because its level is the two bytes at 108.
    if (base.data.size() < 110 + 12 * i) break;
    const std::uint16_t level = le_u16(base.data, static_cast<std::size_t>(108 + 12 * i));
    if (level < 1 || level > 7) continue;
    auto& list = parts.level_articles[level - 1];
    // Several records may name the same level. The article is listed once, which keeps its
    // position in the sorted list unique, but level_counts goes up for every record.
    const bool listed = std::any_of(list.begin(), list.end(),
                                    [&](const LevelArticle& a) { return a.article == article_index; });
    if (!listed) list.push_back({article_index, key});
    parts.level_counts[level - 1] += 1;
    // Only slots 0 to 3 are marked; any other drop value leaves the table alone.
    if (drop <= 3) parts.level_slots[level - 1][drop] = 1;
  }
}

// True when the Base enables `detail_level` for this car.
bool level_enabled(const Base& base, const std::map<std::uint32_t, std::int32_t>& switches,
                   std::uint8_t detail_level) {
  if (base.data.size() < 70 || !base.passes(switches)) return false;
  // Only the records the Base holds are visited.
  const std::uint64_t held = base.data.size() < 100 ? 0 : (base.data.size() - 100) / 12;
  // A Base of 124 bytes holds two whole records after its first 100, so a larger end index is cut
  // to 2.
  const std::uint64_t end = std::min(base.end_record(), held);
  for (std::uint64_t i = base.first_record(); i < end; ++i) {
    const std::size_t r = static_cast<std::size_t>(100 + 12 * i);
    // The first record naming the level decides, through its second byte; later records for that
    // level are not looked at.
    if (le_u16(base.data, r + 8) == detail_level) return base.data[r + 1] != 0;
  }
  return false;
}

// Adds one light, and a mirrored second one when bit 3 of byte 80 is set. The caller must have
// checked that the entry has at least 88 bytes.
void build_light(CarParts& parts, std::span<const std::uint8_t> ef, const std::optional<Base>& base,
                 std::span<const crp::CrpEntry> entries, std::span<const std::uint8_t> file,
                 std::uint8_t detail_level) {
  CarLight one;
  // Group 9 stands in when the Base is absent or too short to hold byte 80.
  one.light_group = base && base->data.size() >= 81 ? base->at(80) : 9;
  const std::uint8_t base_kind = base && base->data.size() >= 76 ? base->at(75) : 0;
  one.kind = base_kind;
  std::optional<Matrix> t;
  if (auto tr = data_of(first_part(entries, crp::part_code("tr"), detail_level), file);
      tr && tr->size() >= 64) {
    t = matrix_of(*tr);
  }
  // Without a usable transform for this level the light gets the identity matrix and its kind is
  // cleared, whatever the Base says.
  if (!t) one.kind = 0;
  one.transform = t.value_or(kIdentity);
  one.position = to_system(vec_at(ef, 8));
  one.axis_u = to_system(vec_at(ef, 24));
  one.axis_v = to_system(vec_at(ef, 40));
  one.facing = to_system(vec_at(ef, 56));
  one.colour = le_u32(ef, 72);
  one.colour_2 = le_u32(ef, 76);
  one.light_type = ef[84];
  one.large = ef[87] != 0 ? 1 : 0;
  parts.lights.push_back(one);
  if ((ef[80] & 8) == 0) return;

  // The second light starts as a copy, so colours, type and size carry over and only the
  // placement, group and kind change.
  CarLight two = one;
  if (t) {
    const Matrix& m = *t;
    // The 3x3 part is transposed, and the last row is the translation, with x negated, multiplied
    // by that transpose. With no rotation, a translation of (1, 2, 3) ends up as (-1, 2, 3).
    Matrix r{};
    for (std::size_t i = 0; i < 3; ++i) {
      r[4 * i + 0] = m[0 + i];
      r[4 * i + 1] = m[4 + i];
      r[4 * i + 2] = m[8 + i];
    }
    const Vec3 mv{-m[12], m[13], m[14]};
    for (std::size_t j = 0; j < 3; ++j) {
      r[12 + j] = mv[0] * m[4 * j] + mv[1] * m[4 * j + 1] + mv[2] * m[4 * j + 2];
    }
    r[15] = 1;
    two.transform = r;
  } else {
    two.transform = kIdentity;
  }
  // Position, axis_v and facing flip in x only, while axis_u is negated as a whole.
  two.position[0] = -one.position[0];
  two.axis_u = {-one.axis_u[0], -one.axis_u[1], -one.axis_u[2]};
  two.axis_v[0] = -one.axis_v[0];
  two.facing[0] = -one.facing[0];
  two.light_group = ef[86];
  // The second light's own kind byte counts only if the Base had a nonzero kind and the transform
  // was found.
  two.kind = base_kind != 0 && t ? ef[85] : 0;
  parts.lights.push_back(two);
}

// Keeps vertex order, so the result can be indexed like the mesh's own vertices.
std::vector<Vec3> positions_of(const mesh::MeshData& m) {
  std::vector<Vec3> out;
  out.reserve(m.vertices.size());
  for (const auto& v : m.vertices) out.push_back(v.position);
  return out;
}

// The span borrows the mesh's vertex storage and is valid only while that vector is neither
// changed nor destroyed.
std::span<const std::uint8_t> vertex_bytes(const mesh::MeshData& m) {
  return {reinterpret_cast<const std::uint8_t*>(m.vertices.data()),
          m.vertices.size() * sizeof(mesh::MeshVertex)};
}

MeshId gpu_mesh(front_ns::RendererFront& front, const mesh::MeshData& m) {
  return front_ns::create_resource(front, front_ns::MeshResource{vertex_bytes(m), m.indices});
}

// The zone of each vertex index named by the "dz" records, 255 where none.
std::vector<std::uint8_t> zone_map(const std::vector<crp::CrpDzEntry>& zones,
                                   std::uint64_t largest_looked_up) {
  std::uint64_t size = 0;
  for (const auto& z : zones) {
    for (std::uint32_t v : z.values) size = std::max<std::uint64_t>(size, std::uint64_t{v} + 1);
  }
  // Only indices a stream looks up matter; the file's own largest may be 2^32.
  size = std::min(size, largest_looked_up);
  std::vector<std::uint8_t> map(static_cast<std::size_t>(size), kNoZone);
  for (const auto& z : zones) {
    // Keys above 255 are clamped, since a plain narrowing would turn 256 into zone 0. When two
    // records name the same vertex, the later one wins.
    const auto zone = static_cast<std::uint8_t>(std::min<std::uint32_t>(z.key, 255));
    for (std::uint32_t v : z.values) {
      if (v < map.size()) map[v] = zone;
    }
  }
  return map;
}

// Both lists are built for one level and are matched by index with the level's undamaged welded
// meshes.
struct LevelDamage {
  std::vector<mesh::WeldedMesh> damaged;
  std::vector<mesh::WeldedMesh> zoned;
};

std::optional<LevelDamage> level_damage(const crp::CrpArticle& article, const crp::CrpArticle& damaged,
                                        std::span<const crp::CrpEntry> entries,
                                        std::span<const std::uint8_t> file, std::uint8_t ch,
                                        crp::CrpFileBudget* budget) {
  auto dz = data_of(first_part(entries, crp::part_code("dz"), ch), file);
  if (!dz) return std::nullopt;
  auto zones = crp::parse_crp_dz(*dz, budget);
  if (!zones) return std::nullopt;
  std::uint64_t looked_up = 0;
  for (const auto& p : article.primitives) {
    // One past the highest vertex index used at this level: a stream starting at 100 with 20
    // positions gives 120.
    if (p.lod == ch) looked_up = std::max<std::uint64_t>(looked_up, std::uint64_t{p.first_vertex} + p.positions.size());
  }
  const std::vector<std::uint8_t> map = zone_map(*zones, looked_up);
  // The zones travel as positions: a copy of the article gets each vertex's zone as its x, so the
  // same mesh builder carries the zone through to the output vertices. The caller reads it back
  // from x.
  crp::CrpArticle coded = article;
  for (auto& p : coded.primitives) {
    if (p.lod != ch) continue;
    for (std::size_t i = 0; i < p.positions.size(); ++i) {
      const std::uint64_t at = std::uint64_t{p.first_vertex} + i;
      const float zone = at < map.size() ? map[static_cast<std::size_t>(at)] : kNoZone;
      p.positions[i] = {zone, 0.0f, 0.0f};
    }
  }
  LevelDamage out;
  // Skipped streams are already counted when the normal mesh is built, so this count is thrown
  // away.
  std::uint64_t ignored = 0;
  out.damaged = mesh::build_welded_mesh(damaged, ch, ignored);
  out.zoned = mesh::build_welded_mesh(coded, ch, ignored);
  return out;
}

// Returns none for a class that is neither curved nor radial. Round levels below 2 use the coarser
// settings, and the time spent is added up even when no mesh results.
std::optional<round::RoundedMesh> refine(CarParts& parts, const mesh::MeshData& m,
                                         std::uint8_t part_class) {
  const bool low = parts.round_level < 2;
  const auto start = std::chrono::steady_clock::now();
  std::optional<round::RoundedMesh> out;
  if (part_class == round::kCurved) {
    out = round::curve_part_mesh(m, low ? 2 : 3, 0.9998f);
  } else if (part_class == round::kRadial) {
    out = round::round_part_mesh(m, low ? 32 : 64, low ? 4 : 6);
  }
  parts.round_seconds +=
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return out;
}

}  // namespace

kvq_formats::bytes::Result<void> build_car_parts(CarParts& parts, front_ns::RendererFront& front,
                                                 CarMaterialContext& ctx,
                                                 const kvq_assets::car::CarFiles& files,
                                                 const std::map<std::uint32_t, std::int32_t>& switches,
                                                 std::uint8_t detail_level, std::uint64_t article_index,
                                                 std::span<const crp::CrpEntry> entries,
                                                 crp::CrpFileBudget* budget) {
  const std::span<const std::uint8_t> file = files.crp_bytes;
  std::optional<Base> base;
  if (auto d = data_of(crp::first_tag(entries, crp::tag_code("Base")), file)) base = Base{*d};

  // 1. Level lists.
  if (base && base->data.size() >= 73 && base->passes(switches)) level_lists(parts, *base, article_index);

  // 2. An effect article is built only at an enabled level.
  const bool enabled = base && level_enabled(*base, switches, detail_level);
  // An article with an effect entry is dropped whole at a disabled level. One without goes on,
  // whether or not the level is enabled.
  if (!enabled && first_part(entries, crp::part_code("ef")) != nullptr) return {};

  // 3. Lights.
  if (auto ef = data_of(first_part(entries, crp::part_code("ef")), file);
      ef && ef->size() >= 88 && le_u32(*ef, 0) == 5) {
    // Byte 87 is the last one build_light reads, hence the test for 88. An effect entry that fails
    // these tests falls through to the geometry.
    build_light(parts, *ef, base, entries, file, detail_level);
    return {};
  }

  // 4. The article's geometry.
  KVQ_TRY(const crp::CrpArticle article,
          crp::parse_crp_article(files.crp, file, entries, 0, false, std::nullopt, budget));

  // 5. Switch test on the parsed Base.
  const bool has_base = article.material.has_value();
  // Without a parsed Base both values are 0, so the article stays only if switch 0 reads as 0.
  const std::uint8_t switch_index = has_base && base ? base->at(68) : 0;
  const std::uint8_t switch_wanted = has_base && base ? base->at(69) : 0;
  if (kvq_assets::car::switch_value(switches, switch_index) != static_cast<std::int32_t>(switch_wanted)) {
    return {};
  }
  const Base b = has_base && base ? *base : Base{};

  // 6. Part properties.
  const bool is_wheel = has_base && (switch_index == 13 || switch_index == 14);
  // Morph groups run from 1 to 7; 0 means the part does not morph.
  const std::uint8_t mk = has_base && b.at(77) >= 1 && b.at(77) <= 7 ? b.at(77) : 0;
  std::optional<crp::CrpArticle> damaged;
  // Bit 3 of byte 78 asks for the damaged shape. If that parse fails the part is still built, only
  // without damage.
  if (has_base && (b.at(78) & 8) != 0) {
    auto d = crp::parse_crp_article(files.crp, file, entries, 0, true, std::nullopt, budget);
    if (d) damaged = std::move(*d);
  }
  std::vector<std::uint8_t> levels;
  for (const auto& p : article.primitives) levels.push_back(p.lod);
  // unique removes only neighbouring duplicates, so the list has to be sorted first.
  std::sort(levels.begin(), levels.end());
  levels.erase(std::unique(levels.begin(), levels.end()), levels.end());

  // 7. Each level.
  for (const std::uint8_t ch : levels) {
    const crp::CrpTransform* tr = nullptr;
    for (const auto& t : article.transforms) {
      if (t.id == ch) {
        tr = &t;
        break;
      }
    }
    const bool has_tr = tr != nullptr;
    const Matrix t_title = has_tr ? tr->matrix : kIdentity;
    std::array<Vec3, 4> rows{};
    for (std::size_t r = 0; r < 4; ++r) {
      // Converting each row negates its x and z columns, so a vertex multiplied by these rows
      // comes out in the system's axes. Row 3 is the part's position.
      rows[r] = to_system({t_title[4 * r], t_title[4 * r + 1], t_title[4 * r + 2]});
    }
    const std::uint8_t opaque_gate = has_base && b.at(81) != 0 ? 1 : 0;
    const std::uint8_t translucent_gate = has_base && b.at(82) != 0 ? 1 : 0;
    const std::uint8_t class_bits = has_base ? b.at(78) : 0;
    const std::uint8_t drop_slot = has_base && has_tr ? b.at(72) : kNoDropSlot;
    const std::uint8_t kind = has_base && has_tr ? b.at(75) : 0;

    // Morph targets.
    std::vector<std::vector<mesh::WeldedMesh>> targets;
    if (!is_wheel && mk != 0) {
      // Targets are read from 1 upwards until the first that fails, so the list has no holes.
      for (std::uint32_t m = 1; m <= kLastMorphTarget; ++m) {
        auto target = crp::parse_crp_article(files.crp, file, entries, static_cast<std::uint16_t>(m),
                                             false, ch, budget);
        if (!target) break;
        std::uint64_t ignored = 0;
        targets.push_back(mesh::build_welded_mesh(*target, ch, ignored));
      }
      const auto count = static_cast<std::uint32_t>(targets.size());
      // The extra one is the base shape: three targets make four morph levels.
      if (count > 0) parts.morph_level_count[mk] = std::max(parts.morph_level_count[mk], count + 1);
    }
    const bool morphs = !targets.empty();

    std::optional<LevelDamage> dmg;
    if (damaged) dmg = level_damage(article, *damaged, entries, file, ch, budget);

    std::vector<PartDraw> draws;
    std::vector<float> extents;
    const std::vector<mesh::WeldedMesh> welded = mesh::build_welded_mesh(article, ch, parts.skipped_streams);
    for (std::size_t p = 0; p < welded.size(); ++p) {
      const mesh::MeshData& m = welded[p].mesh;
      // Only the chosen detail level feeds the bounds and wheel radius, so other levels can't
      // alter them.
      if (ch == detail_level) {
        for (const auto& v : m.vertices) {
          const auto& [x, y, z] = v.position;
          if (!is_wheel) {
            for (std::size_t j = 0; j < 3; ++j) {
              const float w = x * rows[0][j] + y * rows[1][j] + z * rows[2][j] + rows[3][j];
              parts.body_min[j] = std::min(parts.body_min[j], w);
              parts.body_max[j] = std::max(parts.body_max[j], w);
            }
          } else {
            // Takes the larger of the two axis distances in the wheel's own space, not the
            // diagonal: a vertex at y 0.3 and z 0.4 gives 0.4.
            parts.wheel_radius = std::max({parts.wheel_radius, std::fabs(y), std::fabs(z)});
          }
        }
      }

      std::optional<DamageMesh> damage;
      // Damage data is used only if both extra meshes have as many vertices as this one, since
      // directions and zones are looked up by vertex index.
      if (dmg && p < dmg->damaged.size() && p < dmg->zoned.size() &&
          dmg->damaged[p].mesh.vertices.size() == m.vertices.size() &&
          dmg->zoned[p].mesh.vertices.size() == m.vertices.size()) {
        DamageMesh d;
        d.vertices = m.vertices;
        d.indices = m.indices;
        d.damage_directions = positions_of(dmg->damaged[p].mesh);
        for (const auto& v : dmg->zoned[p].mesh.vertices) {
          const float x = v.position[0];
          // The negated test also sends NaN to zone 0, and the cap at 255 keeps the cast within
          // the byte's range.
          d.zones.push_back(!(x > 0) ? 0 : x >= 255 ? 255 : static_cast<std::uint8_t>(x));
        }
        damage = std::move(d);
      }

      std::optional<round::RoundedMesh> refined;
      const std::uint8_t max_level = parts.round_level < 2 ? 3 : 4;
      // Morphing parts are not refined, because their targets hold one position per vertex of the
      // unrefined mesh. Round level 0 turns refining off; level 1 covers detail levels up to 3,
      // higher ones up to 4.
      if (parts.round_level != 0 && ch <= max_level && !morphs) {
        const std::uint8_t part_class = round::rounding_part_class(article.name, is_wheel);
        if (part_class != round::kUnrefined) {
          refined = refine(parts, m, part_class);
          if (refined) {
            parts.round_tris_before += m.indices.size() / 3;
            parts.round_tris_after += refined->mesh.indices.size() / 3;
          }
        }
      }

      const MaterialId material = car_material(front, ctx, welded[p].material);

      MeshId id = 0;
      if (parts.headless) {
        // Headless runs number their meshes from 1 and mark each id with the placeholder bit
        // instead of creating a resource for it.
        id = (parts.placeholder_mesh_count + 1) | kPlaceholderMeshBit;
        ++parts.placeholder_mesh_count;
      } else {
        id = gpu_mesh(front, m);
      }
      std::optional<MeshId> refined_id;
      if (refined) {
        refined_id = gpu_mesh(front, refined->mesh);
        parts.refined_meshes.emplace_back(id, *refined_id);
        if (!parts.headless) front_ns::push_command(front, front_ns::MeshOverride{id, *refined_id});
      }

      if (morphs) {
        MorphSet set;
        set.vertices = m.vertices;
        // Entry 0 is the base shape, so target number k sits at index k.
        set.positions.push_back(positions_of(m));
        for (const auto& target : targets) {
          // Stops at the first mismatch rather than skipping it, or later targets would move to
          // the wrong index.
          if (p >= target.size() || target[p].mesh.vertices.size() != m.vertices.size()) break;
          set.positions.push_back(positions_of(target[p].mesh));
        }
        set.mesh = id;
        set.indices = m.indices;
        parts.morph_sets[mk].push_back(std::move(set));
      }

      if (damage) {
        damage->mesh = id;
        std::optional<DamageMesh> refined_damage;
        if (refined) {
          DamageMesh r;
          r.vertices = refined->mesh.vertices;
          r.indices = refined->mesh.indices;
          std::vector<std::array<float, 3>> points;
          // The refined mesh's sources name vertices of `m`, which the damage
          // directions match one for one.
          round::barycentric_points(refined->sources, damage->damage_directions, points);
          r.damage_directions = std::move(points);
          for (const auto& s : refined->sources) {
            // Zones are labels and can't be blended, so the source vertex with the largest weight
            // gives its zone. On a tie the earlier one wins: weights 0.4, 0.4, 0.2 pick the first.
            std::size_t best = 0;
            for (std::size_t k = 1; k < 3; ++k) {
              if (s.weights[k] > s.weights[best]) best = k;
            }
            const std::uint32_t v = s.vertices[best];
            r.zones.push_back(v < damage->zones.size() ? damage->zones[v] : kNoZone);
          }
          r.mesh = *refined_id;
          refined_damage = std::move(r);
        }
        // Moved out only now, because the refined version above still reads its directions and
        // zones. Both lists grow together, with an empty entry where nothing was refined, so one
        // index serves both.
        parts.damage_meshes.push_back(std::move(*damage));
        parts.refined_damage_meshes.push_back(std::move(refined_damage));
      }

      // The largest distance from y 0 in the mesh's own space, which the track wall code uses as a
      // strip's half height.
      float extent = 0;
      for (const auto& v : m.vertices) extent = std::max(extent, std::fabs(v.position[1]));
      draws.push_back(PartDraw{id, material, t_title});
      extents.push_back(extent);
    }

    const DrawTag tag{opaque_gate, translucent_gate, ch, class_bits, drop_slot};
    // A wheel article without a transform for this level has no centre and is added as body draws
    // instead.
    if (is_wheel && has_tr) {
      if (ch == detail_level) parts.half_track = std::max(parts.half_track, std::fabs(rows[3][0]));
      WheelPart w;
      w.draws = std::move(draws);
      w.centre = rows[3];
      w.steered = switch_index == 13 ? 1 : 0;
      // The side is read from the file's x, whose sign is opposite to the centre's: a file x of
      // 0.8 gives side 1 and a centre x of -0.8.
      w.side = t_title[12] > 0 ? 1 : 0;
      w.opaque_gate = opaque_gate;
      w.translucent_gate = translucent_gate;
      w.level = ch;
      w.class_bits = class_bits;
      w.drop_slot = drop_slot;
      w.kind = kind;
      parts.wheels.push_back(std::move(w));
      // Pushed together with the wheel, because the ordering step pairs the two lists by index.
      parts.wheel_articles.push_back(article_index);
    } else {
      // All five arrays grow by one per draw and must stay the same length, as order_car_parts
      // filters them with one set of flags.
      for (std::size_t i = 0; i < draws.size(); ++i) {
        parts.body_draws.push_back(draws[i]);
        parts.draw_kinds.push_back(kind);
        parts.draw_tags.push_back(tag);
        parts.draw_y_extents.push_back(extents[i]);
        parts.draw_articles.push_back(article_index);
      }
    }
  }
  return {};
}

}  // namespace kvq_game::world::car_model::parts
