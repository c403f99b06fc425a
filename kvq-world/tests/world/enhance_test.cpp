/*
 * Two kinds of test share this code. Some call a single helper with small values: sun direction,
 * sky flag, boxes, ambient level, first trigger. The others build a whole track scene through
 * build(), with FakeServices standing in for the lighting and texture work, and then examine the
 * returned world, the captured log or the labels the fake recorded. The fake's members must be set
 * before build() runs, and so must the forced-off switch, which is shared by the whole program and
 * outlives a single test.
 */
#include "kvq_world/world/enhance.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "kvq_settings/enhanced/settings.hpp"
#include "kvq_platform/env.hpp"
#include "kvq_testkit/hdpack.hpp"
#include "scene_fixture.hpp"

namespace world_enhance_test {

namespace {

namespace en = kvq_game::world::enhance;
namespace hd = kvq_game::world::hd_twins;
using kvq_game::world::records::PointBox;
using kvq_game::world::Vec3;

// Straight down, (0, -1, 0), is the answer whenever the sky gives no usable direction: no sky at
// all, a default one, or one whose scale makes each term zero.
TEST(Enhance, SunDirection) {
  EXPECT_EQ(en::sun_direction(std::nullopt), (Vec3{0, -1, 0}));
  kvq_formats::sky::SkyBin sky;  // a file too short for the values reads zeros
  EXPECT_EQ(en::sun_direction(sky), (Vec3{0, -1, 0}));
  sky.params_a = {0, 0, 0, 1};  // e = 1
  sky.tail_scale = 0;           // k = 0: every term vanishes
  EXPECT_EQ(en::sun_direction(sky), (Vec3{0, -1, 0}));
  sky.tail_scale = 2;
  const Vec3 up = en::sun_direction(sky);  // v = e k > 0: the sun shines downward
  EXPECT_FLOAT_EQ(up[1], -1.0f);
  sky.params_a = {0.25f, 0, 0, 0};
  // The word holds the bits of a float, hence the bit cast. The scale of 2 set above still
  // applies.
  sky.tail_words = {std::bit_cast<std::uint32_t>(1.0f), 0};  // a = 1
  const Vec3 d = en::sun_direction(sky);
  // For a unit vector lying flat, the absolute x and z add up to 1 only along one of the two axes.
  // The check therefore fixes the direction to an axis but leaves open which one and its sign.
  EXPECT_NEAR(std::fabs(d[0]) + std::fabs(d[2]), 1.0f, 1e-5f);
  EXPECT_NEAR(d[1], 0.0f, 1e-6f);
}

// One sky level of a basic-like type: "begin", name, type, flag, two parts, "end".
std::vector<std::string> sky_level(const std::string& type, const std::string& flag) {
  std::vector<std::string> l = {"begin", "high", type, flag};
  for (int p = 0; p < 2; ++p) {
    // A part is ten lines, three file names and seven numbers, so a whole level comes to 4 + 20 +
    // 1 = 25 lines.
    for (const char* v : {"a.fsh", "b.fsh", "part.fsh", "2", "3", "4", "5", "6", "7", "8"}) l.push_back(v);
  }
  l.push_back("end");
  return l;
}

std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Set when every basic or multi level has its flag; the other types are not
// looked at; a sky that does not parse gives 0.
TEST(Enhance, SkyFlag) {
  struct Case {
    std::vector<std::string> lines;
    std::uint8_t flag;
  };
  // The type is matched without regard to case and by its beginning, as BasicWater shows. A config
  // level with "yes" still gives 0, so a sky in which no level counts reads as unset, not as
  // trivially set. An additive "no" beside a basic "yes" does not clear the flag, while a second
  // basic level with "no" does.
  const std::vector<Case> cases = {
      {{}, 0},
      {{"begin", "x", "nonsense"}, 0},
      {sky_level("basic", "yes"), 1},
      {sky_level("BasicWater", "yes"), 1},
      {sky_level("basic", "no"), 0},
      {sky_level("basic", "nothing"), 0},
      {sky_level("config", "yes"), 0},
      {concat({sky_level("basic", "yes"), sky_level("additive", "no")}), 1},
      {concat({sky_level("basic", "yes"), sky_level("basic", "no")}), 0},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(en::sky_flag(cases[i].lines), cases[i].flag) << i;
}

// Closed intervals: boxes touching at an edge overlap.
TEST(Enhance, BoxesAndBounds) {
  const PointBox a{{0, 0, 0}, {1, 1, 1}};
  EXPECT_TRUE(en::boxes_overlap(a, {{1, 1, 0}, {2, 2, 1}}));
  EXPECT_FALSE(en::boxes_overlap(a, {{1.0001f, 0, 0}, {2, 1, 1}}));
  std::vector<kvq_assets::mesh::MeshVertex> v(3);
  v[0].position = {1, 2, 3};
  v[1].position = {-1, 0, 5};
  // This vertex lies past the count of 2 passed below; if it were read, the maximum would jump to
  // 100.
  v[2].position = {100, 100, 100};
  PointBox b;
  // A count of zero or a last argument of zero yields no box, and the return value says so.
  EXPECT_FALSE(en::mesh_bounds(v, 0, 1.0f, b));
  EXPECT_FALSE(en::mesh_bounds(v, 2, 0.0f, b));
  ASSERT_TRUE(en::mesh_bounds(v, 2, 1.0f, b));
  EXPECT_EQ(b.min, (Vec3{-1, 0, 3}));
  EXPECT_EQ(b.max, (Vec3{1, 2, 5}));
  // Row-vector form: x is doubled and then moved by 10, so -1 to 1 becomes 8 to 12, while y and z
  // stay as they are.
  const kvq_game::world::records::RowMatrix m{2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};
  const PointBox w = en::world_box(b, m);
  EXPECT_EQ(w.min, (Vec3{8, 0, 3}));
  EXPECT_EQ(w.max, (Vec3{12, 2, 5}));
}

// The first of the four numbers does not enter the result: 0.3, 0.4 and 0.5 give their mean, 0.4,
// whatever stands before them. The result is held between 0.2 and 0.9, so 0.1 rises to 0.2 and 1
// falls to 0.9. With fewer than four values, or without the header section, it is 0.35.
TEST(Enhance, AmbientLevel) {
  struct Case {
    const char* text;
    float ambient;
  } const cases[] = {{"[header]\nambient=1,0.1,0.1,0.1\n", 0.2f},
                     {"[header]\nambient=1,1,1,1\n", 0.9f},
                     {"[header]\nambient=0,0.3,0.4,0.5\n", 0.4f},
                     {"[header]\nambient=1,1,1\n", 0.35f},
                     {"[Header]\nambient=\n", 0.35f},
                     {"[other]\nambient=1,0.5,0.5,0.5\n", 0.35f}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(en::read_ambient(kvq_formats::ini::parse_ini(c.text)), c.ambient) << c.text;
}

// Services that answer, as the bounce-light and HD-twin code will.
class FakeServices : public hd::BakedLightServices {
 public:
  // Left as they are, these members mean that the service has nothing to offer; a test fills in
  // just the answers it is about.
  std::optional<hd::DataSun> sun;
  std::optional<hd::BakeLight> bake;
  bool beams = false;
  bool gi = false;
  // Mutable because the upload override that appends to it is const.
  mutable std::vector<std::string> labels;

  std::vector<hd::HdTwinJob> list_hd_twin_textures(const kvq_assets::track::TrackAssets&,
                                                   const kvq_game::world::material_sets::MaterialTable&,
                                                   const kvq_assets::hdpack::HdPack&,
                                                   const hd::TextureSlots& slots) const override {
    std::vector<hd::HdTwinJob> jobs;
    for (const auto& [name, slot] : slots) {
      hd::HdTwinJob job;
      job.key = name;
      job.slot = slot.first;
      jobs.push_back(std::move(job));
    }
    // Sorting by slot makes the job order independent of the order in which the slots are walked.
    std::ranges::sort(jobs, {}, &hd::HdTwinJob::slot);
    return jobs;
  }
  std::optional<hd::HdTwinSet> upload_hd_twins(kvq_renderer::front::RendererFront&, const kvq_assets::hdpack::HdPack&,
                                               std::span<const hd::HdTwinJob> jobs,
                                               std::string_view label) const override {
    // Nothing is sent to the renderer; the label is noted and the jobs' slots are handed back, so
    // a test can count both calls and slots.
    labels.emplace_back(label);
    hd::HdTwinSet set;
    for (const auto& j : jobs) set.slots.push_back(j.slot);
    return set;
  }
  std::optional<hd::DataSun> set_data_sun(const kvq_assets::track::TrackAssets&, const kvq_assets::track::TrackMeshSet&,
                                          std::span<const kvq_formats::crp::CrpMaterial>) const override {
    return sun;
  }
  std::optional<hd::BakeLight> fit_bake_light(const kvq_assets::track::TrackMeshSet&,
                                              std::span<const kvq_formats::crp::CrpMaterial>) const override {
    return bake;
  }
  std::optional<kvq_game::gi::Vec3> track_has_lit_materials(const kvq_assets::track::TrackAssets&) const override {
    // BounceLightInput expects this same vector as the scene's sun, which shows that it travels
    // through the build into gi_sun.
    return kvq_game::gi::Vec3{0, 1, 0};
  }
  std::optional<kvq_game::gi::GiSceneBuild> build_gi_scene(const kvq_assets::track::TrackAssets&,
                                                           const kvq_assets::track::TrackMeshSet&,
                                                           const kvq_game::world::material_sets::MaterialTable&,
                                                           const kvq_game::gi::MeshFilter&,
                                                           const std::optional<kvq_game::gi::Vec3>& gi_sun) const override {
    if (!gi) return std::nullopt;
    kvq_game::gi::GiSceneBuild b;
    b.scene.receiver_positions.resize(3);
    b.scene.receiver_normals.resize(3);
    b.scene.triangles.resize(40);
    b.scene.sun = gi_sun;
    b.parts.resize(3);  // one resolves
    // Part 0 keeps its defaults and matches the track's first mesh. Level 5 and mesh id 999 match
    // nothing in the fixture, so these two parts must be dropped.
    b.parts[1].level = 5;
    b.parts[2].mesh_id = 999;
    return b;
  }
  std::vector<hd::LighthouseBeam> find_lighthouse_beams(
      std::span<const hd::BeamCandidate>, const std::unordered_map<std::uint64_t, hd::RowMatrix>&) const override {
    if (!beams) return {};
    return {hd::LighthouseBeam{{0}, {}}};
  }
};

// Builds the scene on a headless front that is gone once this returns, so callers can look at the
// world but no longer at the front. A failed build is thrown as an exception, which ends the test
// with the error's message.
kvq_game::world::TrackWorld build(const kvq_assets::track::TrackAssets& assets, const FakeServices& services,
                                  std::uint8_t hd_level = 0) {
  auto front = kvq_renderer::front::new_headless_front(64, 64);
  front.hd_level = hd_level;
  auto w = kvq_game::world::build_track_scene(front, assets, services);
  if (!w) throw std::runtime_error(w.error().message());
  return std::move(*w);
}

// A data sun keeps the lamps off; a fitted bake light logs its floor darkness.
TEST(Enhance, DataSunAndBakeLight) {
  kvq_testkit::track::TrackFolderOptions o;
  // The fixture is self-lit unless told otherwise, and a self-lit track would discard the bake
  // light.
  o.scene.self_lit = false;
  scene_fixture::LoadedTrack t(o);
  FakeServices s;
  s.sun = hd::DataSun{{0, -1, 0}, {1, 1, 1}};
  s.bake = hd::BakeLight{{0, 1, 0}, 0.25f, 0.75f, 0.1f};
  kvq_testkit::LogCapture log;
  const auto w = build(t.assets, s);
  EXPECT_EQ(w.dusk_lamps, 0);
  ASSERT_TRUE(w.bake_light);
  EXPECT_EQ(log.count({"GATE-REL", "bake_light=Some(BakeLight { to_light: [0, 1, 0], base: 0.25, gain: 0.75, "
                                    "ground: 0.1 })",
                       "floor_darkness=Some(0.75)"}),
            1u);
}

// A self-lit track gets neither a bake light nor a bounce-light input.
TEST(Enhance, SelfLitTrackTakesNoBakeLight) {
  scene_fixture::LoadedTrack t;
  FakeServices s;
  s.bake = hd::BakeLight{};
  // With a scene on offer and the switch explicitly at false, the self-lit track is the remaining
  // reason for the missing bounce light.
  s.gi = true;
  kvq_game::enhanced::settings::set_enhancements_forced_off(false);
  const auto w = build(t.assets, s);
  EXPECT_FALSE(w.bake_light);
  EXPECT_FALSE(w.bounce_light);
}

// Enhancements never set count as forced off: no bounce-light input. (The
// flag goes back to unset first: another test of the program may have set it.)
TEST(Enhance, UnsetForcedOffGivesNoBounceLight) {
  kvq_game::enhanced::settings::reset_enhancements_forced_off();
  kvq_testkit::track::TrackFolderOptions o;
  o.scene.self_lit = false;
  scene_fixture::LoadedTrack t(o);
  FakeServices s;
  // The set-up matches BounceLightInput except for the switch, so the missing input comes from the
  // unset state alone.
  s.gi = true;
  const auto w = build(t.assets, s);
  EXPECT_FALSE(w.bounce_light);
}

// A bounce-light input needs three things at once: a track that is not self-lit, a scene from the
// services, and enhancements explicitly set to not forced off.
TEST(Enhance, BounceLightInput) {
  kvq_testkit::track::TrackFolderOptions o;
  o.scene.self_lit = false;
  scene_fixture::LoadedTrack t(o);
  FakeServices s;
  s.gi = true;
  kvq_game::enhanced::settings::set_enhancements_forced_off(false);
  kvq_testkit::LogCapture log;
  const auto w = build(t.assets, s);
  ASSERT_TRUE(w.bounce_light);
  const auto& bake = w.bounce_light->bake;
  EXPECT_EQ(bake.track_name, "Harbour");
  ASSERT_EQ(bake.receiving.size(), 1u);
  // The surviving part points at the mesh drawn first in the first section.
  EXPECT_EQ(bake.receiving[0].unlit_mesh, w.sections[0].variants[0].items[0].mesh);
  ASSERT_TRUE(bake.scene);
  EXPECT_EQ(bake.scene->sun, (kvq_game::gi::Vec3{0, 1, 0}));
  EXPECT_FALSE(bake.samples);
  // The log counts the parts that resolved, 1, not the 3 that the scene was built with.
  EXPECT_EQ(log.count({"ENHANCEMENT E32: bounce light input", "receivers=3", "triangles=40", "parts=1", "ms="}), 1u);
}

// No beam, no E44 line; a beam over a part without soft-alpha meshes has no draws.
TEST(Enhance, LighthouseLineOnlyWithBeams) {
  scene_fixture::LoadedTrack t;
  FakeServices s;
  {
    // The inner scope ends this capture before the second build, so the two counts cannot mix.
    kvq_testkit::LogCapture log;
    (void)build(t.assets, s);
    EXPECT_EQ(log.count("E44"), 0u);
  }
  s.beams = true;
  kvq_testkit::LogCapture log;
  const auto w = build(t.assets, s);
  ASSERT_EQ(w.lighthouse_beams.size(), 1u);
  // A beam that finds nothing to draw stays in the list with no parts and is still counted in the
  // log line.
  EXPECT_TRUE(w.lighthouse_beams[0].parts.empty());
  EXPECT_EQ(log.count({"ENHANCEMENT E44: lighthouse beams found", "beams=1", "items=0"}), 1u);
}

// With HD textures on and a pack beside the data, the twins are uploaded
// under "track"; off, no twins.
TEST(Enhance, HdTwinsWithAPack) {
  // The test relies on the pack it writes beside the track data, so it does not run when the
  // environment names a directory of its own.
  if (kvq_platform::env::Environment::process().get_nonempty("KVQ_HD_TEX_DIR")) GTEST_SKIP() << "KVQ_HD_TEX_DIR is set";
  scene_fixture::LoadedTrack t;
  kvq_testkit::hdpack::write_hd_pack(t.dir.path() / "GameData" / "hd_textures",
                                     {.files = {{"a.png", kvq_testkit::hdpack::png_file(4, 4)}}});
  FakeServices s;
  EXPECT_FALSE(build(t.assets, s, 0).hd_twins);
  // At level 0 the upload is not even attempted.
  EXPECT_TRUE(s.labels.empty());
  const auto w = build(t.assets, s, 4);
  ASSERT_TRUE(w.hd_twins);
  // The fake makes one job per texture slot whatever the pack holds, so 4 is the number of slots
  // in the track, not of files in the pack.
  EXPECT_EQ(w.hd_twins->slots.size(), 4u);
  EXPECT_EQ(s.labels, (std::vector<std::string>{"track"}));
}

}  // namespace

namespace {

// The first trigger element of the start scene in use, else zeros.
TEST(Enhance, FirstTrigger) {
  kvq_assets::track::TrackAssets t;
  EXPECT_EQ(en::first_trigger(t), (Vec3{}));
  t.start_scene_forward =
      kvq_formats::scn::parse_scn("CAMERA_ELEMENT 1\n0 5 0\n\nTRIGGER_ELEMENT 1\n1 2 3\n\nTRIGGER_ELEMENT 1\n4 5 6\n").value();
  EXPECT_EQ(en::first_trigger(t), (Vec3{1, 2, 3}));
  // Driving backwards turns away from the forward scene, and with no other scene filled in the
  // result is zeros again.
  t.backwards = true;
  EXPECT_EQ(en::first_trigger(t), (Vec3{}));
}

}  // namespace

}  // namespace world_enhance_test
