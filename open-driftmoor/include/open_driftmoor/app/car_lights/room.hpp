#pragma once

// The car side of the room behind the menus: the base screen's 3-D car
// elements, their channels, sounds, damage, roof morph and tilt, the lamps
// of the room's cars and models, the light sprites and the shadow quad, and
// the views an element shows of a car of its own.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kvq_assets/texture.hpp"
#include "kvq_base/geometry.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_renderer/scene.hpp"
#include "kvq_ui/layout/screen.hpp"
#include "kvq_world/world/car_lighting.hpp"
#include "kvq_world/world/car_model.hpp"
#include "kvq_world/world/car_model/draw_list.hpp"
#include "open_driftmoor/app/fe_room.hpp"
#include "open_driftmoor/app/fe_room/state.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::car_lights {

using RoomTransform = kvq_base::geometry::Mat4;  // rows x, y, z axes, then the position
using kvq_renderer::scene::DrawItem;

// Marks the room sets on its draws; their meaning is the renderer's.
inline constexpr std::uint16_t kShadowCaster = 8;
inline constexpr std::uint16_t kRoomDraw = 0x100;
inline constexpr std::uint16_t kMirrorPass = 0x200;

// The passes every room car and model is drawn with.
extern const std::array<kvq_game::world::car_model::CarDrawPass, 3> kRoomPasses;

struct CarViewElement {
  std::string accessor;
  std::string othersource;
  std::uint64_t index = 0;
  std::int64_t positiontype = 0;
  std::uint8_t level = 255;
  bool damage = false;
};

// The KVQ5.3DCAR elements of the screen itself, in element order.
std::vector<CarViewElement> car_view_elements(const kvq_game::layout::screen::Screen& screen);
void car_view_elements(const kvq_game::layout::screen::Screen& screen, std::vector<CarViewElement>& out);

// Position types 1 to 3 have a place of their own; any other shows the room's car.
bool own_place(std::int64_t positiontype);
fe_room::RoomVec3 own_place_position(std::int64_t positiontype);

// Fourteen (on, level) lamp switches in draw_car_lights's order.
using RoomLamps = std::array<std::pair<bool, float>, 14>;
RoomLamps room_model_lamps();
RoomLamps fe_car_lamps();
// Zone damage above 30 puts the lamps of that zone out.
void apply_lamp_damage(RoomLamps& lamps, const std::array<float, 10>& damage);

// The ten zone values of the car a source names; zeros when none.
std::array<float, 10> car_source_damage(const state::AppState& app, std::string_view source);

// The entry (trimmed name exact, else without regard to case) reduced,
// uploaded and given the quad mesh and a material; none without the entry.
std::optional<fe_room::RoomSprite> load_room_sprite(std::span<const kvq_assets::texture::DecodedTexture> textures,
                                                    kvq_renderer::front::RendererFront& front,
                                                    const kvq_renderer::front::MeshResource& quad,
                                                    std::string_view name);
// The sprites and the shadow quad from common.fsh, each while missing; a
// headless front or a missing file leaves them missing for the next frame.
void load_room_sprites(state::AppState& app);
void load_room_shadow_quad(state::AppState& app);
// The room's ground shadow for `model`: none until the shadow quad is loaded.
std::optional<fe_room::GroundShadow> room_car_shadow(const state::AppState& app,
                                                     const kvq_game::world::car_model::CarModel& model);

// The largest zoom of the elements that show the room's car, 0..1.
float room_zoom(const state::AppState& app, std::span<const CarViewElement> elements);

// The roof's key position for a channel level, and the fade's factor there.
float room_morph_target(std::uint32_t level, std::uint32_t keys);
float morph_fade_factor(float pos, std::uint32_t keys);
void tween_step(fe_room::RoomTween& tween, std::uint32_t frame_ms);

// The views' states, the channels and their sounds, the damage meshes, the
// roof morph and tilt, and the tweens, before the cars move.
void room_element_upkeep(state::AppState& app, std::span<const CarViewElement> elements, bool roof_open);

// The lamps of a car at a transform, appended to `out` as room draws.
void draw_room_car_lights(state::AppState& app, const kvq_game::world::car_model::CarModel& model,
                          const RoomTransform& transform, const RoomLamps& lamps, std::vector<DrawItem>& out);

// Each car view: an element's own car into that element's list, else the
// room's car (when it stands in the room) into `out`.
void draw_room_cars(state::AppState& app, std::span<const CarViewElement> elements, const RoomTransform& car,
                    float spin, const kvq_game::world::CarLighting& room_light, bool room_car_stands,
                    std::vector<DrawItem>& out);

// The elements' own lists rendered into their textures and bound to them.
void render_offscreen_views(state::AppState& app);

// The transform's rotation as a unit quaternion (x, y, z, w).
std::array<float, 4> transform_rotation(const RoomTransform& m);

}  // namespace open_driftmoor::app::car_lights
