/*
 * Answers lighting questions about a loaded track by handing parts of its assets, meshes and
 * materials to the data sun, bake light, GI and HD twin functions. The methods are const and keep
 * no results, so what one of them returns does not depend on earlier calls. An empty optional
 * means that the function behind it had no answer.
 */
#include "kvq_world/world/light_services.hpp"

#include "kvq_world/bake_light.hpp"
#include "kvq_world/data_sun.hpp"
#include "kvq_world/world/enhance.hpp"

namespace kvq_game::world::light_services {

std::optional<hd_twins::DataSun> TrackLightServices::set_data_sun(
    const kvq_assets::track::TrackAssets& assets, const kvq_assets::track::TrackMeshSet& mesh,
    std::span<const kvq_formats::crp::CrpMaterial> materials) const {
  const auto records = bake_light::track_materials(materials);
  data_sun::DataSunInput input;
  input.night = enhance::lit_by_own_data(assets);
  input.meshes = mesh.fixed_parts;
  input.materials = records;
  input.props = mesh.placed_objects;
  input.models = mesh.keyed_parts;
  input.track_sun = enhance::sun_direction(assets.sky_settings);
  const auto sun = data_sun::set_data_sun(input);
  // No sun is passed on as an empty optional, so a caller can tell it from a sun with an empty
  // cars_only.
  if (!sun) return std::nullopt;
  // The world keeps the direction and the frame; the source is the log's.
  hd_twins::DataSun out{sun->direction, {}, {}};
  if (sun->full) {
    // full is an optional around a variant, hence &*: get_if takes a pointer and gives null for
    // another alternative, and cars_only then keeps its empty value.
    if (const auto* small = std::get_if<data_sun::Small>(&*sun->full)) out.cars_only = {small->radius, small->height};
  }
  return out;
}

std::optional<hd_twins::BakeLight> TrackLightServices::fit_bake_light(
    const kvq_assets::track::TrackMeshSet& mesh, std::span<const kvq_formats::crp::CrpMaterial> materials) const {
  // The material records are a temporary that lives until the call returns, so the fitted result
  // must not point into them.
  return bake_light::fit_bake_light(mesh.fixed_parts, bake_light::track_materials(materials));
}

std::optional<gi::Vec3> TrackLightServices::track_has_lit_materials(
    const kvq_assets::track::TrackAssets& assets) const {
  // The optional serves two questions at once: has_value is the yes or no, and the vector is the
  // direction.
  return gi::gi_sun_direction(assets);
}

std::optional<gi::GiSceneBuild> TrackLightServices::build_gi_scene(const kvq_assets::track::TrackAssets& assets,
                                                                   const kvq_assets::track::TrackMeshSet& mesh,
                                                                   const material_sets::MaterialTable& materials,
                                                                   const gi::MeshFilter& left_out,
                                                                   const std::optional<gi::Vec3>& sun) const {
  // The argument order changes here: materials go before the meshes, and of the mesh set the fixed
  // parts alone are passed.
  return gi::build_gi_scene(assets, materials, mesh.fixed_parts, left_out, sun);
}

std::vector<hd_twins::HdTwinJob> TrackLightServices::list_hd_twin_textures(
    const kvq_assets::track::TrackAssets& assets, const material_sets::MaterialTable& materials,
    const kvq_assets::hdpack::HdPack& pack, const hd_twins::TextureSlots& slots) const {
  return hd_twins::collect_track_hd_jobs(pack, assets.name, materials.texture_codes, assets.textures, slots);
}

std::optional<hd_twins::HdTwinSet> TrackLightServices::upload_hd_twins(kvq_renderer::front::RendererFront& front,
                                                                       const kvq_assets::hdpack::HdPack& pack,
                                                                       std::span<const hd_twins::HdTwinJob> jobs,
                                                                       std::string_view label) const {
  return hd_twins::upload_hd_twins(front, pack, jobs, label);
}

const TrackLightServices& track_light_services() {
  // Built on the first call and kept until the program ends, so the returned reference may be
  // stored.
  static const TrackLightServices services;
  return services;
}

}  // namespace kvq_game::world::light_services
