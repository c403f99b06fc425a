/*
 * Decides which props and instances of a track are drawn, and at which level of detail.
 * fitted_tree_input gathers bounds and points for a fitted tree; once that tree exists,
 * prop_cull_cells and instance_cull_records turn objects into ground circles taken from its nodes.
 * collect_visible_objects drops objects whose circles lie outside the view wedge and passes the
 * rest to object_visibility for frustum, wall, distance and detail tests. Arrays are matched by
 * index, so props, cells, slots, instances and records must keep the same order between these
 * calls.
 */
#include "kvq_game/world/cull.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>

#include "kvq_base/numeric.hpp"
#include "kvq_game/world/car_model/part_bounds.hpp"

namespace kvq_game::world::cull {
namespace {

namespace crp = kvq_formats::crp;
namespace ft = fitted_tree;
using car_model::part_bounds::car_base_part_bounds;

constexpr std::uint32_t kNoOrder = 0xFFFFFFFF;

// Build order of the cull kinds: 2, 3, 1, 0.
std::uint32_t kind_rank(std::uint32_t kind) {
  switch (kind) {
    case props::kKindPlaced: return 0;
    case props::kKindAnimated: return 1;
    case props::kKindEnlarged: return 2;
    default: return 3;
  }
}

// The square root as the title took it: the float's bits halved and rebiased.
float bit_sqrt(float q) {
  // Halving the bits halves the exponent, and the constant, half the bits of 1.0f, restores the
  // bias. Even powers of two are exact (256 gives 16) and values between them come out high: 2
  // gives 1.5. Using std::sqrt instead would shift cull distances and detail switches.
  const auto bits = static_cast<std::uint32_t>(std::bit_cast<std::int32_t>(q) >> 1);
  return std::bit_cast<float>(bits + 0x1FC00000u);
}

// Crosses the sight line with the wall on the ground plane; heights play no part. t runs along the
// wall and u from eye to target, so both must lie in 0 to 1. Eye (0, 0), target (0, 10) and a wall
// from (-1, 5) with extent (2, 0) give den 20 and t = u = 0.5: hidden.
bool wall_hides(const OccludingWall& w, Vec3 eye, float dx, float dz) {
  const float den = dz * w.dx - dx * w.dz;
  if (den == 0) return false;
  const float ex = eye[0] - w.x;
  const float ez = eye[2] - w.z;
  const float t = (dz * ex - dx * ez) / den;
  const float u = (ex * w.dz - ez * w.dx) / den;
  return t >= 0 && t <= 1 && u >= 0 && u <= 1;
}

// The box's ground corners in the order the cover expects.
std::array<PointXZ, 8> ground_corners(Vec3 min, Vec3 max) {
  // Dropping y makes a bottom and a top corner share a ground point, so the four points appear
  // twice.
  return {PointXZ{min[0], min[2]}, PointXZ{max[0], min[2]}, PointXZ{max[0], min[2]},
          PointXZ{min[0], min[2]}, PointXZ{min[0], max[2]}, PointXZ{max[0], max[2]},
          PointXZ{max[0], max[2]}, PointXZ{min[0], max[2]}};
}

void grow(Vec3& min, Vec3& max, Vec3 lo, Vec3 hi) {
  for (std::size_t j = 0; j < 3; ++j) {
    min[j] = std::min(min[j], lo[j]);
    max[j] = std::max(max[j], hi[j]);
  }
}

}  // namespace

TreeInput fitted_tree_input(const kvq_assets::track::TrackAssets& track,
                            std::span<const PropRecord> props,
                            std::span<const Placement> placements) {
  TreeInput in;
  in.min = {1e9f, 1e9f, 1e9f};
  in.max = {-1e9f, -1e9f, -1e9f};
  const std::span<const std::uint8_t> file = track.crp_bytes;
  auto articles = crp::crp_article_entries(track.crp, file);
  // If the article list can't be read the count is zero, so neither loop below dereferences it.
  const std::size_t article_count = articles ? articles->size() : 0;
  crp::CrpFileBudget budget(file.size());
  bool added = false;

  for (std::size_t i = 0; i < props.size() && i < article_count; ++i) {
    if (!props[i].has_place()) continue;
    car_base_part_bounds(file, (*articles)[i].entries, props[i].box_min, props[i].box_max, in.min,
                         in.max, in.points, &budget);
    added = true;
  }

  // Each placed article is parsed once, however often it is placed.
  enum class Parsed : std::uint8_t { unknown, unusable, usable };
  std::vector<Parsed> state(article_count, Parsed::unknown);
  std::vector<props::ArticleBounds> bounds(article_count);
  for (const Placement& p : placements) {
    if (p.article >= article_count) continue;
    const auto a = static_cast<std::size_t>(p.article);
    const std::span<const crp::CrpEntry> entries = (*articles)[a].entries;
    if (state[a] == Parsed::unknown) {
      auto article = crp::parse_crp_article(track.crp, file, entries, 0, false, std::nullopt, &budget);
      // An article without a material is remembered as unusable, so its later placements are
      // skipped without another parse.
      state[a] = article && article->material ? Parsed::usable : Parsed::unusable;
      if (state[a] == Parsed::usable) bounds[a] = props::article_bounds(*article->material);
    }
    if (state[a] != Parsed::usable) continue;
    Vec3 lo, hi;
    props::transform_box(p.matrix, bounds[a].box_min, bounds[a].box_max, lo, hi);
    Vec3 box_min{}, box_max{};
    box_min.fill(std::numeric_limits<float>::max());
    box_max.fill(-std::numeric_limits<float>::max());
    grow(box_min, box_max, lo, hi);
    car_base_part_bounds(file, entries, box_min, box_max, in.min, in.max, in.points, &budget);
    added = true;
  }
  // With nothing added, the bounds would still be the inverted start values, so a default input is
  // returned instead.
  if (!added) return TreeInput{};
  return in;
}

PropCells prop_cull_cells(const ft::FittedTree& tree, std::span<const PropRecord> props) {
  PropCells out;
  out.cells.resize(props.size());
  out.order.assign(props.size(), kNoOrder);
  std::vector<std::size_t> placed;
  for (std::size_t i = 0; i < props.size(); ++i) {
    if (props[i].has_place()) placed.push_back(i);
  }
  // Stability keeps props of equal rank in index order. Three props of kinds enlarged, placed,
  // placed get orders 2, 0, 1; props without a place keep kNoOrder.
  std::stable_sort(placed.begin(), placed.end(), [&](std::size_t a, std::size_t b) {
    return kind_rank(props[a].kind) < kind_rank(props[b].kind);
  });
  std::vector<const ft::FittedTreeNode*> nodes;
  for (std::size_t n = 0; n < placed.size(); ++n) {
    const std::size_t i = placed[n];
    const PropRecord& p = props[i];
    out.order[i] = static_cast<std::uint32_t>(n);
    // These kinds are bounded by their sphere and get one cell; the others are covered by their
    // box footprint and may get several.
    if (p.kind == props::kKindPlaced || p.kind == props::kKindAnimated) {
      const ft::FittedTreeNode& node =
          ft::fitted_tree_node_for_sphere(tree, {p.sphere[0], p.sphere[1], p.sphere[2]}, p.sphere[3]);
      out.cells[i].push_back(ft::node_cell(tree, node));
      continue;
    }
    const std::array<PointXZ, 8> corners = ground_corners(p.box_min, p.box_max);
    const std::vector<PointXZ> hull = ft::convex_hull_2d(corners);
    nodes.clear();
    ft::fitted_tree_cover(tree, ft::fitted_tree_node_for_points(tree, corners), hull, 1, 0, nodes);
    out.cells[i].reserve(nodes.size());
    for (const ft::FittedTreeNode* node : nodes) out.cells[i].push_back(ft::node_cell(tree, *node));
  }
  return out;
}

std::vector<InstanceCullRecord> instance_cull_records(const ft::FittedTree& tree,
                                                      std::span<const CullInstance> instances,
                                                      std::span<const std::int32_t> prop_slots,
                                                      std::int32_t& next_slot) {
  std::vector<InstanceCullRecord> out;
  out.reserve(instances.size());
  for (const CullInstance& inst : instances) {
    const Vec3 c{inst.sphere[0], inst.sphere[1], inst.sphere[2]};
    const CullCell cell = ft::node_cell(tree, ft::fitted_tree_node_for_sphere(tree, c, inst.sphere[3]));
    InstanceCullRecord r{cell.id, cell.x, cell.z, cell.radius, -1, c};
    if (inst.tag == 1) {
      if (inst.prop_index < prop_slots.size()) {
        r.draw_slot = prop_slots[static_cast<std::size_t>(inst.prop_index)];
      }
    } else {
      // The counter belongs to the caller, so numbering continues across calls. The step goes
      // through unsigned because signed overflow is undefined.
      r.draw_slot = next_slot;
      next_slot = static_cast<std::int32_t>(static_cast<std::uint32_t>(next_slot) + 1u);
    }
    out.push_back(r);
  }
  return out;
}

// Widens min and max rather than setting them, so the caller must seed them and can merge several
// meshes. With no positions it returns false and leaves both unchanged.
bool mesh_bounds_through(std::span<const Vec3> positions, const props::Matrix4& matrix, Vec3& min,
                         Vec3& max) noexcept {
  for (const Vec3& v : positions) {
    const Vec3 p = props::transform_point(matrix, v);
    grow(min, max, p, p);
  }
  return !positions.empty();
}

bool circle_outside_wedge(const PatchView& view, float x, float z, float radius) noexcept {
  const auto& f = view.frustum;
  const float dx = x - f.eye[0];
  const float dz = z - f.eye[2];
  const float d = std::sqrt(dx * dx + dz * dz);
  // A steep view leaves forward little ground length, so the wedge edges are replaced by a plain
  // reach of 50 around the eye. At distance 60, radius 9 is outside and radius 10 is not.
  if (std::fabs(f.forward[1]) > 0.8f) return d - 50.0f > 0 && d - 50.0f > radius;
  const float beyond = d - f.max_distance;
  if (beyond > 0 && beyond > radius) return true;
  const float s = view.wedge_slope;
  const float e1x = f.forward[0] + f.right[0] * s, e1z = f.forward[2] + f.right[2] * s;
  // Signed ground distance past the right edge; m2 does the same for the left. With forward (0, 0,
  // 1), right (-1, 0, 0), slope 1 and a circle 10 to the right, m1 is about 7.07: radius 5 is
  // outside, radius 8 is not. Flipping the right vector would invert the test.
  const float m1 = (dz * e1x - dx * e1z) / std::sqrt(e1x * e1x + e1z * e1z);
  if (m1 > 0 && m1 > radius) return true;
  const float e2x = f.forward[0] - f.right[0] * s, e2z = f.forward[2] - f.right[2] * s;
  const float m2 = (dx * e2z - dz * e2x) / std::sqrt(e2x * e2x + e2z * e2z);
  return m2 > 0 && m2 > radius;
}

std::optional<Visibility> object_visibility(const PatchView& view, std::uint32_t kind,
                                            float draw_distance, Vec3 centre, float radius,
                                            std::span<const LodLevel> levels) noexcept {
  const auto& f = view.frustum;
  if (!car_model::view_bounds::sphere_in_frustum(f, centre, radius)) return std::nullopt;
  const float dx = centre[0] - f.eye[0];
  const float dy = centre[1] - f.eye[1];
  const float dz = centre[2] - f.eye[2];
  // The sight line goes to the centre, so an object can be hidden while its edge still shows past
  // the wall.
  for (const OccludingWall& w : view.walls) {
    if (kind == props::kKindEnlarged && w.flag != 1) continue;
    if (wall_hides(w, f.eye, dx, dz)) return std::nullopt;
  }
  const float q = dx * dx + dy * dy + dz * dz;
  Visibility v;
  float test;
  if (kind == props::kKindEnlarged) {
    const float limit = draw_distance * view.lod_scale;
    if (!(q < limit * limit)) return std::nullopt;
    v.distance_key = kvq_base::round_ties_even(q);
    test = std::trunc(q);
  } else {
    // Distance to the near side of the sphere, or 0 with the eye inside it. With q 256 and radius
    // 6, e is 10 and e2 is 100.
    const float e = std::max(bit_sqrt(q) - radius, 0.0f);
    const float e2 = e * e;
    if (!(e2 < f.max_distance * f.max_distance)) return std::nullopt;
    v.distance_key = kvq_base::round_ties_even(e2);
    // Matters at switch points: an e2 of 100.6 is tested as 100 for kKindAsStored and as 101
    // otherwise.
    test = kind == props::kKindAsStored ? std::trunc(e2) : v.distance_key;
  }
  // The first level in list order that reaches past the object wins, so levels need to run from
  // near to far. The comparison is strict: with test 100 and scale 1, a level at 10 fails and one
  // at 20 is taken. If no level reaches, the object is not visible.
  for (std::size_t l = 0; l < levels.size(); ++l) {
    const double d = static_cast<double>(static_cast<float>(levels[l].distance()) * view.lod_scale);
    if (d * d > static_cast<double>(test)) {
      v.lod_index = l;
      return v;
    }
  }
  return std::nullopt;
}

void collect_visible_objects(std::span<const PropRecord> props,
                             std::span<const std::vector<CullCell>> prop_cells,
                             std::span<const std::int32_t> prop_slots,
                             std::span<const CullInstance> instances,
                             std::span<const InstanceCullRecord> records, const PatchView& view,
                             std::vector<VisibleObject>& out) {
  out.clear();
  out.reserve(props.size() + instances.size());
  for (std::size_t i = 0; i < props.size(); ++i) {
    // Added before any test, so hidden objects keep a default entry: prop i is at i, instance j at
    // props.size() + j.
    VisibleObject& o = out.emplace_back();
    const PropRecord& p = props[i];
    if (!p.has_place()) continue;
    const std::span<const CullCell> cells =
        i < prop_cells.size() ? std::span<const CullCell>(prop_cells[i]) : std::span<const CullCell>();
    const CullCell* first = nullptr;
    for (const CullCell& c : cells) {
      if (!circle_outside_wedge(view, c.x, c.z, c.radius)) {
        first = &c;
        break;
      }
    }
    // A prop without cells is not rejected here; it goes on with node id 0.
    if (!cells.empty() && !first) continue;
    o.node_id = first ? first->id : 0;
    o.draw_slot = static_cast<std::uint32_t>(i < prop_slots.size() ? prop_slots[i] : -1);
    const auto v = object_visibility(view, p.kind, p.draw_distance,
                                     {p.sphere[0], p.sphere[1], p.sphere[2]}, p.sphere[3],
                                     p.lod_levels);
    if (v) {
      o.visible = 1;
      o.lod_index = v->lod_index;
      o.distance_key = v->distance_key;
    }
  }
  for (std::size_t i = 0; i < instances.size(); ++i) {
    VisibleObject& o = out.emplace_back();
    const CullInstance& inst = instances[i];
    if (!inst.placed || i >= records.size()) continue;
    const InstanceCullRecord& r = records[i];
    if (circle_outside_wedge(view, r.cell_x, r.cell_z, r.cell_radius)) continue;
    o.node_id = r.node_id;
    o.draw_slot = static_cast<std::uint32_t>(r.draw_slot);
    // The draw distance of 0 is not read, since kKindPlaced is limited by the frustum's
    // max_distance.
    const auto v = object_visibility(view, props::kKindPlaced, 0, r.centre, inst.sphere[3],
                                     inst.lod_levels);
    if (v) {
      o.visible = 1;
      o.lod_index = v->lod_index;
      o.distance_key = v->distance_key;
    }
  }
}

}  // namespace kvq_game::world::cull
