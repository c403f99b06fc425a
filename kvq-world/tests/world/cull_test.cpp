#include "kvq_world/world/cull.hpp"

#include <gtest/gtest.h>

#include "track_fixture.hpp"

namespace world_cull_test {

namespace {

using namespace kvq_game::world::cull;
namespace ft = kvq_game::fitted_tree;
namespace props = kvq_game::world::props;
namespace anim = kvq_game::world::anim;
using namespace track_fixture;

// Looking along +z from the origin; the title's right is -x then.
PatchView ahead_view() {
  PatchView v;
  v.frustum.eye = {0, 0, 0};
  v.frustum.forward = {0, 0, 1};
  v.frustum.right = {-1, 0, 0};
  v.frustum.up = {0, 1, 0};
  v.frustum.slope_x = 1;
  v.frustum.slope_y = 1;
  v.frustum.near = 0.5f;
  v.frustum.max_distance = 500;
  v.frustum.far_scale = 1;
  v.wedge_slope = 1;
  v.lod_scale = 1;
  return v;
}

PropRecord prop(std::uint32_t kind, Sphere s, std::vector<std::uint16_t> distances = {1000}) {
  PropRecord p;
  p.name = "p";
  p.kind = kind;
  p.sphere = s;
  p.box_min = {s[0] - s[3], s[1] - s[3], s[2] - s[3]};
  p.box_max = {s[0] + s[3], s[1] + s[3], s[2] + s[3]};
  p.draw_distance = 600;
  for (std::uint16_t d : distances) p.lod_levels.push_back(LodLevel{d});
  return p;
}

TEST(CircleOutsideWedge, LookingDown) {
  PatchView v = ahead_view();
  v.frustum.forward = {0, -1, 0};
  EXPECT_TRUE(circle_outside_wedge(v, 60, 0, 5));
  EXPECT_FALSE(circle_outside_wedge(v, 60, 0, 10));  // 60 - 50 = 10 is not above 10
  EXPECT_FALSE(circle_outside_wedge(v, 0, -40, 0));
}

TEST(CircleOutsideWedge, HorizontalWedge) {
  const PatchView v = ahead_view();
  struct Case {
    float x, z, r;
    bool outside;
  };
  for (const Case& c : {Case{0, 100, 0, false},     // straight ahead
                        Case{0, -100, 0, true},     // behind
                        Case{0, -100, 80, false},   // behind but reaching in
                        Case{90, 100, 0, false},    // inside the 45-degree edge
                        Case{-120, 100, 5, true},   // beyond the other edge
                        Case{0, 520, 10, true},     // past max_distance by more than r
                        Case{0, 520, 20, false},
                        Case{0, 500, 0, false},          // at max_distance exactly
                        Case{0, 500.00003f, 0, true},    // the next float beyond it
                        Case{0, 499.99997f, 0, false},   // the float before it
                        Case{0, 510, 10, false},         // past it by the radius exactly
                        Case{0, 510.0001f, 10, true},    // by a hair more
                        Case{0, 511, 10, true},
                        Case{-100, 100, 0, false},       // on an edge: a zero margin
                        Case{100, 100, 0, false},        // on the other edge
                        Case{-100.0001f, 100, 0, true}}) {
    EXPECT_EQ(circle_outside_wedge(v, c.x, c.z, c.r), c.outside) << c.x << " " << c.z;
  }
}

TEST(ObjectVisibility, AHidingWallAnywhereInTheList) {
  // Walls are tested four at a time: the one across the sight line hides
  // wherever it stands in lists of one to nine, the others stand aside.
  const std::vector<LodLevel> levels{{200}};
  const Vec3 behind{0, 0, 100};
  for (std::uint8_t raised = 0; raised < 2; ++raised) {
    for (std::size_t n = 1; n <= 9; ++n) {
      for (std::size_t at = 0; at < n; ++at) {
        std::vector<OccludingWall> walls;
        for (std::size_t i = 0; i < n; ++i) {
          walls.push_back(i == at ? OccludingWall{-10, 50, 20, 0, raised}
                                  : OccludingWall{30 + 5.0f * static_cast<float>(i), 50, 20, 0, 1});
        }
        PatchView v = ahead_view();
        v.walls = walls;
        EXPECT_FALSE(object_visibility(v, props::kKindAsStored, 600, behind, 1, levels)) << n << " " << at;
        EXPECT_EQ(object_visibility(v, props::kKindEnlarged, 600, behind, 1, levels).has_value(), raised == 0)
            << n << " " << at;
      }
    }
  }
}

TEST(ObjectVisibility, WallsDistanceAndLevels) {
  PatchView v = ahead_view();
  const std::vector<OccludingWall> wall0{{-10, 50, 20, 0, 0}};
  const std::vector<OccludingWall> wall1{{-10, 50, 20, 0, 1}};
  const std::vector<LodLevel> levels{{0}, {5}, {200}};
  const Vec3 behind{0, 0, 100};

  v.walls = wall0;
  EXPECT_TRUE(object_visibility(v, props::kKindEnlarged, 600, behind, 1, levels).has_value());
  EXPECT_FALSE(object_visibility(v, props::kKindAsStored, 600, behind, 1, levels).has_value());
  v.walls = wall1;
  EXPECT_FALSE(object_visibility(v, props::kKindEnlarged, 600, behind, 1, levels).has_value());
  v.walls = {};

  // At the eye: key 0, the first level whose distance is above 0.
  v.frustum.near = 0;
  EXPECT_EQ(object_visibility(v, props::kKindAsStored, 0, {0, 0, 0}, 1, levels),
            (Visibility{1, 0}));
  // Kind 0 at 100 with radius 1: the bit rule takes 10000 to 103.0625, and
  // (103.0625 - 1)^2 = 10416.75 rounds to 10417.
  EXPECT_EQ(object_visibility(v, props::kKindAsStored, 0, behind, 1, levels),
            (Visibility{2, 10417}));
  // Kind 1: the squared distance itself, limited by the draw distance.
  EXPECT_EQ(object_visibility(v, props::kKindEnlarged, 600, behind, 1, levels),
            (Visibility{2, 10000}));
  EXPECT_FALSE(object_visibility(v, props::kKindEnlarged, 99, behind, 1, levels).has_value());
  // No level far enough, or outside the frustum: hidden.
  const std::vector<LodLevel> near_only{{50}};
  EXPECT_FALSE(object_visibility(v, props::kKindAsStored, 0, behind, 1, near_only).has_value());
  EXPECT_FALSE(object_visibility(v, props::kKindAsStored, 0, {0, 0, -100}, 1, levels).has_value());
}

TEST(ObjectVisibility, DistanceKeysRoundHalfwayToEven) {
  // Kind 1 keys the squared distance itself, rounded to the nearest whole
  // value, halfway cases to the even one.
  PatchView v = ahead_view();
  v.frustum.near = 0;
  const std::vector<LodLevel> levels{{1000}};
  struct Case {
    Vec3 centre;
    float key;
  };
  for (const Case& c : {Case{{0, 0, 0}, 0}, Case{{0.5f, 0, 0.5f}, 0}, Case{{0.5f, 0, 1.5f}, 2},
                        Case{{1, 0.5f, 1.5f}, 4}, Case{{0, 1.5f, 1.5f}, 4}, Case{{0.5f, 0, 2.5f}, 6},
                        Case{{0.5f, 1, 2.5f}, 8}, Case{{0.25f, 0, 1.5f}, 2}, Case{{0.75f, 0, 1.5f}, 3},
                        Case{{0, 0, 299.999f}, 89999}}) {
    const auto seen = object_visibility(v, props::kKindEnlarged, 600, c.centre, 5, levels);
    ASSERT_TRUE(seen) << c.centre[2];
    EXPECT_EQ(seen->distance_key, c.key) << c.centre[0] << " " << c.centre[1] << " " << c.centre[2];
  }
}

TEST(PropCullCells, OrderByKindAndCells) {
  const ft::FittedTree tree = ft::build_fitted_tree({0, 0, 0}, {64, 10, 64}, {});
  std::vector<PropRecord> list{prop(props::kKindAsStored, {8, 1, 8, 1}), PropRecord{},
                               prop(props::kKindPlaced, {40, 1, 40, 1}),
                               prop(props::kKindAsStored, {32, 1, 32, 1})};
  const PropCells cells = prop_cull_cells(tree, list);
  EXPECT_EQ(cells.order, (std::vector<std::uint32_t>{1, 0xFFFFFFFF, 0, 2}));
  EXPECT_TRUE(cells.cells[1].empty());
  ASSERT_EQ(cells.cells[2].size(), 1u);
  EXPECT_EQ(cells.cells[2][0],
            ft::node_cell(tree, ft::fitted_tree_node_for_sphere(tree, {40, 1, 40}, 1)));
  ASSERT_EQ(cells.cells[0].size(), 1u);  // a small box inside one leaf
  EXPECT_EQ(cells.cells[0][0], (CullCell{2, 8, 8, 16 * 0.7071f}));
  EXPECT_EQ(cells.cells[3].size(), 4u);  // the box across the root's centre
}

TEST(InstanceCullRecords, SlotsAndCells) {
  const ft::FittedTree tree = ft::build_fitted_tree({0, 0, 0}, {64, 10, 64}, {});
  std::vector<CullInstance> inst(4);
  inst[0].sphere = {8, 1, 8, 1};
  inst[0].tag = 1;
  inst[0].prop_index = 1;
  inst[1].tag = 1;
  inst[1].prop_index = 7;  // outside the slot table
  inst[2].sphere = {40, 1, 40, 1};
  const std::vector<std::int32_t> slots{5, 9};
  std::int32_t next = 20;
  const auto records = instance_cull_records(tree, inst, slots, next);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0], (InstanceCullRecord{2, 8, 8, 16 * 0.7071f, 9, {8, 1, 8}}));
  EXPECT_EQ(records[1].draw_slot, -1);
  EXPECT_EQ(records[2].draw_slot, 20);
  EXPECT_EQ(records[3].draw_slot, 21);
  EXPECT_EQ(next, 22);
}

TEST(CollectVisibleObjects, PropsThenInstances) {
  const PatchView v = ahead_view();
  std::vector<PropRecord> list{prop(props::kKindAsStored, {0, 0, 100, 1}), PropRecord{},
                               prop(props::kKindAsStored, {0, 0, 100, 1}),
                               prop(props::kKindAsStored, {0, 0, 100, 1})};
  const std::vector<std::vector<CullCell>> cells{
      {{4, 0, -300, 1}, {7, 0, 100, 1}},  // the first cell inside the wedge gives the node
      {},
      {{3, 0, -300, 1}},  // every cell outside
      {}};                // no cells at all: tested, node 0
  const std::vector<std::int32_t> slots{11, 12, 13, 14};
  std::vector<CullInstance> inst(2);
  inst[0].placed = true;
  inst[0].sphere = {0, 0, 100, 1};
  inst[0].lod_levels = {{1000}};
  inst[1].sphere = {0, 0, 100, 1};
  const std::vector<InstanceCullRecord> records{{9, 0, 100, 1, 30, {0, 0, 100}},
                                                {9, 0, 100, 1, 31, {0, 0, 100}}};
  std::vector<VisibleObject> out;
  collect_visible_objects(list, cells, slots, inst, records, v, out);
  const float key = 10417;  // see ObjectVisibility
  const std::vector<VisibleObject> expect{{1, 0, 7, 11, key}, {}, {}, {1, 0, 0, 14, key},
                                          {1, 0, 9, 30, key}, {}};
  EXPECT_EQ(out, expect);
}

TEST(FittedTreeInput, PropsAndPlacements) {
  EXPECT_TRUE(fitted_tree_input(track_of({article("a", base_at({0, 0, 0}, 1))}), {}, {})
                  .points.empty());
  const TreeInput none = fitted_tree_input(track_of({article("a", base_at({0, 0, 0}, 1))}),
                                           std::vector<PropRecord>{PropRecord{}}, {});
  EXPECT_TRUE(none.points.empty());
  EXPECT_EQ(none.min, (Vec3{0, 0, 0}));
  EXPECT_EQ(none.max, (Vec3{0, 0, 0}));

  tk::ArticleLayout a = article("a", base_at({5, 5, 5}, 1));
  tk::EntryLayout vt = tk::part_entry("vt", 0, 0, tk::vertex_stream(std::vector<std::array<float, 3>>{{4, 5, 6}}));
  a.entries.push_back(vt);
  const auto track = track_of({a});
  const std::vector<PropRecord> list = props::prop_records(track);
  const TreeInput in = fitted_tree_input(track, list, {});
  EXPECT_EQ(in.min, (Vec3{4, 4, 4}));
  EXPECT_EQ(in.max, (Vec3{6, 6, 6}));
  EXPECT_EQ(in.points, (std::vector<PointXZ>{{4, 6}}));

  Placement moved{0, anim::kIdentity};
  moved.matrix[3] = {100, 0, 0, 1};
  const std::vector<Placement> placements{moved, Placement{3, anim::kIdentity}};
  const TreeInput placed = fitted_tree_input(track, {}, placements);
  EXPECT_EQ(placed.min, (Vec3{104, 4, 4}));
  EXPECT_EQ(placed.max, (Vec3{106, 6, 6}));
  EXPECT_EQ(placed.points, (std::vector<PointXZ>{{4, 6}}));  // in the article's own frame
}

TEST(MeshBoundsThrough, GrowsByCarriedPositions) {
  props::Matrix4 m = anim::kIdentity;
  m[3] = {1, 2, 3, 1};
  Vec3 lo{0, 0, 0}, hi{0, 0, 0};
  EXPECT_FALSE(mesh_bounds_through({}, m, lo, hi));
  const std::vector<Vec3> pts{{1, 1, 1}, {-5, 0, 0}};
  EXPECT_TRUE(mesh_bounds_through(pts, m, lo, hi));
  EXPECT_EQ(lo, (Vec3{-4, 0, 0}));
  EXPECT_EQ(hi, (Vec3{2, 3, 4}));
}

}  // namespace

}  // namespace world_cull_test
