/*
 * Fills a TrackWorld with the data for collision, culling and occlusion from a SceneBuild.
 * build_collision makes the polygon and wall grids and then one tree over both. build_culling
 * makes the fitted tree, files the cull groups in it, leaves their stamps in group_stamps and
 * records the animated groups as moving sections. finish_filing reads that tree and shifts those
 * stamps in place, so it must follow build_culling, run once for it, and find prop_groups already
 * filled.
 */
#include "kvq_world/world/structures.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_base/log.hpp"
#include "kvq_world/world/cull.hpp"
#include "kvq_world/world/list_builders.hpp"
#include "kvq_world/world/material_cache.hpp"
#include "kvq_world/world/placement.hpp"

namespace kvq_game::world::structures {

KVQ_LOG_TARGET("kvq_game::world");

namespace crp = kvq_formats::crp;
namespace qt = kvq_physics::quadtree;

// The order matters: polygons are taken from the finished grid, and the tree from polygons, wall
// segments and entries. On failure the grids and polygons stay replaced while track_tree is left
// as it was.
std::expected<void, kvq_base::Error> build_collision(SceneBuild& build, TrackWorld& world) {
  const std::span<const std::uint32_t> table = build.material_words;
  const kvq_assets::track::SurfaceCallback surface = [table](std::uint16_t group) {
    // The surface flags are the low 16 bits of the material's word.
    return static_cast<std::uint16_t>(material_cache::material_table_value(table, group));
  };
  world.collision_grid = kvq_assets::track::build_track_collision_mesh(build.mesh, kCollisionCell, surface);
  if (build.assets.edges) world.wall_grid = walls::build_wall_grid(build.assets.edges->records, walls::kWallCellSize);
  world.tree_polygons = kvq_physics::track_tree::tree_polygons_from_grid(world.collision_grid.triangles);

  std::vector<qt::TreeItem> entries;
  if (build.articles.empty()) {
    // Without decoded articles every polygon still goes in, in order.
    entries.reserve(world.tree_polygons.size());
    for (std::uint64_t i = 0; i < world.tree_polygons.size(); ++i) entries.push_back({qt::kPolygonItem, i});
  } else {
    std::vector<std::uint64_t> leading;
    for (std::uint64_t k = build.instance_shapes_from; k < build.shapes.size(); ++k) leading.push_back(k);
    std::vector<std::uint64_t> take(build.articles.size());
    for (std::uint64_t i = 0; i < take.size(); ++i) take[i] = i;
    std::vector<std::uint64_t> collision_articles;
    collision_articles.reserve(world.tree_polygons.size());
    // One key per polygon, in polygon order, so this list lines up with tree_polygons.
    for (const auto& p : world.tree_polygons) collision_articles.push_back(p.source_key);
    entries = draw_groups::track_tree_order(build.articles, leading, take, collision_articles, build.shapes);
  }
  // Walls go in after the polygons in both branches, each by its index in wall_grid.segments.
  for (std::uint64_t i = 0; i < world.wall_grid.segments.size(); ++i) entries.push_back({qt::kWallItem, i});
  auto tree = kvq_physics::track_tree::build_track_tree(world.tree_polygons, world.knock_records,
                                                        world.wall_grid.segments, entries);
  if (!tree) return std::unexpected(kvq_base::Error(tree.error().message()).context("building the track tree"));
  world.track_tree = std::move(*tree);
  return {};
}

void build_culling(SceneBuild& build, TrackWorld& world) {
  world.cull_groups = props::prop_records(build.assets);
  std::vector<cull::Placement> placements;
  placements.reserve(build.instance_transforms.size());
  for (const auto& [article, m] : build.instance_transforms) placements.push_back({article, m});
  const auto input = cull::fitted_tree_input(build.assets, world.cull_groups, placements);
  world.fitted_tree = std::make_shared<const fitted_tree::FittedTree>(
      fitted_tree::build_fitted_tree(input.min, input.max, input.points));
  auto cells = cull::prop_cull_cells(*world.fitted_tree, world.cull_groups);
  world.group_cells = std::move(cells.cells);
  world.group_stamps.clear();
  world.group_stamps.reserve(cells.order.size());
  build.filed_groups = 0;
  for (const std::uint32_t o : cells.order) {
    // 0xFFFFFFFF marks a group without a place in the order. An order of 0, 0xFFFFFFFF, 1 gives
    // stamps 0, -1, 1 and filed_groups 2.
    const bool filed = o != 0xFFFFFFFFu;
    world.group_stamps.push_back(filed ? static_cast<std::int32_t>(o) : -1);
    if (filed) ++build.filed_groups;
  }

  const std::span<const std::uint8_t> bytes = build.assets.crp_bytes;
  for (std::uint64_t i = 0; i < world.cull_groups.size(); ++i) {
    const auto& g = world.cull_groups[i];
    // i numbers both cull_groups and article_entries, so a group past the entries has no keys to
    // read.
    if (!g.has_place() || g.kind != props::kKindAnimated || i >= build.article_entries.size()) continue;
    auto items = crp::crp_read_anqt(bytes, build.article_entries[i].entries);
    const auto data = placement::read_prop_group_data(build, i);
    // A group whose keys or data can't be read gets no moving section; it stays in cull_groups.
    if (!items || !data) continue;
    records::MovingSection m;
    m.track = props::anqt_keys(*items);
    const anim::Matrix4 pose = anim::sample_anim_track(m.track, 0.0f, 0.1f, true);
    for (std::size_t r = 0; r < 4; ++r) {
      // Row by row: pose[3][0] lands in m.pose[12], where prop_group_sphere looks for the
      // translation in a model matrix.
      for (std::size_t c = 0; c < 4; ++c) m.pose[4 * r + c] = pose[r][c];
    }
    m.cull_group = i;
    m.last_centre = {g.sphere[0], g.sphere[1], g.sphere[2]};
    // Needs world.sections filled beforehand. The first section of this cull group is linked, and
    // its items in every variant start from the sampled pose; with none found has_section keeps
    // its default.
    for (std::uint64_t s = 0; s < world.sections.size(); ++s) {
      if (world.sections[s].cull_group != i) continue;
      m.has_section = 1;
      m.section = s;
      for (auto& v : world.sections[s].variants) {
        for (auto& item : v.items) item.model = m.pose;
      }
      break;
    }
    world.moving_sections.push_back(std::move(m));
  }
}

void load_occluders(const SceneBuild& build, TrackWorld& world) {
  const std::span<const std::uint8_t> bytes = build.assets.crp_bytes;
  // Cleared first, so a track without a Vis entry, or with one that runs past the file, ends up
  // with no occluders.
  world.occluders.clear();
  if (const auto* vis = crp::first_tag(build.assets.crp.levels, crp::tag_code("Vis "))) {
    // The landed entry's ends are 64-bit: no sum here can wrap.
    if (vis->data_end() <= bytes.size()) {
      const auto data = bytes.subspan(static_cast<std::size_t>(vis->data_start()), static_cast<std::size_t>(vis->data_len()));
      world.occluders = list_builders::read_occluders(data, vis->data_len(), vis->count);
    }
  }
  std::uint64_t articles = 0;
  for (const auto& g : world.cull_groups) articles += g.has_place() ? 1 : 0;
  std::uint64_t lods = 0;
  for (const auto& s : world.sections) lods += s.variants.size();
  KVQ_INFO("track culling", field("articles", articles), field("drawn", world.sections.size()), field("lods", lods),
           field("occluders", world.occluders.size()), field("instances", world.prop_groups.size()));
}

// Moves the group's sphere by a matrix chosen by kind: the animated group's base or the item's
// model. An index past its table gives nullopt, which finish_filing accepts.
std::optional<records::Sphere> prop_group_sphere(const TrackWorld& world, std::uint64_t group) {
  if (group >= world.prop_groups.size()) return std::nullopt;
  const auto& g = world.prop_groups[group];
  const records::RowMatrix* m = nullptr;
  if (g.kind == records::kGroupOfAnimated) {
    if (g.animated_group >= world.animated_groups.size()) return std::nullopt;
    m = &world.animated_groups[g.animated_group].base;
  } else {
    if (g.item >= world.prop_items.size()) return std::nullopt;
    m = &world.prop_items[g.item].model;
  }
  const auto& M = *m;
  const auto& s = g.sphere;
  records::Sphere out;
  // A row vector times the matrix: rows 0 to 2 turn the centre and row 3 moves it.
  for (std::size_t c = 0; c < 3; ++c) out[c] = s[0] * M[c] + s[1] * M[4 + c] + s[2] * M[8 + c] + M[12 + c];
  float scale = 0;
  for (std::size_t c = 0; c < 3; ++c) scale = std::max(scale, M[c] + M[4 + c] + M[8 + c]);
  out[3] = s[3] * scale;
  return out;
}

void finish_filing(TrackWorld& world) {
  std::uint32_t k = 0;
  // k counts the keyless groups, which take stamps 0 to k - 1. With two of them, group stamps 0,
  // -1, 1 become 2, -1, 3 and filing_generation is 4.
  for (const auto& g : world.prop_groups) k += g.keyed != 1 ? 1 : 0;
  std::uint32_t filed = 0;
  for (auto& s : world.group_stamps) {
    if (s == -1) continue;
    ++filed;
    s = static_cast<std::int32_t>(static_cast<std::uint32_t>(s) + k);
  }
  world.filing_generation = filed + k;
  world.prop_group_filing.clear();
  world.prop_group_filing.reserve(world.prop_groups.size());
  std::uint32_t keyless = 0;
  for (std::uint64_t i = 0; i < world.prop_groups.size(); ++i) {
    records::PropGroupFiling f;
    const auto sphere = prop_group_sphere(world, i);
    // Without a sphere or a tree the cell fields keep their defaults, but the entry is still
    // pushed, so prop_group_filing lines up with prop_groups.
    if (sphere && world.fitted_tree) {
      const auto& node = fitted_tree::fitted_tree_node_for_sphere(*world.fitted_tree, {(*sphere)[0], (*sphere)[1], (*sphere)[2]},
                                                                  (*sphere)[3]);
      const auto cell = fitted_tree::node_cell(*world.fitted_tree, node);
      f.node = cell.id;
      f.cell_centre = {cell.x, cell.z};
      f.half_diagonal = cell.radius;
      f.last_centre = {(*sphere)[0], (*sphere)[1], (*sphere)[2]};
    }
    // The keyless groups were filed first: they hold the stamps below k.
    f.stamp = world.prop_groups[i].keyed != 1 ? keyless++ : 0;
    world.prop_group_filing.push_back(f);
  }
}

}  // namespace kvq_game::world::structures
