#pragma once

// The room screen's loads: the room's own models and the showroom cars its
// car views ask for, kept while the requests, the model names and the
// chrome flag stay the same, and the dealer's outgoing car.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kvq_world/world/car_model.hpp"
#include "kvq_world/world/car_model/common_textures.hpp"
#include "open_driftmoor/app/fe_room/requests.hpp"
#include "open_driftmoor/app/fe_room/state.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::fe_room {

using kvq_game::world::car_model::CarModel;
using kvq_game::world::car_model::common_textures::CommonTextures;
using RoomCarModel = CarView;

// How the models are built; an empty one reads the game data.
struct RoomLoaders {
  // A room model of FEData/Models in the colour C0C0C0.
  std::function<std::expected<CarModel, std::string>(state::AppState&, std::string_view name)> room_model;
  // A showroom car with the chrome flag and the common textures.
  std::function<std::expected<CarModel, std::string>(state::AppState&, const CarViewRequest&, bool chrome,
                                                     const CommonTextures&)>
      car;
  std::function<CommonTextures(state::AppState&)> common_textures;
};

struct RoomLoads {
  RoomLoaders loaders;
  std::vector<std::string> tried_models;  // the room's model list last loaded, failures included
  std::vector<CarViewRequest> requests;  // the loaded cars were built from
  std::vector<CarViewRequest> frame_requests;  // this frame's, kept for their storage
  std::vector<CarViewElement> frame_views;
  std::optional<RoomCarModel> outgoing;  // the dealer's car leaving the room
  // Half extents of the room car's base part.
  std::optional<std::array<float, 3>> placement;
  std::optional<CommonTextures> common;  // none: not loaded yet
  bool common_chrome = false;            // chrome when they were loaded
  std::string help_line;                 // the frame's, kept for its storage
  // Front-end frames drawn since a loading picture last took the menus'
  // place (the frame pass counts them).
  std::uint64_t sprite_frames = 0;
};

// The state's loads, made on first use.
RoomLoads& room_loads(state::AppState& app);

// "Graphics.CarChrome" exists and its choice is not 0.
bool car_chrome_on(state::AppState& app);

// The room's models and cars for the current screen, then the room frame.
void sync_fe_room_loads(state::AppState& app);

}  // namespace open_driftmoor::app::fe_room
