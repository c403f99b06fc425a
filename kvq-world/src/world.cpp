#include "kvq_world/world.hpp"

#include "kvq_base/log.hpp"
#include "kvq_world/world/enhance.hpp"
#include "kvq_world/world/lights.hpp"
#include "kvq_world/world/placement.hpp"
#include "kvq_world/world/sections.hpp"
#include "kvq_world/world/structures.hpp"

namespace kvq_game::world {

KVQ_LOG_TARGET("kvq_game::world");

namespace crp = kvq_formats::crp;

namespace {

std::expected<TrackWorld, kvq_base::Error> build_world(kvq_renderer::front::RendererFront& front,
                                                       const kvq_assets::track::TrackAssets& assets,
                                                       const hd_twins::BakedLightServices& services) {
  TrackWorld world;
  SceneBuild build(assets, services);

  // 1. The track mesh and the material list; the only stage that fails.
  auto mesh = kvq_assets::track::assemble_track_mesh(assets);
  if (!mesh) return std::unexpected(kvq_base::Error(mesh.error()));
  build.mesh = std::move(*mesh);
  auto materials = kvq_assets::track::read_crp_index_buffers(assets);
  if (!materials) return std::unexpected(kvq_base::Error(materials.error()));
  build.materials = std::move(*materials);
  if (auto rmth = crp::crp_rmth_materials(assets.crp, assets.crp_bytes)) build.rmth = std::move(*rmth);
  build.material_words.reserve(build.materials.size());
  build.texture_codes.reserve(build.materials.size());
  for (const auto& m : build.materials) {
    const auto f = material_cache::material_fields(m);
    build.material_words.push_back(f.first_word);
    build.texture_codes.push_back(material_cache::latin1_text(f.texture_tag));
  }
  build.cache.materials = build.materials;
  build.cache.track_textures = &world.track_textures;
  build.cache.rmth_materials = build.rmth;

  // 2-3. The first texture list and its HD twins.
  sections::upload_track_textures(front, assets, world);
  enhance::upload_track_twins(front, build, world);

  // 4-5. The article records, knock records and smackable placements.
  placement::decode_articles(build);
  placement::collect_props(build, world);

  // 6-7. Sections, animated groups, smackable articles, scene instances.
  sections::build_sections(front, build, world);
  placement::build_animated_groups(front, build, world);
  placement::place_smackable_articles(front, build, world);
  placement::place_scene_instances(front, build, world);

  // 8. The second texture list.
  sections::upload_object_textures(front, assets, world);

  // 9. Collision grid, walls, polygons and the track tree.
  if (auto r = structures::build_collision(build, world); !r) return std::unexpected(std::move(r.error()));

  // 10.
  world.ambient = enhance::read_ambient(assets.map);
  world.first_trigger = enhance::first_trigger(assets);
  KVQ_INFO("track uploaded", field("items", world.prop_items.size()),
           field("triangles", world.collision_grid.triangles.size()), field("walls", world.wall_grid.segments.size()));
  if (!world.animated_props.empty()) KVQ_INFO("animated props", field("props", world.animated_props.size()));

  // 11. Lighting, the data sun, dusk lamps and the bake light.
  build.lit_by_data = enhance::lit_by_own_data(assets);
  enhance::light_track(build, world);

  // 12. Sky flag and header items.
  world.sky_flag = enhance::sky_flag(assets.sky_names);
  world.header_items = lights::light_zones(assets.map);

  // 13. Material classes, then the sh80 decals.
  sections::classify_materials(build, world);
  enhance::mark_sh80_decals(build, world);

  // 14.
  std::uint64_t breakable = 0;
  for (const auto& k : world.knock_records) breakable += k.present ? 1 : 0;
  KVQ_INFO("track props", field("props", world.knock_records.size()), field("breakable", breakable));

  // 15. Geometry entries, cull groups, fitted tree, moving sections.
  sections::build_crp_geometry(build, world);
  structures::build_culling(build, world);

  // 16-17. Lighthouse beams and the bounce-light input.
  enhance::find_beams(build, world);
  enhance::prepare_bounce_light(build, world);

  // 18. Occluders.
  structures::load_occluders(build, world);

  // 19. Placements, flares, effects and the filing.
  placement::finish_placements(build, world);
  structures::finish_filing(world);
  return world;
}

}  // namespace

std::expected<TrackWorld, kvq_base::Error> build_track_scene(kvq_renderer::front::RendererFront& front,
                                                             const kvq_assets::track::TrackAssets& assets,
                                                             const hd_twins::BakedLightServices& services) {
  namespace fr = kvq_renderer::front;
  // A build that panics must not leave the record open for the next one.
  struct OpenRecord {
    fr::RendererFront& front;
    ~OpenRecord() { fr::end_id_record(front); }
  };
  const fr::IdRecord record = fr::begin_id_record(front);
  auto world = [&] {
    const OpenRecord open{front};
    return build_world(front, assets, services);
  }();
  if (!world) {
    // A failed build leaves nothing behind on the GPU side.
    fr::free_record(front, record);
    fr::push_command(front, fr::CommitFrees{});
    return world;
  }
  world->gpu_record = record;
  return world;
}

void release_track_world(kvq_renderer::front::RendererFront& front, TrackWorld& world) {
  kvq_renderer::front::free_record(front, world.gpu_record);
  world.gpu_record = {};
}

}  // namespace kvq_game::world
