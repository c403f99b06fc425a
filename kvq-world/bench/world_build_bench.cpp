// The track scene's prop and draw builders over a synthetic track: 125
// smackables (64 from placed instances), the prop shapes of those instances
// and of the articles, 2000 meshes uploaded to a headless front with their
// draw lists and tree order, the material sets, the car lighting colours and
// a prop track sampled for every smackable. The goal: under 20 ms.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "kvq_world/world/car_model/keyframes.hpp"
#include "kvq_world/world/car_model/lighting_params.hpp"
#include "kvq_world/world/draw_groups.hpp"
#include "kvq_world/world/material_sets.hpp"
#include "kvq_world/world/prop_shapes.hpp"
#include "kvq_world/world/smackables.hpp"

namespace {

using namespace kvq_game::world;
using kvq_physics::Vec3;

constexpr int kArticles = 200;
constexpr int kInstances = 64;
// Must stay a multiple of 8, because make_track builds kMeshes / 8 groups of eight and a remainder
// would be dropped.
constexpr int kMeshes = 2000;
constexpr int kMaterials = 64;

// Input for all the builders, tied together by index: definitions[i] describes articles[i], while
// classes, materials, codes and textures each have one entry per material number. Adding to one of
// these lists means adding to its partners.
struct Track {
  kvq_formats::animdefs::AnimDefs defs;
  std::vector<smackables::TrackArticle> articles;
  std::vector<smackables::ArticleDefinition> definitions;
  std::vector<smackables::SceneInstance> instances;
  std::vector<draw_groups::GroupEntry> groups;
  std::vector<std::uint32_t> classes;
  std::vector<kvq_formats::crp::CrpMaterial> materials;
  std::vector<std::string> codes;
  std::vector<kvq_assets::texture::DecodedTexture> textures;
  std::vector<std::pair<std::uint16_t, std::uint32_t>> material_map;
  std::vector<std::uint64_t> collision_articles;
  kvq_formats::ini::IniFile ini;
};

// A box of 12 triangles around the origin.
kvq_formats::crp::CrpPrimitive box_primitive(float w) {
  kvq_formats::crp::CrpPrimitive p;
  // Corners 0 to 3 lie on the -w side in z and 4 to 7 on the +w side. The base is at y 0 and the
  // top at y 2, so w changes only the footprint.
  const float c[8][3] = {{-w, 0, -w}, {w, 0, -w}, {w, 2, -w}, {-w, 2, -w},
                         {-w, 0, w},  {w, 0, w},  {w, 2, w},  {-w, 2, w}};
  const int tris[12][3] = {{0, 1, 2}, {0, 2, 3}, {4, 6, 5}, {4, 7, 6}, {0, 4, 5}, {0, 5, 1},
                           {3, 2, 6}, {3, 6, 7}, {0, 3, 7}, {0, 7, 4}, {1, 5, 6}, {1, 6, 2}};
  // Writes the corners out triangle by triangle without sharing, giving 36 positions and no index
  // list.
  for (const auto& t : tris) {
    for (int i : t) p.positions.push_back({c[i][0], c[i][1], c[i][2]});
  }
  p.words_0 = {3, 0};
  return p;
}

// Everything is computed from loop counters, with no random input, so each run builds the same
// track and timings can be compared.
Track make_track() {
  Track t;
  auto anim = [](std::string tag, std::string cls) {
    kvq_formats::animdefs::AnimDef d;
    d.tag = std::move(tag);
    d.collidetype = std::move(cls);
    d.audiotype = "kAudPylon";
    d.mass = 3.0f;
    return d;
  };
  // The three definitions differ only in tag and collision type; the articles below use the
  // numbers 1 to 3 to match these tags.
  t.defs.anims = {anim("1", "kSmackable"), anim("2", "kBox"), anim("3", "kCylinder")};

  for (int i = 0; i < kArticles; ++i) {
    smackables::TrackArticle a;
    a.parsed.emplace();
    a.parsed->name = "ART" + std::to_string(i);
    a.parsed->material.emplace();
    a.parsed->primitives.push_back(box_primitive(0.5f + 0.01f * static_cast<float>(i)));
    a.has_geometry = true;
    // The animation number repeats every three articles and the geometry kind every two, so all
    // six pairs turn up in each run of six. Article 4 has animation 2 and kind 0.
    a.anim = static_cast<std::uint32_t>(1 + i % 3);
    a.geometry_kind = i % 2 == 0 ? 0 : 3;
    a.box = {Vec3{-1, 0, -1}, Vec3{1, 2, 1}};
    smackables::Matrix4 m = smackables::kIdentity4;
    // The fourth row holds the translation: article 10 stands at x 10, z 3.
    m[3] = {static_cast<float>(i), 0, static_cast<float>(i % 7), 1};
    a.placement = m;
    // Copied rather than moved, because the definition below still reads a's animation number and
    // positions.
    t.articles.push_back(a);

    smackables::ArticleDefinition d;
    d.matrix = m;
    d.article = static_cast<std::uint64_t>(i);
    d.anim = a.anim;
    std::vector<Vec3> points;
    // The definition repeats the article's own 36 positions, so builders that read either one work
    // on the same shape.
    for (const auto& p : a.parsed->primitives[0].positions) points.push_back({p[0], p[1], p[2]});
    d.vertex_lists.push_back(std::move(points));
    t.definitions.push_back(std::move(d));
  }
  for (int i = 0; i < kInstances; ++i) {
    smackables::SceneInstance s;
    s.axes = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    s.position = {static_cast<float>(i), 0, 5};
    s.id = static_cast<std::uint64_t>(i);
    s.class_number = 1;
    s.prop_flag = 1;
    t.instances.push_back(s);
  }

  // 250 groups of eight meshes with 36 vertices each, 72,000 vertices in all; the tag cycles
  // through 0 to 3.
  for (int g = 0; g < kMeshes / 8; ++g) {
    draw_groups::GroupEntry e;
    e.tag = static_cast<std::uint8_t>(g % 4);
    for (int k = 0; k < 8; ++k) {
      draw_groups::MeshDescriptor d;
      for (int v = 0; v < 36; ++v) {
        kvq_assets::mesh::MeshVertex mv;
        mv.position = {static_cast<float>(v), static_cast<float>(k), static_cast<float>(g)};
        d.vertices.push_back(mv);
        // Indices simply count up, as no vertex is shared: 36 indices for 12 triangles.
        d.indices.push_back(static_cast<std::uint32_t>(v));
      }
      // Wraps at 66 while the track has 64 materials, so some meshes carry numbers 64 and 65, past
      // the end of the material lists. Group 8 starts with mesh 64 and so material 64; mesh 66 is
      // back at 0.
      d.material = static_cast<std::uint16_t>((g * 8 + k) % (kMaterials + 2));
      e.meshes.push_back(std::move(d));
    }
    t.groups.push_back(std::move(e));
  }
  for (int i = 0; i < kMaterials; ++i) {
    t.classes.push_back(static_cast<std::uint32_t>(i % 3));
    kvq_formats::crp::CrpMaterial m;
    m.name = "mat" + std::to_string(i);
    t.materials.push_back(m);
    // Every fourth code starts with wtr, 16 of the 64: material 4 is wtr4 and material 5 is tex5.
    // The texture takes the same string as its name, which links it to its material.
    t.codes.push_back((i % 4 == 0 ? "wtr" : "tex") + std::to_string(i));
    kvq_assets::texture::DecodedTexture tex;
    tex.name = t.codes.back();
    tex.width = tex.height = 64;
    // One byte value fills the whole image, the fourth byte of each texel included, so that byte
    // differs between textures, from 0 up to 189 for the last. i * 3 stays within a byte for up to
    // 86 materials.
    tex.levels.push_back(std::vector<std::uint8_t>(64 * 64 * 4, static_cast<std::uint8_t>(i * 3)));
    tex.has_alpha = true;
    t.textures.push_back(std::move(tex));
    t.material_map.emplace_back(static_cast<std::uint16_t>(i), static_cast<std::uint32_t>(1000 + i));
  }
  // 800 entries over 200 articles, so each article is listed four times; entry 203 names article 3
  // again. The order builder thus has to cope with duplicates.
  for (int i = 0; i < kArticles * 4; ++i) t.collision_articles.push_back(static_cast<std::uint64_t>(i % kArticles));
  t.ini = kvq_formats::ini::parse_ini("[header]\ntint=0,1,1,1\nambient=0,0.4,0.4,0.4\nlightdecal=0,1,0.9,0.8\n");
  return t;
}

void BM_TrackWorldBuilders(benchmark::State& state) {
  // Built once outside the loop and const, so every pass starts from the same input and setup is
  // not timed.
  const Track t = make_track();
  const draw_groups::Matrix matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const draw_groups::MaterialBinder bind = [](kvq_renderer::front::RendererFront& f, std::uint16_t m) {
    // A number the front already has is used as it is; any other gets a newly created default
    // material.
    return m < f.material_textures.size() ? m : kvq_renderer::front::create_material(f, {});
  };
  const std::vector<car_model::keyframes::TransformKey> keys(6);
  std::size_t smackable_count = 0;
  for (auto _ : state) {
    // A new front for each pass, as uploads into a shared one would pile up and later passes would
    // not start from the same state. Creating it counts toward the time.
    auto front = kvq_renderer::front::new_headless_front(1280, 720);
    auto props = smackables::collect_smackables(t.articles, t.definitions, t.instances, t.defs);
    smackable_count = props.size();
    auto shapes = prop_shapes::prop_shapes_from_instances(t.articles, t.definitions, t.instances, t.defs);
    auto article_shapes = prop_shapes::prop_shapes_from_articles(t.articles, t.defs);
    // Instance shapes come first and article shapes after them; the knock records below follow
    // that same order, one per shape.
    shapes.insert(shapes.end(), article_shapes.begin(), article_shapes.end());
    std::vector<kvq_physics::props::KnockRecord> knocks;
    knocks.reserve(shapes.size());
    for (const auto& s : shapes) knocks.push_back(prop_shapes::to_knock_record(s));

    draw_groups::MeshCentres centres;
    auto lists = draw_groups::upload_draw_lists(front, t.classes, centres, matrix, bind, t.groups);
    // Takes every article in index order. Articles 0 to 3 are also in the leading list, so they
    // reach the order builder through both.
    std::vector<std::uint64_t> take(t.articles.size());
    for (std::uint64_t i = 0; i < take.size(); ++i) take[i] = i;
    const std::vector<std::uint64_t> leading{0, 1, 2, 3};
    // Needs the joined shape list, so it has to come after the insert above.
    auto order = draw_groups::track_tree_order(t.articles, leading, take, t.collision_articles, shapes);

    const material_sets::MaterialTable table{t.materials, t.codes, {}};
    material_sets::ValueSet water;
    // Must run before the translucent pass, which takes the water set as an input and would
    // otherwise see it empty.
    material_sets::collect_water_materials(t.material_map, table, water);
    material_sets::IndexSet translucent;
    material_sets::collect_translucent_materials(t.material_map, table, t.textures, water, translucent);
    const auto lighting = car_model::lighting_params::read_car_lighting_params(t.ini);

    // One pose per collected prop from the same keys; only the last argument changes, so prop 3
    // passes 21.
    for (std::uint32_t i = 0; i < props.size(); ++i) {
      auto pose = car_model::keyframes::smackable_transform(keys, 0.5f, {1, 1, 1}, 0.3f, {0, 0, 0}, i * 7);
      benchmark::DoNotOptimize(pose);
    }
    // Nothing else reads these results, so without these calls the optimizer could drop work that
    // leads to them.
    benchmark::DoNotOptimize(knocks);
    benchmark::DoNotOptimize(lists);
    benchmark::DoNotOptimize(order);
    benchmark::DoNotOptimize(translucent);
    benchmark::DoNotOptimize(lighting);
  }
  state.counters["smackables"] = static_cast<double>(smackable_count);
}
BENCHMARK(BM_TrackWorldBuilders)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
