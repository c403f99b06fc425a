/*
 * Builds the rear-view mirror's picture from state the main frame has already filled and queues it
 * for rendering. draw_mirror gathers cars, sky, world and effects for the mirror's own view, then
 * assemble_mirror_draws puts them in place of the frame's matching draw ranges. The resulting list
 * goes into a scratch scene made from the frame's settings, and the offscreen texture it is
 * rendered to is kept for the next call. The frame's draws and their recorded ranges must belong
 * together by then, and the scratch lists borrowed from scene_state are overwritten.
 */
#include "open_driftmoor/app/render_scene/mirror.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "kvq_base/log.hpp"
#include "kvq_base/panic.hpp"
#include "kvq_race/race/slices.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_settings/enhanced/settings.hpp"
#include "kvq_world/world/prop_instances.hpp"
#include "open_driftmoor/app/car_draw/lists.hpp"
#include "open_driftmoor/app/effects_pass.hpp"
#include "open_driftmoor/app/frame/frame_services.hpp"
#include "open_driftmoor/app/loop_state.hpp"
#include "open_driftmoor/app/render_scene/reflections.hpp"
#include "open_driftmoor/app/render_scene/sky.hpp"
#include "open_driftmoor/app/render_scene/sky_light.hpp"
#include "open_driftmoor/app/render_scene/view.hpp"
#include "open_driftmoor/app/render_scene/world.hpp"
#include "open_driftmoor/app/render_scene/world_draws.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::render_scene::mirror {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::render_scene::mirror");

namespace front = kvq_renderer::front;
namespace scene = kvq_renderer::scene;

Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Rounded to the nearest whole number; negative and NaN give 0, too large saturates.
std::uint32_t side_of(float v) {
  const float r = std::nearbyint(v);
  // Negated so that NaN, which fails every comparison, also ends here; converting NaN or a
  // negative float to an unsigned integer would be undefined.
  if (!(r > 0.0f)) return 0;
  // As a float this limit is 4294967296, one more than the type holds, so every value that passes
  // the test fits the cast.
  if (r >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(r);
}

kvq_renderer::camera::Camera camera_of(const MirrorCamera& m) {
  kvq_renderer::camera::Camera c;
  c.eye = m.eye;
  c.target = m.target;
  c.up = m.up;
  c.fov = m.fov;
  c.near = m.near;
  c.far = m.far;
  return c;
}

// Runs `fn` with the frame's camera swapped for the mirror's and the
// sprites' far plane pushed out, both restored after.
template <typename Fn>
void as_mirror(state::AppState& app, const kvq_renderer::camera::Camera& camera, Fn&& fn) {
  // Both values are saved by copy because `fn` reads them through `app`. The restore is plain code
  // after the call, so `fn` has to return normally for the frame to get its camera back.
  auto& s = app.scene_state;
  const auto frame_camera = s.camera;
  const float far = s.sprite_far;
  s.camera = camera;
  s.sprite_far = kMirrorFar;
  fn();
  s.camera = frame_camera;
  s.sprite_far = far;
}

// An end equal to the size is allowed, as ranges are half open. Each end is checked by itself
// because nothing here requires first to be below second.
void check_range(Range r, std::size_t size) {
  if (r.first > size || r.second > size) kvq_base::panic("range out of bounds: a frame draw range past the list");
}

}  // namespace

// The picture is 240 by 84 at scale 1 and never starts smaller: scale 1.5 gives 360 by 126, while
// 0.5 or NaN counts as 1. Each side is cut separately, so scale 20 with a limit of 4096 turns 4800
// by 1680 into 4096 by 1680 and the proportions change. A max_side of 0 means no limit.
MirrorSize mirror_size(const std::optional<ForcedHudSize>& forced, float window_scale, std::uint32_t max_side) {
  float scale = forced ? forced->scale : window_scale;
  if (!(scale > 1.0f)) scale = 1.0f;
  MirrorSize m;
  m.width = side_of(scale * 240.0f);
  m.height = side_of(scale * 84.0f);
  if (max_side > 0 && (m.width > max_side || m.height > max_side)) {
    m.width = std::min(m.width, max_side);
    m.height = std::min(m.height, max_side);
    m.clamped = true;
  }
  return m;
}

FaceView mirror_view(const MirrorCamera& camera, float view_distance) {
  FaceView v;
  v.eye = camera.eye;
  v.forward = view::normalise({camera.target[0] - camera.eye[0], camera.target[1] - camera.eye[1],
                               camera.target[2] - camera.eye[2]});
  // The camera's up is just a hint and need not be square to the view; two cross products make
  // right and up perpendicular to forward. An up parallel to the view would leave no direction for
  // right.
  v.right = view::normalise(cross(v.forward, camera.up));
  v.up = view::normalise(cross(v.right, v.forward));
  v.tan_half_y = std::tan(camera.fov * 0.5f);
  v.tan_half_x = v.tan_half_y * kMirrorAspect;
  v.near = camera.near;
  // The cull distance is a third of the main view's, with a floor: 300 gives 100, while 90 would
  // give 30 and is raised to 50. The camera's own far plane is not used here.
  v.far = std::max(view_distance / 3.0f, 50.0f);
  v.detail_scale = 1.0f;
  return v;
}

void assemble_mirror_draws(std::span<const DrawItem> frame, Range sky, Range world, Range effects,
                           std::span<const DrawItem> mirror_sky, std::span<const DrawItem> mirror_world,
                           std::span<const DrawItem> mirror_effects, std::vector<DrawItem>& out) {
  // All ranges are checked before `out` changes. `out` must not be the vector behind `frame`,
  // since it is cleared before the frame's items are copied.
  for (const Range& r : {sky, world, effects}) check_range(r, frame.size());
  out.clear();
  // With ordered ranges this is the frame's list with each range replaced;
  // otherwise the same pieces in the same order.
  std::uint64_t at = 0;
  // Copies the frame's items up to the range, then the replacement. With 10 items and the ranges
  // 0-2, 2-7 and 7-9, the result is the mirror's sky, world and effects followed by item 9.
  const auto piece = [&](Range r, std::span<const DrawItem> with) {
    if (r.first > at) out.insert(out.end(), frame.begin() + static_cast<std::ptrdiff_t>(at),
                                 frame.begin() + static_cast<std::ptrdiff_t>(r.first));
    out.insert(out.end(), with.begin(), with.end());
    // The position never moves back, so a range that starts before it adds its replacement without
    // copying frame items twice.
    at = std::max(at, std::max(r.first, r.second));
  };
  piece(sky, mirror_sky);
  piece(world, mirror_world);
  piece(effects, mirror_effects);
  if (at < frame.size()) out.insert(out.end(), frame.begin() + static_cast<std::ptrdiff_t>(at), frame.end());
}

void draw_mirror(state::AppState& app) {
  auto& s = app.scene_state;
  const MirrorCamera& cam = s.mirror_camera;
  if (!cam.present) return;
  auto& frame = s.scene;
  const std::uint8_t flag = frame.mirror_view;
  // copy_scene_blocks later carries this flag into the mirror's scene, so it is flipped on the
  // frame first and put back in the last step. A return added in between would leave the frame
  // flipped.
  frame.mirror_view = flag != 0 ? 0 : 1;
  const bool race = loop_state::race_scene(app);

  // Sky level: the main view's in a race, the frame pass's in the front end.
  std::uint64_t sky_level = s.sky_level;
  if (race && s.main_car_view_stored) sky_level = s.main_car_view.sky_level;

  const std::uint32_t max_side = app.front ? app.front->max_texture_2d : 0;
  const MirrorSize size = mirror_size(s.forced_hud_size, s.window_scale, max_side);
  if (size.clamped && !s.mirror_picture.size_warned) {
    s.mirror_picture.size_warned = true;
    KVQ_WARN("rear-view mirror texture cut to the device's largest 2-D texture", field("width", size.width),
             field("height", size.height), field("max", max_side));
  }
  const FaceView v = mirror_view(cam, s.view_distance);
  const auto camera = camera_of(cam);

  // Cars.
  auto& cars = s.sorted_draw_scratch;
  // Cleared even when no cars are built, because the sorting below reads this list in every case.
  cars.clear();
  if (race && s.main_car_view_stored) {
    // A copy of the main view, so the new frustum, viewport and camera do not reach the stored
    // one.
    car_draw::CarDrawView view = s.main_car_view;
    view.cull_frustum = world::view_frustum(v);
    std::uint32_t surface = 640;
    if (has_drawing_front(app)) surface = std::max<std::uint32_t>(app.front->surface_width, 1);
    view.viewport = {static_cast<float>(std::max<std::uint32_t>(size.width, 1)),
                     static_cast<float>(std::max<std::uint32_t>(size.height, 1)), static_cast<float>(surface)};
    view.offscreen = 1;
    view.camera = camera;
    // The builder is handed a local copy of the cursors instead of the frame's own.
    car_draw::PoolCursors cursors = s.pool_cursors;
    as_mirror(app, camera, [&] { car_draw::build_car_draw_lists(app, view, cursors, cars); });
  }

  // World and effects.
  auto& world_out = s.extra_world;
  auto& effects_out = s.extra_effects;
  auto& sky_out = s.extra_sky;
  world_out.clear();
  effects_out.clear();
  sky_out.clear();
  if (!s.sky_off && app.race.sky_model) {
    const float aspect = static_cast<float>(std::max<std::uint32_t>(size.width, 1)) /
                         static_cast<float>(std::max<std::uint32_t>(size.height, 1));
    // The sun's list is free until the faces.
    constexpr std::array<float, 4> kMirrorBox{185.0f, 0.0f, 240.0f, 84.0f};
    sky::append_sky_draws(app, *app.race.sky_model, sky::strip_view(camera), camera, aspect, kMirrorBox, s.face_cars,
                          sky_out);
  }
  if (app.race.track_world) {
    auto& w = *app.race.track_world;
    s.frame_counter += 1;
    // Tested after the increment and run ahead of the cull: a counter going from 15 to 16 refiles
    // the props, the next seven steps do not.
    if (s.frame_counter % 8 == 0) kvq_game::world::prop_instances::refile_props_in_tree(w);
    // Fills extra_visibility for the mirror's view; the effects pass and world_draw_list below
    // both read it, so the cull has to come first.
    kvq_game::world::cull::evaluate_world_cull(w, world::world_view(v), s.extra_visibility, s.cull_scratch);
    as_mirror(app, camera, [&] {
      effects::draw_effects_pass(app, v.forward, v.right, v.up, s.extra_visibility, false, effects_out);
    });
    auto& lists = s.world_draw_scratch;
    lists.sorted_draws.clear();
    lists.distance_draws.clear();
    lists.plain_draws.clear();
    kvq_game::world::cull::world_draw_list(w, s.extra_visibility, v.eye, lists);
    world_draws::sort_keyed(lists.sorted_draws, s.sort_pairs);
    reflections::take_sorted_world_draws(s.sort_pairs, lists.sorted_draws, world_out);
    // Distance draws and cars are sorted as one list, so a car can land between two world draws.
    // They follow the sorted draws and precede the plain ones.
    reflections::copy_keyed_draws_sorted(lists.distance_draws, cars, s.sort_pairs, s.sort_keys, s.sort_order,
                                         world_out);
    reflections::copy_world_draws(lists.plain_draws, world_out);
  } else {
    reflections::copy_keyed_draws_sorted({}, cars, s.sort_pairs, s.sort_keys, s.sort_order, world_out);
  }

  auto& draws = s.extra_draws;
  assemble_mirror_draws(frame.draws, s.sky_draw_range, s.world_draw_range, s.effects_draw_range, sky_out, world_out,
                        effects_out, draws);

  // The wet road as the frame left it: the mirror computes no missing value.
  if (frame.rain) {
    const auto& wet = s.wet_road.mesh_wetness;
    for (auto& d : draws) {
      // Only draws with this bit get a wetness here. A mesh without an entry is set to 0 so that
      // no value copied from the frame's item stays behind.
      if ((d.flags & 0x4) == 0) continue;
      const auto it = wet.find(d.mesh);
      d.wetness = it == wet.end() ? 0.0f : it->second;
    }
  }

  // The mirror's Scene: the frame's blocks, its own list, the fog and sky
  // colours where the mirror looks from.
  auto& mirror_scene = s.extra_scene;
  reflections::copy_scene_blocks(mirror_scene, frame);
  // The list is swapped in and swapped back after the render call, which avoids copying the items
  // and lets both vectors keep their storage.
  std::swap(mirror_scene.draws, draws);
  mirror_scene.sprites.clear();
  mirror_scene.focus.reset();
  mirror_scene.motion_blur.reset();
  mirror_scene.shafts.reset();
  mirror_scene.lens_probe.reset();
  mirror_scene.windscreen.reset();
  if (race && app.race.sky) {
    std::uint64_t position = 0;
    std::uint64_t period = 0;
    if (app.race.track && !app.race.track->slices.empty()) {
      period = app.race.track->slices.size();
      position = kvq_game::race::nearest_track_slice(*app.race.track, {v.eye[0], v.eye[1], v.eye[2]},
                                                     s.camera_slice.value_or(0));
    }
    const auto level = static_cast<std::size_t>(std::min<std::uint64_t>(sky_level, 0xFFFF));
    sky_light::sky_colours(mirror_scene, *app.race.sky, level, position, period,
                           kvq_game::enhanced::settings::level_of(app.enhancements, "E5"));
  }

  if (has_drawing_front(app)) {
    auto& f = *app.front;
    // The flag commands bracket the render request in the queue; leaving out the closing 0 would
    // keep the flag set for whatever is queued next.
    front::push_command(f, front::MirrorFlag{1});
    front::OffscreenRequest request;
    const auto& c = mirror_scene.clear_colour;
    request.clear = front::ClearColour{c[0], c[1], c[2], c[3]};
    // Last call's texture is offered for reuse, and the returned one replaces it below, so the
    // stored handle follows any change.
    request.reuse = s.mirror_picture.texture;
    request.far_plane = kMirrorFar;
    request.width = size.width;
    request.height = size.height;
    s.mirror_picture.texture = front::render_offscreen_texture(f, mirror_scene, camera, request);
    s.mirror_picture.rendered = true;
    front::push_command(f, front::MirrorFlag{0});
    KVQ_DEBUG("rear-view mirror queued", field("width", size.width), field("height", size.height),
              field("draws", mirror_scene.draws.size()), field("world", world_out.size()),
              field("texture", *s.mirror_picture.texture));
  }
  std::swap(mirror_scene.draws, draws);
  frame.mirror_view = flag;
}

}  // namespace open_driftmoor::app::render_scene::mirror

namespace open_driftmoor::app::frame {

// The full path is needed: inside this member the bare name finds the member itself, and the call
// would recurse.
void FrameServices::draw_mirror(state::AppState& app) { render_scene::mirror::draw_mirror(app); }

}  // namespace open_driftmoor::app::frame
