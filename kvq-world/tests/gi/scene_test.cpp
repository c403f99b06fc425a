// The bounce-light scene over a synthetic track's materials and hand-built
// meshes: welding, what each material gives, the geometry rules and the sun.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "kvq_formats/crp/buffers.hpp"
#include "kvq_testkit/crp.hpp"
#include "kvq_world/gi.hpp"
#include "../world/scene_fixture.hpp"

namespace gi_scene_test {

namespace {

namespace gi = kvq_game::gi;
using kvq_assets::mesh::MeshPart;
using kvq_assets::mesh::MeshVertex;
using kvq_assets::track::TrackPart;

// Materials after road (0) and grass (1), the CRP's lit ones.
enum Material : std::uint16_t { kWall = 2, kOpaque = 3, kLeaf = 4, kClear = 5, kCut = 6, kKeep = 7 };

// An RMth record holding only an op-8 block whose second word is `second`.
std::vector<std::uint8_t> op8_material(const std::string& name, std::uint32_t second) {
  kvq_testkit::crp::RmthLayout r;
  r.name = name;
  r.passes = {{0, 1, 0}};
  r.ops = {{0x30, 8, 0, 0}};
  std::vector<std::uint8_t> params(24, 0);
  params[4] = static_cast<std::uint8_t>(second);
  r.blocks = {{0x30, params, {}, {}}};
  return kvq_testkit::crp::rmth_record(r);
}

kvq_testkit::track::TrackFolderOptions day_options() {
  kvq_testkit::track::TrackFolderOptions o;
  o.scene.self_lit = false;
  o.ground_tiles = false;
  o.extra_materials = {{"wall", "wall"}, {"Opaque", "glas"}, {"leaf", "glas"},
                       {"Opaque", "clr"}, {"cut", "glas"}, {"keep", "glas"}};
  o.extra_textures = {{"wall", {200, 100, 50, 255}}, {"glas", {10, 20, 30, 128}}, {"clr", {9, 9, 9, 5}}};
  o.extra_entries.push_back({"RMth", op8_material("cut", 2), 1});
  o.extra_entries.push_back({"RMth", op8_material("keep", 1), 1});
  return o;
}

MeshVertex vertex(gi::Vec3 p, gi::Vec3 n, float grey = 1.0f) {
  MeshVertex v;
  v.position = p;
  v.normal = n;
  v.colour = {grey, grey, grey, 1};
  return v;
}

// One triangle facing up at x.
MeshPart triangle_at(float x, std::uint16_t material) {
  MeshPart m;
  m.group = material;
  m.mesh.vertices = {vertex({x, 0, 0}, {0, 1, 0}), vertex({x + 1, 0, 0}, {0, 1, 0}), vertex({x, 0, 1}, {0, 1, 0})};
  m.mesh.indices = {0, 1, 2};
  return m;
}

TrackPart instance(std::vector<std::vector<MeshPart>> levels, std::uint64_t id = 0) {
  TrackPart p;
  p.article = id;
  for (std::size_t s = 0; s < levels.size(); ++s) p.lods.push_back({static_cast<std::uint8_t>(s), std::move(levels[s])});
  return p;
}

// The track's material table as its load reads it.
struct LoadedMaterials {
  explicit LoadedMaterials(const kvq_assets::track::TrackAssets& assets)
      : materials(kvq_assets::track::read_crp_index_buffers(assets).value_or(decltype(materials){})) {
    if (auto r = kvq_formats::crp::crp_rmth_materials(assets.crp, assets.crp_bytes)) rmth = std::move(*r);
  }
  kvq_game::world::material_sets::MaterialTable table() const { return {materials, {}, rmth}; }
  std::vector<kvq_formats::crp::CrpMaterial> materials;
  std::vector<kvq_formats::crp::RmthRecord> rmth;
};

gi::GiSceneBuild build(const scene_fixture::LoadedTrack& t, std::vector<TrackPart> parts,
                       const gi::MeshFilter& left_out = {}) {
  return gi::build_gi_scene(t.assets, LoadedMaterials(t.assets).table(), parts, left_out, std::nullopt);
}

const scene_fixture::LoadedTrack& day_track() {
  static const scene_fixture::LoadedTrack t(day_options());
  return t;
}

}  // namespace

TEST(GiScene, WeldsCoincidingVerticesWithLikeNormals) {
  gi::GiScene scene;
  gi::WeldMap map;
  // Within the 0.01 grid; the second normal within the 0.85 cosine, the third opposed.
  const std::vector<MeshVertex> a{vertex({1, 2, 3}, {0, 1, 0})};
  const std::vector<MeshVertex> b{vertex({1.001f, 2, 3}, {0.3f, 1, 0}), vertex({1, 2, 3}, {0, -1, 0})};
  EXPECT_EQ(gi::weld_receivers(a, kvq_assets::track::kIdentity4, map, scene), (std::vector<std::uint32_t>{0}));
  EXPECT_EQ(gi::weld_receivers(b, kvq_assets::track::kIdentity4, map, scene), (std::vector<std::uint32_t>{0, 1}));
  ASSERT_EQ(scene.receiver_positions.size(), 2u);
  EXPECT_EQ(scene.receiver_positions[0], (gi::Vec3{1, 2, 3}));  // the first vertex's
  // Unnormalised sums until the build normalises them.
  EXPECT_GT(scene.receiver_normals[0][0], 0.2f);
  EXPECT_GT(scene.receiver_normals[0][1], 1.9f);
}

TEST(GiScene, MaterialsGiveAlbedoOpacityAndReceivers) {
  struct Case {
    std::uint16_t material;
    std::size_t triangles;
    float opacity;
    bool receives;
    gi::Vec3 albedo;
  } const cases[] = {
      {kWall, 1, 1.0f, true, {200 / 255.0f, 100 / 255.0f, 50 / 255.0f}},
      {kOpaque, 1, 1.0f, true, {10 / 255.0f, 20 / 255.0f, 30 / 255.0f}},  // alpha, named "Opaque"
      {kLeaf, 0, 0, false, {}},                                            // alpha, another name: dropped
      {kClear, 0, 0, true, {}},                                            // no pixel above alpha 10
      {kCut, 0, 0, false, {}},                                             // op-8 data, second word 2
      {kKeep, 1, 1.0f, true, {10 / 255.0f, 20 / 255.0f, 30 / 255.0f}},    // op-8 data, another word
      {0, 1, 1.0f, false, {0.5f, 0.5f, 0.5f}},                             // the road: lit by its colour op
      {99, 1, 1.0f, false, {0.5f, 0.5f, 0.5f}},                            // past the list
  };
  for (const auto& c : cases) {
    const auto b = build(day_track(), {instance({{triangle_at(0, c.material)}})});
    SCOPED_TRACE(c.material);
    ASSERT_EQ(b.scene.triangles.size(), c.triangles);
    EXPECT_EQ(b.parts.size(), c.receives ? 1u : 0u);
    EXPECT_EQ(b.scene.receiver_count(), c.receives ? 3u : 0u);
    if (c.triangles == 0) continue;
    EXPECT_FLOAT_EQ(b.scene.opacity[0], c.opacity);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(b.scene.albedo[0][k], c.albedo[k], 1e-6f);
  }
}

TEST(GiScene, GeometryRules) {
  MeshPart trailing = triangle_at(0, kWall);
  trailing.mesh.indices = {0, 1, 2, 2, 1};  // 3n + 2
  MeshPart past = triangle_at(5, kWall);
  past.mesh.indices = {0, 1, 2, 0, 1, 3};  // 3 is past this sub-mesh's vertices
  TrackPart moved = instance({{trailing, past}, {triangle_at(10, kWall)}}, 42);
  moved.transform[3] = {100, 0, 0, 1};
  const auto b = build(day_track(), {moved});
  // The second level adds receivers only.
  ASSERT_EQ(b.scene.triangles.size(), 2u);
  EXPECT_EQ(b.scene.triangles[1], (std::array<std::uint32_t, 3>{3, 4, 5}));
  EXPECT_EQ(b.scene.positions.size(), 6u);
  EXPECT_EQ(b.scene.positions[3], (gi::Vec3{105, 0, 0}));
  ASSERT_EQ(b.parts.size(), 3u);
  EXPECT_EQ(b.parts[2].level, 1u);
  EXPECT_EQ(b.parts[2].mesh_id, 42u);
  EXPECT_EQ(b.parts[2].receivers, (std::vector<std::uint32_t>{6, 7, 8}));
  EXPECT_EQ(b.scene.receiver_normals[0], (gi::Vec3{0, 1, 0}));
  // A left-out instance adds nothing.
  const std::vector<TrackPart> parts{moved};
  const auto none = build(day_track(), parts, [](const TrackPart&) { return true; });
  EXPECT_TRUE(none.scene.positions.empty());
  EXPECT_TRUE(none.parts.empty());
}

TEST(GiScene, AverageTextureColour) {
  kvq_assets::texture::DecodedTexture t;
  t.width = 128;
  t.height = 128;  // over 4096 pixels: the next level is sampled
  t.levels = {std::vector<std::uint8_t>(128 * 128 * 4, 0),
              {255, 0, 0, 255, 0, 255, 0, 11, 0, 0, 255, 10, 9, 9, 9, 0, 1, 2}};  // a stray tail byte pair
  const auto c = gi::average_texture_color(t);
  EXPECT_FLOAT_EQ(c[0], 0.5f);
  EXPECT_FLOAT_EQ(c[1], 0.5f);
  EXPECT_FLOAT_EQ(c[2], 0.0f);
  EXPECT_FLOAT_EQ(c[3], 0.5f);
  t.levels.pop_back();
  EXPECT_EQ(gi::average_texture_color(t), (std::array<float, 4>{0.5f, 0.5f, 0.5f, 0.0f}));
}

TEST(GiScene, SunDirection) {
  auto t = day_track().assets;
  EXPECT_FALSE(gi::gi_sun_direction(t));  // no sky settings
  kvq_formats::sky::SkyBin sky;
  sky.tail_words = {std::bit_cast<std::uint32_t>(3.0f), std::bit_cast<std::uint32_t>(4.0f)};
  sky.params_a = {0.0f, 0.0f, 0.0f, 5.0f};  // no rotation or curvature, height 5
  sky.tail_scale = 2.0f;
  t.sky_settings = sky;
  const auto sun = gi::gi_sun_direction(t);
  ASSERT_TRUE(sun);
  const float l = std::sqrt(50.0f);
  EXPECT_NEAR((*sun)[0], 3 / l, 1e-6f);
  EXPECT_NEAR((*sun)[1], 5 / l, 1e-6f);
  EXPECT_NEAR((*sun)[2], 4 / l, 1e-6f);
  const auto sloped = sky;
  sky.tail_words = {0, 0};  // straight up
  t.sky_settings = sky;
  EXPECT_FALSE(gi::gi_sun_direction(t));
  // A night track (a lit colour op in its render materials) has no sun under the same sky.
  auto night_options = day_options();
  night_options.extra_entries.push_back(
      {"RMth", kvq_testkit::crp::rmth_record({"night", {}, {{0, 0x8002, 0, 0}}, {}, {}, {}, {}}), 1});
  scene_fixture::LoadedTrack night(night_options);
  night.assets.sky_settings = sloped;
  EXPECT_FALSE(gi::gi_sun_direction(night.assets));
}

}  // namespace gi_scene_test
