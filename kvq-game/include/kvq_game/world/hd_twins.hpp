#pragma once
// The process-wide HD texture pack that track, sky and car loads share.

#include <filesystem>
#include <optional>

#include "kvq_assets/hdpack.hpp"
#include "kvq_renderer/front.hpp"

namespace kvq_game::world {

// None when the front's HD textures are off or the path has no grandparent
// folder. Otherwise the pack is searched for once, from the grandparent of the
// first such call's path; every later call, whatever its path, gets that result.
const kvq_assets::hdpack::HdPack* shared_hd_pack(const kvq_renderer::front::RendererFront& front,
                                                 const std::filesystem::path& asset_path);

}  // namespace kvq_game::world
