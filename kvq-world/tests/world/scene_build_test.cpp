// The whole track scene build over synthetic track folders: its lines, its
// members, its commands on a recording core, and the cases of its stages.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "kvq_settings/enhanced/settings.hpp"
#include "kvq_world/world.hpp"
#include "kvq_world/world/sections.hpp"
#include "kvq_world/world/structures.hpp"
#include "kvq_testkit/recording_core.hpp"
#include "scene_fixture.hpp"

namespace world_scene_build_test {

namespace {

namespace front = kvq_renderer::front;
using kvq_game::world::build_track_scene;
using kvq_game::world::TrackWorld;
using scene_fixture::LoadedTrack;
using kvq_testkit::track::TrackFolderOptions;

TrackWorld build_headless(const kvq_assets::track::TrackAssets& assets,
                          const kvq_game::world::hd_twins::BakedLightServices& services =
                              kvq_game::world::hd_twins::default_services()) {
  auto f = front::new_headless_front(640, 480);
  auto world = build_track_scene(f, assets, services);
  if (!world) throw std::runtime_error(world.error().message());
  return std::move(*world);
}

const std::vector<std::string> kPlainLines = {
    "kvq_game::world: track textures without mips (ENHANCEMENT E2 generates their chains) single_level=0 total=4",
    "kvq_game::world: track uploaded items=2 triangles=22 walls=2",
    "kvq_game::world::enhance: open street lamps lit by day (ENHANCEMENT E23 / E47, a day with no sun) dusk_lamps=0",
    "kvq_game::world::enhance: the bake light for E9's relative gate (GATE-REL) and its shadow floor (SHADOW-FLOOR) "
    "bake_light=None floor_darkness=None",
    "kvq_game::world::enhance: track sh80 decals (ENHANCEMENT ENH-DBLSH) decals=0 with_caster=0",
    "kvq_game::world: track props props=0 breakable=0",
    "kvq_game::world: track culling articles=10 drawn=10 lods=19 occluders=0 instances=2",
};

// The plain synthetic track, headless: every stage's line in order, and the
// members the later code relies on, with their parallel lengths.
TEST(SceneBuild, HeadlessTrackLinesAndMembers) {
  LoadedTrack t;
  kvq_testkit::LogCapture log;
  const TrackWorld w = build_headless(t.assets);
  EXPECT_EQ(scene_fixture::build_lines(log), kPlainLines);

  EXPECT_EQ(w.sections.size(), 10u);  // nine ground tiles and the sign; the barrier is a library article
  for (const auto& s : w.sections) {
    EXPECT_EQ(s.variants.size(), s.item_infos.size());
    EXPECT_LT(s.cull_group, w.cull_groups.size());
  }
  EXPECT_EQ(w.sections[0].variants.size(), 2u);
  EXPECT_EQ(w.prop_items.size(), 2u);  // the barrier placed twice
  EXPECT_EQ(w.prop_owners.size(), w.prop_items.size());
  EXPECT_EQ(w.prop_culls.size(), w.prop_items.size());
  for (const auto& o : w.prop_owners) EXPECT_FALSE(o);  // start-scene instances have kind 0
  EXPECT_EQ(w.prop_items[1].model[12], 10.0f);           // the second is placed at (10, 0, 5) ...
  EXPECT_EQ(w.prop_items[1].model[0], 2.0f);             // ... scaled by 2 along x
  for (const auto& item : w.prop_items) {
    EXPECT_EQ(item.flags & 1, 1);
    EXPECT_EQ(item.alpha_ref, 10);
    EXPECT_EQ(item.draw_id, 0u);
  }
  EXPECT_EQ(w.group_cells.size(), w.cull_groups.size());
  EXPECT_EQ(w.group_stamps.size(), w.cull_groups.size());
  EXPECT_EQ(w.prop_group_filing.size(), w.prop_groups.size());
  EXPECT_EQ(w.prop_groups.size(), 2u);
  // Two keyless groups shift the filed stamps by 2 and start the generation.
  std::uint32_t filed = 0;
  for (const auto s : w.group_stamps) filed += s != -1 ? 1 : 0;
  EXPECT_EQ(w.filing_generation, filed + 2);
  EXPECT_EQ(w.collision_grid.triangles.size(), 22u);
  EXPECT_EQ(w.wall_grid.segments.size(), 2u);
  ASSERT_TRUE(w.fitted_tree);
  // Headless ids count from 1, in list order.
  ASSERT_EQ(w.track_textures.size(), 4u);
  EXPECT_EQ(w.track_textures.at("t000").first, 1u);
  EXPECT_EQ(w.track_textures.at("t003").first, 4u);
  EXPECT_EQ(w.object_textures.size(), 2u);
  // No "SKY" in the second list: its first texture stands in.
  EXPECT_EQ(w.sky_texture_found, 1u);
  EXPECT_EQ(w.sky_texture, w.object_textures.at(kvq_game::world::sections::texture_tag("e000")));
  EXPECT_FALSE(w.hd_twins);
  EXPECT_FLOAT_EQ(w.ambient, 0.35f);
  EXPECT_TRUE(w.header_items.empty());
  EXPECT_EQ(w.sun_dir, (kvq_game::world::Vec3{0, -1, 0}));
  EXPECT_FALSE(w.bounce_light);  // the track lights itself (colour op 32785)
  EXPECT_TRUE(w.hidden_owners.empty());
  EXPECT_EQ(w.scroll_cache.valid, 0);
  // Both materials have a pass operation: speed from its first word, mode from its second.
  ASSERT_EQ(w.texture_animations.size(), 2u);
  const auto road = w.texture_animations.at(w.sections[0].variants[0].items[0].material);
  EXPECT_EQ(road, (kvq_game::world::TextureAnimation{0x08070605, 0x04030201}));
}

// The world names every texture, mesh and material its build made on the
// core (spread over its sections, props and lists); its release frees each
// once, and a second release nothing.
TEST(SceneBuild, ReleaseFreesWhatTheBuildMade) {
  LoadedTrack t;
  auto core = std::make_unique<kvq_testkit::RecordingCore>();
  auto* rec = core.get();
  auto f = front::front_with_core(std::move(core), 640, 480);
  const auto menus_texture = front::upload_image_levels(f, 1, 1, std::vector<std::vector<std::uint8_t>>{{1, 2, 3, 4}});
  std::optional<TrackWorld> built;
  {
    kvq_testkit::LogCapture log;
    auto w = build_track_scene(f, t.assets);
    ASSERT_TRUE(w) << w.error().message();
    built = std::move(*w);
  }
  front::flush_to_core(f);
  EXPECT_EQ(f.open_record, 0u);
  const auto ids = front::recorded_ids(f, built->gpu_record);
  std::set<front::TextureId> textures(ids.textures.begin(), ids.textures.end());
  std::set<front::MeshId> meshes(ids.meshes.begin(), ids.meshes.end());
  std::set<front::MaterialId> materials(ids.materials.begin(), ids.materials.end());
  EXPECT_EQ(textures.size(), rec->textures.size() - 2);  // all but the default and the menus' one
  EXPECT_FALSE(textures.contains(menus_texture));
  EXPECT_FALSE(textures.contains(f.default_texture));
  EXPECT_EQ(meshes.size(), rec->meshes.size());
  EXPECT_EQ(materials.size(), rec->materials.size());

  rec->executed.clear();
  const auto record = built->gpu_record;
  kvq_game::world::release_track_world(f, *built);
  kvq_game::world::release_track_world(f, *built);
  front::flush_to_core(f);
  EXPECT_TRUE(front::recorded_ids(f, record).empty());
  EXPECT_EQ(built->gpu_record, front::IdRecord{});
  std::set<front::TextureId> freed_textures;
  std::set<front::MeshId> freed_meshes;
  std::set<front::MaterialId> freed_materials;
  for (const auto& e : rec->executed) {
    if (const auto* c = std::get_if<front::FreeTexture>(&e.command)) freed_textures.insert(c->texture);
    if (const auto* c = std::get_if<front::FreeMesh>(&e.command)) freed_meshes.insert(c->mesh);
    if (const auto* c = std::get_if<front::FreeMaterial>(&e.command)) freed_materials.insert(c->material);
  }
  EXPECT_EQ(rec->executed.size(), textures.size() + meshes.size() + materials.size());
  EXPECT_EQ(freed_textures, textures);
  EXPECT_EQ(freed_meshes, meshes);
  EXPECT_EQ(freed_materials, materials);
}

// On a recording core the same lines come, each texture list arrives in one
// batch, every material is made once and every draw names a made mesh.
TEST(SceneBuild, RecordingCoreGetsTheSameBuild) {
  LoadedTrack t;
  TrackWorld headless;
  {
    kvq_testkit::LogCapture log;
    headless = build_headless(t.assets);
  }
  auto core = std::make_unique<kvq_testkit::RecordingCore>();
  auto* rec = core.get();
  auto f = front::front_with_core(std::move(core), 640, 480);
  kvq_testkit::LogCapture log;
  auto built = build_track_scene(f, t.assets);
  ASSERT_TRUE(built) << built.error().message();
  front::flush_to_core(f);
  EXPECT_EQ(scene_fixture::build_lines(log), kPlainLines);

  // A library article's meshes are made once for all its instances.
  std::set<std::uint32_t> meshes;
  for (const auto& item : built->prop_items) meshes.insert(item.mesh);
  EXPECT_EQ(meshes.size(), 1u);
  for (const auto& s : built->sections) {
    for (const auto& v : s.variants) {
      for (const auto& item : v.items) meshes.insert(item.mesh);
    }
  }
  EXPECT_EQ(rec->meshes.size(), meshes.size());
  EXPECT_EQ(rec->textures.size(), 1u + 4u + 2u);  // the default, then both lists
  // One material per material number the draws name: the two of the track.
  EXPECT_EQ(rec->materials.size(), 2u);
  std::set<std::uint32_t> materials;
  for (const auto& s : built->sections) {
    for (const auto& v : s.variants) {
      for (const auto& item : v.items) {
        EXPECT_LT(item.mesh, rec->meshes.size());
        materials.insert(item.material);
      }
    }
  }
  EXPECT_EQ(materials.size(), 2u);
  // The core saw the first list's four textures, then the meshes with the two
  // material commands between them, then the second list's two textures.
  using Event = kvq_testkit::RecordingCore::Event;
  ASSERT_GE(rec->steps.size(), 6u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(rec->steps[i].event, Event::Texture) << i;
  for (std::size_t i = rec->steps.size() - 2; i < rec->steps.size(); ++i) EXPECT_EQ(rec->steps[i].event, Event::Texture);
  std::size_t mesh_steps = 0, command_steps = 0;
  for (std::size_t i = 4; i + 2 < rec->steps.size(); ++i) {
    mesh_steps += rec->steps[i].event == Event::Mesh ? 1 : 0;
    command_steps += rec->steps[i].event == Event::Command ? 1 : 0;
  }
  EXPECT_EQ(mesh_steps, rec->meshes.size());
  EXPECT_EQ(command_steps, 2u);
  for (const auto& e : rec->executed) EXPECT_EQ(front::command_kind(e.command), 20) << "only material commands";
  // The lists match the headless build's apart from the ids.
  EXPECT_EQ(built->sections.size(), headless.sections.size());
  EXPECT_EQ(built->prop_items.size(), headless.prop_items.size());
  EXPECT_EQ(built->collision_grid.triangles.size(), headless.collision_grid.triangles.size());
}

// Built twice, the track gives the same lists, grid and tree.
TEST(SceneBuild, SameTrackTwiceGivesTheSameWorld) {
  TrackFolderOptions o;
  o.scene.vis = kvq_testkit::track::VisChunk::Good;
  o.scene.base_lods = true;
  LoadedTrack t(o);
  const TrackWorld a = build_headless(t.assets);
  const TrackWorld b = build_headless(t.assets);
  EXPECT_EQ(a.sections, b.sections);
  EXPECT_EQ(a.prop_items, b.prop_items);
  EXPECT_EQ(a.prop_groups, b.prop_groups);
  EXPECT_EQ(a.prop_group_filing, b.prop_group_filing);
  EXPECT_EQ(a.group_cells, b.group_cells);
  EXPECT_EQ(a.group_stamps, b.group_stamps);
  EXPECT_EQ(a.occluders, b.occluders);
  EXPECT_EQ(a.collision_grid.cells, b.collision_grid.cells);
  ASSERT_EQ(a.track_tree.items.size(), b.track_tree.items.size());
  for (std::size_t i = 0; i < a.track_tree.items.size(); ++i) {
    EXPECT_EQ(a.track_tree.items[i].kind, b.track_tree.items[i].kind);
    EXPECT_EQ(a.track_tree.items[i].index, b.track_tree.items[i].index);
  }
}

// The "Vis " chunk: whole, promising more records than it holds, claiming
// more bytes than the file (the loader refuses such a file, so the entry is
// widened after loading).
TEST(SceneBuild, OccluderChunkCases) {
  using kvq_testkit::track::VisChunk;
  struct Case {
    VisChunk vis;
    std::size_t occluders;
  } const cases[] = {{VisChunk::None, 0}, {VisChunk::Good, 2}, {VisChunk::Short, 2}, {VisChunk::OverClaiming, 0}};
  for (const auto& c : cases) {
    TrackFolderOptions o;
    o.scene.vis = c.vis == VisChunk::OverClaiming ? VisChunk::Good : c.vis;
    LoadedTrack t(o);
    if (c.vis == VisChunk::OverClaiming) {
      for (auto& e : t.assets.crp.levels) {
        if (e.is_tag(kvq_formats::crp::tag_code("Vis "))) e.info = 0xFFFFFF00u;
      }
    }
    kvq_testkit::LogCapture log;
    const TrackWorld w = build_headless(t.assets);
    EXPECT_EQ(w.occluders.size(), c.occluders) << static_cast<int>(c.vis);
    EXPECT_EQ(log.count({"track culling", "occluders=" + std::to_string(c.occluders)}), 1u);
    if (c.occluders > 0) {
      EXPECT_TRUE(w.occluders[0].raised);
      EXPECT_FALSE(w.occluders[1].raised);
      EXPECT_EQ(w.occluders[0].dx, 20.0f);
      EXPECT_EQ(w.occluders[0].length_sq, 400.0f);
    }
  }
}

// The header section: the ambient level and the announced zones.
TEST(SceneBuild, HeaderAmbientAndCount) {
  struct Case {
    std::string header;
    float ambient;
    std::size_t items;
  } const cases[] = {
      {"", 0.35f, 0},
      {"ambient=1,0.1,0.1,0.1", 0.2f, 0},
      {"ambient=1,1,1,1", 0.9f, 0},
      {"ambient=1,1,1", 0.35f, 0},
      {"ambient=1,x,1,1", 0.35f, 0},
      {"ambient=0,0.5,0.6,0.7\ncount=2\n[section0]\nstartslice=1\n[section1]\nstartslice=2", 0.6f, 2},
      // A huge count visits only the sections that exist.
      {"count=1099511627776\n[section1]\nstartslice=4\n[section7]\nstartslice=5", 0.35f, 2},
      {"count=-3\n[section0]\nstartslice=4", 0.35f, 0},
  };
  for (const auto& c : cases) {
    TrackFolderOptions o;
    o.scene.header = c.header;
    LoadedTrack t(o);
    kvq_testkit::LogCapture log;
    const TrackWorld w = build_headless(t.assets);
    EXPECT_FLOAT_EQ(w.ambient, c.ambient) << c.header;
    EXPECT_EQ(w.header_items.size(), c.items) << c.header;
  }
}

// A track that does not light itself, with no sky sun and no data sun, opens
// its street lamps by day.
TEST(SceneBuild, UnlitTrackWithoutSunLightsLamps) {
  TrackFolderOptions o;
  o.scene.self_lit = false;
  LoadedTrack t(o);
  kvq_testkit::LogCapture log;
  const TrackWorld w = build_headless(t.assets);
  EXPECT_EQ(w.dusk_lamps, 1);
  EXPECT_EQ(log.count("dusk_lamps=1"), 1u);
}

// Without any scene instance the 64 defaults stand in: parked at (0, 9999, 0)
// with the first library article, kind 0, no warning.
TEST(SceneBuild, NoInstancesGiveTheDefaults) {
  TrackFolderOptions o;
  o.scene.start_instances = false;
  LoadedTrack t(o);
  kvq_testkit::LogCapture log;
  const TrackWorld w = build_headless(t.assets);
  ASSERT_EQ(w.prop_items.size(), 64u);
  for (const auto& item : w.prop_items) {
    EXPECT_EQ(item.model[12], 0.0f);
    EXPECT_EQ(item.model[13], 9999.0f);
  }
  for (const auto& o2 : w.prop_owners) EXPECT_FALSE(o2);
  EXPECT_EQ(log.count("mission props without a library article"), 0u);
}

// Mission instances on a track without library articles stay unplaced; two
// with the same article id make one tag in the warning.
TEST(SceneBuild, MissionPropsWithoutLibraryWarnOnce) {
  TrackFolderOptions o;
  o.scene.library = false;
  o.scene.start_instances = false;
  LoadedTrack t(o);
  scene_fixture::add_mission(t.assets, 2, 0x41424344);  // "DCBA"
  kvq_testkit::LogCapture log;
  const TrackWorld w = build_headless(t.assets);
  EXPECT_TRUE(w.prop_items.empty());
  EXPECT_EQ(log.count({"WARN", "mission props without a library article", "tags=\"[DCBA]\""}), 1u);
}

// Mission instances are owned by their value word.
TEST(SceneBuild, MissionInstancesAreOwned) {
  LoadedTrack t;
  scene_fixture::add_mission(t.assets, 3, kvq_testkit::track::kBarrierKey);
  const TrackWorld w = build_headless(t.assets);
  ASSERT_EQ(w.prop_items.size(), 3u);  // an extra scene replaces the start scene
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(w.prop_owners[i]);
    EXPECT_EQ(*w.prop_owners[i], i);  // the element's position in its scene
  }
}

// 130 smackable mission instances fill the 125 placements; the track's own
// smackables get no budget.
TEST(SceneBuild, SmackableInstancesFillThePlacements) {
  TrackFolderOptions o;
  o.scene.animdefs = kvq_testkit::track::anim_definition(kvq_testkit::track::kBarrierKey, "kSmackable", 1.0f);
  LoadedTrack t(o);
  scene_fixture::add_mission(t.assets, 130, kvq_testkit::track::kBarrierKey);
  const TrackWorld w = build_headless(t.assets);
  ASSERT_EQ(w.placements.size(), 125u);
  EXPECT_EQ(w.placements.front().id, 0u);
  EXPECT_EQ(w.placements.back().id, 124u);
  EXPECT_TRUE(w.instance_records.empty());  // no smackable article placed
}

// A piece of rate 0 animates its instance's props at rate 0.1; each prop item
// of a keyed article gets an animated prop.
TEST(SceneBuild, RateZeroPieceAnimatesAtOneTenth) {
  TrackFolderOptions o;
  o.scene.library_keys = true;
  o.scene.animdefs = kvq_testkit::track::anim_definition(kvq_testkit::track::kBarrierKey, "kNone", 0.0f);
  LoadedTrack t(o);
  kvq_testkit::LogCapture log;
  const TrackWorld w = build_headless(t.assets);
  ASSERT_EQ(w.animated_props.size(), 2u);
  for (const auto& a : w.animated_props) {
    EXPECT_FLOAT_EQ(a.rate, 0.1f);
    EXPECT_EQ(a.active, 1);
  }
  // One key list for the article, shared by its instances.
  EXPECT_EQ(w.animated_props[0].keys.get(), w.animated_props[1].keys.get());
  EXPECT_EQ(log.count({"animated props", "props=2"}), 1u);
}

// Base level records reach the prop groups; a Base one byte short of its
// first record gives the article's prop groups no levels.
TEST(SceneBuild, BaseLevelRecordsAndAShortBase) {
  TrackFolderOptions o;
  o.scene.base_lods = true;
  LoadedTrack t(o);
  const TrackWorld w = build_headless(t.assets);
  EXPECT_EQ(w.cull_groups[0].lod_levels.size(), 2u);

  TrackFolderOptions s;
  s.scene.barrier_base_size = 111;
  LoadedTrack short_base(s);
  const TrackWorld ws = build_headless(short_base.assets);
  ASSERT_EQ(ws.prop_groups.size(), 2u);
  for (const auto& g : ws.prop_groups) EXPECT_TRUE(g.lods.empty());
  EXPECT_FALSE(w.prop_groups.empty());
  EXPECT_EQ(w.prop_groups[0].lods.size(), 0u);  // the barrier has no Base levels of its own
}

// A CRP whose length disagrees with its header fails the build at the
// material list, with the reader's text.
TEST(SceneBuild, MaterialListFailureFailsTheBuild) {
  LoadedTrack t;
  kvq_assets::track::TrackAssets broken = t.assets;
  broken.crp.file_len += 1;
  auto f = front::new_headless_front(64, 64);
  const auto w = build_track_scene(f, broken);
  ASSERT_FALSE(w);
  EXPECT_NE(w.error().message().find("CRP data buffer"), std::string::npos);
}

// The filing: keyless prop groups shift the filed stamps and start the
// generation; without filed and keyless groups nothing changes.
TEST(SceneBuild, FinishFilingCases) {
  TrackWorld none;
  none.group_stamps = {-1, -1};
  kvq_game::world::structures::finish_filing(none);
  EXPECT_EQ(none.filing_generation, 0u);
  EXPECT_EQ(none.group_stamps, (std::vector<std::int32_t>{-1, -1}));

  TrackWorld w;
  w.group_stamps = {0, 1, -1};
  w.prop_groups.resize(3);
  w.prop_groups[1].keyed = 1;
  kvq_game::world::structures::finish_filing(w);
  EXPECT_EQ(w.group_stamps, (std::vector<std::int32_t>{2, 3, -1}));
  EXPECT_EQ(w.filing_generation, 4u);
  ASSERT_EQ(w.prop_group_filing.size(), 3u);
  EXPECT_EQ(w.prop_group_filing[0].stamp, 0u);
  EXPECT_EQ(w.prop_group_filing[2].stamp, 1u);
}

}  // namespace

namespace {

// Empty texture lists upload nothing and log zeros; a later texture of a
// name replaces the earlier one; a short name's tag is padded with blanks.
TEST(SceneBuild, TextureListCases) {
  LoadedTrack t;
  kvq_assets::track::TrackAssets empty = t.assets;
  empty.textures.clear();
  empty.env_textures.clear();
  {
    kvq_testkit::LogCapture log;
    const TrackWorld w = build_headless(empty);
    EXPECT_EQ(log.count("single_level=0 total=0"), 1u);
    EXPECT_TRUE(w.track_textures.empty());
    EXPECT_TRUE(w.object_textures.empty());
    EXPECT_EQ(w.sky_texture_found, 0u);
  }
  kvq_assets::track::TrackAssets named = t.assets;
  named.textures[2].name = named.textures[0].name;
  named.textures[1].levels.resize(1);  // one level only: E2 makes its chain
  named.env_textures.push_back(named.env_textures[0]);
  named.env_textures.back().name = "SK";
  named.env_textures.push_back(named.env_textures[0]);
  named.env_textures.back().name = "SKY";
  kvq_testkit::LogCapture log;
  const TrackWorld w = build_headless(named);
  EXPECT_EQ(log.count("single_level=1 total=4"), 1u);
  EXPECT_EQ(w.track_textures.size(), 3u);
  EXPECT_EQ(w.track_textures.at(named.textures[0].name).first, 3u);  // the second of the name
  EXPECT_EQ(kvq_game::world::sections::texture_tag("SK"), 0x20204B53u);
  EXPECT_EQ(w.object_textures.at(0x20204B53u), 7u);  // ids go on from the first list's
  EXPECT_EQ(w.sky_texture, w.object_textures.at(kvq_game::world::sections::texture_tag("SKY")));
  EXPECT_EQ(w.sky_texture, 8u);
}

// A track part whose key belongs to a present knock record gets no section:
// its animated group draws it as props and replaces them once knocked.
TEST(SceneBuild, KnockablePartIsDrawnAsProps) {
  TrackFolderOptions o;
  o.scene.library = false;  // the barrier is one of the track's own parts
  o.scene.animdefs = kvq_testkit::track::anim_definition(kvq_testkit::track::kBarrierKey, "kBox", 1.0f);
  LoadedTrack t(o);
  kvq_testkit::LogCapture log;
  const TrackWorld w = build_headless(t.assets);
  EXPECT_EQ(w.sections.size(), 10u);  // the barrier's part is not among them
  ASSERT_EQ(w.animated_groups.size(), 1u);
  const auto& g = w.animated_groups[0];
  EXPECT_EQ(g.replaced_first, 0u);
  EXPECT_EQ(g.replaced_end, 1u);
  EXPECT_EQ(g.state, 0);
  EXPECT_EQ(g.parts.size(), 1u);  // one piece
  EXPECT_FLOAT_EQ(g.parts[0].spin, 0.1f);
  EXPECT_TRUE(w.knock_records[g.knock_record].present);
  // The part's record, then those of the two start-scene objects that name it.
  EXPECT_EQ(log.count({"track props", "props=3", "breakable=3"}), 1u);
  EXPECT_EQ(w.prop_items.size(), 1u);
}

}  // namespace

namespace {

// A smackable article of the track is drawn as its own prop items, with an
// instance record at its resting place and its inverse rest matrix filed.
TEST(SceneBuild, SmackableArticleIsPlaced) {
  TrackFolderOptions o;
  o.scene.library = false;
  o.scene.animdefs = kvq_testkit::track::anim_definition(kvq_testkit::track::kBarrierKey, "kSmackable", 1.0f);
  LoadedTrack t(o);
  const TrackWorld w = build_headless(t.assets);
  EXPECT_EQ(w.sections.size(), 10u);  // the barrier's part is drawn as a prop
  ASSERT_EQ(w.placements.size(), 1u);
  const auto id = w.placements[0].id;
  ASSERT_EQ(w.instance_records.size(), 1u);
  EXPECT_EQ(w.instance_records[0].instance_key, id);
  EXPECT_EQ(w.instance_records[0].rest_position, w.instance_records[0].current_position);
  EXPECT_EQ(w.instance_records[0].rest_position, w.placements[0].position);
  EXPECT_EQ(w.instance_map.count({1, id}), 1u);
  EXPECT_EQ(w.prop_items.size(), 1u);
  EXPECT_FALSE(w.prop_owners[0]);
}

}  // namespace

}  // namespace world_scene_build_test
