/*
 * Turns one car request at a time into draw items, shadow entries, lamps and halos. draw_car finds
 * the model and detail state through model_of, gets detail steps from car_detail_steps_for, builds
 * and lights the body draws, then adds the draws for the car's lamps. CarDrawLists is partly
 * scratch space: its draws and light items are emptied at the end of each call, while shadows,
 * lamps, halos and the pool cursors carry over to the next car. Finished draws go to sorted_draws
 * under a key made from the car's squared distance to the eye.
 */
#include "open_driftmoor/app/car_draw/body.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kvq_base/panic.hpp"
#include "kvq_world/world/car_lighting.hpp"
#include "kvq_world/world/car_model/damage.hpp"
#include "kvq_settings/enhanced/settings.hpp"
#include "open_driftmoor/app/car_draw/detail.hpp"
#include "open_driftmoor/app/car_draw/drops.hpp"
#include "open_driftmoor/app/car_draw/ground_shadow.hpp"
#include "open_driftmoor/app/car_lights.hpp"
#include "open_driftmoor/app/lights.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::car_draw {
namespace {

namespace cm = kvq_game::world::car_model;

float distance_sq(const Vec3& a, const Vec3& b) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}

// Gives each kind its own id range: 0 for the player, 1 to 63 for race cars, 64 to 127 for cops
// and 128 to 255 for traffic. Ids wrap inside a range, so race cars 0 and 63 both get 1, and cops
// 0 and 64 both get 64.
std::uint16_t shadow_id(const CarDrawRequest& r) {
  switch (r.kind) {
    case CarKind::race_car: return static_cast<std::uint16_t>(r.index % 63 + 1);
    case CarKind::cop: return static_cast<std::uint16_t>((r.index & 63) | 64);
    case CarKind::traffic: return static_cast<std::uint16_t>((r.index & 255) | 128);
    case CarKind::player: break;
  }
  return 0;
}

struct ModelRef {
  cm::CarModel* model = nullptr;
  CarDetailState* detail = nullptr;
};

// The request's model and detail state; an index past a detail vector is a
// broken invariant, a car without a model has none.
ModelRef model_of(state::AppState& app, const CarDrawRequest& r) {
  auto& race = app.race;
  auto& kept = app.car_draw;
  const auto detail_at = [](std::vector<CarDetailState>& v, std::uint64_t i) {
    if (i >= v.size()) kvq_base::panic("car detail state index out of range");
    return &v[i];
  };
  switch (r.kind) {
    case CarKind::player:
      return {race.player_model ? &*race.player_model : nullptr, &kept.player_detail};
    case CarKind::race_car: {
      CarDetailState* d = detail_at(kept.race_details, r.index);
      const auto& car = race.opponent_cars.at(r.index);
      // An opponent with no model index, or one past the loaded models, gives a null model beside
      // a valid detail state; draw_car then skips the model work.
      if (!car.model_index || *car.model_index >= race.opponent_models.size()) return {nullptr, d};
      return {&race.opponent_models[*car.model_index], d};
    }
    case CarKind::traffic: {
      CarDetailState* d = detail_at(kept.traffic_details, r.index);
      const std::uint64_t m = race.traffic->cars.at(r.index).model;
      return {m < race.traffic_models.size() ? &race.traffic_models[m] : nullptr, d};
    }
    case CarKind::cop: {
      CarDetailState* d = detail_at(kept.cop_details, r.index);
      const std::uint64_t m = race.police->cops.at(r.index).model;
      return {m < race.cop_models.size() ? &race.cop_models[m] : nullptr, d};
    }
  }
  return {};
}

// Row-vector transform: rows are the local axes, then the position.
cm::parts::Matrix pose_matrix(const BodyPose& pose) {
  // Expects a unit quaternion in x, y, z, w order, since no term divides by its length. A half
  // turn about y, (0, 1, 0, 0), gives the rows (-1, 0, 0), (0, 1, 0) and (0, 0, -1).
  const Quat& q = pose.rotation;
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  return {1 - 2 * (y * y + z * z), 2 * (x * y + w * z),     2 * (x * z - w * y),     0,
          2 * (x * y - w * z),     1 - 2 * (x * x + z * z), 2 * (y * z + w * x),     0,
          2 * (x * z + w * y),     2 * (y * z - w * x),     1 - 2 * (x * x + y * y), 0,
          pose.position[0],        pose.position[1],        pose.position[2],        1};
}

// A pool mesh for a light item, when the pool is usable; its vertices are
// uploaded when the mesh holds them.
std::optional<kvq_renderer::front::MeshId> pool_mesh(state::AppState& app, const LightMeshPool& pool,
                                                     std::uint64_t& cursor, std::span<const LightVertex> vertices) {
  if (!app.front || !pool.ready || cursor >= pool.meshes.size()) return std::nullopt;
  // Taking a mesh advances the caller's cursor, which draw_car keeps in the lists, so later items
  // and later cars draw from later pool entries.
  const auto mesh = pool.meshes[cursor++];
  const std::size_t bytes = vertices.size() * sizeof(LightVertex);
  auto& slots = app.front->mesh_slots;
  if (mesh < slots.size() && slots[mesh].vertex_bytes >= bytes) {
    kvq_renderer::front::update_mesh_data(
        *app.front, mesh, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(vertices.data()), bytes));
  }
  return mesh;
}

}  // namespace

// Picks the active probe closest in the ground plane; height is ignored. The distance is the
// longer axis plus a quarter of the shorter, which avoids a square root: offsets of 3 and 4 give
// 4.75 where the true length is 5. A probe without an entry in active counts as inactive, and on a
// tie the earlier probe wins.
std::optional<std::size_t> nearest_chrome_probe(std::span<const ChromeProbe> probes,
                                                std::span<const std::uint8_t> active, const Vec3& position) {
  std::optional<std::size_t> best;
  float best_d = 0.0f;
  for (std::size_t i = 0; i < probes.size(); ++i) {
    if (i >= active.size() || active[i] == 0) continue;
    const float dx = std::fabs(probes[i].position[0] - position[0]);
    const float dz = std::fabs(probes[i].position[2] - position[2]);
    const float d = 0.25f * std::min(dx, dz) + std::max(dx, dz);
    // Both limits are negated less-than tests, so a NaN distance is rejected as well.
    if (!(d < 400.0f) || !(d < probes[i].radius + 2.5f)) continue;
    if (!best || d < best_d) {
      best = i;
      best_d = d;
    }
  }
  return best;
}

// Rounds a squared distance to an integer key that grows with distance; a distance of 3 units
// gives 9.
std::uint32_t sorted_draw_key(float d2) {
  if (!(d2 > 0.0f)) return 0;  // NaN and negatives
  const float r = std::nearbyint(d2);
  // As a float this limit is 4294967296. The next float below it is 4294967040, which fits the
  // type, so the cast that follows cannot overflow.
  if (r >= 4294967295.0f) return 4294967295u;
  return static_cast<std::uint32_t>(r);
}

// Adds one car to the frame. Shadows and windscreen drops come first because they need no model; a
// car without a model or without detail steps still gets them but adds no model draws.
void draw_car(state::AppState& app, const CarDrawContext& context, CarDrawLists& lists,
              std::vector<SortedDraw>& sorted_draws, const CarDrawRequest& request) {
  // The same id keys the fade tables, the draw ids and the halo ids, so two cars sharing a
  // light_id would share their fades.
  const std::uint32_t fade_id = request.light_id;
  // Shadow entries; the blob shadow (drawn by the ground-shadow pass) is
  // skipped where a contact shadow takes its place.
  bool blob = !request.body_hidden;
  // Without a contact frame the blob shadow stays, even when contact shadows are on.
  if (context.contact_shadow_on && !request.body_hidden && request.contact_frame) {
    lists.contact_shadows.push_back(
        {distance_sq(context.eye, request.contact_frame->ground_centre), *request.contact_frame});
    blob = false;
  }
  // This entry does not depend on body_hidden, so a car with a hidden body still gets its sun
  // shadow.
  if (request.contact_frame && context.sun_shadow_per_car) {
    lists.sun_shadows.push_back({distance_sq(context.eye, request.contact_frame->ground_centre),
                                 *request.contact_frame, shadow_id(request)});
  }

  if (blob && context.car_shadows && app.race.track_world) draw_car_ground_shadow(app, context, lists, request);
  draw_windscreen_drops(app, context, request);

  const ModelRef ref = model_of(app, request);
  // Player and opponent damage meshes are updated in car_detail_level; traffic and cops get theirs
  // here, when they are drawn.
  if (ref.model && app.front && (request.kind == CarKind::traffic || request.kind == CarKind::cop) &&
      request.damage) {
    cm::update_car_damage_mesh(*ref.model, *app.front, *request.damage, false, context.detail_index);
  }

  std::optional<DetailSteps> steps;
  if (ref.model) {
    // This call also stores the wheel values in the detail state, so it must come before the pose
    // below reads them.
    steps = car_detail_steps_for(context, *ref.model, *ref.detail, request.detail_class, request.pose,
                                 request.half_extents, request.wheel_values);
  }
  if (ref.model && steps) {
    auto* effects = app.services.effects.get();
    const kvq_physics::Vec3 eye{context.eye[0], context.eye[1], context.eye[2]};
    // The contact snapshot gates the emitters even when a body is given. car_request_from_body
    // takes it just for the main view, which keeps its requests for other views from driving the
    // same effects again.
    if (effects != nullptr && effects->has_car_effects() && request.wheel_contacts) {
      if (request.body != nullptr) {
        // The body gives the emitters the velocity and forward axis the
        // snapshot lacks.
        effects->car_effects_drive(request.effect_slot, *request.body, eye, context.raining);
      } else {
        const auto& w = *request.wheel_contacts;
        services::WheelContacts contacts;
        contacts.points = w.points;
        contacts.surfaces = w.surfaces;
        contacts.slips = w.slips;
        contacts.contacts = w.contacts;
        effects->car_effects_drive(request.effect_slot, contacts, eye, context.raining);
      }
    }
    cm::CarDrawPose pose;
    pose.world = pose_matrix(request.pose);
    for (int w = 0; w < 4; ++w) {
      pose.wheel_spin[w] = request.wheels[w].spin;
      pose.wheel_tilt[w] = request.wheels[w].tilt;
      // Taken from the detail state and not from the request, because the stored values already
      // have the left and right swap of a mirrored race.
      pose.wheel_drop[w] = ref.detail->wheel_values[w];
    }
    pose.steer = request.steer_pair;
    // An index and not a pointer, since building the items may reallocate the vector. Lighting is
    // then applied from this index on.
    const std::size_t first = lists.draws.size();
    cm::build_car_draw_items(*ref.model, lists.draws, app.car_draw.model_scratch, pose,
                             std::span<const DetailStep>(steps->steps.data(), steps->count));
    if (app.race.track_world) {
      const auto lighting = kvq_game::world::car_lighting_at(*app.race.track_world, request.pose.position);
      cm::light_car_draw_items(*ref.model, std::span<DrawItem>(lists.draws).subspan(first), lighting);
    }

    // The car's lamps: which are lit, their sprites, streaks and halos, and
    // the beams that light the scene.
    auto& kept = app.car_draw;
    const bool night = app.race.night_track;
    float lamp_level = 1.0f;
    // Models with a zero headlight extent keep full lamp level and do not touch the player's fade.
    if (ref.model->headlight_extent != 0.0f) {
      lamp_level = request.is_player ? lights::player_lamp_level(kept.player_lamp_fade, request.headlights ? 1 : 0,
                                                                 context.scene_ms)
                                     : context.lamp_fade_in;
    }
    float tunnel = 0.0f;
    // Cover is looked up by day and with the setting on; at night the value stays 0.
    if (!night && kvq_game::enhanced::settings::level_of(app.enhancements, "E24") != 0) {
      tunnel = fade_with_hold(kept.tunnel_fades, fade_id, lights::under_cover(app, request.pose.position),
                              context.scene_ms);
    }
    car_lights::LampSwitches switches{request.headlights,    request.brake_lamps,   request.reverse_lamps,
                                      request.turn_signal_a, request.turn_signal_b, request.blink_on};
    // Traffic and cop damage changes their mesh above but is not passed to their lights.
    const bool own_damage = request.kind == CarKind::player || request.kind == CarKind::race_car;
    car_lights::CarLightState light_state;
    car_lights::update_car_light_state(light_state, tunnel, lamp_level, switches, own_damage ? request.damage : nullptr);
    car_lights::draw_car_lights(app, *ref.model, request.pose, request.light_value, light_state, false,
                                lists.light_items);
    if (context.headlight_spots_on && !request.is_player) {
      // By day the beams run from 0.3 in the open to 1 under cover; a half-finished fade gives
      // 0.65. The fade has its own table because the tunnel fade above runs under other
      // conditions.
      const float strength =
          night ? 1.0f
                : 0.3f + 0.7f * fade_with_hold(kept.cover_fades, fade_id, lights::under_cover(app, request.pose.position),
                                               context.scene_ms);
      car_lights::emit_car_lamps(*ref.model, request.pose.position, request.pose.rotation, light_state, strength,
                                 lists.lamps);
    }

    // Light items the car's light pass left: plain draws kept, streaks and
    // halos drawn from pool meshes while a pool is usable.
    std::size_t halos = 0;
    for (const LightItem& item : lists.light_items) {
      switch (item.kind) {
        case LightItem::Kind::plain:
          lists.draws.push_back(item.draw);
          break;
        case LightItem::Kind::streak: {
          const auto mesh = pool_mesh(app, app.car_draw.streak_pool, lists.streak_pool_next,
                                      std::span<const LightVertex>(item.vertices.data(), kStreakVertices));
          // This break leaves the switch and not the loop, so when one pool runs out, plain items
          // and items of the other pool are still drawn.
          if (!mesh) break;
          DrawItem d = item.draw;
          d.mesh = *mesh;
          d.material = app.car_draw.streak_pool.material;
          d.depth_bias = item.depth_bias;
          lists.draws.push_back(d);
          break;
        }
        case LightItem::Kind::halo: {
          const auto mesh = pool_mesh(app, app.car_draw.halo_pool, lists.halo_pool_next, item.vertices);
          if (!mesh) break;
          DrawItem d = item.draw;
          d.mesh = *mesh;
          d.material = app.car_draw.halo_pool.material;
          lists.draws.push_back(d);
          if (context.headlight_spots_on) {
            // Sixteen ids are set aside per car: with fade_id 3 the second halo gets 49. From the
            // sixteenth halo on they share the last id, so they cannot run into the next car's
            // range.
            lists.halos.push_back({item.vertices, fade_id * 16 + static_cast<std::uint32_t>(std::min<std::size_t>(halos, 15)),
                                   *mesh, item.position});
          }
          ++halos;
          break;
        }
      }
    }
  }
  lists.light_items.clear();

  kvq_renderer::scene::assign_draw_ids(lists.draws, fade_id);
  // All draws of the car share one key, measured from its centre, so its parts are not ordered
  // among themselves by distance.
  const std::uint32_t key = sorted_draw_key(distance_sq(context.eye, request.centre));
  for (const DrawItem& d : lists.draws) sorted_draws.push_back({key, d});
  // The next call assigns ids and a key to everything in this list, so items left here would be
  // queued again under another car.
  lists.draws.clear();
}

}  // namespace open_driftmoor::app::car_draw
