/*
 * Reads cull results to tell how a pass treats an instance, and which items of groups out of view
 * still reach into a given radius. The results are laid out with the cull groups first and the
 * prop groups after them, so prop group p is found at cull_groups.size() + p. Both queries go
 * through the same visibility lookup and from there to the group's levels of detail. The world is
 * only read; gathered items are copied into the caller's vector.
 */
#include "kvq_world/world/instance_queries.hpp"

#include <cmath>

#include "kvq_world/world/prop_instances.hpp"

namespace kvq_game::world::instance_queries {

namespace {

// Null stands both for an index past the results and for a group not marked visible, so callers
// treat a missing result as out of view.
const cull::CullResult* visible_result(std::span<const cull::CullResult> results, std::uint64_t index) noexcept {
  if (index >= results.size() || results[static_cast<std::size_t>(index)].visible != 1) return nullptr;
  return &results[static_cast<std::size_t>(index)];
}

PassAnswer window_test(const TrackWorld& world, const records::LodEntry& lod, float distance, std::uint64_t key,
                       std::uint16_t window, PassKind pass) {
  // Both bounds are inclusive: with low 2 and high 5, the windows 2 to 5 pass.
  if (window > lod.window_high || window < lod.window_low) return {kHidden, distance};
  if (pass == kWindowPass) return {kDraw, distance};
  // Motion is asked about only after the window test, since the answer takes a walk over the
  // world's lists.
  if (pass == kMotionPass) return {instance_in_motion(world, key) ? kDrawMoving : kHidden, distance};
  return {kHidden, distance};
}

// Whether the sphere reaches within R of c (strictly).
bool reaches(std::array<float, 3> c, float radius, float x, float y, float z, float r) noexcept {
  const float dx = c[0] - x, dy = c[1] - y, dz = c[2] - z;
  // The same as distance < radius + r: with radius 10 and r 2, a centre 11.9 away is reached and
  // one 12 away is not.
  return radius > std::sqrt(dx * dx + dy * dy + dz * dz) - r;
}

}  // namespace

// Keys are looked up among the instance records first and read as a cull group index second, so a
// present record takes precedence over a cull group with the same number.
PassAnswer world_instance_pass_class(const TrackWorld& world, std::span<const cull::CullResult> results,
                                     std::uint64_t instance_key, std::uint16_t window, PassKind pass) {
  const std::uint64_t n_g = world.cull_groups.size();
  for (const records::InstanceRecord& rec : world.instance_records) {
    if (rec.instance_key != instance_key) continue;
    // A record that is not present ends the search, and the key is then read as a cull group
    // index.
    if (rec.present == 0) break;
    const std::uint64_t p = rec.prop_group;
    const auto* r = p < world.prop_groups.size() ? visible_result(results, n_g + p) : nullptr;
    if (!r) return {};
    const auto& lods = world.prop_groups[static_cast<std::size_t>(p)].lods;
    if (r->lod >= lods.size() || lods[static_cast<std::size_t>(r->lod)].shown == 0) return {};
    return window_test(world, lods[static_cast<std::size_t>(r->lod)], r->distance, instance_key, window, pass);
  }
  // No tracked instance: the key names a cull group.
  const std::uint64_t g = instance_key;
  if (g >= n_g) return {};
  const auto* r = visible_result(results, g);
  const props::PropRecord& group = world.cull_groups[static_cast<std::size_t>(g)];
  if (!r || !group.has_place() || r->lod >= group.lod_levels.size()) return {};
  const records::LodEntry lod = cull::lod_entry(group.lod_levels[static_cast<std::size_t>(r->lod)]);
  if (lod.shown != 1) return {};
  // Kinds below 2 are drawn whatever the window and the pass.
  if (group.kind < 2) return {kDraw, r->distance};
  return window_test(world, lod, r->distance, instance_key, window, pass);
}

// An instance moves if an animated group in a nonzero state leads to a present knock record with
// its key, or if its own record has parts running.
bool instance_in_motion(const TrackWorld& world, std::uint64_t instance_key) {
  for (const records::AnimatedGroup& a : world.animated_groups) {
    // The index is checked before use, and a group that points past the knock records is passed
    // over.
    if (a.state == 0 || a.knock_record >= world.knock_records.size()) continue;
    const auto& k = world.knock_records[static_cast<std::size_t>(a.knock_record)];
    if (k.present && k.instance_key == instance_key) return true;
  }
  for (const records::InstanceRecord& rec : world.instance_records) {
    if (rec.instance_key == instance_key && rec.parts_running != 0) return true;
  }
  return false;
}

void append_offview_items(std::vector<DrawItem>& out, std::span<const DrawItem> items) {
  for (const DrawItem& item : items) {
    if ((item.flags & 2) == 0) continue;
    // emplace_back returns the new copy, so off_view is set there and the source item stays as it
    // was.
    out.emplace_back(item).off_view = 1;
  }
}

// Appends to out without clearing it, track sections first and single props after them. Groups
// marked visible are left out.
void props_within_radius(const TrackWorld& world, std::span<const cull::CullResult> results,
                         std::array<float, 3> point, float radius, std::vector<DrawItem>& out) {
  // The world's lists as spans: the copies' stores could otherwise be their
  // ends, to be read again every step.
  const std::span<const props::PropRecord> groups = world.cull_groups;
  const std::uint64_t n_g = groups.size();
  for (const records::TrackSection& s : world.sections) {
    const std::uint64_t g = s.cull_group;
    if (g >= n_g) continue;
    const props::PropRecord& group = groups[static_cast<std::size_t>(g)];
    if (!group.has_place() || visible_result(results, g)) continue;
    const auto& sp = group.sphere;
    if (!reaches(point, radius, sp[0], sp[1], sp[2], sp[3])) continue;
    if (group.lod_levels.empty() || s.variants.empty()) continue;
    // No level of detail is taken from the results for a group out of view. The last one in its
    // list is used, and the first variant with that id supplies the items.
    const std::uint8_t want = group.lod_levels.back().level();
    for (const records::SectionVariant& v : s.variants) {
      if (v.variant_id != want) continue;
      append_offview_items(out, v.items);
      break;
    }
  }
  // The small lists are asked before the item itself, whose lines the
  // walk would otherwise read for every prop.
  const std::span<const DrawItem> items = world.prop_items;
  const std::span<const std::optional<records::PropCull>> culls = world.prop_culls;
  const std::span<const records::PropGroup> prop_groups = world.prop_groups;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // prop_culls is read with the same index as prop_items, and an item without an entry there is
    // passed over.
    if (i >= culls.size() || !culls[i]) continue;
    const records::PropCull& pc = *culls[i];
    if (pc.prop_group >= prop_groups.size() || visible_result(results, n_g + pc.prop_group)) continue;
    const DrawItem& item = items[i];
    if ((item.flags & 2) == 0) continue;
    const records::PropGroup& pg = prop_groups[static_cast<std::size_t>(pc.prop_group)];
    if (pg.kind == records::kGroupOfAnimated) continue;
    // Only items of the group's last level of detail pass, so a prop is not added in several
    // levels at once.
    if (pg.lods.empty() || pg.lods.back().variant_id != pc.variant_id) continue;
    // The group's sphere lives in the item's frame.
    const auto sphere = prop_instances::prop_group_sphere(world, pc.prop_group);
    if (!sphere) continue;
    const auto& sp = *sphere;
    if (!reaches(point, radius, sp[0], sp[1], sp[2], sp[3])) continue;
    out.emplace_back(item).off_view = 1;
  }
}

}  // namespace kvq_game::world::instance_queries
