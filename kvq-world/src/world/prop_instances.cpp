/*
 * Moves placed instances and knocked prop groups through the world and keeps their bounding
 * spheres and tree filing in step. place_world_instance and update_prop_instances write draw
 * matrices and clear prop_spheres_current; make_prop_spheres then rebuilds the spheres whose
 * sources changed and sets the flag again. refile_props_in_tree compares sphere centres with those
 * of its last pass and gives a new stamp to what has changed node. The two trace functions latch
 * flags on the instance records, using the positions that place_world_instance stores. Matrices
 * here are row-vector matrices, so in a product the left factor applies first.
 */
#include "kvq_world/world/prop_instances.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/ranges.h>

#include "kvq_base/log.hpp"
#include "kvq_base/panic.hpp"
#include "kvq_world/world/car_model/keyframes.hpp"
#include "kvq_world/world/placement.hpp"
#include "kvq_world/world/props.hpp"
#include "kvq_physics/maths.hpp"
#include "row_matrix.hpp"

namespace kvq_game::world::prop_instances {

KVQ_LOG_TARGET("kvq_game::world");

namespace {

namespace keyframes = car_model::keyframes;

// For indices that the world's own tables must satisfy: one out of range panics with the given
// text, where lookups that may fail normally are tested by the caller.
template <class V>
auto& world_entry(V& v, std::uint64_t i, const char* what) {
  if (i >= v.size()) kvq_base::panic(what);
  return v[static_cast<std::size_t>(i)];
}

// Axis j is column j of the placement's rotation.
RowMatrix rest_matrix(const records::InstancePlacement& p) noexcept {
  // Starting from the identity leaves the last column at 0, 0, 0, 1, which the loops do not touch.
  // The copy transposes: rotation[2][0] lands in m[2].
  RowMatrix m = records::kIdentityRows;
  for (std::size_t j = 0; j < 3; ++j) {
    for (std::size_t c = 0; c < 3; ++c) m[4 * j + c] = p.rotation[c][j];
  }
  m[12] = p.position[0];
  m[13] = p.position[1];
  m[14] = p.position[2];
  return m;
}

// The inverse, or none for a singular or non-finite matrix (the landed
// inverse answers the identity for those).
std::optional<RowMatrix> inverse_of(const RowMatrix& m) noexcept {
  const RowMatrix inv = placement::invert(m);
  // An identity answer counts as failure unless the input was the identity itself, which is its
  // own inverse.
  if (inv == records::kIdentityRows && m != records::kIdentityRows) return std::nullopt;
  return inv;
}

RowMatrix rows_of(const keyframes::Matrix& m) noexcept {
  RowMatrix out{};
  for (std::size_t r = 0; r < 4; ++r) {
    for (std::size_t c = 0; c < 4; ++c) out[4 * r + c] = m[r][c];
  }
  return out;
}

// The radius rule of the fitted tree's filing: the signed axis sum, or the
// longest axis for a mirroring matrix. Read from the rows in place: the
// spheres are asked for every prop group several times a frame.
inline Sphere sphere_through(const Sphere& s, const RowMatrix& m) noexcept {
  return {row_matrix::coordinate(m, 0, s[0], s[1], s[2]), row_matrix::coordinate(m, 1, s[0], s[1], s[2]),
          row_matrix::coordinate(m, 2, s[0], s[1], s[2]), s[3] * row_matrix::radius_scale(m)};
}

// Whether the source holds these bits: the matrix and the sphere compared
// sixteen bytes at a time, with no branch per piece.
bool same_source(const records::PropSphereSource& source, const RowMatrix& m, const Sphere& sphere) noexcept {
  using Chunk = std::uint64_t __attribute__((vector_size(16)));
  // Four chunks must cover the matrix exactly and one the sphere; a change of either size would
  // leave bytes uncompared or read past the end.
  static_assert(sizeof(RowMatrix) == 4 * sizeof(Chunk) && sizeof(Sphere) == sizeof(Chunk));
  const auto chunk = [](const void* p, std::size_t i) {
    Chunk c;
    std::memcpy(&c, static_cast<const char*>(p) + i * sizeof(Chunk), sizeof c);
    return c;
  };
  // XOR leaves a set bit wherever the two differ, and the ORs gather those into one chunk.
  // Comparing bits means that 0 and -0 count as a change, while a NaN with the same bits counts as
  // unchanged.
  const Chunk d = (chunk(&source.matrix, 0) ^ chunk(&m, 0)) | (chunk(&source.matrix, 1) ^ chunk(&m, 1)) |
                  (chunk(&source.matrix, 2) ^ chunk(&m, 2)) | (chunk(&source.matrix, 3) ^ chunk(&m, 3)) |
                  (chunk(&source.sphere, 0) ^ chunk(&sphere, 0));
  return (d[0] | d[1]) == 0;
}

// A tree node's id with the centre of its square cell in x and z and half that cell's diagonal, in
// the form the filing records keep.
struct Filing {
  std::uint32_t node = 0;
  std::array<float, 2> centre{};
  float half_diagonal = 0;
};

Filing filing_of(const fitted_tree::FittedTree& tree, const fitted_tree::FittedTreeNode& n) noexcept {
  // Clamped so that a deeper level cannot index past the sizes.
  const std::uint32_t level = std::min<std::uint32_t>(n.level, fitted_tree::kLevels - 1);
  const float size = tree.sizes[level];
  // The corner is worked out in double and rounded once to float. With x0 = -400, a size of 100
  // and n.cx = 2 it is -200, which puts the centre at -150.
  const auto cx = static_cast<float>(static_cast<double>(tree.x0) + static_cast<double>(size) * n.cx);
  const auto cz = static_cast<float>(static_cast<double>(tree.z0) + static_cast<double>(size) * n.cz);
  Filing f;
  f.node = n.id;
  f.centre = {(cx + (cx + size)) * 0.5f, (cz + (cz + size)) * 0.5f};
  // The width is taken back from the rounded corners, so it can differ slightly from size. Times
  // 0.7071, about half the square root of two, it gives half the diagonal: 70.71 for a width of
  // 100.
  f.half_diagonal = ((cx + size) - cx) * 0.7071f;
  return f;
}

bool same_point(const records::Vec3& a, float x, float y, float z) noexcept {
  return a[0] == x && a[1] == y && a[2] == z;  // NaN never compares equal
}

// The part's key list in the form the transform reads; reused so that a
// running group allocates nothing once warmed up.
std::span<const keyframes::TransformKey> transform_keys(const records::GroupPart& part) {
  // The returned span points into this list, so it holds until the next call on the same thread.
  // run_group uses it up within one transform call before asking for the next part's keys.
  thread_local std::vector<keyframes::TransformKey> scratch;
  scratch.clear();
  if (part.keys) {
    for (const anim::AnimKey& k : *part.keys) scratch.push_back({k.rotation, k.translation, k.scale});
  }
  return scratch;
}

// The flying parts for a knock at `speed`: part 0 alone for a knock at or
// below the first limit, else the parts of the bracket it reaches.
std::pair<std::uint64_t, std::uint64_t> flying_range(const kvq_physics::props::KnockRecord& k, float speed) noexcept {
  // Counts the limits the speed exceeds, stopping at the first it does not. With limits 10 and 20
  // and part counts 3 and 4, a speed of 10 gives {0, 1}, 15 gives {0, 3} and 25 gives {3, 7}.
  std::size_t b = 0;
  while (b < k.speed_limits.size() && speed > k.speed_limits[b]) ++b;
  if (b == 0) return {0, 1};
  auto count = [&](std::size_t i) { return i < k.part_counts.size() ? k.part_counts[i] : 0; };
  std::uint64_t s = 0;
  for (std::size_t i = 0; i + 1 < b; ++i) {
    const std::uint64_t c = count(i);
    // The sum stops at the largest value and does not wrap, so oversized counts cannot produce an
    // end before the start. start_group still ends its loop at the part flags and the parts.
    s = c > std::numeric_limits<std::uint64_t>::max() - s ? std::numeric_limits<std::uint64_t>::max() : s + c;
  }
  const std::uint64_t c = count(b - 1);
  const std::uint64_t e = c > std::numeric_limits<std::uint64_t>::max() - s ? std::numeric_limits<std::uint64_t>::max() : s + c;
  return {s, e};
}

void start_group(records::AnimatedGroup& g, const kvq_physics::props::KnockRecord& k) {
  const kvq_physics::Vec3 v = k.impulse;
  const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  const auto [first, end] = flying_range(k, speed);
  // The impulse as a direction in the group's frame: the inverse of the
  // base's rotation only.
  RowMatrix r = g.base;
  // Clears the translation and the last column, so that where the group stands does not affect the
  // direction.
  r[3] = r[7] = r[11] = r[12] = r[13] = r[14] = 0;
  r[15] = 1;
  // A rotation part that cannot be inverted comes back as the identity, and the impulse is then
  // used as it is in world axes.
  const RowMatrix inv = placement::invert(r);
  const float lx = v.x * inv[0] + v.y * inv[4] + v.z * inv[8];
  const float ly = v.x * inv[1] + v.y * inv[5] + v.z * inv[9];
  const float lz = v.x * inv[2] + v.y * inv[6] + v.z * inv[10];
  const float heading = kvq_physics::maths::atan2(lx, ly);
  g.motions.clear();
  for (std::uint64_t p = first; p < end; ++p) {
    // A part the flags do not let fly, or one the group does not have, ends
    // the list: bad data must not stop a race.
    if (p >= k.part_flags.size() || k.part_flags[static_cast<std::size_t>(p)] != 1 || p >= g.parts.size()) break;
    // The parts share one heading, taken before scaling; the group's scale enters through the push
    // and the lift alone.
    g.motions.push_back(records::PartMotion{p, heading, {g.scale * lx, g.scale * ly}, g.scale * lz});
  }
  // From here on run_group drives the group. update_prop_instances calls it in the same update, so
  // the first pose does not wait a tick.
  g.state = 1;
  g.done = 0;
  g.start_tick = k.start_tick;
}

void run_group(records::AnimatedGroup& g, std::size_t j, std::uint32_t tick) {
  // The draw items are rebuilt from nothing on each run; the motions are what lasts between ticks.
  g.items.clear();
  // A tick before the start counts as 0, since the unsigned subtraction would otherwise wrap. With
  // a start at 100, tick 95 gives 0 and tick 112 gives 12.
  const std::uint32_t elapsed = tick < g.start_tick ? 0 : tick - g.start_tick;
  bool lead_moving = false;
  bool lead_drawn = false;
  for (std::size_t m = 0; m < g.motions.size(); ++m) {
    const records::PartMotion& motion = g.motions[m];
    const records::GroupPart& part = world_entry(g.parts, motion.part, "flying part past the group's parts");
    // The all-ones value marks a part without a shape. If that part is the lead, lead_drawn stays
    // false and the group keeps running.
    if (part.shape == ~std::uint64_t{0}) continue;
    const keyframes::TrackFlags flags{static_cast<std::uint8_t>(part.shape_flags & 0xFF),
                                      static_cast<std::uint8_t>(part.shape_flags >> 8), part.shape_kind};
    const auto [transform, moving] = keyframes::smackable_transform(
        transform_keys(part), part.spin, flags, motion.heading, {motion.push[0], motion.push[1], motion.lift}, elapsed);
    const RowMatrix p = rows_of(transform);
    // The lead is the first motion, which need not be part 0 of the group. Its transform is kept
    // without the base, because computed_prop_group_sphere multiplies the base in itself.
    if (m == 0) {
      g.lead_transform = p;
      lead_moving = moving;
      lead_drawn = true;
    }
    // The part's own movement applies first and the group's base then places it in the world.
    const RowMatrix model = row_matrix::product(p, g.base);
    for (const records::MeshEntry& mesh : part.meshes) {
      const std::size_t n = g.items.size();
      kvq_renderer::scene::DrawItem& item = g.items.emplace_back();
      item.model = model;
      item.mesh = mesh.mesh;
      item.material = mesh.material;
      item.flags = 3;
      // Each group has 4096 ids of its own, so group 2, item 5 gets 2 * 4096 + 5 = 8197 above
      // kFlyingPartIds. Past either limit the id is 0, as the sum would run into another group's
      // ids or beyond the range.
      item.draw_id = j < 65536 && n < 4096 ? kFlyingPartIds + static_cast<std::uint32_t>(j * 4096 + n) : 0;
    }
  }
  g.state = 1;
  // A lead part that is not drawn never ends the group.
  g.done = lead_drawn && !lead_moving ? 1 : 0;
}

// The first record with the instance's id. The place found last time holds
// while its record keeps the id; records are only appended after load, so
// with none found only the records added since need a look.
records::InstanceRecord* first_record(std::vector<records::InstanceRecord>& records, std::uint64_t id,
                                      records::PlacedInstance& inst) noexcept {
  const std::size_t n = records.size();
  // The key is checked again because a remembered index alone does not prove that the record there
  // still belongs to this instance.
  if (inst.record < n && records[static_cast<std::size_t>(inst.record)].instance_key == id) {
    return &records[static_cast<std::size_t>(inst.record)];
  }
  // If 40 records were searched without success and there are now 43, the search looks at 40 to
  // 42. It begins at 0 when a remembered place no longer matches or the list has become shorter
  // than what was searched.
  const std::size_t from = inst.record == records::kNotFound && inst.records_searched <= n
                               ? static_cast<std::size_t>(inst.records_searched)
                               : 0;
  for (std::size_t i = from; i < n; ++i) {
    if (records[i].instance_key != id) continue;
    inst.record = i;
    return &records[i];
  }
  inst.record = records::kNotFound;
  inst.records_searched = n;
  return nullptr;
}

}  // namespace

// Takes the items' present matrices as their rest matrices, so it has to run before the instance
// is first moved. place_world_instance calls it once, when it makes the map entry.
std::vector<records::InstanceChild> instance_children(const TrackWorld& world, std::uint64_t id) {
  std::vector<records::InstanceChild> out;
  for (std::size_t i = 0; i < world.prop_owners.size(); ++i) {
    const auto& owner = world.prop_owners[i];
    if (!owner || *owner != id) continue;
    out.push_back({i, world_entry(world.prop_items, i, "prop owner past the prop items").model});
  }
  return out;
}

void place_world_instance(TrackWorld& world, std::uint64_t kind, std::uint64_t id, const RowMatrix& transform) {
  world.prop_spheres_current = false;
  auto entry = world.instance_map.find({kind, id});
  const auto matches = [&](const records::InstancePlacement& p) { return p.kind == kind && p.id == id; };
  // The stored placement index is a shortcut and is trusted only while the placement there still
  // has this kind and id; otherwise the list is searched again.
  if (entry == world.instance_map.end() || entry->second.placement >= world.placements.size() ||
      !matches(world.placements[static_cast<std::size_t>(entry->second.placement)])) {
    const auto placed = std::find_if(world.placements.begin(), world.placements.end(), matches);
    // Without a placement there is no rest pose to measure the movement from, so neither items nor
    // records are changed.
    if (placed == world.placements.end()) return;
    if (entry == world.instance_map.end()) {
      records::PlacedInstance made;
      // With no inverse the entry is still made, but without children, so its items stay where
      // they are. Kind 1 also gets no children, though its record's position is still updated
      // below.
      if (const auto inv = inverse_of(rest_matrix(*placed))) {
        made.inverse_rest = *inv;
        if (kind != 1) made.children = instance_children(world, id);
      }
      entry = world.instance_map.emplace(std::pair{kind, id}, std::move(made)).first;
    }
    entry->second.placement = static_cast<std::uint64_t>(placed - world.placements.begin());
  }
  records::PlacedInstance& inst = entry->second;
  if (!inst.children.empty()) {
    // Undoes the instance's rest pose and applies the new one, so children keep their offset. For
    // plain shifts, a child resting at x = 12 in an instance resting at 10 goes to 52 when the
    // instance moves to 50. Starting from the rest matrices keeps errors from adding up over
    // calls.
    const RowMatrix to_world = row_matrix::product(inst.inverse_rest, transform);
    for (const records::InstanceChild& child : inst.children) {
      auto& item = world_entry(world.prop_items, child.item, "instance child past the prop items");
      item.model = row_matrix::product(child.rest_matrix, to_world);
      item.draw_id = child.item < 0x10000000 ? kPlacedPropIds + static_cast<std::uint32_t>(child.item) : 0;
    }
  }
  // Odd kinds have an instance record to follow; elements 12 to 14 are the translation row of the
  // transform.
  if (kind % 2 == 1) {
    if (records::InstanceRecord* r = first_record(world.instance_records, id, inst)) {
      r->current_position = {transform[12], transform[13], transform[14]};
    }
  }
}

// Takes a group from waiting (0) through running (1) to finished (2). A waiting group starts once
// its knock record is present and triggered; a finished one is passed over here.
void update_prop_instances(TrackWorld& world, std::uint32_t tick) {
  world.prop_spheres_current = false;
  for (std::size_t j = 0; j < world.animated_groups.size(); ++j) {
    records::AnimatedGroup& g = world.animated_groups[j];
    if (g.state == 2) continue;
    // done was set by the previous run, so the last pose stays in the draw items for one more
    // update before it is dropped.
    if (g.state == 1 && g.done != 0) {
      g.state = 2;
      g.motions.clear();
      g.items.clear();
      g.lead_transform.reset();
      continue;
    }
    if (g.state == 0) {
      if (g.knock_record >= world.knock_records.size()) continue;
      const auto& k = world.knock_records[static_cast<std::size_t>(g.knock_record)];
      if (!k.present || !k.triggered) continue;
      start_group(g, k);
    }
    run_group(g, j, tick);
  }
}

std::optional<Sphere> computed_prop_group_sphere(const TrackWorld& world, std::uint64_t group) {
  if (group >= world.prop_groups.size()) return std::nullopt;
  const records::PropGroup& pg = world.prop_groups[static_cast<std::size_t>(group)];
  if (pg.kind != records::kGroupOfAnimated) {
    if (pg.item >= world.prop_items.size()) return std::nullopt;
    return sphere_through(pg.sphere, world.prop_items[static_cast<std::size_t>(pg.item)].model);
  }
  if (pg.animated_group >= world.animated_groups.size()) return std::nullopt;
  const records::AnimatedGroup& a = world.animated_groups[static_cast<std::size_t>(pg.animated_group)];
  // A group that is not flying, or has no motions, stands at its base with the sphere of the whole
  // group.
  if (a.state != 1 || a.motions.empty()) return sphere_through(pg.sphere, a.base);
  Sphere s = pg.sphere;
  const std::uint64_t lead = a.motions.front().part;
  // While flying, the sphere follows the lead part, using that part's own sphere if it has one and
  // the group's otherwise.
  if (lead < a.parts.size() && a.parts[static_cast<std::size_t>(lead)].has_sphere) {
    s = a.parts[static_cast<std::size_t>(lead)].sphere;
  }
  // The same order as in run_group, so the sphere goes where the lead part is drawn.
  return sphere_through(s, a.lead_transform ? row_matrix::product(*a.lead_transform, a.base) : a.base);
}

// Has to run after the frame's matrix writes, since those clear the flag set at the end. Unchanged
// items cost one bitwise comparison and keep the sphere made before.
void make_prop_spheres(TrackWorld& world) {
  const std::span<const records::PropGroup> groups = world.prop_groups;
  const std::span<const records::DrawItem> items = world.prop_items;
  world.prop_spheres.resize(groups.size());
  world.prop_sphere_sources.resize(groups.size());
  const std::span<std::optional<Sphere>> made = world.prop_spheres;
  const std::span<records::PropSphereSource> sources = world.prop_sphere_sources;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const records::PropGroup& pg = groups[i];
    records::PropSphereSource& source = sources[i];
    // A prop item's group is made again only when what it is made from has
    // changed in any bit since; a knocked group's is made the long way.
    if (pg.kind != records::kGroupOfAnimated && pg.item < items.size()) [[likely]] {
      const RowMatrix& m = items[static_cast<std::size_t>(pg.item)].model;
      if (source.item == pg.item && same_source(source, m, pg.sphere)) continue;
      made[i] = sphere_through(pg.sphere, m);
      source.item = pg.item;
      source.matrix = m;
      source.sphere = pg.sphere;
      continue;
    }
    made[i] = computed_prop_group_sphere(world, i);
    // No valid item index equals this value, so if the group later takes the short way its sphere
    // is made anew.
    source.item = ~std::uint64_t{0};
  }
  world.prop_spheres_current = true;
}

void refile_props_in_tree(TrackWorld& world) {
  if (!world.fitted_tree) return;
  const fitted_tree::FittedTree& tree = *world.fitted_tree;
  for (std::size_t i = 0; i < world.prop_groups.size(); ++i) {
    records::PropGroupFiling& f = world_entry(world.prop_group_filing, i, "prop group without its filing");
    const auto s = prop_group_sphere(world, i);
    if (!s) continue;
    const auto& c = *s;
    // An unmoved centre skips the node search. A centre holding a NaN never counts as unmoved and
    // is searched for on each pass.
    if (same_point(f.last_centre, c[0], c[1], c[2])) continue;
    f.last_centre = {c[0], c[1], c[2]};
    const auto& n = fitted_tree::fitted_tree_node_for_sphere(tree, {c[0], c[1], c[2]}, c[3]);
    // A move within the same node updates last_centre but leaves the stamp alone, so a new stamp
    // means that the node has changed.
    if (n.id == f.node) continue;
    const Filing cell = filing_of(tree, n);
    f.node = cell.node;
    f.cell_centre = cell.centre;
    f.half_diagonal = cell.half_diagonal;
    f.stamp = world.filing_generation++;
  }
  for (records::MovingSection& ms : world.moving_sections) {
    const std::uint64_t g = ms.cull_group;
    // Moving sections take their sphere from the cull group, and one without a place has nothing
    // to file.
    if (g >= world.cull_groups.size() || !world.cull_groups[static_cast<std::size_t>(g)].has_place()) continue;
    const auto& s = world.cull_groups[static_cast<std::size_t>(g)].sphere;
    if (same_point(ms.last_centre, s[0], s[1], s[2])) continue;
    ms.last_centre = {s[0], s[1], s[2]};
    const auto& n = fitted_tree::fitted_tree_node_for_sphere(tree, {s[0], s[1], s[2]}, s[3]);
    auto& cells = world_entry(world.group_cells, g, "moving section's group without cells");
    auto& stamp = world_entry(world.group_stamps, g, "moving section's group without a stamp");
    if (!cells.empty() && cells.front().id == n.id) continue;
    const Filing cell = filing_of(tree, n);
    // The section is filed under this one cell, replacing whatever cells the group had before.
    cells.clear();
    cells.push_back({cell.node, cell.centre[0], cell.centre[1], cell.half_diagonal});
    // Shares its counter with the prop groups above, so stamps from both loops follow one order.
    stamp = static_cast<std::int32_t>(world.filing_generation++);
  }
}

void trace_smackable_parts_start(TrackWorld& world) {
  for (records::InstanceRecord& r : world.instance_records) {
    // parts_running acts as a latch: a record starts its parts and logs once after
    // trace_smackable_pushed_off has marked it.
    if (r.pushed_off != 1 || r.parts_running != 0) continue;
    r.parts_running = 1;
    KVQ_DEBUG("smackable's record +8 set (0x476876): its kind-3 ef parts run from this frame (0x450980)",
              field("article", r.instance_key), field("position", r.current_position));
  }
}

void trace_smackable_pushed_off(TrackWorld& world, std::span<const cull::CullResult> results) {
  const std::uint64_t n_g = world.cull_groups.size();
  for (records::InstanceRecord& r : world.instance_records) {
    if (r.present == 0 || r.pushed_off == 1) continue;
    // Results hold the cull groups first and the prop groups after them: with 200 cull groups,
    // prop group 7 is result 207. The test at < n_g catches a sum that wrapped.
    const std::uint64_t at = n_g + r.prop_group;
    if (at < n_g || at >= results.size() || results[static_cast<std::size_t>(at)].visible != 1) continue;
    // Looks at x and z alone, so a change in y does not count. A shift of 0.02 in x does, while
    // one of 0.005 is taken as standing still.
    const bool moved = std::fabs(r.rest_position[0] - r.current_position[0]) > 0.01f ||
                       std::fabs(r.rest_position[2] - r.current_position[2]) > 0.01f;
    if (!moved) continue;
    // Set once and not cleared here; the test at the top of the loop then passes the record over.
    r.pushed_off = 1;
    const records::Vec3 d{r.current_position[0] - r.rest_position[0], r.current_position[1] - r.rest_position[1],
                          r.current_position[2] - r.rest_position[2]};
    KVQ_DEBUG("smackable pushed off its place: its player's state 1 (0x4711E0 / 0x4835B0)",
              field("article", r.instance_key), field("moved", d));
  }
}

}  // namespace kvq_game::world::prop_instances
