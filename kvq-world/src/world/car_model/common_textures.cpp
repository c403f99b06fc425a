/*
 * Loads up to three textures shared by all cars from one FSH file, with one set of names for the
 * race and another for the front-end room. A missing or undecodable file gives empty slots, not an
 * error, and so does a name that isn't found.
 */
#include "kvq_world/world/car_model/common_textures.hpp"

#include <string_view>

#include "kvq_assets/car.hpp"
#include "kvq_assets/texture.hpp"
#include "kvq_formats/files.hpp"

namespace kvq_game::world::car_model::common_textures {
namespace {

std::string_view trim(std::string_view s) {
  // Strips white space at both ends, so a stored "SH  " matches "SH"; an all-blank name becomes
  // empty.
  const auto first = s.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n\v\f") - first + 1);
}

}  // namespace

CommonTextures load_car_common_textures(kvq_renderer::front::RendererFront& front,
                                        const kvq_assets::GameDataRoot& root, bool fe_room) {
  CommonTextures out;
  const auto path = kvq_assets::car_model_dir(root) / "carcmn.fsh";
  auto bytes = kvq_formats::files::read_file(path);
  if (!bytes) return out;
  auto decoded = kvq_assets::texture::decode_fsh_textures(path, *bytes);
  if (!decoded) return out;
  static constexpr std::array<std::string_view, 3> kRace{"SPC1", "SPC2", "SPC3"};
  static constexpr std::array<std::string_view, 3> kRoom{"FEDU", "FEFE", "SH"};
  const auto& names = fe_room ? kRoom : kRace;
  for (std::size_t i = 0; i < 3; ++i) {
    for (const auto& t : *decoded) {
      // The slot follows the name list, not the file order, and the first texture of that name
      // wins.
      if (trim(t.name) != names[i]) continue;
      const auto levels = kvq_assets::texture::quantize_texture_levels(t);
      out[i] = kvq_renderer::front::upload_image_levels(front, t.width, t.height, levels);
      break;
    }
  }
  return out;
}

}  // namespace kvq_game::world::car_model::common_textures
