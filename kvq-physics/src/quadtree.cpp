#include "kvq_physics/quadtree.hpp"

#include <algorithm>

#include "kvq_base/panic.hpp"

namespace kvq_physics::quadtree {
namespace {

constexpr std::array<std::uint8_t, 4> kSlotOrder{0, 1, 3, 2};

// The child square as the walk makes it.
Rect child_square(const Rect& sq, std::uint8_t slot) {
  const float mid_x = (sq.min_x + sq.max_x) * 0.5f;
  const float mid_z = (sq.min_z + sq.max_z) * 0.5f;
  const bool high_x = slot >= 2;
  const bool high_z = slot == 1 || slot == 2;
  return {high_x ? mid_x : sq.min_x, high_z ? mid_z : sq.min_z, high_x ? sq.max_x : mid_x,
          high_z ? sq.max_z : mid_z};
}

// Adds the walk's test of going from `sq` into its child `slot`.
void fold_step(SolidNode& n, const Rect& sq, std::uint8_t slot) {
  const float mid_x = (sq.min_x + sq.max_x) * 0.5f;
  const float mid_z = (sq.min_z + sq.max_z) * 0.5f;
  if (slot >= 2) {
    n.from_x = (n.tests & 2) != 0 ? std::max(n.from_x, mid_x) : mid_x;
    n.tests |= 2;
  } else {
    n.below_x = (n.tests & 1) != 0 ? std::min(n.below_x, mid_x) : mid_x;
    n.tests |= 1;
  }
  if (slot == 1 || slot == 2) {
    n.from_z = (n.tests & 8) != 0 ? std::max(n.from_z, mid_z) : mid_z;
    n.tests |= 8;
  } else {
    n.below_z = (n.tests & 4) != 0 ? std::min(n.below_z, mid_z) : mid_z;
    n.tests |= 4;
  }
}

bool reaches(const SolidNode& n, const Rect& q) {
  return ((n.tests & 1) == 0 || n.below_x > q.min_x) && ((n.tests & 2) == 0 || q.max_x >= n.from_x) &&
         ((n.tests & 4) == 0 || n.below_z > q.min_z) && ((n.tests & 8) == 0 || q.max_z >= n.from_z);
}

struct SolidFiler {
  TrackTree& tree;

  // Whether any prop or wall lies below the node (the first one found ends the search).
  bool holds_solids(const QuadNode& n) const {
    if (n.is_leaf()) {
      return std::any_of(n.positions.begin(), n.positions.end(), [&](std::uint64_t p) {
        return p < tree.items.size() && tree.items[p].kind != kPolygonItem;
      });
    }
    return std::any_of(n.children->begin(), n.children->end(), [&](const QuadNode& c) { return holds_solids(c); });
  }

  void file_leaf(std::uint32_t at, const QuadNode& leaf) {
    SolidNode& n = tree.solid_nodes[at];
    n.first = static_cast<std::uint32_t>(tree.solid_positions.size());
    for (const std::uint64_t p : leaf.positions) {
      if (p < tree.items.size() && tree.items[p].kind != kPolygonItem) tree.solid_positions.push_back(p);
    }
    n.count = static_cast<std::uint32_t>(tree.solid_positions.size()) - n.first;
  }

  // Node `at` stands for the inner node `node` over `sq`.
  void file_children(std::uint32_t at, const QuadNode& node, const Rect& sq) {
    struct End {
      const QuadNode* node;
      Rect square;
    };
    std::vector<SolidNode> kids;
    std::vector<End> ends;
    for (const std::uint8_t slot : kSlotOrder) {
      const QuadNode* c = &(*node.children)[slot];
      if (!holds_solids(*c)) continue;
      SolidNode k;
      fold_step(k, sq, slot);
      Rect csq = child_square(sq, slot);
      // Down through the squares where only one child holds any.
      while (!c->is_leaf()) {
        std::uint8_t only = 4;
        std::size_t holding = 0;
        for (const std::uint8_t s : kSlotOrder) {
          if (holds_solids((*c->children)[s])) {
            ++holding;
            only = s;
          }
        }
        if (holding != 1) break;
        fold_step(k, csq, only);
        csq = child_square(csq, only);
        c = &(*c->children)[only];
      }
      kids.push_back(k);
      ends.push_back({c, csq});
    }
    const auto first = static_cast<std::uint32_t>(tree.solid_nodes.size());
    tree.solid_nodes[at].first_child = first;
    tree.solid_nodes[at].children = static_cast<std::uint32_t>(kids.size());
    tree.solid_nodes.insert(tree.solid_nodes.end(), kids.begin(), kids.end());
    for (std::uint32_t i = 0; i < ends.size(); ++i) {
      if (ends[i].node->is_leaf()) {
        file_leaf(first + i, *ends[i].node);
      } else {
        file_children(first + i, *ends[i].node, ends[i].square);
      }
    }
  }
};

std::optional<std::uint64_t> walk_solids(TreeWalker& w) {
  for (;;) {
    if (!w.leaf.empty()) {
      const std::uint64_t p = w.leaf.front();
      w.leaf = w.leaf.subspan(1);
      return p;
    }
    if (w.depth == 0) return std::nullopt;
    SolidFrame& top = w.solid_stack[w.depth - 1];
    const SolidNode& parent = w.solid_nodes[top.node];
    if (top.next == parent.children) {
      --w.depth;
      continue;
    }
    const std::uint32_t at = parent.first_child + top.next++;
    const SolidNode& child = w.solid_nodes[at];
    if (!reaches(child, w.query)) continue;
    if (child.children == 0) {
      w.leaf = w.solid_positions.subspan(child.first, child.count);
      continue;
    }
    if (w.depth >= kStackSlots) kvq_base::panic("track tree walk deeper than its 13 frame slots");
    w.solid_stack[w.depth++] = {at, 0};
  }
}

}  // namespace

void file_solids(TrackTree& tree) {
  tree.solid_nodes.assign(1, SolidNode{});
  tree.solid_positions.clear();
  SolidFiler f{tree};
  if (tree.root.is_leaf()) {
    f.file_leaf(0, tree.root);
  } else {
    f.file_children(0, tree.root, {-kRootHalfSize, -kRootHalfSize, kRootHalfSize, kRootHalfSize});
  }
}

TreeWalker start_walk(const TrackTree& tree, Rect query, WalkItems which) {
  TreeWalker w;
  w.query = query;
  w.items = tree.items;
  w.which = which;
  if (which == WalkItems::solids) {
    w.solid_nodes = tree.solid_nodes;
    w.solid_positions = tree.solid_positions;
    // A tree made without file_solids has none to walk.
    if (w.solid_nodes.empty()) return w;
    const SolidNode& root = w.solid_nodes[0];
    if (root.children == 0) {
      w.leaf = w.solid_positions.subspan(root.first, root.count);
    } else {
      w.solid_stack[0] = {0, 0};
      w.depth = 1;
    }
    return w;
  }
  if (tree.root.is_leaf()) {
    w.leaf = tree.root.positions;
  } else {
    w.stack[0] = {tree.root.children.get(), {-kRootHalfSize, -kRootHalfSize, kRootHalfSize, kRootHalfSize}, 0};
    w.depth = 1;
  }
  return w;
}

std::optional<std::uint64_t> walk_quadtree(TreeWalker& w) {
  if (w.which == WalkItems::solids) return walk_solids(w);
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
    // child_square's square, written out: the call measured slower here.
    const Rect sq{high_x ? mid_x : top.square.min_x, high_z ? mid_z : top.square.min_z,
                  high_x ? top.square.max_x : mid_x, high_z ? top.square.max_z : mid_z};
    w.stack[w.depth++] = {child.children.get(), sq, 0};
  }
}

}  // namespace kvq_physics::quadtree
