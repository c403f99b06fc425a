/*
 * Builds the quadtree over a track's polygons, knock records and walls, and answers questions with
 * it. tree_polygons_from_grid joins triangles into polygons; build_track_tree files item positions
 * in the leaves whose squares their footprints touch, then has file_solids make the filtered
 * indexes. The collect functions run a walker to its end and filter what comes back, as the leaves
 * only narrow the choice. camera_wall_clip uses up to two such walks to move a camera away from
 * walls that cross its line to the target or stand close to it.
 */
#include "kvq_physics/track_tree.hpp"
#include "kvq_physics/camera_walls.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include <fmt/format.h>

#include "kvq_base/panic.hpp"

namespace kvq_physics::track_tree {
namespace {

using quadtree::QuadNode;

struct Footprint {
  Rect rect;
  float cx = 0.0f;
  float cz = 0.0f;
};

Rect rect_of(float ax, float az, float bx, float bz) {
  return {std::min(ax, bx), std::min(az, bz), std::max(ax, bx), std::max(az, bz)};
}

bool goes_into(const Footprint& f, const Rect& sq) {
  // The centre test includes the upper edges, while the overlap test leaves them out as the walk
  // does. In a square from 0 to 32, a wall running along x = 32 fails the overlap but still goes
  // in if its centre lies on that edge.
  const bool centre_in = f.cx >= sq.min_x && f.cx <= sq.max_x && f.cz >= sq.min_z && f.cz <= sq.max_z;
  const bool overlaps = f.rect.max_x >= sq.min_x && f.rect.min_x < sq.max_x && f.rect.max_z >= sq.min_z &&
                        f.rect.min_z < sq.max_z;
  return centre_in || overlaps;
}

std::array<Rect, 4> child_squares(const Rect& sq) {
  const float mx = (sq.min_x + sq.max_x) * 0.5f;
  const float mz = (sq.min_z + sq.max_z) * 0.5f;
  // The order is the slot numbering of the quadtree walk, which works out the same squares from
  // the slot. Another order here would file items where the walk doesn't look for them.
  return {Rect{sq.min_x, sq.min_z, mx, mz}, Rect{sq.min_x, mz, mx, sq.max_z}, Rect{mx, mz, sq.max_x, sq.max_z},
          Rect{mx, sq.min_z, sq.max_x, mz}};
}

struct Builder {
  std::vector<Footprint> footprints;  // per item position
  std::uint64_t filed = 0;
  std::uint64_t limit = 0;
  bool over = false;

  void insert_inner(QuadNode& node, std::uint64_t pos, const Rect& sq, std::uint32_t depth) {
    const auto squares = child_squares(sq);
    for (std::size_t c = 0; c < 4 && !over; ++c) {
      if (goes_into(footprints[pos], squares[c])) insert(node.children->at(c), pos, squares[c], depth + 1);
    }
  }

  // A split that separates nothing only multiplies the filing.
  bool split_separates(const QuadNode& leaf, std::uint64_t pos, const Rect& sq) const {
    const auto squares = child_squares(sq);
    auto everywhere = [&](std::uint64_t p) {
      return std::all_of(squares.begin(), squares.end(), [&](const Rect& s) { return goes_into(footprints[p], s); });
    };
    if (!everywhere(pos)) return true;
    // A leaf above capacity kept growing because all it holds lies everywhere.
    if (leaf.positions.size() > quadtree::kLeafCapacity) return false;
    return !std::all_of(leaf.positions.begin(), leaf.positions.end(), everywhere);
  }

  void insert(QuadNode& node, std::uint64_t pos, const Rect& sq, std::uint32_t depth) {
    if (over) return;
    if (!node.is_leaf()) {
      insert_inner(node, pos, sq, depth);
      return;
    }
    // A full leaf splits unless it is at kMaxDepth or all its items and the new one reach all four
    // children; then it grows past its capacity instead.
    if (node.positions.size() >= quadtree::kLeafCapacity && depth < quadtree::kMaxDepth &&
        split_separates(node, pos, sq)) {
      std::vector<std::uint64_t> old = std::move(node.positions);
      node.positions = {};
      // The old entries leave the count because filing them again counts them once for each leaf
      // they end up in.
      filed -= old.size();
      old.push_back(pos);
      node.children = std::make_unique<std::array<QuadNode, 4>>();
      for (std::uint64_t p : old) insert_inner(node, p, sq, depth);
      return;
    }
    node.positions.push_back(pos);
    if (++filed > limit) over = true;
  }
};

// Segment o + f l against the wall start + e w, both parameters in [0, 1].
struct WallCross {
  bool crossed = false;
  float l = 0.0f;
};
WallCross cross_wall(walls::PointXZ o, walls::PointXZ f, const walls::WallSegment& wall) {
  const float ex = wall.end.x - wall.start.x;
  const float ez = wall.end.z - wall.start.z;
  const float dx = o.x - wall.start.x;
  const float dz = o.z - wall.start.z;
  const float s = f.x * ez - f.z * ex;
  // Zero for parallel lines and for a wall without ground length, which have no single crossing.
  // As an example, o (0, 0), f (10, 0) and a wall from (4, 1) to (4, -1) give s = -20, l = 0.4 and
  // w = 0.5.
  if (s == 0.0f) return {};
  const float l = (dz * ex - dx * ez) / s;
  const float w = (dz * f.x - dx * f.z) / s;
  return {l >= 0.0f && l <= 1.0f && w >= 0.0f && w <= 1.0f, l};
}

bool height_outside(const walls::WallSegment& wall, float h) { return h > wall.high + 3.5f || h < wall.low - 3.5f; }

// Includes the wall's rise, so a ground offset divided by it is one unit long only for a level
// wall.
float wall_length(const walls::WallSegment& wall) {
  const float ex = wall.end.x - wall.start.x;
  const float ez = wall.end.z - wall.start.z;
  const float ey = wall.end_y - wall.start_y;
  return std::sqrt(ex * ex + ez * ez + ey * ey);
}

}  // namespace

std::string TrackTreeError::message() const {
  return fmt::format("track tree: {} items would be filed in more than {} leaf positions", items, limit);
}

std::vector<TreePolygon> tree_polygons_from_grid(std::span<const collision::CollisionTriangle> triangles) {
  std::vector<TreePolygon> out;
  for (std::size_t i = 0; i < triangles.size(); ++i) {
    const auto& t = triangles[i];
    if (t.not_quads == 2) continue;
    TreePolygon poly;
    poly.triangles.push_back(static_cast<std::uint32_t>(i));
    poly.source_key = t.article;
    poly.source_index = t.primitive;
    std::array<Vec3, 4> corners{t.p0, t.p1, t.p2, {}};
    std::size_t n = 3;
    // Odd values mark a lone triangle. A 0 is half of a quad only if the next triangle is 0 too,
    // with the same article and primitive; without such a partner it is filed as a triangle and
    // single stays at its default.
    if (t.not_quads % 2 == 1) {
      poly.single = 1;
    } else if (t.not_quads == 0 && i + 1 < triangles.size()) {
      const auto& u = triangles[i + 1];
      if (u.not_quads == 0 && u.article == t.article && u.primitive == t.primitive) {
        poly.triangles.push_back(static_cast<std::uint32_t>(i + 1));
        // The second half adds only its p1 as a corner, and stepping over it keeps it from opening
        // a polygon of its own.
        corners[3] = u.p1;
        n = 4;
        ++i;
      }
    }
    Rect r{corners[0].x, corners[0].z, corners[0].x, corners[0].z};
    Vec3 sum{};
    for (std::size_t k = 0; k < n; ++k) {
      r.min_x = std::min(r.min_x, corners[k].x);
      r.min_z = std::min(r.min_z, corners[k].z);
      r.max_x = std::max(r.max_x, corners[k].x);
      r.max_z = std::max(r.max_z, corners[k].z);
      sum = sum + corners[k];
    }
    poly.rect = r;
    poly.centre = sum * (1.0f / static_cast<float>(n));
    out.push_back(std::move(poly));
  }
  return out;
}

std::expected<TrackTree, TrackTreeError> build_track_tree(std::span<const TreePolygon> polygons,
                                                          std::span<const props::KnockRecord> knocks,
                                                          std::span<const walls::WallSegment> walls,
                                                          std::span<const TreeItem> items) {
  Builder b;
  b.footprints.reserve(items.size());
  for (const TreeItem& item : items) {
    Footprint f;
    if (item.kind == quadtree::kPolygonItem && item.index < polygons.size()) {
      const TreePolygon& p = polygons[item.index];
      f = {p.rect, p.centre.x, p.centre.z};
    } else if (item.kind == quadtree::kKnockItem && item.index < knocks.size()) {
      const props::Bounds& bb = knocks[item.index].bounds;
      f = {rect_of(bb.min.x, bb.min.z, bb.max.x, bb.max.z), (bb.min.x + bb.max.x) * 0.5f,
           (bb.min.z + bb.max.z) * 0.5f};
    } else if (item.kind == quadtree::kWallItem && item.index < walls.size()) {
      const walls::WallSegment& w = walls[item.index];
      f = {rect_of(w.start.x, w.start.z, w.end.x, w.end.z), (w.start.x + w.end.x) * 0.5f,
           (w.start.z + w.end.z) * 0.5f};
    } else {
      kvq_base::panic(fmt::format("track tree item {} (kind {}) outside its list", item.index, item.kind));
    }
    b.footprints.push_back(f);
  }

  // Bounds the memory used when large items land in many leaves: 1000 items may fill 64000 +
  // 1048576 = 1112576 positions.
  b.limit = 64 * static_cast<std::uint64_t>(items.size()) + (std::uint64_t{1} << 20);
  TrackTree tree;
  tree.items.assign(items.begin(), items.end());
  const Rect root{-quadtree::kRootHalfSize, -quadtree::kRootHalfSize, quadtree::kRootHalfSize,
                  quadtree::kRootHalfSize};
  for (std::uint64_t pos = 0; pos < items.size() && !b.over; ++pos) b.insert(tree.root, pos, root, 0);
  if (b.over) return std::unexpected(TrackTreeError{items.size(), b.limit});
  quadtree::file_solids(tree);
  return tree;
}

std::vector<std::uint64_t> collect_walls_in_rect(TreeWalker& walker) {
  std::vector<std::uint64_t> out;
  collect_walls_in_rect(walker, out);
  return out;
}

// Takes every wall in the leaves reached, including walls outside the query and repeats of one
// filed in several leaves. The walker is used up afterwards, so a second call with it finds
// nothing.
void collect_walls_in_rect(TreeWalker& walker, std::vector<std::uint64_t>& out) {
  out.clear();
  while (auto p = quadtree::walk_quadtree(walker)) {
    const TreeItem& item = walker.items[*p];
    if (item.kind == quadtree::kWallItem) out.push_back(item.index);
  }
}

std::vector<std::uint64_t> collect_props_near(TreeWalker& walker, std::span<const props::KnockRecord> knocks,
                                              Vec3 point) {
  std::vector<std::uint64_t> out;
  while (auto p = quadtree::walk_quadtree(walker)) {
    const TreeItem& item = walker.items[*p];
    if (item.kind != quadtree::kKnockItem || item.index >= knocks.size()) continue;
    const props::Bounds& b = knocks[item.index].bounds;
    // The bounds must overlap a square reaching 5 each way, edges included: for point.x = 10 they
    // begin at 15 or below and end at 5 or above.
    if (b.min.x <= point.x + 5.0f && b.max.x >= point.x - 5.0f && b.min.z <= point.z + 5.0f &&
        b.max.z >= point.z - 5.0f) {
      out.push_back(item.index);
    }
  }
  return out;
}

std::vector<std::uint64_t> collect_walls_near_point(TreeWalker& walker,
                                                    std::span<const walls::WallSegment> walls, Vec3 point) {
  std::vector<std::uint64_t> out;
  collect_walls_near_point(walker, walls, point, out);
  return out;
}

void collect_walls_near_point(TreeWalker& walker, std::span<const walls::WallSegment> walls, Vec3 point,
                              std::vector<std::uint64_t>& out) {
  out.clear();
  while (auto p = quadtree::walk_quadtree(walker)) {
    const TreeItem& item = walker.items[*p];
    if (item.kind == quadtree::kWallItem && wall_within_unit(walls, item.index, point)) out.push_back(item.index);
  }
}

bool wall_within_unit(std::span<const walls::WallSegment> walls, std::uint64_t wall, Vec3 point) {
  if (wall >= walls.size()) return false;
  const walls::WallSegment& w = walls[wall];
  const float ox = w.end.x - w.start.x;
  const float oz = w.end.z - w.start.z;
  const float sx = w.start.x - point.x;
  const float sz = w.start.z - point.z;
  // Solves for the places t along the wall that lie one unit from the point, and accepts a root
  // from 0 to 1. A wall from (-5, 0.6) to (5, 0.6) with the point at the origin has a = 100, b =
  // -100, c = 24.36, disc = 256 and roots 0.58 and 0.42.
  const float a = ox * ox + oz * oz;
  const float b = 2.0f * (sx * ox + sz * oz);
  const float c = sx * sx + sz * sz - 1.0f;
  const float disc = b * b - 4.0f * a * c;
  // Negated so that NaN ends here too. A wall without ground length gets past with disc 0, but its
  // roots are 0 / 0 and fail the range tests below.
  if (!(disc >= 0.0f)) return false;
  const float root = std::sqrt(disc);
  const float t1 = (-b + root) / (2.0f * a);
  const float t2 = (-b - root) / (2.0f * a);
  return (t1 >= 0.0f && t1 <= 1.0f) || (t2 >= 0.0f && t2 <= 1.0f);
}

bool camera_wall_clip(std::span<const walls::WallSegment> walls, Vec3& camera, Vec3 target, float height,
                      bool all_heights, const TrackTree& tree) {
  WallClipScratch scratch;
  return camera_wall_clip(walls, camera, target, height, all_heights, tree, scratch);
}

bool camera_wall_clip(std::span<const walls::WallSegment> walls, Vec3& camera, Vec3 target, float height,
                      bool all_heights, const TrackTree& tree, WallClipScratch& scratch) {
  if (walls.empty()) return false;

  // First pass: the walls between the camera and its target.
  TreeWalker walker = quadtree::start_walk(tree, Rect{std::min(camera.x, target.x), std::min(camera.z, target.z),
                                                      std::max(camera.x, target.x), std::max(camera.z, target.z)},
                                           quadtree::WalkItems::walls);
  std::vector<std::uint64_t>& between = scratch.between;
  collect_walls_in_rect(walker, between);
  walls::PointXZ o{camera.x, camera.z};
  float y = camera.y;
  const float y0 = camera.y;
  bool moved = false;
  for (std::uint64_t index : between) {
    if (index >= walls.size()) continue;
    const walls::WallSegment& wall = walls[index];
    if (!all_heights && height_outside(wall, height)) continue;
    // Taken from the current o, so each wall is tested from where the last crossing left the
    // camera.
    const walls::PointXZ f{target.x - o.x, target.z - o.z};
    const WallCross x = cross_wall(o, f, wall);
    if (!x.crossed) continue;
    // Mirrors the crossing's height about y0: from 10 towards a target at 6 with l = 0.5, the
    // crossing lies at 8 and y becomes 12.
    y = 2.0f * y0 - (y + x.l * (target.y - y));
    const float len = wall_length(wall);
    const float ex = wall.end.x - wall.start.x;
    const float ez = wall.end.z - wall.start.z;
    // The crossing plus (-ez, ex) / len, so the wall's direction alone picks the side. A level
    // wall from (4, 1) to (4, -1) crossed at (4, 0) puts the camera at (5, 0), the reversed wall
    // at (3, 0). len can't be 0 here, as cross_wall finds no crossing for a wall without ground
    // length.
    o = {o.x + x.l * f.x + -ez / len, o.z + x.l * f.z + ex / len};
    camera = {o.x, y, o.z};
    moved = true;
  }
  if (moved) return true;

  // Second pass: walls within a unit of the camera push it to their road side.
  walker = quadtree::start_walk(tree, Rect{o.x - 1.0f, o.z - 1.0f, o.x + 1.0f, o.z + 1.0f}, quadtree::WalkItems::walls);
  std::vector<std::uint64_t>& near = scratch.near;
  collect_walls_near_point(walker, walls, Vec3{o.x, y0, o.z}, near);
  for (std::uint64_t index : near) {
    // Needs no range check, since wall_within_unit turns down indexes past the end of the list.
    const walls::WallSegment& wall = walls[index];
    if (!all_heights && height_outside(wall, height)) continue;
    const float len = wall_length(wall);
    const float ex = wall.end.x - wall.start.x;
    const float ez = wall.end.z - wall.start.z;
    const walls::PointXZ v{-ez / len, ex / len};
    // Looks from o against v, so only a camera on the v side and within one v of the wall is
    // moved. With a wall along x = 4 and v (1, 0), a camera at x = 4.3 gets l = 0.3 and moves to
    // 5, while one at 3.7 finds no crossing.
    const WallCross x = cross_wall(o, walls::PointXZ{-v.x, -v.z}, wall);
    if (!x.crossed) continue;
    o = {o.x - x.l * v.x + v.x, o.z - x.l * v.z + v.z};
    camera = {o.x, y0, o.z};
    moved = true;
  }
  return moved;
}

}  // namespace kvq_physics::track_tree
