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
  if (!sun) return std::nullopt;
  // The world keeps the direction; the frame and the source are the log's.
  return hd_twins::DataSun{sun->direction, {}};
}

std::optional<hd_twins::BakeLight> TrackLightServices::fit_bake_light(
    const kvq_assets::track::TrackMeshSet& mesh, std::span<const kvq_formats::crp::CrpMaterial> materials) const {
  return bake_light::fit_bake_light(mesh.fixed_parts, bake_light::track_materials(materials));
}

std::optional<gi::Vec3> TrackLightServices::track_has_lit_materials(
    const kvq_assets::track::TrackAssets& assets) const {
  return gi::gi_sun_direction(assets);
}

std::optional<gi::GiSceneBuild> TrackLightServices::build_gi_scene(const kvq_assets::track::TrackAssets& assets,
                                                                   const kvq_assets::track::TrackMeshSet& mesh,
                                                                   const gi::MeshFilter& left_out,
                                                                   const std::optional<gi::Vec3>& sun) const {
  return gi::build_gi_scene(assets, mesh.fixed_parts, left_out, sun);
}

const TrackLightServices& track_light_services() {
  static const TrackLightServices services;
  return services;
}

}  // namespace kvq_game::world::light_services
