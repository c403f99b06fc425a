/*
 * Puts rain on the player's windscreen in the cockpit view, in up to two ways for the same
 * request. The first turns the weather's live drops into a fixed-size vertex list, uploads it to a
 * mesh and queues a draw at the car's pose. The second, behind two enhancement levels, queues no
 * draw but hands the scene a world-space windscreen quad with time, rain, cover and speed. Both
 * need the windscreen's corners, which are kept under separate keys because one copy is reordered.
 */
#include "open_driftmoor/app/car_draw/drops.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "kvq_base/log.hpp"
#include "kvq_formats/sky/levels.hpp"
#include "kvq_game/weather.hpp"
#include "kvq_settings/enhanced/settings.hpp"
#include "open_driftmoor/app/car_draw/detail.hpp"
#include "open_driftmoor/app/effects.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::car_draw {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::drops");

namespace settings = kvq_game::enhanced::settings;
using kvq_base::geometry::rotate;

constexpr std::uint16_t kCockpitView = 1;
constexpr std::uint32_t kCoverFadeId = 1280;

// The first three rows are the rotated unit axes and the last is the position, so an unrotated car
// at (5, 0, 2) ends with 5, 0, 2, 1.
Mat4 pose_model(const BodyPose& pose) {
  const Vec3 x = rotate(pose.rotation, {1, 0, 0});
  const Vec3 y = rotate(pose.rotation, {0, 1, 0});
  const Vec3 z = rotate(pose.rotation, {0, 0, 1});
  const Vec3& p = pose.position;
  return {x[0], x[1], x[2], 0, y[0], y[1], y[2], 0, z[0], z[1], z[2], 0, p[0], p[1], p[2], 1};
}

float rain_level(const state::AppState& app) {
  const auto& race = app.race;
  const auto& slice = app.scene_state.camera_slice;
  // Without a sky or a known camera slice the level is 0, which the callers treat as dry.
  if (!race.sky || !slice) return 0.0f;
  // Caps before narrowing, so a huge slice number can't turn negative in the 32-bit sample call.
  const auto clamp32 = [](std::uint64_t v) { return static_cast<std::int32_t>(std::min<std::uint64_t>(v, INT32_MAX)); };
  const float r = kvq_formats::sky::sky_keyframe_sample(*race.sky, 5, clamp32(*slice),
                                                        clamp32(race.track ? race.track->slices.size() : 0));
  return std::clamp(r, 0.0f, 1.0f);  // NaN stays NaN: no rain below
}

// A roof within 200 units straight above the eye (3.5 up).
bool roof_over_eye(const state::AppState& app) {
  if (!app.race.track_world) return false;
  const auto& e = app.scene_state.camera.eye;
  const auto hit = kvq_physics::collision::raycast_collision_grid(app.race.track_world->collision_grid,
                                                                  {e[0], e[1] + 3.5f, e[2]}, {0, 1, 0}, 200.0f);
  // A hit alone isn't enough: bit 0x8000 of its word must be set too.
  return hit.hit != 0 && (hit.word & 0x8000u) != 0;
}

// The corners, computed again only for another car.
const std::optional<std::array<Vec3, 4>>& cached_corners(state::AppState& app, std::optional<effects::CornerKey>& key,
                                                         std::optional<std::array<Vec3, 4>>& corners, bool ordered) {
  const auto now = effects::windscreen_corner_key(app);
  // An unknown key never matches, so the corners are then looked up afresh on each call. A failed
  // lookup under a known key is remembered: the empty result comes back without another try until
  // the key changes.
  if (key && now && *key == *now) return corners;
  key = now;
  corners.reset();
  std::array<Vec3, 4> c{};
  if (effects::windscreen_corners(c, app)) {
    if (ordered && app.services.effects) app.services.effects->windscreen_corner_order(c);
    corners = c;
  }
  return corners;
}

void title_drops(state::AppState& app, const CarDrawRequest& request) {
  if (!app.race.weather) return;
  auto& drops = app.race.weather->drops;
  const auto& slot = app.race.visuals.splt;
  if (slot.present != 1 || drops.live == 0) return;
  auto& fx = app.effects;
  const auto& corners = cached_corners(app, fx.ordered_key, fx.ordered_corners, true);
  if (!corners) return;
  // The drops run on the default windscreen until the car's own is known.
  if (drops.refit != 0) {
    std::array<kvq_game::weather::Vec3, 4> k;
    for (std::size_t i = 0; i < 4; ++i) k[i] = {(*corners)[i][0], (*corners)[i][1], (*corners)[i][2]};
    drops.frame = kvq_game::weather::fit_windscreen_frame(k);
    // The refit request is cleared once the frame is fitted. While the corners are unknown the
    // function returns earlier, so the request stays set for a later call.
    drops.refit = 0;
  }
  if (!app.services.effects) return;
  app.services.effects->car_drop_triangles(drops, fx.drop_triangles);
  if (fx.drop_triangles.empty()) return;
  fx.drop_vertices.resize(kDropVertices);
  const auto& first = fx.drop_triangles.front().position;
  const std::size_t n = std::min(fx.drop_triangles.size(), kDropVertices);
  for (std::size_t i = 0; i < kDropVertices; ++i) {
    if (i < n) {
      const auto& t = fx.drop_triangles[i];
      const auto& c = t.colour;  // B, G, R, A
      fx.drop_vertices[i].values = {t.position[0], t.position[1], t.position[2], 0, 1, 0, t.uv[0], t.uv[1],
                                    c[2] / 255.0f, c[1] / 255.0f, c[0] / 255.0f, c[3] / 255.0f};
    } else {
      // The list always holds kDropVertices entries. Unused ones collapse onto the first drop's
      // position with zero alpha: with 6 vertices filled, entries 6 and up form triangles without
      // area.
      fx.drop_vertices[i].values = {first[0], first[1], first[2], 0, 1, 0, 0, 0, 1, 1, 1, 0};
    }
  }
  if (!app.front) return;
  const std::uint32_t mesh = slot.mesh;
  constexpr std::size_t kBytes = kDropVertices * sizeof(LightVertex);
  // The upload is skipped when the mesh has no slot or its buffer is smaller than the full list,
  // so the write stays inside the buffer.
  if (mesh < app.front->mesh_slots.size() && app.front->mesh_slots[mesh].vertex_bytes >= kBytes) {
    kvq_renderer::front::update_mesh_data(
        *app.front, mesh,
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(fx.drop_vertices.data()), kBytes));
  }
  DrawItem d;
  d.model = pose_model(request.pose);
  d.mesh = mesh;
  d.material = slot.material;
  app.scene_state.scene.draws.push_back(d);
}

// Dereferences player_car without a test, so the caller must have checked it, as
// draw_windscreen_drops does.
void e40_drops(state::AppState& app, const CarDrawContext& context, const CarDrawRequest& request) {
  const auto& player = *app.race.player_car;
  const auto& v = player.vehicle.velocity;
  const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  const float rain = rain_level(app);
  // Race time in seconds at 64 ticks a second, with alpha as the part of a tick: tick 640 and
  // alpha 0.5 give about 10.008.
  const double t = (static_cast<double>(context.alpha) + static_cast<double>(app.race.race_tick)) / 64.0;
  // Called before the early returns below, so the fade is also updated on dry frames. Its clock is
  // in milliseconds.
  const float held = fade_with_hold(app.car_draw.tunnel_fades, kCoverFadeId, roof_over_eye(app), t * 1000.0);
  // Eases the fade at both ends: 0.25 becomes about 0.156, while 0, 0.5 and 1 stay as they are.
  const float cover = (3.0f - 2.0f * held) * held * held;
  auto& fx = app.effects;
  if (rain > 0.0f) {
    // Rain keeps pushing the end time ahead. If it stops at t = 10, drops are still handed to the
    // scene until t passes 14. A NaN level fails the test above and counts as dry.
    fx.drops_until_s = t + 4.0;
  } else if (t > fx.drops_until_s) {
    return;
  }
  const auto& corners = cached_corners(app, fx.e40_key, fx.e40_corners, false);
  if (!corners) {
    // Once per car model, not every frame while it rains.
    const auto key = effects::windscreen_corner_key(app);
    if (key && std::find(fx.corners_missing_logged.begin(), fx.corners_missing_logged.end(), *key) ==
                   fx.corners_missing_logged.end()) {
      fx.corners_missing_logged.push_back(*key);
      KVQ_DEBUG("no windscreen corners", field("car", key->car));
    }
    return;
  }
  kvq_renderer::scene::Windscreen w;
  for (std::size_t i = 0; i < 4; ++i) {
    // The corners are in the car's own space, so they are rotated and then moved by the pose to
    // reach the world.
    const Vec3 r = rotate(request.pose.rotation, (*corners)[i]);
    w.corners[i] = {r[0] + request.pose.position[0], r[1] + request.pose.position[1], r[2] + request.pose.position[2]};
  }
  w.glass = {static_cast<float>(t), rain, cover, speed, 0.0f, 1.0f, 0.0f, 0.0f};
  app.scene_state.scene.windscreen = w;
  // Tested first so that the long quad string isn't formatted when debug logging is off.
  if (kvq_base::log::enabled(kvq_base::log::Level::Debug, kvq_log_target)) {
    const auto& q = w.corners;
    KVQ_DEBUG("windscreen drops (ENHANCEMENT E40)", field("wet", rain), field("cover", cover), field("speed", speed),
              field("t", t),
              field("quad", fmt::format("({}, {}, {}) ({}, {}, {}) ({}, {}, {}) ({}, {}, {})", q[0][0], q[0][1],
                                        q[0][2], q[1][0], q[1][1], q[1][2], q[2][0], q[2][1], q[2][2], q[3][0],
                                        q[3][1], q[3][2])));
  }
}

}  // namespace

void draw_windscreen_drops(state::AppState& app, const CarDrawContext& context, const CarDrawRequest& request) {
  if (!request.windscreen_drops || context.camera_view != kCockpitView || !app.race.player_car) return;
  title_drops(app, request);
  // The enhanced drops come on top of the title's, not in their place. Both levels must be
  // non-zero and photo mode off.
  if (settings::level_of(app.enhancements, "E40") != 0 && settings::level_of(app.enhancements, "E7") != 0 &&
      !app.window_loop.photo.on) {
    e40_drops(app, context, request);
  }
}

}  // namespace open_driftmoor::app::car_draw
