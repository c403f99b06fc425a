// The launch's effect, particle and weather visuals over a headless front
// and the recording core.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "kvq_renderer/front.hpp"
#include "kvq_testkit/car.hpp"
#include "kvq_testkit/fsh.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/particle.hpp"
#include "kvq_testkit/recording_core.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/race_stages/visuals.hpp"
#include "open_driftmoor/app/state.hpp"

namespace race_visuals_test {

namespace vis = open_driftmoor::app::race_stages::visuals;
namespace fr = kvq_renderer::front;
namespace fsh = kvq_testkit::fsh;
using open_driftmoor::app::state::AppState;

std::vector<std::uint8_t> images_fsh(std::initializer_list<const char*> names) {
  fsh::ShpiFilePlan plan;
  const std::vector<std::uint8_t> rgba(4 * 4 * 4, 0x80);
  for (const char* n : names) plan.entries.push_back({n, {fsh::image_block_rgba(fsh::PixelFormat::Argb32, 4, 4, rgba)}, {}});
  return fsh::write_shpi(plan).bytes;
}

kvq_testkit::FlareFields flare(std::uint32_t kind, std::optional<std::string> a, std::optional<std::string> b) {
  kvq_testkit::FlareFields f;
  f.value_0 = kind;
  f.name_a = std::move(a);
  f.name_b = std::move(b);
  return f;
}

kvq_testkit::ParticleFields particle(std::string name, std::uint32_t blend) {
  kvq_testkit::ParticleFields p;
  p.name = std::move(name);
  p.value_44 = blend;
  p.value_112 = 0x80C0C0C0u;  // the first colour key, not the blend
  return p;
}

constexpr std::uint32_t kSuna = 0x73756E61;

// The DEBUG lines of the loads are read by the tests.
struct VisualsDebugLog {
  VisualsDebugLog() { kvq_base::log::set_filter(kvq_base::log::Filter::parse("debug")); }
  ~VisualsDebugLog() { kvq_base::log::set_filter(kvq_base::log::Filter::from_environment()); }
};

struct VisualsRace {
  kvq_testkit::TempDir dir;
  AppState app;
  VisualsRace() { app.game_data_root = dir.path(); }
  void write(const std::string& name, std::span<const std::uint8_t> bytes) {
    kvq_testkit::car::write_bytes(dir.path() / "GameData" / "Render" / name, bytes);
  }
  void standard_files() {
    write("COMMON.FSH", images_fsh({"SKDP", "SHAD", "CARG", "SPIK", "glnt", "BLUR", "HEAD", "SPLT", "fla1", "fla2"}));
    const kvq_testkit::FlareFields flares[] = {flare(1, "fla1", std::nullopt), flare(2, "fla1", "fla2"),
                                               flare(kSuna, "fla2", std::nullopt), flare(3, "FLA1", "miss")};
    write("flare.dat", kvq_testkit::flare_file(flares));
  }
};

std::vector<std::uint8_t> kinds_run(const kvq_testkit::RecordingCore& core) {
  std::vector<std::uint8_t> out;
  for (const auto& e : core.executed) out.push_back(fr::command_kind(e.command));
  return out;
}

TEST(RaceVisuals, PoolsSlotsFlaresAndCommandsOnTheRecordingCore) {
  VisualsRace r;
  r.standard_files();
  auto owned = std::make_unique<kvq_testkit::RecordingCore>();
  auto* core = owned.get();
  auto front = fr::front_with_core(std::move(owned), 64, 64);
  VisualsDebugLog debug;
  kvq_testkit::LogCapture log;
  vis::VisualOptions options;
  options.lens_force = true;
  vis::load_race_visuals(r.app, front, options);
  fr::flush_to_core(front);
  const auto& v = r.app.race.visuals;
  for (const auto* s : {&v.skdp, &v.shad, &v.carg, &v.spik, &v.glnt, &v.blur, &v.splt}) EXPECT_EQ(s->present, 1u);
  EXPECT_EQ(v.strip_pool.size(), 32u);
  EXPECT_EQ(v.blur_pool.size(), 64u);
  EXPECT_EQ(v.skidmark_pool.size(), 160u);
  EXPECT_EQ(v.batch_pool.size(), 8u);

  // The dynamic meshes as the core received them: sizes and index patterns.
  std::map<std::size_t, std::size_t> by_vertices;
  for (const auto& e : core->executed) {
    const auto* d = std::get_if<fr::CreateDynamicMesh>(&e.command);
    if (d == nullptr) continue;
    const auto n = d->mesh.vertices.size() / 48;
    ++by_vertices[n];
    if (n == 18) {
      ASSERT_EQ(d->mesh.indices.size(), 48u);
      EXPECT_EQ(std::vector<std::uint32_t>(d->mesh.indices.begin(), d->mesh.indices.begin() + 12),
                (std::vector<std::uint32_t>{0, 1, 2, 1, 3, 2, 2, 3, 4, 3, 5, 4}));
    }
    if (n == 192) {
      EXPECT_EQ(d->mesh.indices.size(), 570u);
      EXPECT_EQ(std::vector<std::uint32_t>(d->mesh.indices.end() - 3, d->mesh.indices.end()),
                (std::vector<std::uint32_t>{189, 190, 191}));
    }
    if (n == 4) {
      EXPECT_EQ(d->mesh.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
    }
    if (n == 603 || n == 240) {
      EXPECT_EQ(d->mesh.indices.size(), n);
      EXPECT_EQ(d->mesh.indices.back(), n - 1);
    }
  }
  EXPECT_EQ(by_vertices, (std::map<std::size_t, std::size_t>{{4, 64}, {18, 32}, {192, 160}, {240, 8}, {603, 1}}));

  // The road marks, the car shadows and the streaks lie in the world: scene
  // materials, drawn after the sky. The glints keep the sky list.
  std::vector<std::optional<fr::MaterialDesc>> descs;  // by material id
  for (const auto& e : core->executed) {
    if (const auto* m = std::get_if<fr::CreateMaterial>(&e.command)) descs.push_back(m->desc);
    if (std::holds_alternative<fr::DeriveMaterial>(e.command)) descs.emplace_back();
  }
  const auto scene_flag = [&](fr::MaterialId id) { return id < descs.size() && descs[id] ? descs[id]->scene_flag : 255; };
  EXPECT_EQ(scene_flag(v.skdp.material), 1u);
  EXPECT_EQ(scene_flag(v.shad.material), 1u);
  for (const auto m : v.batch_materials) EXPECT_EQ(scene_flag(m), 1u);
  EXPECT_EQ(scene_flag(v.carg.material), 0u);

  // Flares: fla1 and fla2 once each, FLA1 and miss not found.
  EXPECT_EQ(v.lens_flare.records.size(), 4u);
  EXPECT_EQ(v.lens_flare.textures.size(), 2u);
  EXPECT_EQ(v.lens_flare.textures_unblended.size(), 2u);
  ASSERT_EQ(v.lens_flare.sun_textures.size(), 1u);
  EXPECT_TRUE(v.lens_flare.sun_textures.contains("fla2"));
  EXPECT_EQ(log.count({"flare texture not in common.fsh", "FLA1"}), 1u);
  EXPECT_EQ(log.count({"flare texture not in common.fsh", "miss"}), 1u);
  // SKDP SHAD CARG SPIK GLNT BLUR, two flares, HEAD, SPLT; plus the default.
  EXPECT_EQ(core->textures.size(), 11u);
  EXPECT_TRUE(v.lens_flare.enabled);
  const auto kinds = kinds_run(*core);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), fr::LensReadback::kKind), 1);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), fr::HeadlightTexture::kKind), 1);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), fr::FreeTexture::kKind), 0);

  // A second launch releases the first one's textures and meshes first.
  const auto first_textures = v.owned_textures;
  const auto first_meshes = v.owned_meshes;
  const auto first_materials = v.owned_materials;
  const std::size_t before = core->executed.size();
  vis::load_race_visuals(r.app, front, options);
  fr::flush_to_core(front);
  std::vector<fr::TextureId> freed_textures;
  std::vector<fr::MeshId> freed_meshes;
  std::vector<fr::MaterialId> freed_materials;
  for (std::size_t i = before; i < core->executed.size(); ++i) {
    if (const auto* t = std::get_if<fr::FreeTexture>(&core->executed[i].command)) freed_textures.push_back(t->texture);
    if (const auto* m = std::get_if<fr::FreeMesh>(&core->executed[i].command)) freed_meshes.push_back(m->mesh);
    if (const auto* m = std::get_if<fr::FreeMaterial>(&core->executed[i].command)) freed_materials.push_back(m->material);
  }
  EXPECT_EQ(freed_textures, first_textures);
  EXPECT_EQ(freed_meshes, first_meshes);
  // The materials too (their groups held the freed textures): slots, plain, two per flare, SPLT, the batch's three.
  EXPECT_EQ(freed_materials, first_materials);
  EXPECT_EQ(first_materials.size(), 6u + 1u + 4u + 1u + 3u);
  EXPECT_EQ(first_meshes.size(), 64u + 32u + 160u + 8u + 1u + 6u + 2u);  // pools, SPLT, six slot quads, two flares
}

TEST(RaceVisuals, FlareFilesOptionsAndNoCommonImages) {
  struct Case {
    std::size_t flare_bytes;
    std::size_t records;
  };
  for (const Case c : {Case{141, 1}, Case{139, 0}, Case{280, 2}}) {
    VisualsRace r;
    r.write("flare.dat", std::vector<std::uint8_t>(c.flare_bytes, 0));
    auto front = fr::new_headless_front(8, 8);
    vis::load_race_visuals(r.app, front, {});
    EXPECT_EQ(r.app.race.visuals.lens_flare.records.size(), c.records) << c.flare_bytes;
    // No common.fsh: no slots, no SPLT; the batch pool is still made.
    EXPECT_EQ(r.app.race.visuals.splt.present, 0u);
    EXPECT_EQ(r.app.race.visuals.skdp.present, 0u);
    EXPECT_EQ(r.app.race.visuals.batch_pool.size(), 8u);
    EXPECT_FALSE(r.app.race.visuals.lens_flare.enabled);  // no option, no KVQ_LENS_FORCE
  }
  EXPECT_EQ(vis::flare_positions(std::nullopt),
            (std::array<float, 14>{1.0f, 0.75f, -0.75f, 0.5f, -0.5f, 0.25f, -0.25f, 0.0f, -1.0f, 0, 0, 0, 0, 0}));
  std::vector<std::uint8_t> two(8);
  const float a = 0.125f, b = -2.0f;
  std::memcpy(two.data(), &a, 4);
  std::memcpy(two.data() + 4, &b, 4);
  EXPECT_EQ(vis::flare_positions(two), (std::array<float, 14>{0.125f, -2.0f}));

  VisualsRace r;
  auto front = fr::new_headless_front(8, 8);
  vis::VisualOptions o;
  o.lens_flare = 0;
  o.lens_force = true;  // the option decides when it exists
  o.view_distance = 1;
  vis::load_race_visuals(r.app, front, o);
  EXPECT_FALSE(r.app.race.visuals.lens_flare.enabled);
  EXPECT_EQ(r.app.race.visuals.view_distance.level, 1u);
  EXPECT_FLOAT_EQ(r.app.race.visuals.view_distance.factor, 0.67f);
  o.lens_flare = 2;
  o.view_distance = 9;
  o.detail = true;  // KVQ_DETAIL keeps the view distance
  vis::load_race_visuals(r.app, front, o);
  EXPECT_TRUE(r.app.race.visuals.lens_flare.enabled);
  EXPECT_EQ(r.app.race.visuals.view_distance.level, 1u);
  o.detail = false;
  vis::load_race_visuals(r.app, front, o);
  EXPECT_EQ(r.app.race.visuals.view_distance.level, 3u);
}

TEST(RaceVisuals, ParticleRecordsTexturesAndWeather) {
  VisualsRace r;
  const kvq_testkit::ParticleFields three[] = {particle("smok", 1), particle("smok", 5), particle("dust", 0)};
  r.write("particle.dat", kvq_testkit::particle_file(10, three));  // count 10, three present
  const kvq_testkit::ParticleFields five[] = {particle("part", 2), particle("part", 2), particle("x", 0),
                                              particle("x", 0), particle("x", 0)};
  r.write("carpart.dat", kvq_testkit::particle_file(2, five));  // count 2 of five
  r.write("particle.fsh", images_fsh({"smok", "part", "sno1", "snow", "ran3"}));
  auto owned = std::make_unique<kvq_testkit::RecordingCore>();
  auto* core = owned.get();
  auto front = fr::front_with_core(std::move(owned), 8, 8);
  vis::VisualOptions o;
  o.special_fx = 1;
  VisualsDebugLog debug;
  kvq_testkit::LogCapture log;
  vis::load_race_visuals(r.app, front, o);
  const auto& v = r.app.race.visuals;
  EXPECT_EQ(v.particle_records.size(), 3u);
  EXPECT_EQ(v.carpart_records.size(), 2u);
  // smok with 1 and 5 (blend 3), part with 2; dust is not in the file.
  EXPECT_EQ(v.particle_textures.size(), 3u);
  EXPECT_TRUE(v.particle_textures.contains({"smok", 5}));
  EXPECT_EQ(log.count({"particle texture not in particle.fsh", "dust"}), 1u);
  // Uploads: smok and part once each, sno1 (level 1 first), rain's "rain" missing at level 1.
  EXPECT_EQ(core->textures.size(), 1u + 2u + 1u);
  EXPECT_EQ(v.weather_slots[0].present, 1u);
  EXPECT_EQ(v.weather_slots[1].present, 0u);
  // The particle material of blend 5 is blend 3.
  fr::flush_to_core(front);
  std::vector<std::uint8_t> blends;
  for (const auto& e : core->executed)
    if (const auto* m = std::get_if<fr::CreateMaterial>(&e.command)) blends.push_back(m->desc.blend_mode);
  EXPECT_NE(std::find(blends.begin(), blends.end(), 3), blends.end());
  std::vector<std::optional<fr::MaterialDesc>> descs;  // by material id
  for (const auto& e : core->executed) {
    if (const auto* m = std::get_if<fr::CreateMaterial>(&e.command); m && m->desc.blend_mode == 3) {
      EXPECT_EQ(m->desc.scene_flag, 1u) << "particles are drawn among the scenery";
    }
    if (const auto* m = std::get_if<fr::CreateMaterial>(&e.command)) descs.push_back(m->desc);
    if (std::holds_alternative<fr::DeriveMaterial>(e.command)) descs.emplace_back();
  }
  const auto snow = v.weather_slots[0].material;
  ASSERT_LT(snow, descs.size());
  ASSERT_TRUE(descs[snow].has_value());
  EXPECT_EQ(descs[snow]->scene_flag, 1u) << "the drops fall among the scenery";

  // No option: level 3, rain finds ran3.
  vis::load_race_visuals(r.app, front, {});
  EXPECT_EQ(r.app.race.visuals.weather_slots[1].present, 1u);
  EXPECT_EQ(r.app.race.visuals.weather_slots[0].present, 1u);  // no sno3: "snow"

  // Without particle.fsh the map is empty, the weather slots stay, the records are replaced.
  std::filesystem::remove(r.dir.path() / "GameData" / "Render" / "particle.fsh");
  r.write("particle.dat", std::vector<std::uint8_t>{1, 0, 0});  // 3 bytes: no records
  vis::load_race_visuals(r.app, front, {});
  EXPECT_TRUE(r.app.race.visuals.particle_textures.empty());
  EXPECT_EQ(r.app.race.visuals.weather_slots[1].present, 1u);
  EXPECT_TRUE(r.app.race.visuals.particle_records.empty());
}

}  // namespace race_visuals_test
