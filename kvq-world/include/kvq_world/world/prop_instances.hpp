#pragma once

// The world's moving props: placed instances carried to their physics
// transforms, knocked props flying apart in parts, the re-filing of moved
// props in the fitted tree, and the traces of pushed smackables.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kvq_world/world.hpp"
#include "kvq_world/world/cull.hpp"

namespace kvq_game::world::prop_instances {

using records::RowMatrix;
using records::Sphere;

// Draw identifiers of the world's moved items.
inline constexpr std::uint32_t kPlacedPropIds = 0x20000000;
inline constexpr std::uint32_t kFlyingPartIds = 0x40000000;

// Every prop item owned by `id`, with its current model matrix.
std::vector<records::InstanceChild> instance_children(const TrackWorld& world, std::uint64_t id);

// Moves the items of the (kind, id) placement to `transform` (row vectors).
// A placement whose rest matrix cannot be inverted keeps its items where they
// are; a smackable's current position is recorded all the same.
void place_world_instance(TrackWorld& world, std::uint64_t kind, std::uint64_t id, const RowMatrix& transform);

// Starts the knocked groups and rebuilds the draw items of the running ones.
void update_prop_instances(TrackWorld& world, std::uint32_t tick);

// The prop group's sphere in world space, following a flying lead part,
// made from its matrices.
std::optional<Sphere> computed_prop_group_sphere(const TrackWorld& world, std::uint64_t group);

// Makes every prop group's sphere once, after the frame's last world update;
// the next writer of a prop's matrix (placing, knocked groups, animation)
// sets them aside again.
void make_prop_spheres(TrackWorld& world);

// The prop group's sphere in world space: the one made for the frame while
// it is current, else made from the matrices.
inline std::optional<Sphere> prop_group_sphere(const TrackWorld& world, std::uint64_t group) {
  const auto& made = world.prop_spheres;
  if (world.prop_spheres_current && group < made.size() && made.size() == world.prop_groups.size()) [[likely]] {
    return made[static_cast<std::size_t>(group)];
  }
  return computed_prop_group_sphere(world, group);
}

// Files each moved prop group and moving section in the deepest fitted-tree
// node that holds it; a changed node takes the next filing stamp.
void refile_props_in_tree(TrackWorld& world);

void trace_smackable_parts_start(TrackWorld& world);
void trace_smackable_pushed_off(TrackWorld& world, std::span<const cull::CullResult> results);

}  // namespace kvq_game::world::prop_instances
