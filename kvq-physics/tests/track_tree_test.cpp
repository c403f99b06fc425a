#include "kvq_physics/track_tree.hpp"
#include "kvq_physics/camera_walls.hpp"

#include <algorithm>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "kvq_base/panic.hpp"
#include "kvq_testkit/physics.hpp"
#include "kvq_testkit/props.hpp"

namespace {

using namespace kvq_physics;
using namespace kvq_physics::track_tree;
namespace tk_props = kvq_testkit::props;

std::vector<std::uint64_t> walk_all(const TrackTree& tree, Rect q) {
  TreeWalker w = quadtree::start_walk(tree, q);
  std::vector<std::uint64_t> out;
  while (auto p = quadtree::walk_quadtree(w)) out.push_back(*p);
  return out;
}

std::uint32_t max_depth(const quadtree::QuadNode& n, std::uint32_t d = 0) {
  if (n.is_leaf()) return d;
  std::uint32_t m = d;
  for (const auto& c : *n.children) m = std::max(m, max_depth(c, d + 1));
  return m;
}

std::uint64_t filed(const quadtree::QuadNode& n) {
  if (n.is_leaf()) return n.positions.size();
  std::uint64_t s = 0;
  for (const auto& c : *n.children) s += filed(c);
  return s;
}

TEST(TreePolygons, QuadsSinglesAndLeftOut) {
  namespace pk = kvq_testkit::physics;
  auto tris = pk::flat_quads(2, 1, 10.0f);  // two quads: faces 0 and 1
  for (std::size_t i = 0; i < tris.size(); ++i) tris[i].primitive = i / 2;
  auto single = pk::triangle({0, 0, 20}, {5, 0, 20}, {0, 0, 25});
  single.not_quads = 1;
  auto skipped = single;
  skipped.not_quads = 2;
  tris.push_back(single);
  tris.push_back(skipped);
  const auto polys = tree_polygons_from_grid(tris);
  ASSERT_EQ(polys.size(), 3u);
  EXPECT_EQ(polys[0].triangles, (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(polys[1].triangles, (std::vector<std::uint32_t>{2, 3}));
  EXPECT_EQ(polys[2].single, 1);
  EXPECT_FLOAT_EQ(polys[0].rect.max_x, 10.0f);
  EXPECT_FLOAT_EQ(polys[0].rect.max_z, 10.0f);
  // The centre counts the second triangle's P1, here the shared far corner.
  EXPECT_FLOAT_EQ(polys[0].centre.x, 7.5f);
  EXPECT_FLOAT_EQ(polys[0].centre.z, 5.0f);
}

TEST(TrackTree, SmallTrackIsOneLeafAndEveryWalkSeesAll) {
  std::vector<walls::WallSegment> ws;
  for (int i = 0; i < 48; ++i) ws.push_back(tk_props::wall_line(i * 100.0f, 0, i * 100.0f + 5, 0));
  const auto tree = build_track_tree({}, {}, ws, tk_props::all_items(0, 0, 48)).value();
  EXPECT_TRUE(tree.root.is_leaf());
  EXPECT_EQ(walk_all(tree, {-1, -1, 1, 1}).size(), 48u);
  TreeWalker w = quadtree::start_walk(tree, {-1, -1, 1, 1}, quadtree::WalkItems::solids);
  std::size_t solids = 0;
  while (quadtree::walk_quadtree(w)) ++solids;
  EXPECT_EQ(solids, 48u);
}

TEST(TrackTree, WalksVisitOnlyOverlappingLeaves) {
  std::vector<walls::WallSegment> ws;
  for (int i = 0; i < 400; ++i) {
    const float x = -4000.0f + (i % 20) * 400.0f, z = -4000.0f + (i / 20) * 400.0f;
    ws.push_back(tk_props::wall_line(x, z, x + 1, z + 1));
  }
  const auto tree = build_track_tree({}, {}, ws, tk_props::all_items(0, 0, ws.size())).value();
  ASSERT_FALSE(tree.root.is_leaf());
  const auto hits = walk_all(tree, {-4010, -4010, -3990, -3990});
  EXPECT_LT(hits.size(), 48u);
  EXPECT_NE(std::find(hits.begin(), hits.end(), 0u), hits.end());
  // Nothing far away comes up.
  for (std::uint64_t p : hits) EXPECT_LT(ws[p].start.x, 0.0f);
}

// Road, props and walls filed together, in mixed order: a walk of the
// solids brings up exactly what the full walk brings up without the road (a
// walk of the props or of the walls: without everything else), in its order
// and with its repeats, over small, large, empty and far queries.
TEST(TrackTree, SolidsWalkIsTheFullWalkWithoutTheRoad) {
  namespace pk = kvq_testkit::physics;
  std::uint64_t seed = 11;
  const auto next = [&seed] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<float>(seed >> 40) / static_cast<float>(1u << 24);
  };
  const auto polygons = tree_polygons_from_grid(pk::flat_quads(40, 40, 5.0f, 0.0f, -100.0f, -100.0f));
  std::vector<props::KnockRecord> ks;
  std::vector<walls::WallSegment> ws;
  for (int i = 0; i < 120; ++i) ks.push_back(tk_props::pole_prop(next() * 200 - 100, next() * 200 - 100, 0.5f));
  for (int i = 0; i < 120; ++i) {
    const float x = next() * 200 - 100, z = next() * 200 - 100;
    ws.push_back(tk_props::wall_line(x, z, x + next() * 30 - 15, z + next() * 30 - 15));
  }
  std::vector<TreeItem> items;
  for (std::uint64_t i = 0, k = 0, w = 0; i < polygons.size(); ++i) {
    items.push_back({quadtree::kPolygonItem, i});
    if (i % 13 == 5 && k < ks.size()) items.push_back({quadtree::kKnockItem, k++});
    if (i % 13 == 9 && w < ws.size()) items.push_back({quadtree::kWallItem, w++});
  }
  const auto tree = build_track_tree(polygons, ks, ws, items).value();
  ASSERT_GT(max_depth(tree.root), 3u);
  const auto solids = [&](Rect q, quadtree::WalkItems which) {
    TreeWalker w = quadtree::start_walk(tree, q, which);
    std::vector<std::uint64_t> out;
    while (auto p = quadtree::walk_quadtree(w)) out.push_back(*p);
    return out;
  };
  struct Kind {
    quadtree::WalkItems which;
    std::function<bool(std::uint64_t)> kept;
  };
  const std::vector<Kind> kinds{
      {quadtree::WalkItems::solids, [](std::uint64_t k) { return k != quadtree::kPolygonItem; }},
      {quadtree::WalkItems::knocks, [](std::uint64_t k) { return k == quadtree::kKnockItem; }},
      {quadtree::WalkItems::walls, [](std::uint64_t k) { return k == quadtree::kWallItem; }}};
  // Queries on the squares' edges, where the walk's half-open splits decide
  // where a walk may start; inverted and NaN queries reach nothing.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<Rect> queries{{-8192, -8192, 8192, 8192}, {500, 500, 600, 600}, {0, 0, 0, 0},
                            {0, 0, 5, 5},       {-5, -5, 0, 0},         {-3, 61, 3, 64},
                            {64, 64, 70, 70},   {60, -4, 64, 0},        {-64, -64, -60, -60},
                            {32, 32, 32, 32},   {40, 40, 36, 44},       {nan, 10, 12, 14}};
  for (int i = 0; i < 400; ++i) {
    const float x = next() * 220 - 110, z = next() * 220 - 110, size = i % 4 == 0 ? next() * 60 : next() * 6;
    queries.push_back({x, z, x + size, z + size});
  }
  for (const Kind& kind : kinds) {
    // Some walks start below the root.
    const auto& starts = tree.solids[static_cast<std::size_t>(kind.which) - 1].start_nodes;
    EXPECT_TRUE(std::any_of(starts.begin(), starts.end(), [](std::uint32_t n) { return n != 0; }));
    std::size_t seen = 0;
    for (const Rect& q : queries) {
      std::vector<std::uint64_t> want = walk_all(tree, q);
      std::erase_if(want, [&](std::uint64_t p) { return !kind.kept(tree.items[p].kind); });
      ASSERT_EQ(solids(q, kind.which), want) << static_cast<int>(kind.which) << ": " << q.min_x << " " << q.min_z
                                             << " " << q.max_x << " " << q.max_z;
      seen += want.size();
    }
    EXPECT_GT(seen, 200u) << static_cast<int>(kind.which);
  }
  // A tree of road alone has no solids to walk.
  const auto road = build_track_tree(polygons, {}, {}, tk_props::all_items(polygons.size(), 0, 0)).value();
  for (const Kind& kind : kinds) {
    TreeWalker w = quadtree::start_walk(road, {-8192, -8192, 8192, 8192}, kind.which);
    EXPECT_FALSE(quadtree::walk_quadtree(w));
  }
}

TEST(TrackTree, FiledByOverlapAlone) {
  // 48 walls low-low, then one whose centre is low-low but whose rectangle
  // reaches into high x: after the split it is filed in both halves.
  std::vector<walls::WallSegment> ws;
  for (int i = 0; i < 48; ++i) ws.push_back(tk_props::wall_line(-100.0f - i, -100, -99.0f - i, -99));
  ws.push_back(tk_props::wall_line(-300, -50, 100, -50));
  const auto tree = build_track_tree({}, {}, ws, tk_props::all_items(0, 0, ws.size())).value();
  ASSERT_FALSE(tree.root.is_leaf());
  const auto& high = (*tree.root.children)[3].positions;  // high x, low z
  EXPECT_EQ(high, (std::vector<std::uint64_t>{48}));
  EXPECT_EQ(walk_all(tree, {50, -60, 60, -40}), (std::vector<std::uint64_t>{48}));
}

TEST(TrackTree, FortyNineInOneDeepSquareStopAtDepthTwelve) {
  // Each item small and apart from the others down to depth 12, where a
  // leaf no longer splits.
  std::vector<walls::WallSegment> ws;
  for (int i = 0; i < 49; ++i) {
    const float x = 1.0f + i * 0.05f;
    ws.push_back(tk_props::wall_line(x, 1.0f, x + 0.01f, 1.01f));
  }
  const auto tree = build_track_tree({}, {}, ws, tk_props::all_items(0, 0, ws.size())).value();
  EXPECT_EQ(max_depth(tree.root), 12u);
  EXPECT_EQ(filed(tree.root), 49u);
}

TEST(TrackTree, ItemsOverOnePointDoNotSplitForever) {
  // 200 items covering the same spot go into all four children of every
  // square around it: no split separates them, so the tree stays small.
  std::vector<walls::WallSegment> ws(200, tk_props::wall_line(-1, -1, 1, 1));
  const auto tree = build_track_tree({}, {}, ws, tk_props::all_items(0, 0, ws.size())).value();
  EXPECT_TRUE(tree.root.is_leaf());
  EXPECT_EQ(tree.root.positions.size(), 200u);
  EXPECT_EQ(walk_all(tree, {0, 0, 0, 0}).size(), 200u);
}

TEST(TrackTree, FilingPastTheLimitIsAnError) {
  // Small items spread over the root, then many spanning all of it: every
  // split separates a small one, but each wide item is filed in every leaf.
  std::vector<walls::WallSegment> ws;
  for (int i = 0; i < 100; ++i) {
    const float x = -8000.0f + (i % 10) * 1600.0f, z = -8000.0f + (i / 10) * 1600.0f;
    ws.push_back(tk_props::wall_line(x, z, x + 0.001f, z));
  }
  for (int i = 0; i < 600; ++i) ws.push_back(tk_props::wall_line(-8192, -8192, 8192, 8192));
  const auto r = build_track_tree({}, {}, ws, tk_props::all_items(0, 0, ws.size()));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().limit, 64u * ws.size() + (1u << 20));
  EXPECT_NE(r.error().message().find("track tree"), std::string::npos);
}

TEST(TrackTree, BadItemIndexIsABrokenInvariant) {
  std::vector<walls::WallSegment> ws{tk_props::wall_line(0, 0, 1, 1)};
  const std::vector<TreeItem> items{{quadtree::kWallItem, 1}};
  const auto no_hook = kvq_base::set_panic_hook([](const kvq_base::PanicInfo&) {});
  EXPECT_THROW((void)build_track_tree({}, {}, ws, items), kvq_base::Panic);
  kvq_base::set_panic_hook(no_hook);
}

TEST(WallWithinUnit, Circle) {
  const std::vector<walls::WallSegment> ws{
      tk_props::wall_line(-5, 0.5f, 5, 0.5f),   // passes 0.5 from the point
      tk_props::wall_line(-5, 2, 5, 2),         // 2 away
      tk_props::wall_line(-0.3f, 0, 0.3f, 0),   // wholly inside the circle
      tk_props::wall_line(0.5f, 0, 3, 0),       // starts inside, leaves it
  };
  EXPECT_TRUE(wall_within_unit(ws, 0, {0, 0, 0}));
  EXPECT_FALSE(wall_within_unit(ws, 1, {0, 0, 0}));
  EXPECT_FALSE(wall_within_unit(ws, 2, {0, 0, 0}));
  EXPECT_TRUE(wall_within_unit(ws, 3, {0, 0, 0}));
}

TEST(CollectProps, BoundsWithinFive) {
  std::vector<props::KnockRecord> ks{tk_props::pole_prop(4, 0, 0.5f), tk_props::pole_prop(6, 0, 0.5f), tk_props::pole_prop(20, 0, 0.5f)};
  const auto tree = build_track_tree({}, ks, {}, tk_props::all_items(0, 3, 0)).value();
  TreeWalker w = quadtree::start_walk(tree, {-3, -3, 3, 3});
  EXPECT_EQ(collect_props_near(w, ks, {0, 0, 0}), (std::vector<std::uint64_t>{0}));
}

struct ClipCase {
  const char* name;
  Vec3 camera;
  Vec3 target;
  float height;
  bool all_heights;
  bool moved;
  Vec3 want;
};

TEST(CameraWallClip, Cases) {
  // A wall along x = 0 from z = -10 to z = 10: its side (-E.z, E.x) is -x.
  const std::vector<walls::WallSegment> ws{tk_props::wall_line(-3, -10, -3, 10, 0, 2), tk_props::wall_line(0, -10, 0, 10, 0, 2)};
  const auto tree = build_track_tree({}, {}, ws, tk_props::all_items(0, 0, ws.size())).value();
  const std::vector<ClipCase> cases{
      // Behind both walls, target at +x: moved once per wall, each time to
      // the wall's -x side, so it ends just before the second.
      {"two crossings", {-5, 1, 0}, {5, 1, 0}, 1, false, true, {-1, 1, 0}},
      {"from the road side", {5, 1, 0}, {-2, 1, 0}, 1, false, true, {-1, 1, 0}},
      {"height filtered", {-5, 1, 0}, {5, 1, 0}, 6, false, false, {-5, 1, 0}},
      {"all heights", {-5, 1, 0}, {5, 1, 0}, 6, true, true, {-1, 1, 0}},
      // Within a unit of the wall on its side, nothing between camera and
      // target: pushed out to a unit from it.
      {"unit circle", {-0.5f, 1, 0}, {-2, 1, 0}, 1, false, true, {-1, 1, 0}},
      {"unit circle, far side", {0.5f, 1, 0}, {2, 1, 0}, 1, false, false, {0.5f, 1, 0}},
      {"clear", {5, 1, 0}, {8, 1, 0}, 1, false, false, {5, 1, 0}},
  };
  // The kept lists give the same clips, each refilled from empty.
  WallClipScratch scratch;
  scratch.between = {7, 7, 7};
  for (const ClipCase& c : cases) {
    Vec3 cam = c.camera;
    EXPECT_EQ(camera_wall_clip(ws, cam, c.target, c.height, c.all_heights, tree), c.moved) << c.name;
    EXPECT_NEAR(cam.x, c.want.x, 1e-5f) << c.name;
    EXPECT_NEAR(cam.y, c.want.y, 1e-5f) << c.name;
    EXPECT_NEAR(cam.z, c.want.z, 1e-5f) << c.name;
    Vec3 kept = c.camera;
    EXPECT_EQ(camera_wall_clip(ws, kept, c.target, c.height, c.all_heights, tree, scratch), c.moved) << c.name;
    EXPECT_EQ(kept, cam) << c.name;
  }
  Vec3 cam{-5, 1, 0};
  EXPECT_FALSE(camera_wall_clip({}, cam, {5, 1, 0}, 1, false, tree));
}

}  // namespace
