/*
 * Builds a square quadtree over points in the xz plane and answers which nodes hold or cover a
 * shape. build_fitted_tree fixes the bounds and the side of each level, then Builder splits nodes
 * by point count. The lookups walk down from the root, by sphere, by single point or by point set,
 * while cover gathers several nodes for a convex polygon. build_fitted_tree_cells joins these: it
 * takes a small square at a cell's centre, finds its hull and start node, and records the cover.
 * Node squares are derived from level, cx and cz through node_side, so tree.sizes must be filled
 * before any of this runs.
 */
#include "kvq_world/fitted_tree.hpp"

#include <algorithm>
#include <cmath>

namespace kvq_game::fitted_tree {
namespace {

// Bit 0 is the high x half and bit 1 the high z half, the same numbering that build uses for
// children. A point on a dividing line goes to the high side.
std::uint32_t quarter_of(float x, float z, PointXZ centre) noexcept {
  return (x >= centre[0] ? 1u : 0u) | (z >= centre[1] ? 2u : 0u);
}

// Builds nodes depth first; the points of a node sit in `in`, and its
// children's points are scattered into the same range of `out`, which then
// serves them as input (the two buffers swap roles level by level).
struct Builder {
  const FittedTree& tree;
  // Ids are handed out from 1 as children are created, so a child's whole subtree is numbered
  // before its next sibling.
  std::uint32_t next_id = 1;

  void build(FittedTreeNode& node, std::span<PointXZ> in, std::span<PointXZ> out) {
    std::array<std::size_t, 4> counts{};
    const PointXZ c = node_centre(tree, node);
    node.centre_x = c[0];
    node.centre_z = c[1];
    for (const PointXZ& p : in) ++counts[quarter_of(p[0], p[1], c)];
    std::array<std::size_t, 5> start{};
    // Prefix sums turn the counts into ranges: counts 2, 0, 3, 1 give starts 0, 2, 2, 5 and the
    // end 6.
    for (std::size_t q = 0; q < 4; ++q) start[q + 1] = start[q] + counts[q];
    std::array<std::size_t, 4> at{start[0], start[1], start[2], start[3]};
    for (const PointXZ& p : in) out[at[quarter_of(p[0], p[1], c)]++] = p;

    if (node.level + 1 >= kLevels) return;
    // The upper levels split even without points; below them a node needs kSplitPoints. A split
    // makes all four children, empty quarters included, so a node built here has four children or
    // none.
    if (node.level >= kAlwaysSplitLevels && in.size() < kSplitPoints) return;
    for (std::uint32_t q = 0; q < 4; ++q) {
      auto child = std::make_unique<FittedTreeNode>();
      child->level = node.level + 1;
      // Cell coordinates double with each level: under cx 3 the children have cx 6 and 7.
      child->cx = 2 * node.cx + (q & 1);
      child->cz = 2 * node.cz + (q >> 1);
      child->id = next_id++;
      FittedTreeNode& ref = *child;
      node.children[q] = std::move(child);
      // The buffers trade places: this node's output is the child's input. Siblings have separate
      // ranges, so one child cannot overwrite the points of another.
      build(ref, out.subspan(start[q], counts[q]), in.subspan(start[q], counts[q]));
    }
  }
};

double cross(double ax, double az, double bx, double bz) { return ax * bz - az * bx; }

bool in_closed_square(PointXZ p, PointXZ min, float side) {
  return p[0] >= min[0] && p[0] <= min[0] + side && p[1] >= min[1] && p[1] <= min[1] + side;
}

// Whether segment a-b meets segment c-e.
bool segments_meet(PointXZ a, PointXZ b, PointXZ c, PointXZ e) {
  constexpr double kParallel = 0x1p-150;
  const double d1x = double(b[0]) - a[0], d1z = double(b[1]) - a[1];
  const double d2x = double(e[0]) - c[0], d2z = double(e[1]) - c[1];
  const double acx = double(c[0]) - a[0], acz = double(c[1]) - a[1];
  const double den = cross(d1x, d1z, d2x, d2z);
  // Parallel segments have no single crossing point. On one line, c and e are projected onto a-b
  // as t0 and t1, and the ranges must overlap: for a-b from 0 to 2 and c-e from 1 to 3, t runs
  // from 0.5 to 1.5 and meets 0 to 1.
  if (std::fabs(den) <= kParallel) {
    if (std::fabs(cross(d1x, d1z, acx, acz)) > kParallel) return false;  // not one line
    const double len2 = d1x * d1x + d1z * d1z;
    if (!(len2 > 0)) return false;  // a point edge: its vertex was tested already
    const double t0 = (acx * d1x + acz * d1z) / len2;
    const double t1 = ((double(e[0]) - a[0]) * d1x + (double(e[1]) - a[1]) * d1z) / len2;
    return std::max(std::min(t0, t1), 0.0) <= std::min(std::max(t0, t1), 1.0);
  }
  // t and u are the positions of the crossing along a-b and c-e. Both must lie in 0 to 1, ends
  // included, so segments that just touch do meet.
  const double t = cross(acx, acz, d2x, d2z) / den;
  const double u = cross(acx, acz, d1x, d1z) / den;
  return t >= 0 && t <= 1 && u >= 0 && u <= 1;
}

// Whether the point lies strictly outside the edge a-b of a counter-clockwise polygon.
bool outside_edge(PointXZ a, PointXZ b, PointXZ p) {
  return cross(double(b[0]) - a[0], double(b[1]) - a[1], double(p[0]) - a[0],
               double(p[1]) - a[1]) < 0;
}

// Walks down through the children that the polygon touches and appends the nodes where it stops. d
// is the depth and b a running cost that rises by d * h at each branching. b is passed by value,
// so each branch spends on its own.
void cover(const FittedTree& tree, const FittedTreeNode& node, std::span<const PointXZ> polygon,
           std::uint32_t d, std::uint32_t b, std::vector<const FittedTreeNode*>& out) {
  if (!node.has_children()) {
    out.push_back(&node);
    return;
  }
  std::array<bool, 4> hit{};
  std::uint32_t h = 0;
  for (std::size_t q = 0; q < 4; ++q) {
    const FittedTreeNode* child = node.children[q].get();
    if (!child) continue;
    const float s = node_side(tree, *child);
    const PointXZ min{static_cast<float>(double(tree.x0) + double(child->cx) * s),
                      static_cast<float>(double(tree.z0) + double(child->cz) * s)};
    hit[q] = polygon_overlaps_square(polygon, min, s);
    h += hit[q] ? 1 : 0;
  }
  // Two or three hits branch while d + b is at most 7. From depth 1 and cost 0 with two hits each
  // time, the cost goes to 2, then to 2 + 2 * 2 = 6; at depth 3 the sum is 9 and the node itself
  // is taken. A single hit descends without cost.
  if (h == 2 || h == 3) {
    if (d + b > 7) {
      out.push_back(&node);
      return;
    }
    b += d * h;
  } else if (h == 4) {
    // Four hits ignore the cost: below level 1 the node stands for all its children, while levels
    // 0 and 1 are always opened.
    if (node.level > 1) {
      out.push_back(&node);
      return;
    }
    b += d * h;
  } else if (h == 0) {
    // With no cost charged yet, a node whose children all miss is still reported, so the result is
    // not left empty. After a branching such a node adds nothing.
    if (b == 0) out.push_back(&node);
    return;
  }
  for (std::size_t q = 0; q < 4; ++q) {
    if (hit[q]) cover(tree, *node.children[q], polygon, d + 1, b, out);
  }
}

}  // namespace

float node_side(const FittedTree& tree, const FittedTreeNode& node) noexcept {
  return tree.sizes[std::min(node.level, kLevels - 1)];
}

// Uses doubles until the final rounding. With x0 = 0, a node side of 256 and cx = 3, the centre is
// at 3.5 * 256 = 896.
PointXZ node_centre(const FittedTree& tree, const FittedTreeNode& node) noexcept {
  const double s = node_side(tree, node);
  return {static_cast<float>(double(tree.x0) + (double(node.cx) + 0.5) * s),
          static_cast<float>(double(tree.z0) + (double(node.cz) + 0.5) * s)};
}

FittedTreeCell node_cell(const FittedTree& tree, const FittedTreeNode& node) noexcept {
  const PointXZ c = node_centre(tree, node);
  // 0.7071 times the side is about half the diagonal, the radius of a circle around the square.
  return {node.id, c[0], c[1], node_side(tree, node) * 0.7071f};
}

FittedTree build_fitted_tree(Point3 min, Point3 max, std::span<const PointXZ> points) {
  FittedTree tree;
  const float wx = max[0] - min[0];
  const float wz = max[2] - min[2];
  // The longer side sets the square and the shorter one is centred in it: z from 0 to 60 with a
  // side of 100 gives z0 = -20 and a range up to 80.
  tree.side = std::max(wz, wx);
  tree.x0 = static_cast<float>(double(min[0]) - (double(tree.side) - double(wx)) * 0.5);
  tree.z0 = static_cast<float>(double(min[2]) - (double(tree.side) - double(wz)) * 0.5);
  tree.y0 = min[1] - 1.0f;
  // As y0 lies 1 below the lowest point, the top ends up 99 above the highest.
  tree.height = max[1] - min[1] + 100.0f;
  tree.sizes[0] = tree.side;
  for (std::size_t k = 1; k < kLevels; ++k) tree.sizes[k] = tree.sizes[k - 1] * 0.5f;

  std::vector<PointXZ> a(points.begin(), points.end());
  std::vector<PointXZ> b(points.size());
  Builder builder{tree};
  builder.build(tree.root, a, b);
  // next_id started at 1, which accounts for the root, so it now equals the number of nodes.
  tree.node_count = builder.next_id;
  return tree;
}

// Returns the deepest node whose square holds the sphere without crossing a dividing line. Height
// matters for the outer bounds alone; a sphere that leaves them gets the root.
const FittedTreeNode& fitted_tree_node_for_sphere(const FittedTree& tree, Point3 centre,
                                                  float radius) noexcept {
  const double r = radius;
  const double x = centre[0], y = centre[1], z = centre[2];
  if (x - r < tree.x0 || y - r < tree.y0 || z - r < tree.z0 ||
      x + r > double(tree.x0) + tree.side || y + r > double(tree.y0) + tree.height ||
      z + r > double(tree.z0) + tree.side) {
    return tree.root;
  }
  const FittedTreeNode* node = &tree.root;
  while (node->has_children()) {
    const PointXZ c{node->centre_x, node->centre_z};
    // The sphere reaches over a dividing line, so no one child holds it. At distances 10 and 4 a
    // radius of 5 stops here, while 4 just touches and goes on.
    if (r > std::min(std::fabs(z - c[1]), std::fabs(x - c[0]))) return *node;
    const FittedTreeNode* child = node->children[quarter_of(centre[0], centre[2], c)].get();
    if (!child) return *node;
    node = child;
  }
  return *node;
}

const FittedTreeNode* fitted_tree_leaf_at(const FittedTree& tree, Point3 p,
                                          std::uint32_t max_steps) noexcept {
  if (p[0] < tree.x0 || p[1] < tree.y0 || p[2] < tree.z0 ||
      double(p[0]) - tree.x0 > tree.side || double(p[1]) - tree.y0 > tree.height ||
      double(p[2]) - tree.z0 > tree.side) {
    return nullptr;
  }
  const FittedTreeNode* node = &tree.root;
  // When max_steps runs out first, the result is an inner node rather than a leaf; 0 steps give
  // the root.
  for (std::uint32_t step = 0; step < max_steps && node->has_children(); ++step) {
    const FittedTreeNode* child =
        node->children[quarter_of(p[0], p[2], {node->centre_x, node->centre_z})].get();
    if (!child) break;
    node = child;
  }
  return node;
}

const FittedTreeNode& fitted_tree_node_for_points(const FittedTree& tree,
                                                  std::span<const PointXZ> points) noexcept {
  const FittedTreeNode* node = &tree.root;
  for (;;) {
    const FittedTreeNode* only = nullptr;
    std::uint32_t holding = 0;
    for (const auto& child : node->children) {
      if (!child) continue;
      const double s = node_side(tree, *child);
      const double mx = double(tree.x0) + double(child->cx) * s;
      const double mz = double(tree.z0) + double(child->cz) * s;
      const bool all = std::all_of(points.begin(), points.end(), [&](const PointXZ& p) {
        // The low edge is excluded and the high edge included, so neighbours never share a point.
        // quarter_of does the reverse and gives a point on the dividing line to the high side.
        return mx < p[0] && p[0] <= mx + s && mz < p[1] && p[1] <= mz + s;
      });
      if (all) {
        ++holding;
        only = child.get();
      }
    }
    // Descends while exactly one child holds all points. An empty set fits every child and so
    // stays at the root; a leaf has none and ends the loop.
    if (holding != 1) return *node;
    node = only;
  }
}

void fitted_tree_cover(const FittedTree& tree, const FittedTreeNode& start,
                       std::span<const PointXZ> polygon, std::uint32_t depth,
                       std::uint32_t budget, std::vector<const FittedTreeNode*>& out) {
  cover(tree, start, polygon, depth, budget, out);
}

// Grows the hull one point at a time, counter-clockwise as outside_edge expects. Points on or
// inside the current hull change nothing, which also removes duplicates.
std::vector<PointXZ> convex_hull_2d(std::span<const PointXZ> points) {
  std::vector<PointXZ> hull;
  if (points.empty()) return hull;
  hull.push_back(points[0]);
  std::size_t i = 1;
  for (; i < points.size(); ++i) {
    const double dx = double(points[i][0]) - points[0][0];
    const double dz = double(points[i][1]) - points[0][1];
    // The second vertex must be more than 0.0001 from the first, or the starting edge would have
    // no usable direction.
    if (dx * dx + dz * dz > 1e-8) {
      hull.push_back(points[i]);
      ++i;
      break;
    }
  }
  if (hull.size() < 2) return hull;
  std::vector<bool> sees;
  std::vector<PointXZ> next;
  for (; i < points.size(); ++i) {
    const PointXZ p = points[i];
    const std::size_t m = hull.size();
    sees.assign(m, false);
    bool any = false;
    for (std::size_t e = 0; e < m; ++e) {
      // Two vertices already form two opposite edges. With (0, 0) and (1, 0), the point (0, 1) is
      // outside the edge going back alone, so it is added after (1, 0) and the order is
      // counter-clockwise.
      sees[e] = outside_edge(hull[e], hull[(e + 1) % m], p);
      any = any || sees[e];
    }
    if (!any) continue;
    // The edges that see a point outside a convex polygon form one run.
    std::size_t first = m;
    for (std::size_t e = 0; e < m; ++e) {
      // The run may wrap past the end of the list, so its start is the edge whose predecessor does
      // not see the point.
      if (sees[e] && !sees[(e + m - 1) % m]) {
        first = e;
        break;
      }
    }
    if (first == m) continue;  // every edge sees it: no convex run to replace
    std::size_t run = 0;
    while (run < m && sees[(first + run) % m]) ++run;
    // Edges first .. first + run - 1 go; so do the vertices between them.
    std::vector<bool> drop(m, false);
    for (std::size_t k = 1; k < run; ++k) drop[(first + k) % m] = true;
    next.clear();
    for (std::size_t v = 0; v < m; ++v) {
      if (!drop[v]) next.push_back(hull[v]);
      // The point follows the start vertex of the first removed edge. With four vertices, first =
      // 3 and run = 2, vertex 0 is dropped and the result is 1, 2, 3, p.
      if (v == first) next.push_back(p);
    }
    hull.swap(next);
  }
  return hull;
}

bool polygon_overlaps_square(std::span<const PointXZ> polygon, PointXZ min, float side) noexcept {
  // An empty polygon sets no limit and overlaps everything.
  if (polygon.empty()) return true;
  for (const PointXZ& v : polygon) {
    if (in_closed_square(v, min, side)) return true;
  }
  if (polygon.size() == 1) return false;
  const std::size_t n = polygon.size();
  bool inside = true;
  for (std::size_t e = 0; e < n && inside; ++e) {
    // Catches a square lying wholly inside the polygon, where no vertex or edge crossing would
    // show it. One corner is enough, since a partial overlap is found by the other tests.
    inside = !outside_edge(polygon[e], polygon[(e + 1) % n], min);
  }
  if (inside) return true;
  const float x1 = min[0] + side, z1 = min[1] + side;
  const std::array<PointXZ, 4> corners{PointXZ{min[0], min[1]}, PointXZ{x1, min[1]},
                                       PointXZ{x1, z1}, PointXZ{min[0], z1}};
  for (std::size_t e = 0; e < n; ++e) {
    for (std::size_t s = 0; s < 4; ++s) {
      if (segments_meet(polygon[e], polygon[(e + 1) % n], corners[s], corners[(s + 1) % 4])) {
        return true;
      }
    }
  }
  return false;
}

void build_fitted_tree_cells(const FittedTree& tree, const FittedTreeNode& start,
                             std::uint32_t level, std::vector<FittedTreeCellRecord>& out) {
  // Stops at the requested level or at an earlier leaf, so each branch ends in one record and out
  // is appended to, not cleared.
  if (start.level < level && start.has_children()) {
    for (const auto& child : start.children) {
      if (child) build_fitted_tree_cells(tree, *child, level, out);
    }
    return;
  }
  const PointXZ c = node_centre(tree, start);
  const float x = c[0], z = c[1];
  const std::array<PointXZ, 8> square{
      PointXZ{x - 0.1f, z - 0.1f}, PointXZ{x + 0.1f, z - 0.1f}, PointXZ{x + 0.1f, z - 0.1f},
      PointXZ{x - 0.1f, z - 0.1f}, PointXZ{x - 0.1f, z + 0.1f}, PointXZ{x + 0.1f, z + 0.1f},
      PointXZ{x + 0.1f, z + 0.1f}, PointXZ{x - 0.1f, z + 0.1f}};
  const std::vector<PointXZ> hull = convex_hull_2d(square);
  const FittedTreeNode& from = fitted_tree_node_for_points(tree, square);
  std::vector<const FittedTreeNode*> nodes;
  // For a leaf that holds the whole small square, the search above ends at that leaf and the cover
  // is the leaf alone.
  fitted_tree_cover(tree, from, hull, 1, 0, nodes);
  FittedTreeCellRecord record;
  record.cover.reserve(nodes.size());
  for (const FittedTreeNode* n : nodes) record.cover.push_back(node_cell(tree, *n));
  record.id = start.id;
  record.centre = {x, 0.0f, z};
  const float e = node_side(tree, start) * 0.5f;
  // Half the diagonal again: a side of 100 gives e = 50 and a radius of about 70.71.
  record.radius = std::sqrt(2.0f * e * e);
  out.push_back(std::move(record));
}

}  // namespace kvq_game::fitted_tree
