#pragma once

// The region quadtree over the ground plane that files the track's items
// under the leaves their footprints touch, and the walker that visits the
// leaves overlapping a query rectangle with an explicit stack: no walk
// recurses or allocates.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace kvq_physics::quadtree {

// Item kinds of the track tree.
inline constexpr std::uint64_t kPolygonItem = 0;
inline constexpr std::uint64_t kKnockItem = 1;
inline constexpr std::uint64_t kWallItem = 2;

struct TreeItem {
  std::uint64_t kind = 0;   // kPolygonItem, kKnockItem or kWallItem
  std::uint64_t index = 0;  // position in the list of that kind
};

// A rectangle in x-z, metres.
struct Rect {
  float min_x = 0.0f;
  float min_z = 0.0f;
  float max_x = 0.0f;
  float max_z = 0.0f;
};

inline constexpr float kRootHalfSize = 8192.0f;  // the root square is +-8192 metres
inline constexpr std::size_t kLeafCapacity = 48;
inline constexpr std::uint32_t kMaxDepth = 12;   // leaves at this depth never split
inline constexpr std::size_t kStackSlots = 13;

// A leaf (no children) holds item positions; an inner node owns four
// children: 0 low x low z, 1 low x high z, 2 high x high z, 3 high x low z.
struct QuadNode {
  std::vector<std::uint64_t> positions;
  std::unique_ptr<std::array<QuadNode, 4>> children;

  bool is_leaf() const { return children == nullptr; }
};

// The props and walls of the tree apart from the road polygons, for the hit
// searches: a node is a square holding some, reached from the one above
// through the squares between that hold nothing else; the walk's tests of
// all those squares are folded into its bounds (a query reaches the node
// when min_x < below_x, max_x >= from_x, min_z < below_z and max_z >= from_z,
// each only where its bit is set).
struct SolidNode {
  float below_x = 0.0f, from_x = 0.0f, below_z = 0.0f, from_z = 0.0f;
  std::uint8_t tests = 0;  // 1 below_x, 2 from_x, 4 below_z, 8 from_z
  std::uint32_t first_child = 0;
  std::uint32_t children = 0;  // none: a leaf
  std::uint32_t first = 0;     // a leaf's positions in SolidIndex::positions
  std::uint32_t count = 0;
};

struct SolidIndex {
  std::vector<SolidNode> nodes;  // node 0 the root's
  std::vector<std::uint64_t> positions;
  // Each node's square. A query inside it as the walk splits squares (from
  // a square's low sides, below its high ones) reaches nothing outside the
  // node, so a walk from the node brings up what a walk from the root does.
  std::vector<Rect> squares;
  // Where walks start: a coarse grid of start_cell squares from (start_x,
  // start_z) over the filed leaves, per cell the deepest node whose square
  // holds the cell grown by kStartReach. A walk takes its cell's node when
  // the query lies inside the node's square, else the root.
  float start_x = 0.0f;
  float start_z = 0.0f;
  float start_cell = 0.0f;
  std::uint32_t start_nx = 0;
  std::uint32_t start_nz = 0;
  std::vector<std::uint32_t> start_nodes;  // index iz * start_nx + ix; empty: every walk from the root
};
inline constexpr float kStartReach = 4.0f;

// What a walk brings up: every item, the props and walls, or one kind of them.
enum class WalkItems : std::uint8_t { all, solids, knocks, walls };

struct TrackTree {
  std::vector<TreeItem> items;
  QuadNode root;
  // Filed by file_solids: the props and walls, the props alone and the
  // walls alone, for the walks of WalkItems::solids, knocks and walls.
  std::array<SolidIndex, 3> solids;
};

struct WalkFrame {
  const std::array<QuadNode, 4>* children = nullptr;
  Rect square;
  std::uint8_t next = 0;  // next child number, 0 to 4
};

struct SolidFrame {
  std::uint32_t node = 0;
  std::uint32_t next = 0;  // next child, counted from the first
};

// One walk over the leaves overlapping `query`.
struct TreeWalker {
  std::span<const std::uint64_t> leaf;  // the current leaf's remaining positions
  std::array<WalkFrame, kStackSlots> stack{};
  std::size_t depth = 0;
  Rect query;
  std::span<const TreeItem> items;
  WalkItems which = WalkItems::all;
  std::span<const SolidNode> solid_nodes;
  std::span<const std::uint64_t> solid_positions;
  std::array<SolidFrame, kStackSlots> solid_stack{};
};

TreeWalker start_walk(const TrackTree& tree, Rect query, WalkItems which = WalkItems::all);

// The next item position, or none at the end of the walk. An item filed in
// several leaves comes up once per leaf. A walk of the solids (or of the
// props or walls alone) brings up those items of the full walk, in its
// order, without visiting the rest.
std::optional<std::uint64_t> walk_quadtree(TreeWalker& walker);

// Files the props and walls apart, together and by kind (after the last
// insertion).
void file_solids(TrackTree& tree);

}  // namespace kvq_physics::quadtree
