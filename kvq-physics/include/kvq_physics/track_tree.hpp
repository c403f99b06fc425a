#pragma once

// The track tree: the collision polygons, props and walls of a track filed in
// one region quadtree, the collectors the hit tests and the race camera run
// over it, and the camera's wall clip. Built once per track load and
// read-only afterwards.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "kvq_physics/collision.hpp"
#include "kvq_physics/maths.hpp"
#include "kvq_physics/props.hpp"
#include "kvq_physics/quadtree.hpp"
#include "kvq_physics/walls.hpp"

namespace kvq_physics::track_tree {

using quadtree::Rect;
using quadtree::TrackTree;
using quadtree::TreeItem;
using quadtree::TreeWalker;

// A face of the collision mesh: one triangle or a quad of two.
struct TreePolygon {
  std::vector<std::uint32_t> triangles;  // one or two indices into the grid's triangles
  std::uint64_t source_key = 0;
  std::uint64_t source_index = 0;
  Rect rect;                             // x-z extent, metres
  Vec3 centre;                           // mean of the corners, metres
  std::uint8_t single = 0;               // 1: a triangle whose source flag is odd
};

// The build refused an item list whose filing would grow without bound.
struct TrackTreeError {
  std::uint64_t items = 0;
  std::uint64_t limit = 0;  // filed positions allowed
  std::string message() const;
};

std::vector<TreePolygon> tree_polygons_from_grid(std::span<const collision::CollisionTriangle> triangles);

// Files the items (copied). An index outside its list is a broken invariant.
// A leaf whose every position would go into all four children does not
// split; more than 64 x items + 2^20 filed positions fail the build.
std::expected<TrackTree, TrackTreeError> build_track_tree(std::span<const TreePolygon> polygons,
                                                          std::span<const props::KnockRecord> knocks,
                                                          std::span<const walls::WallSegment> walls,
                                                          std::span<const TreeItem> items);

// Collectors: one walk each, matching items in walk order with repeats.
std::vector<std::uint64_t> collect_walls_in_rect(TreeWalker& walker);
std::vector<std::uint64_t> collect_props_near(TreeWalker& walker, std::span<const props::KnockRecord> knocks,
                                              Vec3 point);
std::vector<std::uint64_t> collect_walls_near_point(TreeWalker& walker,
                                                    std::span<const walls::WallSegment> walls, Vec3 point);

// Whether the wall's segment crosses the unit circle around the point (x-z).
bool wall_within_unit(std::span<const walls::WallSegment> walls, std::uint64_t wall, Vec3 point);

// Keeps the camera on the road side of the walls between it and its target;
// returns whether the camera point moved. Heights in metres.
bool camera_wall_clip(std::span<const walls::WallSegment> walls, Vec3& camera, Vec3 target, float height,
                      bool all_heights, const TrackTree& tree);

}  // namespace kvq_physics::track_tree
