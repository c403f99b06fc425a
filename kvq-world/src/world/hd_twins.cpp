#include "kvq_world/world/hd_twins.hpp"

namespace kvq_game::world {

const kvq_assets::hdpack::HdPack* shared_hd_pack(const kvq_renderer::front::RendererFront& front,
                                                 const std::filesystem::path& asset_path) {
  // The pack itself is opened once for the process by the asset layer.
  return shared_hd_pack(front, asset_path, kvq_assets::hdpack::global_hd_pack);
}

const kvq_assets::hdpack::HdPack* shared_hd_pack(const kvq_renderer::front::RendererFront& front,
                                                 const std::filesystem::path& asset_path,
                                                 const HdPackOpener& open) {
  if (front.hd_level == 0) return nullptr;
  const std::filesystem::path parent = asset_path.parent_path();
  if (parent.empty() || !parent.has_parent_path() || parent.parent_path() == parent) return nullptr;
  const std::filesystem::path grandparent = parent.parent_path();
  if (grandparent.empty()) return nullptr;
  const auto& pack = open(grandparent);
  return pack ? &*pack : nullptr;
}

}  // namespace kvq_game::world

namespace kvq_game::world::hd_twins {

std::vector<LighthouseBeam> BakedLightServices::find_lighthouse_beams(
    std::span<const BeamCandidate> candidates, const std::unordered_map<std::uint64_t, RowMatrix>& transforms) const {
  return lbeam::find_lighthouse_beams(candidates, transforms);
}

const BakedLightServices& default_services() {
  static const BakedLightServices services;
  return services;
}

}  // namespace kvq_game::world::hd_twins
