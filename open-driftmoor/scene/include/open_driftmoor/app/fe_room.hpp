#pragma once

// The front end's 3D room: the studio light its environment cube is lit
// by, the room car's draw items with its ground shadow and floor
// reflection, and the room's pictures.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kvq_base/geometry.hpp"
#include "kvq_formats/fsh.hpp"
#include "kvq_renderer/ids.hpp"
#include "kvq_renderer/scene.hpp"
#include "kvq_world/world/car_lighting.hpp"
#include "kvq_world/world/car_model.hpp"
#include "kvq_world/world/car_model/draw_list.hpp"

namespace open_driftmoor::app::fe_room {

using Rgb = std::array<float, 3>;
// Rows 0-2 the local x, y (up) and z axes in world space, row 3 the position.
using Transform = kvq_base::geometry::Mat4;
using kvq_renderer::scene::DrawItem;

// The studio's light from a unit direction: a dome, a key light above the
// front and two strip lights to the sides. Not clamped.
Rgb studio_light(float x, float y, float z);

// The transform's mirror image across the horizontal plane through its
// position: each axis row's y negated.
Transform mirror_in_floor(const Transform& m);

// The room car's ground shadow: its draw and the car's shadow size (the
// car model keeps none of its own: `room_car_shadow_size` measures it).
// All zero: the car has no shadow.
struct GroundShadow {
  kvq_renderer::scene::MeshId mesh = 0;
  kvq_renderer::scene::MaterialId material = 0;
  std::array<float, 3> size{};  // width, height offset, length
};

// A car model's shadow size: the half width and half length of its body
// and, as the height offset, its ground below the origin (the lowest wheel's
// bottom, else the body's underside).
std::array<float, 3> room_car_shadow_size(const kvq_game::world::car_model::CarModel& model);

// The front end's planes (near 0.15, far 700) in the race's shadow bias
// rule: near x far / (far - near) x -20000.
inline constexpr double kRoomShadowBias = -3000.6433;

// The shadow's depth bias at squared distance `d2` from the origin.
std::int32_t room_shadow_depth_bias(double d2);

// The shadow item (with `shadow` and a shadow size not all zero), then the
// car's items at `transform` (mirrored in the floor when `mirrored`). The
// list is the room's sorted pass as a whole: the renderer's items carry no
// marker of it. `pose` gives the wheels and steering; its world transform
// is replaced.
std::vector<DrawItem> room_car_draw_items(const kvq_game::world::car_model::CarModel& model,
                                          const Transform& transform,
                                          const kvq_game::world::car_model::CarDrawPose& pose,
                                          std::span<const kvq_game::world::car_model::CarDrawPass> passes,
                                          const kvq_game::world::CarLighting& lighting,
                                          const std::optional<GroundShadow>& shadow, bool mirrored);

// A room picture: the entry's image and the four words after its first
// block's width and height.
struct RoomPicture {
  kvq_formats::fsh::ShpiImage image;
  std::uint16_t x_centre = 0;
  std::uint16_t y_centre = 0;
  std::uint16_t x_position = 0;
  std::uint16_t y_position = 0;
  friend bool operator==(const RoomPicture&, const RoomPicture&) = default;
};

// None when the entry does not exist, has no blocks or fails to decode.
// With `budget`, what the decode reads is charged to the file's budget.
std::optional<RoomPicture> decode_room_picture(const kvq_formats::fsh::ShpiFile& file,
                                               std::span<const std::uint8_t> data, std::uint64_t index,
                                               kvq_formats::fsh::ShpiFileBudget* budget = nullptr);

}  // namespace open_driftmoor::app::fe_room
