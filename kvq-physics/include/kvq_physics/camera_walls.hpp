#pragma once

// The track tree's wall collectors and the camera's wall clip for callers
// that run them every tick and frame: the result lists are the caller's,
// cleared and refilled, so once grown a clip allocates nothing.

#include <cstdint>
#include <span>
#include <vector>

#include "kvq_physics/track_tree.hpp"

namespace kvq_physics::track_tree {

void collect_walls_in_rect(TreeWalker& walker, std::vector<std::uint64_t>& out);
void collect_walls_near_point(TreeWalker& walker, std::span<const walls::WallSegment> walls, Vec3 point,
                              std::vector<std::uint64_t>& out);

// The two wall lists of one clip.
struct WallClipScratch {
  std::vector<std::uint64_t> between;
  std::vector<std::uint64_t> near;
};
bool camera_wall_clip(std::span<const walls::WallSegment> walls, Vec3& camera, Vec3 target, float height,
                      bool all_heights, const TrackTree& tree, WallClipScratch& scratch);

}  // namespace kvq_physics::track_tree
