/*
 * Builds the car draws for one view. A context is fixed from the app and the view, then traffic,
 * cops, opponents and last the player are walked, and a request is filled for a car and passed to
 * draw_car with the shared lists. Those lists are moved out of app.car_draw for the work and moved
 * back at the end, which keeps their memory. The pool cursors are read at the start and written
 * back, so a later call with the same cursors goes on where this one stopped. Light blocks are
 * filled for the main view only, and skid marks come last.
 */
#include "open_driftmoor/app/car_draw/lists.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_base/panic.hpp"
#include "kvq_settings/enhanced/settings.hpp"
#include "kvq_input/actions.hpp"
#include "open_driftmoor/app/car_draw/body.hpp"
#include "open_driftmoor/app/car_draw/detail.hpp"
#include "open_driftmoor/app/car_draw/skid_marks.hpp"
#include "open_driftmoor/app/lights.hpp"
#include "open_driftmoor/app/street_lamps.hpp"
#include "open_driftmoor/app/net/race.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::car_draw {
namespace {

namespace settings = kvq_game::enhanced::settings;
namespace bounds = kvq_game::world::car_model::view_bounds;
using kvq_physics::vehicle::Vehicle;

constexpr std::size_t kLookBehindAction = 8;

Vec3 arr(const kvq_physics::Vec3& v) { return {v.x, v.y, v.z}; }
float length(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Without a frustum everything counts as in view. The sphere's radius is the box's half diagonal,
// so the corners lie within it however the car is turned: half extents (1, 0.7, 2.2) give about
// 2.52.
bool in_view(const CarDrawContext&, const CarDrawView& view, const Vec3& centre, const Vec3& half_extents) {
  return !view.cull_frustum || bounds::sphere_in_frustum(*view.cull_frustum, centre, length(half_extents));
}

// The body's reference point: its position lowered by `lift` along its up axis.
Vec3 lowered(const kvq_physics::Vec3& position, const kvq_physics::Mat3& orientation, float lift) {
  const kvq_physics::Vec3 up = kvq_physics::column(orientation, 1);
  return {position.x - up.x * lift, position.y - up.y * lift, position.z - up.z * lift};
}

// The interpolated point raised again along the interpolated up axis.
Vec3 raised(const BodyPose& pose, float lift) {
  const Quat& q = pose.rotation;
  // This is the second column of the matrix of a unit quaternion stored x, y, z, w. No rotation
  // gives (0, 1, 0). A quaternion that isn't unit length would tilt or stretch the axis.
  const Vec3 up{2.0f * (q[0] * q[1] - q[3] * q[2]), 1.0f - 2.0f * (q[0] * q[0] + q[2] * q[2]),
                2.0f * (q[1] * q[2] + q[3] * q[0])};
  return {pose.position[0] + up[0] * lift, pose.position[1] + up[1] * lift, pose.position[2] + up[2] * lift};
}

std::optional<BodyPose> previous_pose(const std::vector<kvq_game::race::pose::MoverPose>& history, std::size_t i) {
  // A car without an entry in the history has no previous pose to blend from.
  if (i >= history.size()) return std::nullopt;
  return BodyPose{arr(history[i].point), history[i].rotation};
}

// Lamp switches of a racer's body; `lamps` is the car's lamp byte.
void racer_lamps(CarDrawRequest& r, const Vehicle& body, std::uint8_t lamps, const CarDrawContext& context) {
  r.headlights = (lamps & 1u) != 0;
  // With the reverse latch set the pedals swap roles, so the throttle byte lights the brake lamps.
  r.brake_lamps = (body.reverse_latch ? body.throttle_byte : body.brake_byte) != 0;
  r.reverse_lamps = body.gear == 0;
  // Race state 3 turns on both signals whatever the lamp byte says; otherwise bits 8 and 16 switch
  // them one by one.
  const bool hazard = body.race_state == static_cast<decltype(body.race_state)>(3);
  r.turn_signal_a = hazard || (lamps & 8u) != 0;
  r.turn_signal_b = hazard || (lamps & 16u) != 0;
  r.blink_on = context.blink_on;
}

void body_wheels(CarDrawRequest& r, const Vehicle& body) {
  for (int w = 0; w < 4; ++w) {
    r.wheels[w] = {body.wheels[w].rotation, body.wheels[w].render_sine, body.wheels[w].compression};
    r.wheel_values[w] = body.wheels[w].compression;
  }
}

// Reverse lamps of a traffic car or cop: after the first 448 ticks, moving
// backwards at 2 or more.
bool mover_reversing(std::uint64_t tick, float forward_speed, const kvq_physics::Vec3& v) {
  const float ax = std::fabs(v.x), az = std::fabs(v.z);
  // The larger ground component plus a quarter of the smaller stands in for the speed without a
  // square root: 1.9 and 0.6 give 2.05, which is enough. Vertical speed is left out.
  return tick > 448 && forward_speed < 0.0f && std::max(ax, az) + 0.25f * std::min(ax, az) >= 2.0f;
}

template <typename T>
void clear_keep(std::vector<T>& v) {
  // The elements go but the capacity stays, so refilling the list seldom has to allocate.
  v.clear();
}

}  // namespace

// Gives the index of the opponent being watched. It is empty without a seat table, when the viewed
// car is the player's own, or when the index lies past the opponent list.
std::optional<std::uint64_t> viewed_race_car(const state::AppState& app) {
  const auto& race = app.race;
  if (!race.seat_table) return std::nullopt;
  const auto viewed = net::race::viewed_car(std::span<const std::int32_t>(race.seat_table->seats), race.seat_table->own_seat,
                                      race.view_index);
  if (!viewed.other || viewed.index >= race.opponent_cars.size()) return std::nullopt;
  return viewed.index;
}

CarDrawContext make_car_draw_context(const state::AppState& app, const CarDrawView& view) {
  const auto& race = app.race;
  CarDrawContext c;
  c.viewport = {view.viewport[0], view.viewport[1]};
  if (app.front) {
    c.has_projection = true;
    // A viewport without height falls back to an aspect of 1 instead of dividing by zero.
    const float aspect = view.viewport[1] > 0.0f ? view.viewport[0] / view.viewport[1] : 1.0f;
    c.view_projection = kvq_renderer::camera::view_projection(view.camera, aspect, false);
    const float h = app.front->surface_height == 0 ? 1.0f : static_cast<float>(app.front->surface_height);
    const float surface_aspect = static_cast<float>(app.front->surface_width) / h;
    // Surfaces wider than 4:3 get more virtual width: 1920 by 1080 gives about 853. At 4:3 or
    // narrower it stays at 640.
    c.virtual_width = surface_aspect > 1.3333334f ? 480.0f * surface_aspect : 640.0f;
  }
  c.viewed_car = view.viewed_car;
  c.camera_view = view.camera_view;
  c.main_view = view.offscreen == 0;
  // An offscreen view leaves these three at the context's defaults. The E51 shadow needs level 1
  // exactly, not just any level above 0.
  if (c.main_view) {
    c.headlight_spots_on = settings::level_of(app.enhancements, "E15") != 0;
    c.contact_shadow_on = settings::level_of(app.enhancements, "E43") != 0;
    c.sun_shadow_per_car = settings::level_of(app.enhancements, "E51") == 1;
  }
  // Bit 32 of the tick flips every 32 ticks, so the blinkers are half a second on and half a
  // second off at 64 ticks a second.
  c.blink_on = (race.race_tick & 32u) != 0;
  if (race.sky) {
    const std::uint64_t period = race.track ? race.track->slices.size() : 0;
    // Without a camera slice the rain is sampled at slice 0.
    const auto slice = static_cast<std::int32_t>(std::min<std::uint64_t>(view.camera_slice.value_or(0), INT32_MAX));
    c.raining = kvq_formats::sky::sky_keyframe_sample(*race.sky, 5, slice,
                                                      static_cast<std::int32_t>(std::min<std::uint64_t>(period, INT32_MAX))) > 0.1f;
  }
  c.shadow_material = race.visuals.shad.material;
  c.car_shadows = race.visuals.shad.present != 0;
  c.network_race = app.services.net_session != nullptr;
  c.traffic_count = race.traffic ? race.traffic->cars.size() : 0;
  c.cop_count = race.police ? race.police->cops.size() : 0;
  c.race_car_count = race.opponent_cars.size();
  c.scene_ms = view.scene_ms;
  // Lamps fade in over the scene's first second: 250 ms gives 0.25, and from 1000 ms on it is 1.
  c.lamp_fade_in = static_cast<float>(std::min(1.0, view.scene_ms / 1000.0));
  c.eye = view.camera.eye;
  c.alpha = view.alpha;
  c.detail_index = std::min<std::uint8_t>(view.detail_index, 4);
  c.mirrored = race.settings.race.mirror;
  // The key counts only while there is a player's car.
  c.look_behind = race.player_car.has_value() && kvq_input::actions::action_key_held(app.input, kLookBehindAction);
  return c;
}

void build_car_draw_lists(state::AppState& app, const CarDrawView& view, PoolCursors& pool_cursors,
                          std::vector<SortedDraw>& sorted_draws) {
  auto& race = app.race;
  auto& kept = app.car_draw;
  const CarDrawContext context = make_car_draw_context(app, view);
  const std::uint8_t mirrored = context.mirrored ? 1 : 0;
  for (auto* models : {&race.opponent_models, &race.traffic_models, &race.cop_models}) {
    for (auto& m : *models) m.mirrored = mirrored;
  }
  if (race.player_model) race.player_model->mirrored = mirrored;
  // Sized to the current car counts before the loops run. Entries of cars that remain keep their
  // contents, since resize only adds or drops at the end.
  kept.race_details.resize(race.opponent_cars.size());
  kept.traffic_details.resize(context.traffic_count);
  kept.cop_details.resize(context.cop_count);

  if (context.main_view) {
    auto& wet = kept.wet_road;
    // Clearing lists that someone still holds would pull the data from under them, so this stops
    // the program instead. Offscreen views skip the block and leave the main view's lists alone.
    if (wet.borrowed) kvq_base::panic("the wet-road lists are already borrowed");
    wet.cars.clear();
    wet.lamps.clear();
  }
  // Taken out of the app so that draw_car can be given both the app and the lists without the two
  // overlapping. They have to be moved back before the function ends, or their memory is lost to
  // the next call.
  CarDrawLists lists = std::move(kept.scratch);
  kept.scratch = {};
  clear_keep(lists.draws);
  clear_keep(lists.shadow_vertices);
  clear_keep(lists.light_items);
  clear_keep(lists.contact_shadows);
  clear_keep(lists.sun_shadows);
  clear_keep(lists.lamps);
  clear_keep(lists.halos);
  lists.halo_pool_next = pool_cursors.halo;
  lists.streak_pool_next = pool_cursors.streak;
  lists.shadow_pool_next = pool_cursors.shadow;
  const bool close_view = context.camera_view <= 1;

  if (race.traffic) {
    const auto& traffic = *race.traffic;
    // Counts down from the last car. The test comes before the decrement, so car 0 is still
    // reached, an empty list runs no step and the unsigned index is never used after wrapping.
    for (std::size_t i = traffic.cars.size(); i-- > 0;) {
      const auto& car = traffic.cars[i];
      if (car.active == 0) continue;
      const Vec3 half = arr(car.half_extents);
      if (!in_view(context, view, arr(car.position), half)) continue;
      CarDrawRequest r;
      r.kind = CarKind::traffic;
      r.index = i;
      // Light ids are split by kind: the player has 0, opponents start at 1, traffic at 256 and
      // cops at 512, so traffic car 3 gets 259. The ranges stay apart for up to 255 opponents and
      // 256 traffic cars.
      r.light_id = static_cast<std::uint32_t>(i + 256);
      r.half_extents = half;
      // The position is lowered before the blend and raised after it, so the car turns about its
      // reference point between two ticks. Both steps must use the same lift, or the car would
      // shift along its up axis.
      r.pose = interpolated_body_pose(previous_pose(race.traffic_poses, i),
                                      lowered(car.position, car.orientation, car.half_extents.y), car.orientation,
                                      context.alpha);
      r.centre = raised(r.pose, car.half_extents.y);
      r.pose.position = r.centre;  // drawn raised again, as the player's car
      // The bodies may be fewer than the cars. A car without one goes on with a null body, and its
      // damage isn't set here.
      r.body = i < traffic.bodies.size() ? &traffic.bodies[i] : nullptr;
      if (r.body) r.damage = &r.body->damage;
      const float spin = i < race.traffic_wheel_angles.size() ? race.traffic_wheel_angles[i] : 0.0f;
      for (auto& w : r.wheels) w.spin = spin;
      r.brake_lamps = car.brake_level != 0;
      r.reverse_lamps = mover_reversing(race.race_tick, car.speed, car.velocity);
      r.blink_on = context.blink_on;
      r.detail_class = 2;
      car_request_from_body(r, app, context, lists);
      draw_car(app, context, lists, sorted_draws, r);
    }
  }

  if (race.police) {
    const auto& police = *race.police;
    for (std::size_t i = police.cops.size(); i-- > 0;) {
      const auto& cop = police.cops[i];
      const Vehicle& body = cop.vehicle;
      if (!cop.active) continue;
      const Vec3 half = arr(body.half_extents);
      if (!in_view(context, view, arr(body.position), half)) continue;
      CarDrawRequest r;
      r.kind = CarKind::cop;
      r.index = i;
      r.light_id = static_cast<std::uint32_t>(i + 512);
      r.half_extents = half;
      r.pose = interpolated_body_pose(previous_pose(race.cop_poses, i),
                                      lowered(body.position, body.orientation, body.half_extents.y),
                                      body.orientation, context.alpha);
      r.centre = raised(r.pose, body.half_extents.y);
      r.pose.position = r.centre;
      r.body = &body;
      r.damage = &body.damage;
      // The angle comes straight from the current speed and the race clock, with nothing kept
      // between frames: speed 10 at tick 128 is 2 seconds, so 10 * 2 / 0.32 = 62.5.
      const float spin = std::fabs(cop.speed) * static_cast<float>(race.race_tick) / 64.0f / 0.32f;
      for (auto& w : r.wheels) w.spin = spin;
      r.brake_lamps = body.brake > 0.0f;
      r.reverse_lamps = mover_reversing(race.race_tick, cop.speed, body.velocity);
      r.blink_on = context.blink_on;
      r.detail_class = 0;
      car_request_from_body(r, app, context, lists);
      draw_car(app, context, lists, sorted_draws, r);
    }
  }

  for (std::size_t i = race.opponent_cars.size(); i-- > 0;) {
    const auto& car = race.opponent_cars[i];
    const Vehicle& body = car.vehicle;
    // False for all cars when viewed_car is empty, since an empty optional equals no index.
    const bool viewed = context.viewed_car == i;
    // The watched opponent is left out of offscreen views, as the player's car is hidden there
    // when the camera rides with it.
    if (viewed && !context.main_view) continue;
    const Vec3 half = arr(body.half_extents);
    // In camera views 0 and 1 the watched car skips the frustum test, so it can't be culled around
    // its own camera.
    if (!(viewed && close_view) && !in_view(context, view, arr(body.position), half)) continue;
    CarDrawRequest r;
    r.kind = CarKind::race_car;
    r.index = i;
    r.light_id = static_cast<std::uint32_t>(i + 1);
    r.half_extents = half;
    std::optional<BodyPose> previous;
    if (i < race.drawing.racer_poses.size()) {
      const auto& p = race.drawing.racer_poses[i];
      previous = BodyPose{arr(p.reference), {p.orientation.x, p.orientation.y, p.orientation.z, p.orientation.w}};
    }
    // Racing cars are lowered by body_lift, not by half their height as traffic and cops are, so
    // the stored reference points must use that lift too.
    r.pose = interpolated_body_pose(previous, lowered(body.position, body.orientation, body.body_lift),
                                    body.orientation, context.alpha);
    r.centre = raised(r.pose, body.body_lift);
    r.pose.position = r.centre;
    r.body = &body;
    r.damage = &body.damage;
    body_wheels(r, body);
    r.steer_pair = {body.wheels[0].steer / 216.0f, body.wheels[1].steer / 216.0f};
    // The contact frame is worked out only when one of the two shadow kinds that need it is on.
    if (context.contact_shadow_on || context.sun_shadow_per_car) {
      r.contact_frame = contact_frame_for(r.pose.position, r.pose.rotation, half, &body);
    }
    if (context.main_view && !(viewed && close_view)) {
      r.wheel_contacts = wheel_contact_snapshot(body);
    }
    racer_lamps(r, body, car.light_mark, context);
    r.effect_slot = 1 + i;
    r.light_value = body.ground_h;
    r.slice = car.slice;
    // The watched car gets class 4 in camera view 0 and 3 in view 1; in other views it is 1, like
    // the rest of the opponents.
    r.detail_class = viewed ? (context.camera_view == 0 ? 4 : context.camera_view == 1 ? 3 : 1) : 1;
    draw_car(app, context, lists, sorted_draws, r);
  }

  if (race.player_car) {
    const auto& car = *race.player_car;
    const Vehicle& body = car.vehicle;
    // With no opponent being watched, the camera belongs to the player's car.
    const bool rides_player = !context.viewed_car.has_value();
    const Vec3 half = arr(body.half_extents);
    // The player's own car counts as visible in the main view without a frustum test, and as
    // hidden in offscreen views. While an opponent is watched, the usual test decides.
    const bool visible = rides_player ? context.main_view
                                      : in_view(context, view, view.player_pose.draw_position, half);
    CarDrawRequest r;
    r.kind = CarKind::player;
    r.index = 0;
    r.light_id = 0;
    r.is_player = true;
    r.half_extents = half;
    r.pose = BodyPose{view.player_pose.draw_position, view.player_pose.rotation};
    r.centre = view.player_pose.draw_position;
    r.body = &body;
    r.damage = &body.damage;
    body_wheels(r, body);
    // Unlike the other kinds, an unseen player's car isn't skipped: its request still reaches
    // draw_car, with the body hidden and detail class 4.
    r.body_hidden = !visible || (close_view && rides_player);
    if ((context.contact_shadow_on || context.sun_shadow_per_car) && visible) {
      r.contact_frame = contact_frame_for(r.pose.position, r.pose.rotation, half, &body);
    }
    if (context.main_view && !(rides_player && close_view)) {
      r.wheel_contacts = wheel_contact_snapshot(body);
    }
    r.steer_pair = {body.wheels[0].steer / 216.0f, body.wheels[1].steer / 216.0f};
    // The player's lamp flags are the launch's light switches.
    racer_lamps(r, body, car.light_switch | car.light_mark, context);
    r.light_value = body.ground_h;
    r.slice = car.slice;
    r.detail_class = !visible        ? 4
                     : !rides_player ? 0
                     : context.camera_view == 0 ? 4
                     : context.camera_view == 1 ? 3
                                                : 0;
    // This flag is what draw_windscreen_drops tests first, so an opponent's windscreen never gets
    // drops.
    r.windscreen_drops = context.main_view && rides_player;
    draw_car(app, context, lists, sorted_draws, r);
  }

  if (context.main_view) {
    // Has to come after the car loops, as it is handed the lists they filled.
    lights::fill_car_light_blocks(app, view, context, lists);
    street_lamps::fill_street_lamp_block(app, view);
  }

  pool_cursors.halo = lists.halo_pool_next;
  pool_cursors.streak = lists.streak_pool_next;
  pool_cursors.shadow = lists.shadow_pool_next;
  // Gives the lists and their memory back for the next call. The local has been moved from and
  // must not be read after this.
  kept.scratch = std::move(lists);
  add_skidmark_strips(app, view, pool_cursors, sorted_draws);
}

}  // namespace open_driftmoor::app::car_draw
