#pragma once

// What tells the physics and the views what is near a point and what can be
// seen from it: the collision grid, wall grid and track tree; the cull groups
// with their fitted-tree cells; the moving sections at their first pose; the
// occluding walls; and the filing of the prop groups.

#include <expected>

#include "kvq_world/world.hpp"

namespace kvq_game::world::structures {

inline constexpr float kCollisionCell = 20.0f;

// Fails only when the track tree refuses its items for their size.
std::expected<void, kvq_base::Error> build_collision(SceneBuild& build, TrackWorld& world);

void build_culling(SceneBuild& build, TrackWorld& world);

// The first top-level "Vis " chunk that lies inside the file; logs "track culling".
void load_occluders(const SceneBuild& build, TrackWorld& world);

void finish_filing(TrackWorld& world);

// The prop group's sphere in world space; none without its item or group.
std::optional<records::Sphere> prop_group_sphere(const TrackWorld& world, std::uint64_t group);

}  // namespace kvq_game::world::structures
