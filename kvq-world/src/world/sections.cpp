/*
 * Fills the drawable world from the loaded track: uploads its textures, turns fixed parts into
 * sections of draw items, and marks the items by the kind of material they use. SceneBuild carries
 * the inputs and lookup tables, and TrackWorld collects the results. Order matters:
 * classify_materials marks only items already in the world, so it has to follow build_sections and
 * the filling of prop_items, and build_crp_geometry finds its texture only after
 * upload_track_textures has run.
 */
#include "kvq_world/world/sections.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include "kvq_assets/crp_effects.hpp"
#include "kvq_base/log.hpp"
#include "kvq_world/world/material_sets.hpp"

namespace kvq_game::world::sections {

KVQ_LOG_TARGET("kvq_game::world");

namespace front_ns = kvq_renderer::front;
using kvq_renderer::front::RendererFront;

// Packs the first four characters with the first in the lowest byte and spaces for missing ones:
// "SKY" gives 0x20594B53. Case is kept, and longer names that begin alike get the same tag.
std::uint32_t texture_tag(std::string_view name) noexcept {
  std::uint32_t tag = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const auto b = i < name.size() ? static_cast<std::uint8_t>(name[i]) : std::uint8_t{0x20};
    tag |= std::uint32_t{b} << (8 * i);
  }
  return tag;
}

void upload_track_textures(RendererFront& front, const kvq_assets::track::TrackAssets& assets, TrackWorld& world) {
  const auto& textures = assets.textures;
  std::uint64_t single = 0;
  for (const auto& t : textures) {
    // A 1 x 1 texture is complete with one level, so it is not counted; the count serves only the
    // log.
    if (t.levels.size() == 1 && (t.width > 1 || t.height > 1)) ++single;
  }
  KVQ_INFO("track textures without mips (ENHANCEMENT E2 generates their chains)", field("single_level", single),
           field("total", textures.size()));
  std::vector<front_ns::TextureUpload> uploads;
  uploads.reserve(textures.size());
  for (const auto& t : textures) {
    uploads.push_back({t.levels, t.width, t.height, static_cast<std::uint8_t>(t.has_alpha ? 1 : 0), 10});
  }
  const auto ids = uploads.empty() ? std::vector<std::uint32_t>{} : front_ns::upload_textures_parallel(front, uploads);
  world.track_textures.reserve(textures.size());
  // Ids pair with textures by index, and the second bound covers a shorter id list. A repeated
  // name keeps the last id.
  for (std::size_t i = 0; i < textures.size() && i < ids.size(); ++i) {
    world.track_textures.insert_or_assign(textures[i].name,
                                          std::pair{ids[i], static_cast<std::uint8_t>(textures[i].has_alpha ? 1 : 0)});
  }
}

void upload_object_textures(RendererFront& front, const kvq_assets::track::TrackAssets& assets, TrackWorld& world) {
  const auto& textures = assets.env_textures;
  std::vector<std::vector<std::vector<std::uint8_t>>> levels;
  levels.reserve(textures.size());
  std::vector<front_ns::LevelsUpload> requests;
  requests.reserve(textures.size());
  // All levels are made before the first request, so the elements of this vector no longer move
  // while requests are built from them.
  for (const auto& t : textures) levels.push_back(kvq_assets::texture::quantize_texture_levels(t));
  for (std::size_t i = 0; i < textures.size(); ++i) requests.push_back({textures[i].width, textures[i].height, levels[i]});
  const auto ids = requests.empty() ? std::vector<std::uint32_t>{} : front_ns::upload_texture_batch(front, requests);
  for (std::size_t i = 0; i < textures.size() && i < ids.size(); ++i) {
    world.object_textures.insert_or_assign(texture_tag(textures[i].name), ids[i]);
  }
  world.sky_texture_found = 0;
  world.sky_texture = 0;
  if (textures.empty()) return;
  const auto sky = std::find_if(textures.begin(), textures.end(), [](const auto& t) { return t.name == "SKY"; });
  // Without a texture named exactly "SKY" the first one serves. Its id is looked up by tag, so if
  // another texture shares the tag, the one uploaded last is used. The found flag stays 0 when no
  // id came back for it.
  const auto& chosen = sky != textures.end() ? *sky : textures.front();
  if (const auto it = world.object_textures.find(texture_tag(chosen.name)); it != world.object_textures.end()) {
    world.sky_texture_found = 1;
    world.sky_texture = it->second;
  }
}

// Sets neutral defaults, with light at 1 in all four channels; class_a, class_b and water are left
// for classify_materials.
records::DrawItem make_world_draw(std::uint32_t mesh, std::uint32_t material, const records::RowMatrix& matrix) {
  records::DrawItem item;
  item.model = matrix;
  item.mesh = mesh;
  item.material = material;
  item.uv_offset = {0, 0};
  item.light = {1, 1, 1, 1};
  item.flags = 3;
  item.alpha_ref = 10;
  item.draw_id = 0;
  return item;
}

records::RowMatrix rows_of(const kvq_assets::track::Matrix4& m) noexcept {
  records::RowMatrix out{};
  for (std::size_t r = 0; r < 4; ++r) {
    for (std::size_t c = 0; c < 4; ++c) out[4 * r + c] = m[r][c];
  }
  return out;
}

namespace {

// The middle of the bounding box, not the mean of the vertices: x values 0, 0, 0 and 10 give 5,
// not 2.5. A mesh without vertices gives the origin.
Vec3 box_centre(std::span<const kvq_assets::mesh::MeshVertex> vertices) {
  if (vertices.empty()) return {};
  Vec3 lo = vertices.front().position, hi = lo;
  for (const auto& v : vertices) {
    for (std::size_t j = 0; j < 3; ++j) {
      lo[j] = std::min(lo[j], v.position[j]);
      hi[j] = std::max(hi[j], v.position[j]);
    }
  }
  return {(lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f, (lo[2] + hi[2]) * 0.5f};
}

draw_groups::GroupEntry group_entry(const kvq_assets::track::TrackLod& lod) {
  draw_groups::GroupEntry e;
  e.tag = lod.lod;
  e.meshes.reserve(lod.meshes.size());
  for (const auto& m : lod.meshes) {
    draw_groups::MeshDescriptor d;
    d.vertices = m.mesh.vertices;
    d.indices = m.mesh.indices;
    const Vec3 c = box_centre(m.mesh.vertices);
    // Still in the part's own space; build_sections hands the matrix over together with the
    // entries to get the moved points.
    d.reference = {c[0], c[1], c[2]};
    d.material = m.group;
    d.value = m.group_low;  // the mesh's sort flags
    e.meshes.push_back(std::move(d));
  }
  return e;
}

}  // namespace

void build_sections(RendererFront& front, SceneBuild& build, TrackWorld& world) {
  const draw_groups::MaterialBinder bind = [&build](RendererFront& f, std::uint16_t number) {
    return build.material(f, number);
  };
  for (const auto& part : build.mesh.fixed_parts) {
    // Articles with a knock key or a placement id get no section here, which keeps them out of the
    // fixed geometry.
    if (build.knock_keys.contains(part.article) || build.placement_ids.contains(part.article)) continue;
    std::vector<draw_groups::GroupEntry> entries;
    entries.reserve(part.lods.size());
    for (const auto& lod : part.lods) entries.push_back(group_entry(lod));
    const records::RowMatrix matrix = rows_of(part.transform);
    auto lists = draw_groups::upload_draw_lists(front, build.material_words, world.mesh_points, matrix, bind, entries);
    // Must use the same matrix and entries as the draw lists, since the loop below reads points[g]
    // for list g.
    const auto points = draw_groups::group_reference_points(matrix, entries);
    records::TrackSection section;
    section.cull_group = part.article;
    section.variants.reserve(lists.size());
    for (std::size_t g = 0; g < lists.size(); ++g) {
      section.variants.push_back({lists[g].tag, std::move(lists[g].items)});
      // One row of infos is added for each variant, so item_infos[g] goes with variants[g]; adding
      // to one without the other would break the pairing.
      auto& infos = section.item_infos.emplace_back();
      infos.reserve(points[g].size());
      for (const auto& [flags, p] : points[g]) {
        infos.push_back({static_cast<std::uint16_t>(flags), 0, {p.x, p.y, p.z}});
      }
    }
    world.sections.push_back(std::move(section));
  }
}

namespace {

// Visits the prop items and the items of every variant of every section, so a mark set through it
// holds whichever variant is drawn.
template <class F>
void for_each_item(TrackWorld& world, F&& f) {
  for (auto& item : world.prop_items) f(item);
  for (auto& s : world.sections) {
    for (auto& v : s.variants) {
      for (auto& item : v.items) f(item);
    }
  }
}

}  // namespace

// Collects the material sets first and then tests each item's material handle against them. Two
// sets come from names listed by track operations, the third is build.water, which stays filled
// for later use.
void classify_materials(SceneBuild& build, TrackWorld& world) {
  const material_sets::MaterialTable table = build.material_table();
  const material_sets::MaterialMap map(build.cache.order);
  std::set<std::string> names_a, names_b;
  kvq_assets::crp_effects::rmth_ops_8002(build.assets.crp, build.assets.crp_bytes, names_a);
  kvq_assets::crp_effects::rmth_ops_8004(build.assets.crp, build.assets.crp_bytes, names_b);
  material_sets::ValueSet set_a, set_b;
  material_sets::collect_named_materials(map, table, {names_a.begin(), names_a.end()}, set_a);
  material_sets::collect_named_materials(map, table, {names_b.begin(), names_b.end()}, set_b);
  // The pass operation's fields: the speed, then the mode.
  material_sets::PassOpMap ops;
  material_sets::collect_pass_ops(map, table, ops);
  world.texture_animations.reserve(ops.size());
  for (const auto& [handle, fields] : ops) {
    // The fields change places here: the mode, second in the pair, goes in first and the speed
    // after it.
    world.texture_animations.insert_or_assign(
        handle, TextureAnimation{static_cast<std::int32_t>(fields.second), static_cast<std::int32_t>(fields.first)});
  }
  material_sets::collect_water_materials(map, table, build.water);
  // Writes 0 as well as 1, so marks from an earlier run don't linger.
  for_each_item(world, [&](records::DrawItem& item) {
    item.class_a = set_a.contains(item.material) ? 1 : 0;
    item.class_b = set_b.contains(item.material) ? 1 : 0;
    item.water = build.water.contains(item.material) ? 1 : 0;
  });
}

// Rebuilds the list from the texture codes, then resolves the texture of its first entry only. The
// found flag tells a missing texture from one whose id is 0.
void build_crp_geometry(const SceneBuild& build, TrackWorld& world) {
  world.crp_geometry.clear();
  world.crp_geometry.reserve(build.texture_codes.size());
  for (const auto& code : build.texture_codes) world.crp_geometry.push_back({code});
  world.geometry_texture_found = 0;
  world.geometry_texture = 0;
  if (world.crp_geometry.empty() || world.track_textures.empty()) return;
  if (const auto it = world.track_textures.find(world.crp_geometry.front().texture_name);
      it != world.track_textures.end()) {
    world.geometry_texture_found = 1;
    world.geometry_texture = it->second.first;
  }
}

}  // namespace kvq_game::world::sections
