#include "kvq_physics/quadtree.hpp"

#include "kvq_base/panic.hpp"

namespace kvq_physics::quadtree {

TreeWalker start_walk(const TrackTree& tree, Rect query) {
  TreeWalker w;
  w.query = query;
  w.items = tree.items;
  if (tree.root.is_leaf()) {
    w.leaf = tree.root.positions;
  } else {
    w.stack[0] = {tree.root.children.get(), {-kRootHalfSize, -kRootHalfSize, kRootHalfSize, kRootHalfSize}, 0};
    w.depth = 1;
  }
  return w;
}

std::optional<std::uint64_t> walk_quadtree(TreeWalker& w) {
  static constexpr std::array<std::uint8_t, 4> kSlotOrder{0, 1, 3, 2};
  for (;;) {
    if (!w.leaf.empty()) {
      const std::uint64_t p = w.leaf.front();
      w.leaf = w.leaf.subspan(1);
      return p;
    }
    if (w.depth == 0) return std::nullopt;
    WalkFrame& top = w.stack[w.depth - 1];
    if (top.children == nullptr) kvq_base::panic("a frame below depth");
    if (top.next == 4) {
      --w.depth;
      continue;
    }
    const std::uint8_t slot = kSlotOrder[top.next++];
    const float mid_x = (top.square.min_x + top.square.max_x) * 0.5f;
    const float mid_z = (top.square.min_z + top.square.max_z) * 0.5f;
    const bool high_x = slot >= 2;
    const bool high_z = slot == 1 || slot == 2;
    const bool over_x = high_x ? w.query.max_x >= mid_x : mid_x > w.query.min_x;
    const bool over_z = high_z ? w.query.max_z >= mid_z : mid_z > w.query.min_z;
    if (!over_x || !over_z) continue;
    const QuadNode& child = (*top.children)[slot];
    if (child.is_leaf()) {
      w.leaf = child.positions;
      continue;
    }
    if (w.depth >= kStackSlots) kvq_base::panic("track tree walk deeper than its 13 frame slots");
    const Rect sq{high_x ? mid_x : top.square.min_x, high_z ? mid_z : top.square.min_z,
                  high_x ? top.square.max_x : mid_x, high_z ? top.square.max_z : mid_z};
    w.stack[w.depth++] = {child.children.get(), sq, 0};
  }
}

}  // namespace kvq_physics::quadtree
