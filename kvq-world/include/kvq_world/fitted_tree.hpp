#pragma once

// The quadtree over a track in the x-z plane, fitted to a set of points: a
// square root box around the track's bounds whose nodes split into four
// quarters while they hold enough points, down to 14 levels. Props, culling
// cells and visible pieces are filed by it; skid marks fit one of their own.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "kvq_base/geometry.hpp"

namespace kvq_game::fitted_tree {

inline constexpr std::uint32_t kLevels = 14;
// A node below this level always splits; deeper ones need this many points.
inline constexpr std::uint32_t kAlwaysSplitLevels = 2;
inline constexpr std::size_t kSplitPoints = 32;

// A point of the ground plane: x, z.
using PointXZ = kvq_base::geometry::Vec2;
using Point3 = kvq_base::geometry::Vec3;

struct FittedTreeNode {
  // Quarter q holds x at or above the centre's x (bit 0) and z at or above
  // its z (bit 1). A node has either no children or all four.
  std::array<std::unique_ptr<FittedTreeNode>, 4> children;
  std::uint32_t level = 0;
  std::uint32_t cx = 0;  // the node's cell in the grid of its level
  std::uint32_t cz = 0;
  std::uint32_t id = 0;  // depth-first pre-order, the root 0
  // The node's centre (node_centre), kept for the descents of the queries.
  float centre_x = 0;
  float centre_z = 0;

  bool has_children() const noexcept { return children[0] != nullptr; }
};

struct FittedTree {
  FittedTreeNode root;
  std::array<float, kLevels> sizes{};  // side of a node at each level: side / 2^k
  float x0 = 0, y0 = 0, z0 = 0;        // the root box's minimum corner
  float side = 0;                      // in x and z
  float height = 0;                    // in y
  std::uint32_t node_count = 0;        // root included
};

// One node as a culling cell: its id, its centre and 0.7071 x its side.
struct FittedTreeCell {
  std::uint32_t id = 0;
  float x = 0;
  float z = 0;
  float radius = 0;
  friend bool operator==(const FittedTreeCell&, const FittedTreeCell&) = default;
};

// What build_fitted_tree_cells gives per cell node.
struct FittedTreeCellRecord {
  std::vector<FittedTreeCell> cover;  // the nodes that cover the cell's small square
  std::uint32_t id = 0;
  Point3 centre{};   // (x, 0, z)
  float radius = 0;  // sqrt(2 e^2), e half the node's side
};

float node_side(const FittedTree& tree, const FittedTreeNode& node) noexcept;
// The node's centre (x, z), computed in f64 and rounded to f32.
PointXZ node_centre(const FittedTree& tree, const FittedTreeNode& node) noexcept;
FittedTreeCell node_cell(const FittedTree& tree, const FittedTreeNode& node) noexcept;

// The points are not kept.
FittedTree build_fitted_tree(Point3 min, Point3 max, std::span<const PointXZ> points);

// The deepest node that holds the sphere whole (never empty: the root when
// the sphere leaves the root box).
const FittedTreeNode& fitted_tree_node_for_sphere(const FittedTree& tree, Point3 centre,
                                                  float radius) noexcept;

// The node reached from the root by at most `max_steps` steps toward the
// point; none when the point lies outside the root box.
const FittedTreeNode* fitted_tree_leaf_at(const FittedTree& tree, Point3 point,
                                          std::uint32_t max_steps) noexcept;

// Descends from the root while exactly one child's square holds every point
// (min < p <= min + side in x and z); returns the node where that stops.
const FittedTreeNode& fitted_tree_node_for_points(const FittedTree& tree,
                                                  std::span<const PointXZ> points) noexcept;

// Appends the nodes below `start` that cover the convex polygon.
void fitted_tree_cover(const FittedTree& tree, const FittedTreeNode& start,
                       std::span<const PointXZ> polygon, std::uint32_t depth,
                       std::uint32_t budget, std::vector<const FittedTreeNode*>& out);

// Counter-clockwise in (x, z): inside a polygon means no edge has a negative
// cross product with the point.
std::vector<PointXZ> convex_hull_2d(std::span<const PointXZ> points);

bool polygon_overlaps_square(std::span<const PointXZ> polygon, PointXZ min, float side) noexcept;

// One record per node at `level` below `start`, and per leaf above it.
void build_fitted_tree_cells(const FittedTree& tree, const FittedTreeNode& start,
                             std::uint32_t level, std::vector<FittedTreeCellRecord>& out);

}  // namespace kvq_game::fitted_tree
