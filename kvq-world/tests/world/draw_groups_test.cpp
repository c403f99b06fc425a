/*
 * Small hand-built meshes, shapes and keys go through the draw-group functions, and the results
 * are compared with values worked out by hand. The upload tests pass groups and a material binder
 * to a renderer front, either headless or built around a recording core, and then read back mesh
 * ids, flags and centres. Mesh ids count up across groups in upload order, so the expected numbers
 * depend on the order in which the meshes are listed. The remaining tests need no renderer.
 */
#include "kvq_world/world/draw_groups.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "kvq_testkit/recording_core.hpp"

namespace world_draw_groups_test {

namespace {

using namespace kvq_game::world::draw_groups;
using kvq_assets::mesh::MeshVertex;
using kvq_game::world::prop_shapes::PropShape;
using kvq_game::world::smackables::TrackArticle;
using kvq_physics::quadtree::TreeItem;

// Translation by (10, 20, 30), in row-vector form.
constexpr Matrix kMoved{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};

MeshVertex vertex(float x, float y, float z) {
  MeshVertex v;
  v.position = {x, y, z};
  return v;
}

// The box of the three vertices runs from (0, 0, -2) to (2, 4, 1), so its centre is (1, 2, -0.5),
// which kMoved carries to (11, 22, 29.5). The mean of the vertices is a different point, so the
// centre checks tell the two apart. The indices stay even when there are no vertices.
MeshDescriptor mesh(std::uint16_t material, bool with_vertices) {
  MeshDescriptor d;
  if (with_vertices) d.vertices = {vertex(0, 0, 0), vertex(2, 4, -2), vertex(1, 1, 1)};
  d.indices = {0, 1, 2};
  d.material = material;
  return d;
}

TEST(DrawGroups, FlagsAndCentres) {
  // Pass classes: 0x21 is class 1, 0x10 class 0, 2 class 2.
  const std::vector<std::uint32_t> classes{0x21, 0x10, 2};
  struct Case {
    const char* name;
    MeshDescriptor d;
    std::uint16_t flags;
    bool centre;
  };
  // Bit 0 is set in each case. Bit 1 joins it for class 0 and for a material past the table, which
  // is treated like class 0. Bit 2 marks class 1, but not without vertices, and it goes together
  // with a recorded centre.
  const std::vector<Case> cases{
      {"pass class 1 with vertices", mesh(0, true), 5, true},
      {"pass class 1 without vertices", mesh(0, false), 1, false},
      {"pass class 0", mesh(1, true), 3, false},
      {"pass class 2", mesh(2, true), 1, false},
      {"past the table", mesh(3, true), 3, false},
  };
  std::vector<GroupEntry> entries{{7, {}}, {9, {}}};
  for (const auto& c : cases) entries[0].meshes.push_back(c.d);
  entries[1].meshes.push_back(mesh(0, true));

  auto front = kvq_renderer::front::new_headless_front(1, 1);
  // Key 0 is an old entry that the upload must overwrite; key 99 belongs to no uploaded mesh and
  // must survive.
  MeshCentres centres{{0, Vec3{-1, -1, -1}}, {99, Vec3{5, 5, 5}}};
  std::vector<std::uint16_t> asked;
  const MaterialBinder bind = [&](RendererFront&, std::uint16_t m) {
    // The log shows one call per mesh, with no merging of repeated materials: material 0 is asked
    // for three times.
    asked.push_back(m);
    return MaterialId{100u + m};
  };
  const auto lists = upload_draw_lists(front, classes, centres, kMoved, bind, entries);
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[0].tag, 7);
  EXPECT_EQ(lists[1].tag, 9);
  ASSERT_EQ(lists[0].items.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const DrawItem& item = lists[0].items[i];
    EXPECT_EQ(item.mesh, i);
    EXPECT_EQ(item.material, 100u + cases[i].d.material);
    EXPECT_EQ(item.flags, cases[i].flags);
    EXPECT_EQ(item.model, kMoved);
    EXPECT_EQ(centres.contains(static_cast<std::uint32_t>(i)), cases[i].centre);
    // Every other field is the neutral item's.
    DrawItem neutral = item;
    // Clearing the four fields checked above leaves an item that must equal a default one, so a
    // stray value in another field fails here.
    neutral.mesh = 0, neutral.material = 0, neutral.flags = 0, neutral.model = DrawItem{}.model;
    EXPECT_EQ(neutral, DrawItem{});
  }
  EXPECT_EQ(centres.at(0), (Vec3{11, 22, 29.5f}));  // replaced
  // The first group takes ids 0 to 4, so 5 is the single mesh of the second group.
  EXPECT_EQ(centres.at(5), (Vec3{11, 22, 29.5f}));
  EXPECT_EQ(centres.at(99), (Vec3{5, 5, 5}));
  EXPECT_EQ(asked, (std::vector<std::uint16_t>{0, 0, 1, 2, 3, 0}));
}

TEST(DrawGroups, UploadsReachTheCore) {
  auto owned = std::make_unique<kvq_testkit::RecordingCore>();
  // The front takes ownership of the core below; this raw pointer stays usable as long as the
  // front lives.
  auto* core = owned.get();
  auto front = kvq_renderer::front::front_with_core(std::move(owned), 1, 1);
  const std::vector<GroupEntry> entries{{3, {mesh(0, true), mesh(1, false)}}};
  const MaterialBinder bind = [](RendererFront&, std::uint16_t m) { return MaterialId{m}; };
  const auto pairs = upload_mesh_pairs(front, bind, entries);
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].tag, 3);
  EXPECT_EQ(pairs[0].meshes, (std::vector<std::pair<MeshId, MaterialId>>{{0, 0}, {1, 1}}));
  ASSERT_EQ(core->meshes.size(), 2u);
  EXPECT_EQ(core->meshes[0].vertex_bytes.size(), 3u * 48u);
  EXPECT_EQ(core->meshes[0].indices, (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_EQ(front.mesh_slots[1].vertex_bytes, 48u);  // an empty mesh keeps one vertex
}

// A point is the mesh's value paired with its reference moved by the matrix. A reference left at
// zero lands on the translation itself, (10, 20, 30). A group without meshes keeps its place as an
// empty list.
TEST(DrawGroups, ReferencePoints) {
  GroupEntry e{0, {mesh(0, false), mesh(0, false)}};
  e.meshes[0].reference = {1, 2, 3};
  e.meshes[0].value = 11;
  e.meshes[1].value = 12;
  const auto points = group_reference_points(kMoved, std::vector<GroupEntry>{e, GroupEntry{}});
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0], (std::vector<std::pair<std::uint32_t, Vec3>>{{11, {11, 22, 33}}, {12, {10, 20, 30}}}));
  EXPECT_TRUE(points[1].empty());
}

TEST(DrawGroups, TrackTreeOrder) {
  std::vector<TrackArticle> articles(7);
  articles[0].geometry_kind = 3;
  articles[1].geometry_kind = 0;
  articles[2].geometry_kind = 1;  // animated: only through the leading shapes
  articles[3].geometry_kind = 0;  // in the set, nothing of it
  articles[4].geometry_kind = 0;  // not in the set
  // articles[5]: kind unreadable
  articles[6].geometry_kind = 0;
  const std::vector<std::uint64_t> take{0, 1, 2, 3, 5, 6};
  const std::vector<std::uint64_t> collision{1, 0, 1, 2, 4, 5, 6, 99};
  std::vector<PropShape> shapes(5);
  shapes[0].article = 2;
  shapes[1].article = 1;
  shapes[2].article = 0;
  shapes[3].article = 1;
  shapes[4].article = 5;
  const std::vector<std::uint64_t> leading{0, 4};
  const auto order = track_tree_order(articles, leading, take, collision, shapes);
  // Pairs are (1, shape index) or (0, collision index). The leading shapes 0 and 4 come first,
  // then the kind 0 articles: article 1 gives collisions 0 and 2 and shape 3, the later of its two
  // shapes, and article 6 gives collision 6. The kind 3 article 0 follows with collision 1 and
  // shape 2. Collision 99 names no article and drops out.
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected{
      {1, 0}, {1, 4}, {0, 0}, {0, 2}, {1, 3}, {0, 6}, {0, 1}, {1, 2}};
  ASSERT_EQ(order.size(), expected.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(order[i].kind, expected[i].first) << i;
    EXPECT_EQ(order[i].index, expected[i].second) << i;
  }
}

TEST(DrawGroups, MapsAndKeyedRecords) {
  const std::vector<std::uint64_t> keys{5, 9, 5};
  const auto map = index_map(keys, 100);
  // Values are the base plus the key's position. Key 5 stands at 0 and 2 and the later one wins,
  // giving 102.
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at(9), 101u);
  EXPECT_EQ(map.at(5), 102u);

  struct Prop {
    std::uint64_t index;
    Matrix matrix;
  };
  const std::vector<Prop> props{{3, kMoved}, {4, Matrix{}}};
  const auto matrices =
      prop_matrix_map(std::span<const Prop>(props), [](const Prop& p) { return p.index; },
                      [](const Prop& p) { return p.matrix; });
  EXPECT_EQ(matrices.at(3), kMoved);
  EXPECT_EQ(matrices.size(), 2u);

  DrawItem item;
  item.mesh = 4;
  const std::vector<DrawItem> items{item, item};
  // The near mark changes between 9999 and 10000, and key 0 counts as near.
  for (const auto& [key, near] : {std::pair{9999u, 1}, std::pair{10000u, 0}, std::pair{0u, 1}}) {
    SCOPED_TRACE(key);
    const auto records = keyed_draw_records(items, key);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].key, key);
    EXPECT_EQ(records[1].item.near, near);
    EXPECT_EQ(records[1].item.mesh, 4u);
  }
}

}  // namespace

}  // namespace world_draw_groups_test
