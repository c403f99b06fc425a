/*
 * Turns synthetic cars into CRP bytes, runs the part builder over their articles and checks what
 * it collects: draws, lights, wheels, materials, morph sets, damage meshes and refined meshes. The
 * parts, the material context and the renderer front are shared by the articles of one car, so
 * results accumulate in article order. Most cases run headless and skip materials; those about
 * materials or mesh uploads use a front that takes them. Malformed input is covered too, with
 * oversized counts and indices that must neither drive allocation nor loops.
 */
#include "kvq_world/world/car_model/parts.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <variant>

#include "kvq_formats/crp.hpp"
#include "kvq_testkit/car.hpp"
#include "kvq_testkit/recording_core.hpp"

namespace world_car_model_parts_test {

namespace {

namespace parts = kvq_game::world::car_model::parts;
namespace crp = kvq_formats::crp;
namespace tkc = kvq_testkit::car;
namespace front_ns = kvq_renderer::front;
using Switches = std::map<std::uint32_t, std::int32_t>;

const std::vector<tkc::Vec3> kQuad = {{-1, 0, -1}, {1, 0, -1}, {1, 0.5f, 1}, {-1, 0.5f, 1}};

tkc::CarStream quad_stream(std::uint8_t level, std::uint16_t material = 0) {
  return tkc::CarStream{level, material, 3, kQuad, tkc::fan_indices(4), {}, {}, std::nullopt};
}

// The articles of a car, built one by one as the load builds them.
struct Built {
  kvq_assets::car::CarFiles files;
  parts::CarParts parts;
  parts::CarMaterialContext ctx;
  front_ns::RendererFront front = front_ns::new_headless_front(8, 8);
  std::vector<kvq_formats::bytes::Result<void>> results;

  // Builds everything in the constructor, so a test only inspects the members afterwards. Parsing
  // the header and the entry tables must succeed, while a failure inside an article is kept in
  // results for the test to examine.
  Built(const tkc::CarCrp& car, const Switches& switches = {}, bool headless = true, std::uint8_t round_level = 0,
        std::optional<crp::CrpFileBudget>* budget_out = nullptr) {
    files.crp_bytes = tkc::car_crp(car);
    files.crp = crp::parse_crp_header(files.crp_bytes).value();
    parts.headless = headless;
    parts.round_level = round_level;
    // Headless also means no materials here; a test that looks at materials must pass false.
    ctx.skip_materials = headless;
    ctx.materials = crp::crp_data_buffer_entries(files.crp, files.crp_bytes).value();
    const auto articles = crp::crp_data_buffers(files.crp, files.crp_bytes).value();
    // One budget, sized from the file's bytes, is charged by all the articles together instead of
    // starting afresh for each.
    crp::CrpFileBudget budget(files.crp_bytes.size());
    for (std::size_t a = 0; a < articles.size(); ++a) {
      results.push_back(parts::build_car_parts(parts, front, ctx, files, switches, 1, a, articles[a].entries, &budget));
    }
    // The budget is local to the constructor, so the caller gets a copy of its final state.
    if (budget_out) budget_out->emplace(budget);
  }
};

// Has one stream at level 1, so it yields one body draw when nothing gates or redirects it. The
// draw counts in the tests below rest on this.
tkc::CarArticle plain_article(std::string name = "part") {
  tkc::CarArticle a;
  a.name = std::move(name);
  a.streams = {quad_stream(1)};
  return a;
}

TEST(CarParts, SwitchTestDecidesWhetherAnArticleIsBuilt) {
  struct Case {
    std::optional<std::pair<std::uint8_t, std::uint8_t>> base;  // switch, value
    Switches map;
    bool built;
  };
  // A switch missing from the map reads as 0: that fails a required value of 2. An article without
  // a Base behaves as if it asked for switch 0 at value 0, so it is built with an empty map and
  // left out once switch 0 is 3.
  for (const Case& c : {Case{std::pair{20, 2}, {{20, 2}}, true}, Case{std::pair{20, 2}, {{20, 1}}, false},
                        Case{std::pair{20, 2}, {}, false}, Case{std::nullopt, {}, true},
                        Case{std::nullopt, {{0, 0}}, true}, Case{std::nullopt, {{0, 3}}, false}}) {
    tkc::CarCrp car;
    auto a = plain_article();
    if (c.base) {
      a.base->switch_index = c.base->first;
      a.base->switch_value = c.base->second;
    } else {
      a.base.reset();
    }
    car.articles = {a};
    Built b(car, c.map);
    // Being switched off is not an error; the result is a success that added no draws.
    ASSERT_TRUE(b.results[0].has_value());
    EXPECT_EQ(b.parts.body_draws.size(), c.built ? 1u : 0u);
  }
}

TEST(CarParts, EffectArticlesAreGatedByTheirLevelRecord) {
  struct Case {
    bool enabled;
    std::uint32_t type;
    std::uint8_t flags;
    std::size_t lights, draws;
  };
  // A disabled level record suppresses the article altogether. When enabled, type 5 yields a light
  // in place of a draw, and flag 8 adds the mirrored twin. Type 4 is drawn as an ordinary part,
  // and flag 8 then adds no light.
  for (const Case& c : {Case{false, 5, 0, 0, 0}, Case{true, 5, 0, 1, 0}, Case{true, 5, 8, 2, 0}, Case{true, 4, 8, 0, 1}}) {
    tkc::CarCrp car;
    auto a = plain_article();
    a.base->levels = {{1, c.enabled}};
    a.effect = tkc::CarEffect{};
    a.effect->type = c.type;
    a.effect->flags = c.flags;
    car.articles = {a};
    Built b(car);
    EXPECT_EQ(b.parts.lights.size(), c.lights) << c.enabled << " " << c.type;
    EXPECT_EQ(b.parts.body_draws.size(), c.draws) << c.enabled << " " << c.type;
  }
}

TEST(CarParts, MirroredTwinLight) {
  tkc::CarCrp car;
  auto a = plain_article("Light");
  a.base->kind = 6;
  // Title axes; the system light sits at (0.5, 1, 2) with axis u (1, 2, 3).
  a.effect = tkc::CarEffect{5, {{{-0.5f, 1, -2}, {-1, 2, -3}, {-4, 5, -6}, {-7, 8, -9}}}, 0x102030, 0x405060, 8, 3, 7, 4, 1, 88};
  // The second round adds a transform for level 1. The light's position and axes stay the same in
  // both rounds; the transform is kept beside them, and kind changes with it.
  for (bool with_tr : {false, true}) {
    if (with_tr) a.transforms = {{1, tkc::translation(1, 2, 3)}};
    car.articles = {a};
    Built b(car);
    ASSERT_EQ(b.parts.lights.size(), 2u);
    const auto& one = b.parts.lights[0];
    const auto& two = b.parts.lights[1];
    EXPECT_EQ(one.position, (parts::Vec3{0.5f, 1, 2}));
    EXPECT_EQ(one.axis_u, (parts::Vec3{1, 2, 3}));
    // The twin has its x position negated. Its u axis is reversed in all three components, whereas
    // the v axis, (4, 5, 6) on the first light, changes only in x.
    EXPECT_EQ(two.position, (parts::Vec3{-0.5f, 1, 2}));
    EXPECT_EQ(two.axis_u, (parts::Vec3{-1, -2, -3}));
    EXPECT_EQ(two.axis_v, (parts::Vec3{-4, 5, 6}));
    EXPECT_EQ(one.colour, 0x102030u);
    EXPECT_EQ(two.light_group, 4);
    EXPECT_EQ(one.light_group, 9);
    if (!with_tr) {
      EXPECT_EQ(one.transform, (parts::Matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
      EXPECT_EQ(two.transform, one.transform);
      EXPECT_EQ(one.kind, 0);
      EXPECT_EQ(two.kind, 0);
    } else {
      // The article's kind reaches the lights only when there is a transform; the twin then takes
      // the next number, 7. Without a transform both are 0.
      EXPECT_EQ(one.kind, 6);
      EXPECT_EQ(two.kind, 7);
      // Row 3 of the twin: m = (-1, 2, 3) against the identity's axes.
      EXPECT_EQ(two.transform[12], -1.0f);
      EXPECT_EQ(two.transform[13], 2.0f);
      EXPECT_EQ(two.transform[14], 3.0f);
    }
  }
}

TEST(CarParts, LevelsAreBuiltInAscendingOrder) {
  tkc::CarCrp car;
  auto a = plain_article();
  // Stored as 2 then 0, so the order checked below can't come from the order in the file. Byte 2
  // of the tag is the level.
  a.streams = {quad_stream(2), quad_stream(0)};
  car.articles = {a};
  Built b(car);
  ASSERT_EQ(b.parts.draw_tags.size(), 2u);
  EXPECT_EQ(b.parts.draw_tags[0][2], 0);
  EXPECT_EQ(b.parts.draw_tags[1][2], 2);
}

TEST(CarParts, AWheelWithItsTransformBecomesAWheelGroup) {
  for (bool with_tr : {true, false}) {
    tkc::CarCrp car;
    auto a = plain_article("wheel");
    a.base->switch_index = 13;
    if (with_tr) a.transforms = {{1, tkc::translation(0.8f, 0.3f, 1.2f)}};
    car.articles = {a};
    Built b(car);
    if (with_tr) {
      ASSERT_EQ(b.parts.wheels.size(), 1u);
      const auto& w = b.parts.wheels[0];
      // Loading negates x and z, so the translation (0.8, 0.3, 1.2) becomes (-0.8, 0.3, -1.2).
      EXPECT_EQ(w.centre, (parts::Vec3{-0.8f, 0.3f, -1.2f}));
      EXPECT_EQ(w.steered, 1);
      EXPECT_EQ(w.side, 1);
      EXPECT_GE(b.parts.half_track, 0.8f);
      EXPECT_TRUE(b.parts.body_draws.empty());
      EXPECT_FLOAT_EQ(b.parts.wheel_radius, 1.0f);
    } else {
      // Without a transform there is no centre to build a wheel from, so the same article falls
      // back to a plain body draw.
      EXPECT_TRUE(b.parts.wheels.empty());
      EXPECT_EQ(b.parts.body_draws.size(), 1u);
    }
  }
}

front_ns::MaterialDesc desc_of(const tkc::CarMaterial& m, bool env_enabled = false) {
  const auto bytes = tkc::car_material(m);
  const auto parsed = crp::parse_crp_mt_material(bytes, 0).value();
  parts::CarMaterialContext ctx;
  ctx.env_enabled = env_enabled;
  // The values equal 10 plus the map index, so an expected env texture of 12 means map 2 was
  // chosen.
  ctx.common_textures = {10, 11, 12};
  // Each entry is a texture and whether it has alpha: page 0 is opaque texture 5, page 1 is
  // texture 6 with alpha.
  ctx.texture_refs = {{5, false}, {6, true}};
  return parts::car_material_desc(parsed, ctx);
}

TEST(CarParts, MaterialNameTable) {
  struct Case {
    tkc::CarMaterial m;
    bool env_enabled;
    std::uint8_t refl_class;
    float amount;
    std::optional<std::uint32_t> env;
    std::uint64_t env_index;
  };
  auto mat = [](const char* name, float reflect, std::uint32_t texture = 0) {
    return tkc::CarMaterial{name, texture, 0, reflect, std::nullopt, std::nullopt};
  };
  // CarExtEnv keeps its class and strength when the environment is disabled and loses only the
  // texture; CarWindow gets a texture regardless. For windows the strength picks the map: 0.01
  // gives map 0, 0.05 gives map 1, 0.95 gives map 2. Names are case sensitive, so carwindow is
  // treated as having no reflection.
  for (const Case& c : {Case{mat("CarExtEnvNS", 0.5f), false, 1, 0.5f, std::nullopt, 1},
                        Case{mat("CarExtEnv", 0.5f), false, 1, 0.5f, std::nullopt, 1},
                        Case{mat("CarExtEnv", 0.5f), true, 1, 0.5f, 11, 1},
                        Case{mat("CarWindow", 0.97f), false, 2, 0.97f, 12, 2},
                        Case{mat("CarWindow", 0.05f), false, 2, 0.05f, 11, 1},
                        Case{mat("CarWindow", 0.95f), false, 2, 0.95f, 12, 2},
                        Case{mat("CarWindow", 0.01f), false, 2, 0.01f, 10, 0},
                        Case{mat("carwindow", 0.5f), true, 0, 0, std::nullopt, 1},
                        Case{mat("CarExt", 0.5f), true, 0, 0, std::nullopt, 1}}) {
    const auto d = desc_of(c.m, c.env_enabled);
    EXPECT_EQ(d.refl_class, c.refl_class) << c.m.name;
    EXPECT_FLOAT_EQ(d.refl_strength, c.amount) << c.m.name;
    EXPECT_EQ(d.env_texture, c.env) << c.m.name;
    EXPECT_EQ(d.sky_map, c.env ? 1 : 0) << c.m.name;
    // The index stays at 1 even where no sky map is set, so it has meaning only together with
    // sky_map.
    EXPECT_EQ(d.sky_map_index, c.env_index) << c.m.name;
  }
  // Alpha from the page, or always for wheels and windows.
  EXPECT_EQ(desc_of(mat("CarExt", 0, 1)).blended, 1);
  // Blending that comes from the page's alpha turns culling off, so both faces are drawn.
  EXPECT_EQ(desc_of(mat("CarExt", 0, 1)).cull, 0);
  EXPECT_EQ(desc_of(mat("CarExt", 0, 0)).blended, 0);
  EXPECT_EQ(desc_of(mat("CarWheel", 0, 0)).blended, 1);
  // Page 7 is past the two texture refs, which leaves the material without a texture instead of
  // failing.
  EXPECT_EQ(desc_of(mat("CarExt", 0, 7)).base_texture, std::nullopt);
  EXPECT_EQ(desc_of(mat("CarExt", 0, 1)).base_texture, 6u);
  EXPECT_EQ(desc_of(mat("CarInt", 0)).probe_off, 1);
  // The extension block: a negative extra makes CarExt paint.
  auto ext = mat("CarExt", 0.4f);
  ext.extension = tkc::CarMaterialExtension{2, 5, 1, -3};
  const auto d = desc_of(ext);
  EXPECT_EQ(d.refl_class, 1);
  EXPECT_FLOAT_EQ(d.refl_strength, 0.4f);
  EXPECT_EQ(d.blended, 1);
  // Paint is blended but keeps culling on, unlike the alpha page above.
  EXPECT_EQ(d.cull, 1);
  EXPECT_EQ(d.blend_mode, 0);
  EXPECT_EQ(d.depth_bias, 0);  // extras are off
}

TEST(CarParts, OneMaterialPerCrpMaterialAcrossArticles) {
  tkc::CarCrp car;
  car.materials = {tkc::CarMaterial{"CarExt", 0, 0, 0.2f, std::nullopt, tkc::CarMaterialLight{}},
                   tkc::CarMaterial{"CarIntShd", 0, 0, 0, std::nullopt, std::nullopt}};
  auto a = plain_article();
  // Only materials 0 and 1 exist; index 9 lies past them and must still give a drawable part.
  a.streams = {quad_stream(1, 0), quad_stream(1, 1), quad_stream(1, 9)};
  car.articles = {a, plain_article()};
  Built b(car, {}, false);
  ASSERT_EQ(b.parts.body_draws.size(), 4u);
  EXPECT_EQ(b.front.material_textures.size(), 3u);  // 0, 1 and the plain one for index 9
  // Draw 3 is the second article's only draw. It uses material 0 again and must reuse the one made
  // for the first article, which works because the context outlives a single article.
  EXPECT_EQ(b.parts.body_draws[3].material, b.parts.body_draws[0].material);
  EXPECT_EQ(b.ctx.material_lights.size(), 1u);
  EXPECT_TRUE(b.ctx.env_materials.contains(b.parts.body_draws[0].material));
  EXPECT_TRUE(b.ctx.env_materials.contains(b.parts.body_draws[1].material));
}

tkc::CarArticle curved_light(std::uint8_t level) {
  tkc::CarArticle a;
  a.name = "Light2Left";
  // An octahedron with smooth normals: every side soft, so it curves.
  const std::vector<tkc::Vec3> pts = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  std::vector<std::uint8_t> faces;
  // Picks one point from each axis pair, 2 x 2 x 2 = 8 triangles, one per octant.
  for (std::uint8_t x : {0, 1}) {
    for (std::uint8_t y : {2, 3}) {
      for (std::uint8_t z : {4, 5}) faces.insert(faces.end(), {x, y, z});
    }
  }
  // The points are passed a second time as normals: on a unit sphere around the origin a point is
  // its own normal.
  a.streams = {tkc::CarStream{level, 0, 3, pts, faces, pts, {}, std::nullopt}};
  return a;
}

TEST(CarParts, RoundingLevelsAndMorphingParts) {
  struct Case {
    std::uint8_t round_level;
    std::uint8_t level;
    bool morph;
    bool refined;
  };
  // Round level 1 refines levels up to 3 and round level 2 up to 4; the pairs 3/4 and 4/5 test
  // both sides of each limit. A morphing part is left alone even at level 1, and round level 0
  // refines nothing.
  for (const Case& c : {Case{1, 3, false, true}, Case{1, 4, false, false}, Case{2, 4, false, true},
                        Case{2, 5, false, false}, Case{2, 1, true, false}, Case{0, 1, false, false}}) {
    tkc::CarCrp car;
    auto a = curved_light(c.level);
    if (c.morph) {
      a.base->morph_kind = 2;
      auto up = a.streams[0].positions;
      for (auto& p : up) p[1] += 1;
      a.streams[0].morphs = {up};
    }
    car.articles = {a};
    Built b(car, {}, true, c.round_level);
    EXPECT_EQ(b.parts.refined_meshes.size(), c.refined ? 1u : 0u)
        << int(c.round_level) << " " << int(c.level) << " " << c.morph;
    if (c.refined) {
      // The octahedron's 8 triangles are the count before refinement; the exact count afterwards
      // is left open.
      EXPECT_EQ(b.parts.round_tris_before, 8u);
      EXPECT_GT(b.parts.round_tris_after, 8u);
    }
  }
}

TEST(CarParts, RefinedMeshesReachTheGpuAndAreBoundUnlessHeadless) {
  for (bool headless : {true, false}) {
    tkc::CarCrp car;
    car.articles = {curved_light(1)};
    kvq_assets::car::CarFiles files;
    files.crp_bytes = tkc::car_crp(car);
    files.crp = crp::parse_crp_header(files.crp_bytes).value();
    const auto articles = crp::crp_data_buffers(files.crp, files.crp_bytes).value();
    auto owned = std::make_unique<kvq_testkit::RecordingCore>();
    // Ownership moves into the front on the next line, so this raw pointer is the way to read the
    // recorded meshes and is valid only while the front lives.
    auto* core = owned.get();
    auto front = front_ns::front_with_core(std::move(owned), 8, 8);
    parts::CarParts p;
    p.headless = headless;
    p.round_level = 2;
    parts::CarMaterialContext ctx;
    ctx.skip_materials = headless;
    // A null budget is accepted, so an article can be built without a shared limit.
    ASSERT_TRUE(parts::build_car_parts(p, front, ctx, files, {}, 1, 0, articles[0].entries, nullptr).has_value());
    ASSERT_EQ(p.refined_meshes.size(), 1u);
    const auto [base, refined] = p.refined_meshes[0];
    // Headless: the base is a placeholder, the refined mesh is real.
    EXPECT_EQ(core->meshes.size(), headless ? 1u : 2u);
    // The placeholder bit keeps a base that was never uploaded apart from real mesh numbers. The
    // refined mesh is then the core's first and gets 0; otherwise the base takes 0 and the refined
    // mesh 1.
    EXPECT_EQ(base, headless ? (1u | parts::kPlaceholderMeshBit) : 0u);
    EXPECT_EQ(refined, headless ? 0u : 1u);
    std::vector<front_ns::MeshOverride> overrides;
    for (const auto& c : front.commands) {
      if (auto* o = std::get_if<front_ns::MeshOverride>(&c)) overrides.push_back(*o);
    }
    // Binding means a command that swaps the base for its refined mesh. Headless has no real base
    // to swap, so no such command may be queued.
    EXPECT_EQ(overrides.size(), headless ? 0u : 1u);
    if (!headless) {
      ASSERT_EQ(overrides.size(), 1u);
      EXPECT_EQ(overrides[0], (front_ns::MeshOverride{base, refined}));
    }
  }
}

TEST(CarParts, MorphTargetsFillTheMorphSet) {
  tkc::CarCrp car;
  auto a = plain_article("roof");
  // The morph kind is also the index into morph_sets and morph_level_count, which is why slot 1 is
  // read below.
  a.base->morph_kind = 1;
  auto up = kQuad, down = kQuad;
  for (auto& p : up) p[1] += 1;
  for (auto& p : down) p[1] -= 1;
  a.streams[0].morphs = {up, down};
  car.articles = {a};
  Built b(car);
  // The base shape counts as entry 0, so two targets give three. Entry 1 is the raised copy, 1
  // above entry 0 in y.
  EXPECT_EQ(b.parts.morph_level_count[1], 3u);
  ASSERT_EQ(b.parts.morph_sets[1].size(), 1u);
  const auto& set = b.parts.morph_sets[1][0];
  ASSERT_EQ(set.positions.size(), 3u);
  // The set names the mesh of the draw it deforms, so the two must stay in step.
  EXPECT_EQ(set.mesh, b.parts.body_draws[0].mesh);
  EXPECT_FLOAT_EQ(set.positions[1][0][1] - set.positions[0][0][1], 1.0f);
}

TEST(CarParts, DamageZonesCapAt255AndVerticesBeyondTheMapHaveNone) {
  tkc::CarCrp car;
  auto a = plain_article("door");
  a.base->class_bits = 8;
  std::vector<tkc::Vec3> dented = kQuad;
  for (auto& p : dented) p[2] -= 0.25f;
  a.streams[0].damaged = dented;
  a.streams[0].normals = {{0, 1, 0}, {0.1f, 1, 0}, {0, 1, 0.1f}, {0.1f, 1, 0.1f}};
  // Zone 3 covers vertex 0, zone 300 vertex 1 and zone 4 vertex 2. Zones are stored in a byte, so
  // 300 is capped to 255, the same value that vertex 3 gets for having no zone.
  a.zones = {{1, {kvq_testkit::crp::DzRecordLayout{3, {0}}, kvq_testkit::crp::DzRecordLayout{300, {1}},
                  kvq_testkit::crp::DzRecordLayout{4, {2}}}}};
  car.articles = {a};
  Built b(car);
  ASSERT_EQ(b.parts.damage_meshes.size(), 1u);
  const auto& d = b.parts.damage_meshes[0];
  ASSERT_EQ(d.zones.size(), 4u);
  std::multiset<std::uint8_t> zones(d.zones.begin(), d.zones.end());
  EXPECT_EQ(zones, (std::multiset<std::uint8_t>{3, 4, 255, 255}));  // vertex 3 lies beyond the map
  // The damaged shape is stored as full positions, not as offsets, so the dent of -0.25 shows only
  // after subtracting the vertex position.
  EXPECT_FLOAT_EQ(d.damage_directions[0][2] - d.vertices[0].position[2], -0.25f);
  EXPECT_EQ(b.parts.refined_damage_meshes.size(), 1u);
}

TEST(CarParts, AZoneNamingAHugeVertexSizesNothingByIt) {
  tkc::CarCrp car;
  auto a = plain_article("door");
  a.base->class_bits = 8;
  a.streams[0].damaged = kQuad;
  a.streams[0].normals = {{0, 1, 0}, {0.1f, 1, 0}, {0, 1, 0.1f}, {0.1f, 1, 0.1f}};
  // A map sized by the largest vertex number would need about 4 billion entries. Vertex 1 in the
  // same record must still receive zone 2, so the bad number is skipped and not the whole record.
  a.zones = {{1, {kvq_testkit::crp::DzRecordLayout{2, {4000000000u, 1}}}}};
  car.articles = {a};
  Built b(car);
  ASSERT_EQ(b.parts.damage_meshes.size(), 1u);
  std::multiset<std::uint8_t> zones(b.parts.damage_meshes[0].zones.begin(), b.parts.damage_meshes[0].zones.end());
  EXPECT_EQ(zones, (std::multiset<std::uint8_t>{2, 255, 255, 255}));
}

TEST(CarParts, MorphTargetsEndWhereTheTargetsEnd) {
  // Targets for every number the 16-bit index can hold: the walk ends (the
  // reader takes ids whose four bytes are all printable for tags, so the
  // first such id, target 514, is already missing), never past 2047.
  kvq_testkit::crp::CrpLayout layout;
  layout.magic = std::string(kvq_testkit::crp::kCarMagic);
  kvq_testkit::crp::ArticleLayout art;
  tkc::CarBase base;
  base.morph_kind = 3;
  art.entries.push_back(kvq_testkit::crp::tag_entry("Base", tkc::car_base(base)));
  art.entries.push_back(kvq_testkit::crp::part_entry("vt", 0, 0, kvq_testkit::crp::vertex_stream(kQuad)));
  // The index holds the target number above the low four bits, which carry the level: target m at
  // level 0 is m * 16, and 4095 * 16 = 65520 still fits 16 bits.
  for (std::uint32_t m = 1; m < 4096; ++m) {
    art.entries.push_back(kvq_testkit::crp::part_entry("vt", static_cast<std::uint16_t>(m * 16), 0,
                                                       kvq_testkit::crp::vertex_stream(kQuad)));
  }
  kvq_testkit::crp::PrimitiveLayout pr;
  pr.words_0 = {3, 0};
  pr.streams = {{0, 0, 64, 0, 0, 0x0303}};
  pr.index_records = {{0, 0x7549, 6}};
  pr.index_bytes = tkc::fan_indices(4);
  art.entries.push_back(kvq_testkit::crp::part_entry("pr", 0, 1, kvq_testkit::crp::primitive_record(pr)));
  layout.articles.push_back(art);
  kvq_assets::car::CarFiles files;
  files.crp_bytes = kvq_testkit::crp::write_crp(layout);
  files.crp = crp::parse_crp_header(files.crp_bytes).value();
  const auto articles = crp::crp_data_buffers(files.crp, files.crp_bytes).value();
  parts::CarParts p;
  p.headless = true;
  parts::CarMaterialContext ctx;
  ctx.skip_materials = true;
  auto front = front_ns::new_headless_front(8, 8);
  ASSERT_TRUE(parts::build_car_parts(p, front, ctx, files, {}, 1, 0, articles[0].entries, nullptr).has_value());
  // Target 514 has index 8224, or 0x2020, whose two bytes are both printable spaces. The walk
  // stops at that gap, leaving the base shape plus targets 1 to 513, 514 in all, although later
  // targets exist.
  EXPECT_EQ(p.morph_level_count[3], 514u);
  EXPECT_LE(p.morph_level_count[3], parts::kLastMorphTarget + 1);
  ASSERT_EQ(p.morph_sets[3].size(), 1u);
  EXPECT_EQ(p.morph_sets[3][0].positions.size(), 514u);
}

TEST(CarParts, ABaseClaimingEndlessLevelRecordsVisitsOnlyThoseItHolds) {
  tkc::CarCrp car;
  auto a = plain_article();
  // The claimed end is the largest 32-bit value while two records are present, so the walk has to
  // be bounded by the data as well as by this field.
  a.base->end_record = 0xFFFFFFFFu;
  a.base->levels = {{2, true}, {1, true}};
  a.effect = tkc::CarEffect{};
  car.articles = {a};
  Built b(car);
  // Two enabled records still give a single light, and each level is counted once.
  EXPECT_EQ(b.parts.lights.size(), 1u);
  EXPECT_EQ(b.parts.level_counts[0], 1);
  EXPECT_EQ(b.parts.level_counts[1], 1);
}

TEST(CarParts, ABrokenArticleIsTheOnlyError) {
  tkc::CarCrp car;
  auto a = plain_article();
  // The quad has vertices 0 to 3, so index 9 must be rejected before it is used to read a vertex.
  a.streams[0].indices = {0, 1, 9};  // names a vertex the stream lacks
  car.articles = {a};
  Built b(car);
  // The header and tables still parse; the failure is reported by the article's own result, with a
  // message that names the bad index.
  ASSERT_FALSE(b.results[0].has_value());
  EXPECT_NE(b.results[0].error().message().find("CRP vertex index"), std::string::npos);
}

}  // namespace

}  // namespace world_car_model_parts_test
