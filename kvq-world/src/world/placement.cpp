/*
 * Fills a TrackWorld with a track's props. decode_articles readies instances, articles and
 * definitions in the SceneBuild, and collect_props derives shapes, knock records and smackables
 * from them, so these two must run first and in that order. The three placing functions then
 * append draw items and prop groups, and finish_placements writes the capped placement list and
 * the track's light effects. The stages refer to each other's entries by index into growing lists,
 * so entries must not be removed or reordered in between.
 */
#include "kvq_world/world/placement.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kvq_base/geometry.hpp"
#include "kvq_base/log.hpp"
#include "kvq_world/world/list_builders.hpp"
#include "kvq_world/world/sections.hpp"

namespace kvq_game::world::placement {

KVQ_LOG_TARGET("kvq_game::world");

namespace crp = kvq_formats::crp;
using kvq_assets::track::TrackPart;
using kvq_renderer::front::RendererFront;
using records::RowMatrix;

namespace {

constexpr std::string_view kSmackable = "kSmackable";

// Element r of the result is row r of the source, copied as it stands.
smackables::Matrix4 columns_of(const kvq_assets::track::Matrix4& rows) {
  smackables::Matrix4 m{};
  for (std::size_t r = 0; r < 4; ++r) m[r] = rows[r];
  return m;
}

// Joins the vertices of all meshes in the part's first LOD. A part without LODs gives an empty
// list, which decode_articles still stores, so a definition has its vertex list either way.
std::vector<kvq_physics::Vec3> lod0_positions(const TrackPart& part) {
  std::vector<kvq_physics::Vec3> out;
  if (part.lods.empty()) return out;
  for (const auto& m : part.lods.front().meshes) {
    for (const auto& v : m.mesh.vertices) out.push_back({v.position[0], v.position[1], v.position[2]});
  }
  return out;
}

// Keyed parts are searched before fixed ones, so a keyed part wins when both lists hold the
// article. The pointer leads into build.mesh and is good only while those lists stay unchanged.
const TrackPart* part_of_article(const SceneBuild& build, std::uint64_t article) {
  for (const auto* list : {&build.mesh.keyed_parts, &build.mesh.fixed_parts}) {
    for (const auto& p : *list) {
      if (p.article == article) return &p;
    }
  }
  return nullptr;
}

// Unpacks a level from 64 bits: code in bits 0 to 15, the window's low and high ends in the next
// two groups of 16, the variant in bits 48 to 55 and shown in bit 56. 0x0102006400320007 gives
// code 7, window 50 to 100, variant 2 and shown 1.
records::LodEntry lod_entry(const props::LodLevel& l) {
  records::LodEntry e;
  e.code = static_cast<std::uint16_t>(l.bits);
  e.window_low = static_cast<std::uint16_t>(l.bits >> 16);
  e.window_high = static_cast<std::uint16_t>(l.bits >> 32);
  e.variant_id = static_cast<std::uint8_t>(l.bits >> 48);
  e.shown = static_cast<std::uint8_t>((l.bits >> 56) & 1);
  return e;
}

// One prop item per mesh of the part's first mesh group.
std::vector<records::MeshEntry> first_group_meshes(RendererFront& front, SceneBuild& build, const TrackPart& part) {
  if (part.lods.empty()) return {};
  // Materials are asked for through build, so this can create renderer materials as well as
  // meshes.
  return list_builders::part_mesh_entries(part.lods.front().meshes, front,
                                          [&build](RendererFront& f, std::uint16_t n) { return build.material(f, n); });
}

// Goes into PropCull beside the group's index; a part without LODs counts as variant 0.
std::uint8_t first_variant(const TrackPart& part) { return part.lods.empty() ? 0 : part.lods.front().lod; }

// prop_items, prop_culls and prop_owners run in parallel: index i means the same draw in all
// three. Code that adds or removes an item must do so in each, or culls and owners shift to other
// props.
void add_items(TrackWorld& world, std::span<const records::MeshEntry> meshes, const RowMatrix& matrix,
               std::optional<records::PropCull> cull, std::optional<std::uint64_t> owner) {
  for (const auto& m : meshes) {
    world.prop_items.push_back(sections::make_world_draw(m.mesh, m.material, matrix));
    world.prop_culls.push_back(cull);
    world.prop_owners.push_back(owner);
  }
}

// Appends a group for article number entry and returns its index. If the LOD data cannot be read
// it returns nothing and leaves world as it was. bound_to is an animated group's index or a prop
// item's, depending on kind; the callers pass the index that the next entry will get, so they must
// add that entry afterwards.
std::optional<std::uint64_t> append_prop_group(const SceneBuild& build, TrackWorld& world, std::uint64_t entry,
                                               std::uint64_t kind, std::uint64_t bound_to, bool keyed) {
  const auto data = read_prop_group_data(build, entry);
  if (!data) return std::nullopt;
  records::PropGroup g;
  g.kind = kind;
  if (kind == records::kGroupOfAnimated) {
    g.animated_group = bound_to;
  } else {
    g.item = bound_to;
  }
  g.lods = data->lods;
  g.sphere = data->sphere;
  g.keyed = keyed ? 1 : 0;
  g.key = entry;
  world.prop_groups.push_back(std::move(g));
  return world.prop_groups.size() - 1;
}

// The list is shared, so many props can hold the same keys; null means the part has no anqt data.
std::shared_ptr<const std::vector<anim::AnimKey>> keys_of(const TrackPart& part) {
  if (!part.anqt) return nullptr;
  return std::make_shared<const std::vector<anim::AnimKey>>(props::anqt_keys(*part.anqt));
}

// The rotation fills the upper three rows and the position the last one; the fourth column stays
// as in the identity.
RowMatrix rest_matrix(const records::InstancePlacement& p) {
  RowMatrix m = records::kIdentityRows;
  for (std::size_t r = 0; r < 3; ++r) {
    for (std::size_t c = 0; c < 3; ++c) m[4 * r + c] = p.rotation[r][c];
  }
  m[12] = p.position[0];
  m[13] = p.position[1];
  m[14] = p.position[2];
  return m;
}

// The prop data entry whose four-letter tag is the name's first four letters
// upper-cased; `fallback` without a name or a match.
std::uint64_t entry_named(const SceneBuild& build, const std::optional<std::string>& name, std::uint64_t fallback) {
  if (!name) return fallback;
  // A name shorter than four letters is used whole, as substr stops at the end. The first parsed
  // article that matches wins.
  const std::uint32_t want = prop_shapes::name_code(std::string_view(*name).substr(0, 4));
  for (std::uint64_t a = 0; a < build.articles.size(); ++a) {
    if (build.articles[a].parsed && prop_shapes::name_code(build.articles[a].parsed->name) == want) return a;
  }
  return fallback;
}

}  // namespace

// loop is bit 0, landflat bit 1 and directed bit 2, so a piece that loops and is directed gives 5.
std::uint16_t piece_shape_flags(const kvq_formats::animdefs::AnimPiece& piece) noexcept {
  return static_cast<std::uint16_t>((piece.loop ? 1 : 0) | (piece.landflat ? 2 : 0) | (piece.directed ? 4 : 0));
}

// A rate of 2 gives 0.05. Zero, negative and NaN rates fail the comparison and give 0.1, so there
// is no division by zero.
float piece_rate(float rate) noexcept { return rate > 0.0f ? 0.1f / rate : 0.1f; }

// Finds the smallest speed first, then the first piece at that speed with a shape flag. Speeds 5,
// 3, 3 with flags 1, 0, 4 give index 2. If no piece at the smallest speed has a flag, nothing is
// chosen, even when a faster piece has one.
std::optional<std::size_t> choose_piece(const kvq_formats::animdefs::AnimDef& def) {
  std::optional<float> smallest;
  for (const auto& p : def.pieces) {
    // Without this, a NaN in first place would stay the smallest, since no comparison with it is
    // true.
    if (std::isnan(p.speed)) continue;
    if (!smallest || p.speed < *smallest) smallest = p.speed;
  }
  if (!smallest) return std::nullopt;
  for (std::size_t i = 0; i < def.pieces.size(); ++i) {
    const auto& p = def.pieces[i];
    // Exact equality works here because smallest was copied from one of these pieces.
    if (p.speed == *smallest && (piece_shape_flags(p) & 0xFF) != 0) return i;
  }
  return std::nullopt;
}

std::optional<PropGroupData> read_prop_group_data(const SceneBuild& build, std::uint64_t entry) {
  // Both lists are empty when decode_articles stopped early, so any entry then ends here with no
  // data.
  if (entry >= build.article_entries.size() || entry >= build.articles.size()) return std::nullopt;
  const auto& article = build.articles[entry];
  if (!article.parsed) return std::nullopt;
  auto lods = props::article_lod_levels(*article.parsed, build.article_entries[entry].entries, build.assets.crp_bytes);
  if (!lods) return std::nullopt;
  PropGroupData d;
  d.sphere = lods->sphere;
  d.lods.reserve(lods->levels.size());
  for (const auto& l : lods->levels) d.lods.push_back(lod_entry(l));
  return d;
}

// A singular rest matrix gives the identity.
RowMatrix invert(const RowMatrix& m) noexcept {
  return kvq_base::geometry::inverse(m).value_or(records::kIdentityRows);
}

void decode_articles(SceneBuild& build) {
  const auto& assets = build.assets;
  const std::span<const std::uint8_t> bytes = assets.crp_bytes;
  // The instances come from the mesh set whether or not the articles decode.
  for (const auto& o : build.mesh.placed_objects) {
    smackables::SceneInstance s;
    for (std::size_t r = 0; r < 3; ++r) s.axes[r] = o.transform[r];
    s.position = {o.transform[3][0], o.transform[3][1], o.transform[3][2]};
    s.id = o.element;
    s.scale = {o.scale[0], o.scale[1], o.scale[2]};
    s.class_number = o.number;
    // Marks objects from the extra scene; place_scene_instances gives an owner to these alone and
    // names them in its warning.
    s.prop_flag = o.from_extra_scene ? 1 : 0;
    build.instances.push_back(s);
  }
  // A track without placed objects gets identical stand-by instances with identity axes at y 9999,
  // so the loops over instances still have entries to work on.
  if (build.instances.empty()) {
    smackables::SceneInstance d;
    d.axes = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    d.position = {0, 9999, 0};
    d.class_number = kDefaultArticleId;
    build.instances.assign(kDefaultInstances, d);
  }

  // The entries describe a file of file_len bytes. With another size the articles and definitions
  // stay empty, while the instances above are kept.
  if (bytes.size() != assets.crp.file_len) return;
  auto entries = crp::crp_article_entries(assets.crp, bytes);
  if (!entries) return;
  crp::CrpFileBudget budget(bytes.size());
  // Collected in a local list and moved into build at the end, so a failure part way leaves no
  // half-filled list, and articles and article_entries keep the same length and numbering.
  std::vector<smackables::TrackArticle> articles;
  articles.reserve(entries->size());
  for (const auto& a : *entries) {
    auto parsed = crp::parse_crp_article(assets.crp, bytes, a.entries, 0, false, std::nullopt, &budget);
    if (!parsed) return;  // the later stages go on without articles
    smackables::TrackArticle t;
    if (parsed->material) {
      t.flags = parsed->material->flags;
      t.anim = parsed->material->value_68;
      const auto b = props::article_bounds(*parsed->material);
      t.box = {kvq_physics::Vec3{b.box_min[0], b.box_min[1], b.box_min[2]},
               kvq_physics::Vec3{b.box_max[0], b.box_max[1], b.box_max[2]}};
    }
    t.has_geometry = !parsed->primitives.empty();
    if (auto kind = crp::crp_geometry_kind(assets.crp, bytes, a.entries)) t.geometry_kind = *kind;
    // The 16 floats are row by row, with the translation in the last four.
    if (parsed->transform) t.placement = columns_of(kvq_assets::track::Matrix4{
        {{(*parsed->transform)[0], (*parsed->transform)[1], (*parsed->transform)[2], (*parsed->transform)[3]},
         {(*parsed->transform)[4], (*parsed->transform)[5], (*parsed->transform)[6], (*parsed->transform)[7]},
         {(*parsed->transform)[8], (*parsed->transform)[9], (*parsed->transform)[10], (*parsed->transform)[11]},
         {(*parsed->transform)[12], (*parsed->transform)[13], (*parsed->transform)[14], (*parsed->transform)[15]}}});
    if (const auto* anim = crp::first_tag(a.entries, crp::tag_code("Anim"))) {
      if (auto data = crp::crp_entry_data(*anim, bytes)) t.anim_entry.emplace(data->begin(), data->end());
    }
    // parsed is moved from here, so everything that reads it must come earlier in the loop.
    t.parsed = std::move(*parsed);
    articles.push_back(std::move(t));
  }
  build.articles = std::move(articles);
  build.article_entries = std::move(*entries);
  // Library articles first: an instance names its article by id.
  for (const auto* list : {&build.mesh.keyed_parts, &build.mesh.fixed_parts}) {
    for (const auto& p : *list) {
      smackables::ArticleDefinition d;
      d.matrix = columns_of(p.transform);
      d.article = p.article;
      d.vertex_lists.push_back(lod0_positions(p));
      // The part's key serves as the animation number, the same number build_animated_groups looks
      // up in the animdefs.
      d.anim = p.key;
      build.definitions.push_back(std::move(d));
    }
  }
}

// Shapes made from articles come first and those made from instances follow, with
// instance_shapes_from marking the border. knock_records has one entry per shape, present or not,
// so index i means the same thing in both lists.
void collect_props(SceneBuild& build, TrackWorld& world) {
  const auto& defs = build.assets.animdefs;
  build.shapes = prop_shapes::prop_shapes_from_articles(build.articles, defs);
  // Must be taken before the instance shapes are inserted, or the border would lie at the end of
  // the list.
  build.instance_shapes_from = build.shapes.size();
  auto from_instances = prop_shapes::prop_shapes_from_instances(build.articles, build.definitions, build.instances, defs);
  build.shapes.insert(build.shapes.end(), std::make_move_iterator(from_instances.begin()),
                      std::make_move_iterator(from_instances.end()));
  world.knock_records.reserve(build.shapes.size());
  for (std::size_t i = 0; i < build.shapes.size(); ++i) {
    world.knock_records.push_back(prop_shapes::to_knock_record(build.shapes[i]));
    // Only article shapes with a present record add their article to knock_keys; instance shapes
    // past the border do not.
    if (world.knock_records.back().present && i < build.instance_shapes_from) {
      build.knock_keys.insert(build.shapes[i].article);
    }
  }
  build.smackables = smackables::collect_smackables(build.articles, build.definitions, build.instances, defs);
  for (const auto& s : build.smackables) {
    // Source 0 is counted as an instance; for the rest the id is remembered in placement_ids.
    if (s.source == 0) {
      ++build.instance_smackables;
    } else {
      build.placement_ids.insert(s.id);
    }
  }
}

// Makes one animated group per present knock record that came from an article and whose part has
// an animation definition. The article's normal items are added first, then a GroupPart for each
// piece of the definition.
void build_animated_groups(RendererFront& front, SceneBuild& build, TrackWorld& world) {
  const auto& defs = build.assets.animdefs;
  // Meshes and key lists are made once per entry and shared.
  std::unordered_map<std::uint64_t, std::vector<records::MeshEntry>> entry_meshes;
  std::unordered_map<std::uint64_t, std::shared_ptr<const std::vector<anim::AnimKey>>> entry_keys;
  for (std::uint64_t k = 0; k < build.instance_shapes_from && k < world.knock_records.size(); ++k) {
    if (!world.knock_records[k].present) continue;
    const std::uint64_t key = build.shapes[k].article;
    const TrackPart* part = part_of_article(build, key);
    if (part == nullptr || part->key == 0 || defs.anims.empty()) continue;
    const auto* def = smackables::anim_entry(defs, part->key);
    if (def == nullptr) continue;
    // The prop group is bound to the index g will get, so no early exit may come between here and
    // the push_back at the end of the loop.
    const std::uint64_t index = world.animated_groups.size();
    const auto group = append_prop_group(build, world, key, records::kGroupOfAnimated, index, true);

    records::AnimatedGroup g;
    // replaced_first and replaced_end enclose the article's own items as a half-open range; a part
    // without meshes leaves the two equal.
    g.replaced_first = world.prop_items.size();
    const auto meshes = first_group_meshes(front, build, *part);
    const RowMatrix base = sections::rows_of(part->transform);
    std::optional<records::PropCull> cull;
    // If no prop group could be made, the items are still added, just without a cull entry.
    if (group) cull = records::PropCull{*group, first_variant(*part)};
    add_items(world, meshes, base, cull, std::nullopt);
    g.replaced_end = world.prop_items.size();

    for (const auto& piece : def->pieces) {
      // The meshes and sphere come from the article named by quatgroup, the keys from the one
      // named by vertgroup. A name that is absent or unmatched falls back to this group's own
      // article.
      const std::uint64_t entry = entry_named(build, piece.quatgroup, key);
      records::GroupPart gp;
      const std::uint64_t keyed = entry_named(build, piece.vertgroup, key);
      if (const TrackPart* source = part_of_article(build, keyed)) {
        // fresh is true only on the first request for an entry. A null key list is stored too, so
        // a part without keys is not examined again.
        auto [it, fresh] = entry_keys.try_emplace(keyed);
        if (fresh) it->second = keys_of(*source);
        gp.keys = it->second;
      }
      if (const TrackPart* source = part_of_article(build, entry)) {
        auto [it, fresh] = entry_meshes.try_emplace(entry);
        if (fresh) it->second = first_group_meshes(front, build, *source);
        gp.meshes = it->second;
      }
      gp.shape = entry;
      if (const auto data = read_prop_group_data(build, entry)) {
        gp.has_sphere = true;
        gp.sphere = data->sphere;
      }
      gp.shape_flags = piece_shape_flags(piece);
      gp.shape_kind = 0;
      gp.spin = piece_rate(piece.playbackrate);
      g.parts.push_back(std::move(gp));
    }
    // Index 0 is a real group, so prop_group means something only when cull_bound is 1.
    g.cull_bound = group ? 1 : 0;
    g.prop_group = group.value_or(0);
    g.base = base;
    g.knock_record = k;
    g.scale = def->velocityfactor;
    world.animated_groups.push_back(std::move(g));
  }
}

// Places the smackables with source 1, whose id is an article number. Those without a mesh part
// are skipped, so a position in instance_records is not a position in build.smackables.
void place_smackable_articles(RendererFront& front, SceneBuild& build, TrackWorld& world) {
  for (const auto& s : build.smackables) {
    if (s.source != 1) continue;
    const TrackPart* part = part_of_article(build, s.id);
    if (part == nullptr) continue;
    const std::uint64_t first_item = world.prop_items.size();
    const auto group = append_prop_group(build, world, s.id, records::kGroupOfItem, first_item, true);
    std::optional<records::PropCull> cull;
    if (group) cull = records::PropCull{*group, first_variant(*part)};
    add_items(world, first_group_meshes(front, build, *part), sections::rows_of(part->transform), cull, std::nullopt);

    records::InstanceRecord r;
    // As prop_group is 0 when no group was made, present must be checked before it is used.
    r.present = group ? 1 : 0;
    r.prop_group = group.value_or(0);
    r.instance_key = s.id;
    r.rest_position = {s.position.x, s.position.y, s.position.z};
    // The prop starts out at rest.
    r.current_position = r.rest_position;
    world.instance_records.push_back(r);

    records::InstancePlacement p;
    p.id = s.id;
    p.position = r.rest_position;
    for (std::size_t i = 0; i < 3; ++i) p.rotation[i] = {s.rotation[i][0], s.rotation[i][1], s.rotation[i][2]};
    // Keyed by kind and id, with the kind 1 that finish_placements also writes. The stored matrix
    // is the inverse of the rest placement, so it takes a world point back to the prop's own
    // space. A repeated id overwrites the earlier entry.
    world.instance_map[{1, s.id}] = records::PlacedInstance{invert(rest_matrix(p)), {}};
  }
}

void place_scene_instances(RendererFront& front, SceneBuild& build, TrackWorld& world) {
  const auto& library = build.mesh.keyed_parts;
  const auto& defs = build.assets.animdefs;
  // Each article's meshes once, shared by all its instances.
  std::vector<std::vector<records::MeshEntry>> meshes;
  std::vector<std::shared_ptr<const std::vector<anim::AnimKey>>> keys;
  // meshes[i] and keys[i] belong to library[i], so the three are read with the same index a below.
  meshes.reserve(library.size());
  for (const auto& part : library) {
    meshes.push_back(first_group_meshes(front, build, part));
    keys.push_back(keys_of(part));
  }
  std::unordered_set<std::uint32_t> missing;
  // One budget covers the flare reads of all instances; once it is spent, later instances get no
  // further flares.
  crp::CrpFileBudget budget(build.assets.crp_bytes.size());
  for (const auto& inst : build.instances) {
    // With no library nothing can be placed; class numbers from the extra scene are gathered for
    // the warning, once each.
    if (library.empty()) {
      if (inst.prop_flag == 1) missing.insert(inst.class_number);
      continue;
    }
    // The first library part with a matching key is taken; a class number without a match leaves a
    // at 0 and so uses the first part.
    std::size_t a = 0;
    for (std::size_t i = 0; i < library.size(); ++i) {
      if (library[i].key == inst.class_number) {
        a = i;
        break;
      }
    }
    const TrackPart& article = library[a];
    RowMatrix m = records::kIdentityRows;
    const float scale[3] = {inst.scale.x, inst.scale.y, inst.scale.z};
    for (std::size_t r = 0; r < 3; ++r) {
      // Each row is multiplied by its own factor, so the scale acts along the object's own axes,
      // before the rotation. A scale of (2, 1, 1) doubles the first row alone, and the position
      // set below is not scaled.
      for (std::size_t c = 0; c < 4; ++c) m[4 * r + c] = inst.axes[r][c] * scale[r];
    }
    m[12] = inst.position.x;
    m[13] = inst.position.y;
    m[14] = inst.position.z;
    m[15] = 1;
    props::Matrix4 placed{};
    for (std::size_t r = 0; r < 4; ++r) placed[r] = {m[4 * r], m[4 * r + 1], m[4 * r + 2], m[4 * r + 3]};
    // Pairs the article number with the full matrix, one entry per placed instance in instance
    // order.
    build.instance_transforms.emplace_back(article.article, placed);

    std::optional<std::size_t> piece;
    const kvq_formats::animdefs::AnimDef* def = smackables::anim_entry(defs, article.key);
    // piece can hold a value only when def is not null, which is what makes the use of def in the
    // loop below valid.
    if (def) piece = choose_piece(*def);

    const std::uint64_t first_item = world.prop_items.size();
    const auto group = append_prop_group(build, world, article.article, records::kGroupOfItem, first_item, false);
    const std::optional<std::uint64_t> owner =
        inst.prop_flag == 1 ? std::optional<std::uint64_t>(inst.id) : std::nullopt;
    std::optional<records::PropCull> cull;
    if (group) cull = records::PropCull{*group, first_variant(article)};
    for (const auto& mesh : meshes[a]) {
      // Meshes are added one at a time so that size() - 1 below is the index of exactly this
      // mesh's item.
      add_items(world, std::span(&mesh, 1), m, cull, owner);
      if (keys[a] && piece) {
        const auto& p = def->pieces[*piece];
        world.animated_props.push_back({m, world.prop_items.size() - 1, keys[a], piece_rate(p.playbackrate),
                                        static_cast<std::uint8_t>(piece_shape_flags(p) & 0xFF)});
      }
    }
    if (group && article.article < build.article_entries.size()) {
      // The identity matrix leaves the flares in the article's own space; the group's index passed
      // below links them to this placement.
      const auto flares = lights::flare_entries(build.assets.crp_bytes, article.article,
                                                build.article_entries[article.article].entries,
                                                lights::Matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, &budget);
      lights::add_placed_flares(world.flares, *group, flares);
    }
  }
  if (!world.flares.empty()) KVQ_INFO("scene instance flares", field("flares", world.flares.size()));
  if (!missing.empty()) {
    std::string tags;
    for (const auto& t : list_builders::tag_names(missing)) {
      if (!tags.empty()) tags += ", ";
      tags += t;
    }
    KVQ_WARN("mission props without a library article", field("tags", "[" + tags + "]"));
  }
}

void finish_placements(SceneBuild& build, TrackWorld& world) {
  // This list is rebuilt from scratch, whereas the placing functions append to theirs.
  world.placements.clear();
  world.placements.reserve(std::min(build.smackables.size(), smackables::kMaxSmackables));
  for (const auto& s : build.smackables) {
    // Smackables past the limit are dropped from the end, so the first ones collected take
    // precedence.
    if (world.placements.size() >= smackables::kMaxSmackables) break;
    records::InstancePlacement p;
    p.kind = 1;
    p.id = s.id;
    p.prop_values = {s.weight, 0, 0, 0};
    p.library_article = s.source == 1 ? s.id : 0;
    p.position = {s.position.x, s.position.y, s.position.z};
    for (std::size_t i = 0; i < 3; ++i) p.rotation[i] = {s.rotation[i][0], s.rotation[i][1], s.rotation[i][2]};
    p.sound_kind = s.audio_kind;
    world.placements.push_back(p);
  }
  // Copies just as many as were placed, so index i names the same prop in smackable_props and
  // placements.
  world.smackable_props.assign(build.smackables.begin(),
                               build.smackables.begin() + static_cast<std::ptrdiff_t>(world.placements.size()));
  // Both walks share this budget and the flares go first, so what they use up is no longer there
  // for the lights.
  crp::CrpFileBudget budget(build.assets.crp_bytes.size());
  world.track_flares = lights::article_flares(build.assets, &budget);
  world.article_effects = lights::article_lights(build.assets, &budget);
}

}  // namespace kvq_game::world::placement
