#pragma once

// The light services the game's track load hands the track scene build: the
// data sun and the bake light read from the track's own data, and the
// bounce light's sun and scene.

#include "kvq_world/world/hd_twins.hpp"

namespace kvq_game::world::light_services {

class TrackLightServices : public hd_twins::BakedLightServices {
 public:
  // The track's HD twin jobs, with the textures its CRP geometry names (its
  // materials' texture codes) left out.
  std::vector<hd_twins::HdTwinJob> list_hd_twin_textures(const kvq_assets::track::TrackAssets& assets,
                                                         const material_sets::MaterialTable& materials,
                                                         const kvq_assets::hdpack::HdPack& pack,
                                                         const hd_twins::TextureSlots& slots) const override;
  std::optional<hd_twins::HdTwinSet> upload_hd_twins(kvq_renderer::front::RendererFront& front,
                                                     const kvq_assets::hdpack::HdPack& pack,
                                                     std::span<const hd_twins::HdTwinJob> jobs,
                                                     std::string_view label) const override;
  std::optional<hd_twins::DataSun> set_data_sun(const kvq_assets::track::TrackAssets& assets,
                                                const kvq_assets::track::TrackMeshSet& mesh,
                                                std::span<const kvq_formats::crp::CrpMaterial> materials) const override;
  std::optional<hd_twins::BakeLight> fit_bake_light(
      const kvq_assets::track::TrackMeshSet& mesh,
      std::span<const kvq_formats::crp::CrpMaterial> materials) const override;
  std::optional<gi::Vec3> track_has_lit_materials(const kvq_assets::track::TrackAssets& assets) const override;
  std::optional<gi::GiSceneBuild> build_gi_scene(const kvq_assets::track::TrackAssets& assets,
                                                 const kvq_assets::track::TrackMeshSet& mesh,
                                                 const material_sets::MaterialTable& materials,
                                                 const gi::MeshFilter& left_out,
                                                 const std::optional<gi::Vec3>& sun) const override;
};

// The one instance the game uses.
const TrackLightServices& track_light_services();

}  // namespace kvq_game::world::light_services
