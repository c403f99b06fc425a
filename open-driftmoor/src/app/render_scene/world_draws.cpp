/*
 * Builds the frame's draw list from the visible world, the cars and the effects, together with the
 * order in which part of it is to be drawn. Items are appended to scene.draws in groups, and
 * scene.order holds indices relative to where this run began, so items already in the list keep
 * their places. World items come first, then whatever the car effects phase adds, then the
 * distance-keyed world and car items, the plain items and finally the effects. It reads the
 * frame_visibility that world::run fills, so that run must come first in the frame. The scratch
 * vectors live in scene_state and are cleared before use, which lets their storage be reused.
 */
#include "open_driftmoor/app/render_scene/world_draws.hpp"

#include <algorithm>

#include "kvq_base/log.hpp"
#include "open_driftmoor/app/camera/shake_carry.hpp"
#include "open_driftmoor/app/camera/views.hpp"
#include "open_driftmoor/app/car_draw/lists.hpp"
#include "open_driftmoor/app/effects_pass.hpp"
#include "open_driftmoor/app/render_scene.hpp"
#include "open_driftmoor/app/render_scene/world.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::render_scene::world_draws {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::render_scene");

using kvq_game::world::cull::DrawRef;
using kvq_renderer::scene::DrawItem;

// Gathers what the car drawing needs from scene, race and front-end state. Without a player car
// the pose stays empty and the rest is still filled in.
car_draw::CarDrawView car_view(const state::AppState& app) {
  const auto& s = app.scene_state;
  car_draw::CarDrawView v;
  v.sky_level = s.sky_level;
  v.detail_index = s.car_detail;
  v.sky_off = s.sky_off ? 1 : 0;
  v.all_lamps = 0;
  v.player_pose = {};
  if (const auto& p = app.race.player_car) {
    // The lamp at the reference point, the body drawn raised along its up axis.
    const auto& q = app.race.camera_target.orientation;
    const auto& ref = app.race.camera_target.reference;
    v.player_pose.rotation = {q.x, q.y, q.z, q.w};
    v.player_pose.lamp_position = {ref.x, ref.y, ref.z};
    // The lift follows the car's own up axis, column 1 of its orientation, so on a banked road the
    // body rises away from the surface and not straight up.
    const kvq_physics::Vec3 up = kvq_physics::column(p->vehicle.orientation, 1) * p->vehicle.body_lift;
    v.player_pose.draw_position = {ref.x + up.x, ref.y + up.y, ref.z + up.z};
    // A bumper view's car moves with the shaken camera.
    namespace sh = camera::shake;
    if (sh::carries_car(app.shake_view, static_cast<std::uint32_t>(camera::current_camera_view(app)))) {
      auto& pose = v.player_pose;
      pose.lamp_position = sh::carry_point(app.shake_view, pose.lamp_position);
      pose.draw_position = sh::carry_point(app.shake_view, pose.draw_position);
      // The rotation is carried from the unshaken camera target, as the two points are, so the
      // shake is applied once to each part of the pose.
      const sh::Quat r = sh::carry_rotation(app.shake_view, {q.x, q.y, q.z, q.w});
      pose.rotation = {r.x, r.y, r.z, r.w};
    }
  }
  v.cull_frustum = world::view_frustum(s.view);
  if (has_drawing_front(app)) {
    // A surface dimension of zero becomes 1, so later divisions by the viewport size stay finite.
    const float w = app.front->surface_width == 0 ? 1.0f : static_cast<float>(app.front->surface_width);
    const float h = app.front->surface_height == 0 ? 1.0f : static_cast<float>(app.front->surface_height);
    v.viewport = {w, h, w};
  } else {
    v.viewport = {640.0f, 480.0f, 640.0f};
  }
  v.alpha = s.alpha;
  v.offscreen = 0;
  v.camera = s.camera;
  v.camera_view = s.resolved_view;
  v.camera_slice = s.camera_slice;
  // Race time in milliseconds at 64 ticks a second: tick 64 with alpha 0.5 gives 64.5 * 1000 / 64
  // = 1007.8125.
  v.scene_ms = (static_cast<double>(app.race.race_tick) + s.alpha) * 1000.0 / 64.0;
  return v;
}

}  // namespace

// Fills pairs with (key, original index) in ascending order and leaves keyed itself untouched.
// Keys 7, 3, 7 give (3,1), (7,0), (7,2), so equal keys keep their list order.
void sort_keyed(std::span<const DrawRef> keyed, std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs) {
  pairs.clear();
  for (std::size_t i = 0; i < keyed.size(); ++i) pairs.emplace_back(keyed[i].key, static_cast<std::uint32_t>(i));
  // Pairs compare by key, then by index: a plain sort is the stable order.
  if (pairs.size() < 21) {
    // Short lists use an insertion sort: larger pairs shift up one place until p fits. Indices are
    // unique, so no two pairs are equal and both branches give the same result.
    for (std::size_t i = 1; i < pairs.size(); ++i) {
      const auto p = pairs[i];
      std::size_t j = i;
      for (; j > 0 && p < pairs[j - 1]; --j) pairs[j] = pairs[j - 1];
      pairs[j] = p;
    }
  } else {
    std::sort(pairs.begin(), pairs.end());
  }
}

void run(state::AppState& app) {
  auto& s = app.scene_state;
  auto& draws = s.scene.draws;
  const std::uint64_t start = draws.size();
  auto& lists = s.world_draw_scratch;
  // Clearing before the track world test matters: without a track the loops below then find empty
  // lists, and the cars are still drawn.
  lists.sorted_draws.clear();
  lists.distance_draws.clear();
  lists.plain_draws.clear();
  // The sorted draws are copied in as built and drawn through the Scene's
  // order: the world's sorted items by key ascending, then the keyed ones.
  auto& order = s.scene.order;
  order.first = start;
  order.indices.clear();

  if (app.race.track_world) {
    const auto& w = *app.race.track_world;
    kvq_game::world::cull::world_draw_list(w, s.frame_visibility, s.view.eye, lists);
    sort_keyed(lists.sorted_draws, s.sort_pairs);
    for (const DrawRef& r : lists.sorted_draws) r.append_to(draws);
    // i is a position in sorted_draws and also an offset from start. The two agree because these
    // items are the first ones appended, one for each reference.
    for (const auto& [key, i] : s.sort_pairs) order.indices.push_back(i);
    if (kvq_base::log::enabled(kvq_base::log::Level::Trace, kvq_log_target)) {
      std::uint64_t articles = 0;
      for (const auto& r : s.frame_visibility) articles += r.visible;
      KVQ_TRACE("track walk", field("articles", articles), field("items", draws.size() - start),
                field("draw", s.view_distance));
    }
    s.scene.ambient = w.ambient;
  }

  // The keyed draws: the world's distance-keyed items, then the cars'. The
  // world's references hold: nothing below changes the track world.
  auto& cars = s.sorted_draw_scratch;
  cars.clear();
  s.main_car_view = car_view(app);
  s.main_car_view_stored = true;
  s.pool_cursors = {};
  car_draw::build_car_draw_lists(app, s.main_car_view, s.pool_cursors, cars);
  if (s.phases.car_effects) s.phases.car_effects(app);
  // Whatever the phase added comes before the keyed draws, in list order.
  for (std::size_t i = order.indices.size(); start + i < draws.size(); ++i) {
    order.indices.push_back(static_cast<std::uint32_t>(i));
  }
  // Taken after the phase has run, because keys[0] must correspond to the draw at this offset. The
  // two loops below push one key with each draw to keep them in step.
  const auto keyed_at = static_cast<std::uint32_t>(draws.size() - start);
  auto& keys = s.sort_keys;
  keys.clear();
  draws.reserve(draws.size() + lists.distance_draws.size() + cars.size() + lists.plain_draws.size());
  for (const DrawRef& r : lists.distance_draws) {
    r.append_to(draws);
    keys.push_back(r.key);
  }
  for (const auto& r : cars) {
    draws.push_back(r.item);
    keys.push_back(r.key);
  }
  kvq_renderer::scene::push_sorted_draws(keys, keyed_at, s.sort_pairs, order.indices);
  // Plain items go into draws without an entry in order.indices, but the world range recorded next
  // still covers them.
  for (const DrawItem* item : lists.plain_draws) draws.push_back(*item);
  s.world_draw_range = {start, draws.size()};

  const std::uint64_t before_effects = draws.size();
  auto& effect_draws = app.effects.pass_draws;
  effects::draw_effects_pass(app, s.view.forward, s.view.right, s.view.up, s.frame_visibility, true, effect_draws);
  draws.insert(draws.end(), effect_draws.begin(), effect_draws.end());
  if (s.phases.effect_sprites) s.phases.effect_sprites(app);
  // The range starts before the pass draws and ends after the sprite phase, so it covers both.
  s.effects_draw_range = {before_effects, draws.size()};
}

}  // namespace open_driftmoor::app::render_scene::world_draws
