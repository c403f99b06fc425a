/*
 * Finds the HD pack that belongs to an asset path and holds one shared default set of baked light
 * services.
 */
#include "kvq_game/world/hd_twins.hpp"

namespace kvq_game::world {

const kvq_assets::hdpack::HdPack* shared_hd_pack(const kvq_renderer::front::RendererFront& front,
                                                 const std::filesystem::path& asset_path) {
  if (front.hd_level == 0) return nullptr;
  const std::filesystem::path parent = asset_path.parent_path();
  // The pack is looked up two directories above the asset: "data/tracks/a.crp" gives "data", while
  // "tracks/a.crp" has no such directory and yields null.
  if (parent.empty() || !parent.has_parent_path() || parent.parent_path() == parent) return nullptr;
  const std::filesystem::path grandparent = parent.parent_path();
  if (grandparent.empty()) return nullptr;
  // The pack itself is opened once for the process by the asset layer.
  const auto& pack = kvq_assets::hdpack::global_hd_pack(grandparent);
  return pack ? &*pack : nullptr;
}

}  // namespace kvq_game::world

namespace kvq_game::world::hd_twins {

const BakedLightServices& default_services() {
  static const BakedLightServices services;
  return services;
}

}  // namespace kvq_game::world::hd_twins
