#pragma once

// The three environment textures that reflecting car materials share, from
// carcmn.fsh in the car model folder: "SPC1" to "SPC3" for a race, "FEDU",
// "FEFE" and "SH" for the front end's room.

#include <array>
#include <optional>

#include "kvq_assets/game_data.hpp"
#include "kvq_renderer/front.hpp"

namespace kvq_game::world::car_model::common_textures {

using CommonTextures = std::array<std::optional<kvq_renderer::front::TextureId>, 3>;

// A missing or broken file gives three absent ids; nothing is logged.
CommonTextures load_car_common_textures(kvq_renderer::front::RendererFront& front,
                                        const kvq_assets::GameDataRoot& root, bool fe_room);

}  // namespace kvq_game::world::car_model::common_textures
