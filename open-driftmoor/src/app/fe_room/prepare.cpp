/*
 * Builds one frame of the 3D room behind the menus: the camera, the car's pose and light, and the
 * list of draws, all kept in app.room. prepare_fe_room drives the work, and the helpers above it
 * turn room angles, aspect and clock into a transform, a field of view and a spin. The order
 * matters: the lists and the car anchor are emptied first, the screen's own step and the room
 * models then add to them, and room_enhancements reads the draws, anchor, rotation and light near
 * the end. Without a room or a room phase the frame stops at once.
 */
#include "open_driftmoor/app/fe_room/prepare.hpp"

#include <cmath>

#include "kvq_base/geometry.hpp"
#include "kvq_settings/enhanced/settings.hpp"
#include "kvq_world/world/car_model/draw_list.hpp"
#include "kvq_world/world/car_model/room.hpp"
#include "open_driftmoor/app/car_lights/room.hpp"
#include "open_driftmoor/app/fe_choices.hpp"
#include "open_driftmoor/app/fe_room/phase.hpp"
#include "open_driftmoor/app/fe_room/rooms.hpp"
#include "open_driftmoor/app/fe_room/track_display.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::fe_room {
namespace {

namespace cm = kvq_game::world::car_model;
constexpr float kTurn = 6.2831855f;
constexpr double kPi = 3.14159265358979323846;

using Quat = kvq_base::geometry::Vec4;

// Quaternion product with the scalar in the last place; the result turns by b first and then by a.
Quat mul(const Quat& a, const Quat& b) {
  return {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1], a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
          a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3], a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}

const CarView* room_car_view(const RoomState& r) {
  for (const auto& v : r.car_views)
    if (v.element == -1) return &v;
  return nullptr;
}

bool option_is(state::AppState& app, std::string_view name, std::uint32_t index) {
  const auto choice = fe_choices::option_choice(app, name);
  return choice && choice->index == index;
}

}  // namespace

// Angles are in radians. Roll about z acts first, then pitch about x, then yaw about y, so the
// car's tilt is carried round with its turn.
std::array<float, 4> room_orientation(float pitch, float yaw, float roll) {
  const Quat qz{0.0f, 0.0f, std::sin(roll * 0.5f), std::cos(roll * 0.5f)};
  const Quat qx{std::sin(pitch * 0.5f), 0.0f, 0.0f, std::cos(pitch * 0.5f)};
  const Quat qy{0.0f, std::sin(yaw * 0.5f), 0.0f, std::cos(yaw * 0.5f)};
  return mul(qy, mul(qx, qz));
}

// Expects a unit quaternion. The place sits in the last row, for points written as row vectors: a
// quarter turn about y, q = (0, 0.707, 0, 0.707), sends the x axis to -z and the z axis to +x.
RoomTransform room_transform(const std::array<float, 4>& q, const RoomVec3& p) {
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  // Rows: the images of the x, y and z axes.
  return {1 - 2 * (y * y + z * z), 2 * (x * y + w * z),     2 * (x * z - w * y),     0,
          2 * (x * y - w * z),     1 - 2 * (x * x + z * z), 2 * (y * z + w * x),     0,
          2 * (x * z + w * y),     2 * (y * z - w * x),     1 - 2 * (x * x + y * y), 0,
          p[0],                    p[1],                    p[2],                    1};
}

float fe_half_angle(float aspect) {
  // Written as a negated test so that NaN also takes 37.5. The formula below gives 37.5 at 4:3
  // too, so there is no jump at the limit; 16:9 gives about 45.7.
  if (!(aspect > 4.0f / 3.0f)) return 37.5f;
  return static_cast<float>(std::atan2(3.0 * static_cast<double>(aspect), 5.2129017) * 180.0 / kPi);
}

float room_fov(float view_half_angle, float aspect) {
  const float a = aspect > 0.0f && std::isfinite(aspect) ? aspect : 4.0f / 3.0f;
  // Exactly 37.5 means the angle widens with the screen; a room with another half angle keeps it
  // at every aspect.
  const float h = view_half_angle == 37.5f ? fe_half_angle(a) : view_half_angle;
  // The constants cancel, leaving tan(h) / a. For 37.5 at 4:3 that is 0.767 / 1.333 = 0.576, a
  // full angle of about 1.04 radians, and the widened angle keeps this same result on wider
  // screens.
  const double t = std::tan(static_cast<double>(h) * kPi / 180.0) * 0.75 * (4.0 / 3.0) / static_cast<double>(a);
  return static_cast<float>(2.0 * std::atan(t));
}

// Counted in turns, not radians, and not wrapped: a period of 20 at 5000 ms gives 0.25, at 25000
// ms 1.25. A period of zero or less means no spin.
float room_spin(const RoomDef& room, std::uint64_t clock_ms) {
  if (!(room.turn_period > 0.0f)) return 0.0f;
  return static_cast<float>(static_cast<double>(clock_ms) / (static_cast<double>(room.turn_period) * 1000.0));
}

void prepare_fe_room(state::AppState& app) {
  auto& r = app.room;
  if (r.fe_room_phase.phase == RoomPhase::none || r.fe_room == nullptr) {
    r.room_probe.room_reflections_on = false;
    return;
  }
  const RoomDef& room = *r.fe_room;
  const bool dealer = room.screen_id == "ID_DEALER";
  const bool track = room.screen_id == "ID_TRACK";
  // 1.
  r.room_reflection_draws.clear();
  r.room_car_anchor.reset();
  r.fe_camera.eye = {0, 0, 0};
  r.fe_camera.target = {0, 0, 1};
  r.fe_camera.up = {0, 1, 0};
  auto& draws = r.room_draws;
  draws.clear();
  // 2.
  car_lights::load_room_sprites(app);
  // 3, 4. A zoom element pulls the car from its stand to before the camera.
  thread_local std::vector<car_lights::CarViewElement> elements;
  // The list outlives the frame, so without a base screen it must be emptied or the last frame's
  // elements would be used again.
  if (const auto* base = fe::base_screen(app.fe)) car_lights::car_view_elements(*base, elements);
  else elements.clear();
  const float cover = room_cover_fraction(app);
  const float zoom = car_lights::room_zoom(app, elements);
  const auto& c = room.car_position;
  // Blends from the stand at zoom 0 to (0, -0.8, 0.3) at zoom 1. A stand at (0, 0, 6) with zoom
  // 0.5 gives (0, -0.4, 3.15).
  const RoomVec3 place{c[0] * (1.0f - zoom), (1.0f - zoom) * c[1] - 0.8f * zoom, (1.0f - zoom) * c[2] + 0.3f * zoom};
  // 5, 6.
  const bool roof_open = option_is(app, "Car.Roof", 1);
  car_lights::room_element_upkeep(app, elements, roof_open);
  // 7, 8.
  const float spin = room_spin(room, app.frame.fe_clock_ms);
  // A fixed yaw replaces the spin in the transform only; car.spin below still carries the clock's
  // spin.
  const float turn = room.fixed_yaw ? *room.fixed_yaw : spin;
  const auto& angles = room.car_angles;
  const auto orientation = room_orientation(angles[0] * kTurn, (turn + angles[1]) * kTurn, angles[2] * kTurn);
  RoomCarPose car;
  car.transform = room_transform(orientation, place);
  car.spin = spin;
  car.zoom = zoom;
  // 9.
  const float level = 1.0f - cover;
  car.light = cm::fe_room_car_lighting(room.ambient, room.light, room.light_direction, level, false);
  car_lights::load_room_shadow_quad(app);
  // 10.
  const std::int64_t tick = static_cast<std::int64_t>(app.frame.fe_clock_ms * 16 / 125);
  if (track) {
    track_display_step(app, tick, draws);
  } else if (dealer) {
    dealer_row(app, tick, car, draws);
  } else {
    room_screen_tint(app, tick);
    if (room.screen_id == "ID_GARAGE") garage_projector(app, car);
  }
  if (room.screen_id == "ID_VICTORY") victory_movie_step(app);
  else r.victory_movie.movie.reset();
  if (!track) r.track_turntable.tag = 2;
  // Armed on every other screen, so that dealer_row begins its next visit at rest on the selected
  // car.
  if (!dealer) r.dealer_slide_restart = true;
  // 11.
  const bool shadows = kvq_game::enhanced::settings::level_of(app.enhancements, "E9") != 0;
  const bool reflections = kvq_game::enhanced::settings::level_of(app.enhancements, "E8") != 0;
  if (!dealer && !track) {
    for (const auto& m : r.room_models) {
      cm::CarDrawPose pose;
      pose.world = car.transform;
      // Marks where this model's items begin, so the flags and the reflection copy leave earlier
      // draws alone. The lamps are added after the loop and get neither.
      const std::size_t first = draws.size();
      cm::append_car_model_draw_list(m.model, pose, car_lights::kRoomPasses, car.light, draws);
      for (std::size_t i = first; i < draws.size(); ++i) {
        auto& d = draws[i];
        d.flags |= car_lights::kRoomDraw;
        if (shadows) d.flags |= car_lights::kShadowCaster;
        if (reflections) r.room_reflection_draws.push_back(d);
      }
      car_lights::draw_room_car_lights(app, m.model, car.transform, car_lights::room_model_lamps(), draws);
    }
  }
  // 12. The dealer draws its own car in its row.
  const bool stands = !dealer && room_car_view(r) != nullptr;
  car_lights::draw_room_cars(app, elements, car.transform, spin, car.light, !dealer, draws);
  // 13.
  r.room_ambient_level = (room.ambient[0] + room.ambient[1] + room.ambient[2]) / 765.0f;
  const auto& d = room.light_direction;
  const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // The stored direction is the light's path, turned round here to point at its source; a zero
  // vector gives straight up instead of a division by zero.
  r.room_sun_dir = len > 0.0f ? RoomVec3{-d[0] / len, -d[1] / len, -d[2] / len} : RoomVec3{0.0f, 1.0f, 0.0f};
  r.fe_camera.near = 0.15f;
  r.fe_camera.far = 700.0f;
  r.fe_camera.fov = room_fov(room.half_fov, app.scene_state.aspect);
  // 14.
  if (stands) r.room_car_anchor = place;
  r.room_car_rotation = stands && !r.room_models.empty() ? orientation : std::array<float, 4>{0, 0, 0, 1};
  // 15, 16.
  room_enhancements(app, stands);
  car_lights::render_offscreen_views(app);
}

}  // namespace open_driftmoor::app::fe_room
