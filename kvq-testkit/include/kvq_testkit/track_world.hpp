#pragma once

// Small hand-built track worlds for the per-frame world tests and the frame
// benchmark: cull groups, sections, props, prop groups and knocked groups
// put together directly, without a track folder or a renderer. Header-only,
// so that only kvq_world's programs (which link kvq_world) include it.

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "kvq_world/fitted_tree.hpp"
#include "kvq_world/world.hpp"
#include "kvq_world/world/cull.hpp"

namespace kvq_testkit::track_world {

namespace world = kvq_game::world;
using world::TrackWorld;
using world::records::DrawItem;
using world::records::LodEntry;
using world::records::Sphere;

inline DrawItem draw_item(std::uint32_t mesh, std::uint32_t material = 1, std::uint16_t flags = 2) {
  DrawItem d;
  d.mesh = mesh;
  d.material = material;
  d.flags = flags;
  return d;
}

inline DrawItem placed_item(std::uint32_t mesh, float x, float y, float z, std::uint32_t material = 1) {
  DrawItem d = draw_item(mesh, material);
  d.model[12] = x;
  d.model[13] = y;
  d.model[14] = z;
  return d;
}

// A packed level with these entry fields.
inline world::props::LodLevel lod_level(std::uint16_t distance, std::uint8_t variant, std::uint8_t shown = 1,
                                        std::uint16_t window_low = 0, std::uint16_t window_high = 0xFFFF) {
  return {std::uint64_t{distance} | std::uint64_t{window_low} << 16 | std::uint64_t{window_high} << 32 |
          std::uint64_t{variant} << 48 | std::uint64_t{shown != 0 ? 1u : 0u} << 56};
}

inline LodEntry lod(std::uint16_t distance, std::uint8_t variant, std::uint8_t shown = 1,
                    std::uint16_t window_low = 0, std::uint16_t window_high = 0xFFFF) {
  return {distance, window_low, window_high, variant, shown};
}

// A cull group with a cull record (a placed article) of the given kind.
inline world::props::PropRecord cull_group(Sphere sphere, std::uint32_t kind = 0,
                                           std::vector<world::props::LodLevel> levels = {lod_level(1000, 0)}) {
  world::props::PropRecord g;
  g.name = "g";
  g.kind = kind;
  g.sphere = sphere;
  g.draw_distance = 1000;
  g.lod_levels = std::move(levels);
  return g;
}

// A cull group without a cull record: always drawn, never evaluated.
inline world::props::PropRecord recordless_group(Sphere sphere) {
  world::props::PropRecord g;
  g.sphere = sphere;
  g.lod_levels = {lod_level(1000, 0)};
  return g;
}

// Appends a cull group with no cells (always in the wedge) and stamp -1.
inline std::uint64_t add_cull_group(TrackWorld& w, world::props::PropRecord g) {
  w.cull_groups.push_back(std::move(g));
  w.group_cells.emplace_back();
  w.group_stamps.push_back(-1);
  return w.cull_groups.size() - 1;
}

// A section of one variant per id, each with these items.
inline std::uint64_t add_section(TrackWorld& w, std::uint64_t cull_group, std::vector<std::uint8_t> variant_ids,
                                 std::vector<DrawItem> items) {
  world::records::TrackSection s;
  s.cull_group = cull_group;
  for (std::uint8_t id : variant_ids) s.variants.push_back({id, items});
  s.item_infos.resize(s.variants.size());
  w.sections.push_back(std::move(s));
  return w.sections.size() - 1;
}

inline std::uint64_t add_prop(TrackWorld& w, DrawItem item, std::optional<world::records::PropCull> cull = std::nullopt,
                              std::optional<std::uint64_t> owner = std::nullopt) {
  w.prop_items.push_back(item);
  w.prop_owners.push_back(owner);
  w.prop_culls.push_back(cull);
  return w.prop_items.size() - 1;
}

// A prop group bound to prop item `item`, filed nowhere yet.
inline std::uint64_t add_item_group(TrackWorld& w, std::uint64_t item, Sphere sphere,
                                    std::vector<LodEntry> lods = {lod(1000, 0)}) {
  world::records::PropGroup g;
  g.kind = world::records::kGroupOfItem;
  g.item = item;
  g.sphere = sphere;
  g.lods = std::move(lods);
  w.prop_groups.push_back(std::move(g));
  w.prop_group_filing.emplace_back();
  return w.prop_groups.size() - 1;
}

// An idle knocked group at `base` whose parts each draw one mesh; its knock
// record (appended) flies parts 0 to parts - 1 for any knock above `limit`.
inline std::uint64_t add_knocked_group(TrackWorld& w, std::uint64_t parts, const world::records::RowMatrix& base,
                                       float limit = 1.0f) {
  kvq_physics::props::KnockRecord k;
  k.present = true;
  k.speed_limits = {limit};
  k.part_counts = {parts};
  k.part_flags.assign(parts, 1);
  k.instance_key = 1000 + w.knock_records.size();
  w.knock_records.push_back(std::move(k));

  world::records::AnimatedGroup a;
  a.base = base;
  a.knock_record = w.knock_records.size() - 1;
  a.scale = 0.01f;
  auto keys = std::make_shared<const std::vector<world::anim::AnimKey>>(std::vector<world::anim::AnimKey>{
      {{0, 0, 0, 1}, {0, 0, 0}, {1, 1, 1}}, {{0, 0, 0, 1}, {0, 1, 0}, {1, 1, 1}}, {{0, 0, 0, 1}, {0, 2, 0}, {1, 1, 1}}});
  for (std::uint64_t p = 0; p < parts; ++p) {
    world::records::GroupPart part;
    part.meshes = {{static_cast<std::uint32_t>(500 + p), 7}};
    part.shape = p;
    part.spin = 0.5f;
    part.keys = keys;
    a.parts.push_back(std::move(part));
  }
  w.animated_groups.push_back(std::move(a));
  return w.animated_groups.size() - 1;
}

inline void knock(TrackWorld& w, std::uint64_t group, std::uint32_t tick, kvq_physics::Vec3 impulse) {
  auto& k = w.knock_records[w.animated_groups[group].knock_record];
  k.triggered = true;
  k.start_tick = tick;
  k.impulse = impulse;
}

// A fitted tree over a square of `half` units around the origin, split
// where the points are.
inline void fit_tree(TrackWorld& w, float half, const std::vector<kvq_game::fitted_tree::PointXZ>& points) {
  w.fitted_tree = std::make_unique<kvq_game::fitted_tree::FittedTree>(
      kvq_game::fitted_tree::build_fitted_tree({-half, 0, -half}, {half, 50, half}, points));
}

// Looking along +z from `eye` over `range` units, `slope` the tangent of
// the half angle of view across (the height's is 9/16 of it).
inline world::cull::WorldView ahead_view(world::records::Vec3 eye = {0, 1, 0}, float range = 1000, float slope = 1) {
  world::cull::WorldView v;
  v.cone.position = eye;
  v.cone.direction = {0, 0, 1};
  v.cone.axis_a = {-1, 0, 0};
  v.cone.axis_b = {0, 1, 0};
  v.cone.spread = slope;
  v.cone.range = range;
  auto& f = v.patch.frustum;
  f.eye = eye;
  f.forward = {0, 0, 1};
  f.right = {-1, 0, 0};
  f.up = {0, 1, 0};
  f.slope_x = slope;
  f.slope_y = slope == 1 ? 1 : slope * 9 / 16;
  f.near = 0.5f;
  f.max_distance = range;
  v.patch.wedge_slope = slope;
  v.patch.lod_scale = 1;
  return v;
}

inline world::records::RowMatrix translation(float x, float y, float z) {
  world::records::RowMatrix m = world::records::kIdentityRows;
  m[12] = x;
  m[13] = y;
  m[14] = z;
  return m;
}

// The shape of a synthetic full track.
struct FullTrackShape {
  std::size_t sections = 2000;
  std::size_t prop_items = 5000;
  std::size_t grouped_props = 3000;
  std::size_t animated_groups = 100;
  std::size_t smackables = 125;
  std::size_t scrolling = 1000;
  std::size_t occluders = 200;
};

// Sections along a 4 km loop, each with two variants of three items; props
// beside them, the first `grouped_props` in prop groups; knocked groups of
// four parts; smackable placements owning one prop item each; scrolling
// materials on the first items; occluding walls across the loop.
inline TrackWorld full_track(const FullTrackShape& shape = {}) {
  TrackWorld w;
  const float radius = 640;
  auto at = [&](std::size_t i, std::size_t n, float r) {
    const float a = 6.2831855f * static_cast<float>(i) / static_cast<float>(n);
    return world::records::Vec3{r * std::cos(a), 0, r * std::sin(a)};
  };
  std::vector<kvq_game::fitted_tree::PointXZ> points;
  for (std::size_t i = 0; i < shape.sections; ++i) {
    const auto p = at(i, shape.sections, radius);
    points.push_back({p[0], p[2]});
    const auto g = add_cull_group(w, cull_group({p[0], 2, p[2], 12}, i % 3 == 0 ? 2 : 0,
                                                {lod_level(150, 0), lod_level(600, 1)}));
    std::vector<DrawItem> items;
    for (std::uint32_t k = 0; k < 3; ++k) items.push_back(placed_item(static_cast<std::uint32_t>(3 * i + k), p[0], 0, p[2], 2 + k));
    add_section(w, g, {0, 1}, items);
    auto& infos = w.sections.back().item_infos;
    for (auto& list : infos) {
      for (std::uint16_t k = 0; k < 3; ++k) list.push_back({static_cast<std::uint16_t>(1u << (k % 3)), 0x4000, {p[0], 0, p[2]}});
    }
  }
  fit_tree(w, 1024, points);
  for (std::size_t g = 0; g < w.cull_groups.size(); ++g) {
    const auto& s = w.cull_groups[g].sphere;
    const auto& n = kvq_game::fitted_tree::fitted_tree_node_for_sphere(*w.fitted_tree, {s[0], s[1], s[2]}, s[3]);
    w.group_cells[g] = {kvq_game::fitted_tree::node_cell(*w.fitted_tree, n)};
    w.group_stamps[g] = static_cast<std::int32_t>(g);
  }
  for (std::size_t i = 0; i < shape.prop_items; ++i) {
    const auto p = at(i, shape.prop_items, radius + 15);
    const auto item = add_prop(w, placed_item(static_cast<std::uint32_t>(100000 + i), p[0], 0, p[2], 10 + i % 5));
    if (i < shape.grouped_props) {
      const auto g = add_item_group(w, item, {0, 1, 0, 2}, {lod(200, 0), lod(500, 1)});
      w.prop_culls[item] = world::records::PropCull{g, 0};
    }
  }
  for (std::size_t j = 0; j < shape.animated_groups; ++j) {
    const auto p = at(j, shape.animated_groups, radius - 15);
    const auto a = add_knocked_group(w, 4, translation(p[0], 0, p[2]));
    world::records::PropGroup g;
    g.kind = world::records::kGroupOfAnimated;
    g.animated_group = a;
    g.sphere = {0, 1, 0, 3};
    g.lods = {lod(300, 0)};
    w.prop_groups.push_back(g);
    w.prop_group_filing.emplace_back();
    w.animated_groups[a].prop_group = w.prop_groups.size() - 1;
    w.animated_groups[a].cull_bound = 1;
  }
  for (std::size_t s = 0; s < shape.smackables; ++s) {
    const auto p = at(s, shape.smackables, radius - 8);
    const std::uint64_t id = 7000 + s;
    world::records::InstancePlacement pl;
    pl.kind = 3;
    pl.id = id;
    pl.position = p;
    pl.rotation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    w.placements.push_back(pl);
    DrawItem d = placed_item(static_cast<std::uint32_t>(200000 + s), p[0], p[1], p[2], 20);
    const auto item = add_prop(w, d, std::nullopt, id);
    const auto g = add_item_group(w, item, {0, 0.5f, 0, 1});
    w.prop_culls[item] = world::records::PropCull{g, 0};
    world::records::InstanceRecord r;
    r.present = 1;
    r.prop_group = g;
    r.instance_key = id;
    r.rest_position = p;
    r.current_position = p;
    w.instance_records.push_back(r);
  }
  for (std::size_t i = 0; i < std::min(shape.scrolling, w.prop_items.size()); ++i) {
    w.prop_items[i].material = static_cast<std::uint32_t>(900000 + i % 8);
  }
  for (std::uint32_t m = 0; m < 8; ++m) w.texture_animations[900000 + m] = {m % 2 == 0 ? 0 : 2, static_cast<std::int32_t>(10 + m)};
  for (std::size_t i = 0; i < shape.occluders; ++i) {
    const auto p = at(i, shape.occluders, radius + 40);
    world::records::OccluderSegment o;
    o.start_x = p[0];
    o.start_z = p[2];
    o.dx = 10;
    o.dz = 3;
    o.length_sq = 109;
    o.inv_length_sq = 1.0f / 109;
    o.raised = i % 2 == 0;
    w.occluders.push_back(o);
  }
  // File every prop group where its sphere lies, as the build does.
  for (std::uint64_t i = 0; i < w.prop_groups.size(); ++i) {
    const auto& g = w.prop_groups[i];
    const auto& m = g.kind == world::records::kGroupOfAnimated ? w.animated_groups[g.animated_group].base
                                                               : w.prop_items[g.item].model;
    const world::records::Vec3 c{g.sphere[0] + m[12], g.sphere[1] + m[13], g.sphere[2] + m[14]};
    const auto& n = kvq_game::fitted_tree::fitted_tree_node_for_sphere(*w.fitted_tree, c, g.sphere[3]);
    const auto cell = kvq_game::fitted_tree::node_cell(*w.fitted_tree, n);
    auto& f = w.prop_group_filing[i];
    f.node = cell.id;
    f.cell_centre = {cell.x, cell.z};
    f.half_diagonal = cell.radius;
    f.stamp = static_cast<std::uint32_t>(i);
    f.last_centre = c;
  }
  w.filing_generation = static_cast<std::uint32_t>(w.cull_groups.size() + w.prop_groups.size());
  return w;
}

}  // namespace kvq_testkit::track_world
