/*
 * Walks a square quadtree of item positions, one position per call, for a query rectangle in x and
 * z. file_solids takes the filled tree and flattens it into three smaller indexes of chosen item
 * kinds, each with a table of deeper nodes to start from. start_walk picks the full tree or one
 * index and sets up a TreeWalker, and walk_quadtree is then called until it returns nullopt. The
 * walker holds all progress and points into the tree, which must stay alive and unchanged
 * meanwhile. Filtered walks keep the full walk's order.
 */
#include "kvq_physics/quadtree.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_base/panic.hpp"

namespace kvq_physics::quadtree {
namespace {

// Slots run round the square: 0 low x and low z, 1 low x and high z, 2 both high, 3 high x and low
// z. This order takes the low x half first, and low z before high z in each half. The filing and
// the full walk share it, so their items come in the same sequence.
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
  // Steps fold into one node by keeping the tightest limit per side. In a square from 0 to 64 on
  // x, slot 2 sets from_x to 32; slot 0 of that child, which spans 32 to 64, sets below_x to 48. A
  // query then needs max_x of at least 32 and min_x below 48.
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
  // The comparisons are those walk_quadtree makes per level, strict for a low half and inclusive
  // for a high half. Changing one side alone would make filtered and full walks reach different
  // leaves.
  return ((n.tests & 1) == 0 || n.below_x > q.min_x) && ((n.tests & 2) == 0 || q.max_x >= n.from_x) &&
         ((n.tests & 4) == 0 || n.below_z > q.min_z) && ((n.tests & 8) == 0 || q.max_z >= n.from_z);
}

struct SolidFiler {
  const TrackTree& tree;
  WalkItems which;  // solids, knocks or walls
  SolidIndex& out;

  bool wanted(std::uint64_t p) const {
    if (p >= tree.items.size()) return false;
    const std::uint64_t kind = tree.items[p].kind;
    if (which == WalkItems::solids) return kind != kPolygonItem;
    return kind == (which == WalkItems::knocks ? kKnockItem : kWallItem);
  }

  // Whether any wanted item lies below the node (the first one found ends the search).
  bool holds_solids(const QuadNode& n) const {
    if (n.is_leaf()) {
      return std::any_of(n.positions.begin(), n.positions.end(), [&](std::uint64_t p) { return wanted(p); });
    }
    return std::any_of(n.children->begin(), n.children->end(), [&](const QuadNode& c) { return holds_solids(c); });
  }

  void file_leaf(std::uint32_t at, const QuadNode& leaf) {
    SolidNode& n = out.nodes[at];
    n.first = static_cast<std::uint32_t>(out.positions.size());
    for (const std::uint64_t p : leaf.positions) {
      if (wanted(p)) out.positions.push_back(p);
    }
    n.count = static_cast<std::uint32_t>(out.positions.size()) - n.first;
  }

  // Node `at` stands for the inner node `node` over `sq`.
  void file_children(std::uint32_t at, const QuadNode& node, const Rect& sq) {
    struct End {
      const QuadNode* node;
      Rect square;
    };
    // Both lists are gathered before anything is written, so that siblings lie side by side in
    // out.nodes. Recursing inside the loop would put grandchildren between them.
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
        // c is known to hold a wanted item, so holding is at least 1. With 2 or more the node has
        // to stay, as the query decides between its children.
        if (holding != 1) break;
        fold_step(k, csq, only);
        csq = child_square(csq, only);
        c = &(*c->children)[only];
      }
      kids.push_back(k);
      ends.push_back({c, csq});
    }
    const auto first = static_cast<std::uint32_t>(out.nodes.size());
    // Indexed afresh each time instead of through a reference, since growing out.nodes can move
    // its elements.
    out.nodes[at].first_child = first;
    out.nodes[at].children = static_cast<std::uint32_t>(kids.size());
    out.nodes.insert(out.nodes.end(), kids.begin(), kids.end());
    for (const End& e : ends) out.squares.push_back(e.square);
    for (std::uint32_t i = 0; i < ends.size(); ++i) {
      if (ends[i].node->is_leaf()) {
        file_leaf(first + i, *ends[i].node);
      } else {
        file_children(first + i, *ends[i].node, ends[i].square);
      }
    }
  }
};

// Whether the query lies inside the square as the walk splits squares:
// then the walk reaches no square outside it (NaN, an inverted query: no).
bool holds_query(const Rect& sq, const Rect& q) {
  // The upper edges are strict because a walk enters a high half as soon as max_x >= mid_x: a
  // query touching sq.max_x could also reach the neighbour. Touching sq.min_x is fine, as a low
  // half needs mid_x > min_x.
  return sq.min_x <= q.min_x && q.min_x <= q.max_x && q.max_x < sq.max_x && sq.min_z <= q.min_z &&
         q.min_z <= q.max_z && q.max_z < sq.max_z;
}

// The start table over the squares of the leaves that hold items; its
// cells at least 16 m, at most 128 along a side.
void file_start_table(SolidIndex& index) {
  index.start_nodes.clear();
  index.start_nx = index.start_nz = 0;
  bool any = false;
  Rect e;
  for (std::size_t i = 0; i < index.nodes.size(); ++i) {
    if (index.nodes[i].children != 0 || index.nodes[i].count == 0) continue;
    const Rect& sq = index.squares[i];
    e = any ? Rect{std::min(e.min_x, sq.min_x), std::min(e.min_z, sq.min_z), std::max(e.max_x, sq.max_x),
                   std::max(e.max_z, sq.max_z)}
            : sq;
    any = true;
  }
  if (!any) return;
  // Spans of 4096 by 1000 give cells of 32, 128 along x and ceil(31.25) = 32 along z. Spans of 500
  // by 40 keep cells of 16 and give 32 by 3.
  const float cell = std::max(16.0f, std::max(e.max_x - e.min_x, e.max_z - e.min_z) / 128.0f);
  const auto cells = [cell](float span) {
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::ceil(span / cell)));
  };
  index.start_x = e.min_x;
  index.start_z = e.min_z;
  index.start_cell = cell;
  index.start_nx = cells(e.max_x - e.min_x);
  index.start_nz = cells(e.max_z - e.min_z);
  index.start_nodes.resize(std::size_t{index.start_nx} * index.start_nz);
  for (std::uint32_t iz = 0; iz < index.start_nz; ++iz) {
    for (std::uint32_t ix = 0; ix < index.start_nx; ++ix) {
      const float x = e.min_x + static_cast<float>(ix) * cell, z = e.min_z + static_cast<float>(iz) * cell;
      const Rect grown{x - kStartReach, z - kStartReach, x + cell + kStartReach, z + cell + kStartReach};
      // Goes down from the root while a child's square still holds the whole cell grown by
      // kStartReach. Sibling squares share no area, so at most one child can hold it.
      std::uint32_t at = 0;
      for (bool deeper = true; deeper;) {
        deeper = false;
        const SolidNode& n = index.nodes[at];
        for (std::uint32_t c = n.first_child; c < n.first_child + n.children; ++c) {
          if (holds_query(index.squares[c], grown)) {
            at = c;
            deeper = true;
            break;
          }
        }
      }
      index.start_nodes[std::size_t{iz} * index.start_nx + ix] = at;
    }
  }
}

// The node a walk of the query starts from.
std::uint32_t start_node(const SolidIndex& index, const Rect& q) {
  if (index.start_nodes.empty()) return 0;
  // The query's centre picks the cell: with start_x -64 and cells of 16, a query from -10 to -6
  // has its centre at -8 and gets 56 / 16 = 3.5, so column 3.
  const float fx = ((q.min_x + q.max_x) * 0.5f - index.start_x) / index.start_cell;
  const float fz = ((q.min_z + q.max_z) * 0.5f - index.start_z) / index.start_cell;
  // Negated so that a NaN centre also falls back to the root instead of being cast to an index.
  if (!(fx >= 0.0f && fx < static_cast<float>(index.start_nx) && fz >= 0.0f &&
        fz < static_cast<float>(index.start_nz))) {
    return 0;
  }
  const std::uint32_t at =
      index.start_nodes[static_cast<std::size_t>(fz) * index.start_nx + static_cast<std::size_t>(fx)];
  // The table allows for queries that reach at most kStartReach past the cell, so the real query
  // is checked against the node's square, and one that doesn't fit starts at the root.
  return holds_query(index.squares[at], q) ? at : 0;
}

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
    // next moves on before the test, so a rejected child isn't tried again and the parent resumes
    // behind this one after a descent.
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

// Needs the finished items and root: it copies positions out of the leaves, so anything inserted
// later would be missing from the filtered walks. Each index is reset first, which allows a second
// run.
void file_solids(TrackTree& tree) {
  for (const WalkItems which : {WalkItems::solids, WalkItems::knocks, WalkItems::walls}) {
    SolidIndex& index = tree.solids[static_cast<std::size_t>(which) - 1];
    const Rect root{-kRootHalfSize, -kRootHalfSize, kRootHalfSize, kRootHalfSize};
    index.nodes.assign(1, SolidNode{});
    index.positions.clear();
    index.squares.assign(1, root);
    SolidFiler f{tree, which, index};
    if (tree.root.is_leaf()) {
      f.file_leaf(0, tree.root);
    } else {
      f.file_children(0, tree.root, root);
    }
    file_start_table(index);
  }
}

TreeWalker start_walk(const TrackTree& tree, Rect query, WalkItems which) {
  TreeWalker w;
  w.query = query;
  w.items = tree.items;
  w.which = which;
  if (which != WalkItems::all) {
    const SolidIndex& index = tree.solids[static_cast<std::size_t>(which) - 1];
    w.solid_nodes = index.nodes;
    w.solid_positions = index.positions;
    // A tree made without file_solids has none to walk.
    if (w.solid_nodes.empty()) return w;
    const std::uint32_t at = start_node(index, query);
    const SolidNode& start = w.solid_nodes[at];
    if (start.children == 0) {
      w.leaf = w.solid_positions.subspan(start.first, start.count);
    } else {
      w.solid_stack[0] = {at, 0};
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

// An item filed in several leaves comes back once for each of them that the query reaches. The
// result is a position in items, and the item's own extent isn't compared with the query.
std::optional<std::uint64_t> walk_quadtree(TreeWalker& w) {
  if (w.which != WalkItems::all) return walk_solids(w);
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
    // With a midline at 32, a query from 32 to 40 enters only the high half, and one from 20 to 32
    // enters both.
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
