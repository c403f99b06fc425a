/*
 * Keeps a six-face environment cube around the player's car current and supplies the draw-list
 * helpers that the mirror uses too. In a race, prepare_scene_frame asks plan_faces how many faces
 * are due, gathers sky and world draws for each, with nearby effects and cars if enabled, and
 * queues them in a stripped copy of the frame's scene. Progress between frames lives in env_cube,
 * while the scratch lists in scene_state are reused from face to face, so one face must be queued
 * before the next is built. Outside a race it just switches reflection on or off from the room's
 * setting.
 */
#include "open_driftmoor/app/render_scene/reflections.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "kvq_base/log.hpp"
#include "kvq_base/panic.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_settings/enhanced/settings.hpp"
#include "open_driftmoor/app/car_draw/lists.hpp"
#include "open_driftmoor/app/effects.hpp"
#include "open_driftmoor/app/frame/frame_services.hpp"
#include "open_driftmoor/app/loop_state.hpp"
#include "open_driftmoor/app/render_scene/sky.hpp"
#include "open_driftmoor/app/render_scene/sky_light.hpp"
#include "open_driftmoor/app/render_scene/view.hpp"
#include "open_driftmoor/app/render_scene/world.hpp"
#include "open_driftmoor/app/render_scene/world_draws.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::render_scene::reflections {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::render_scene::reflections");

namespace front = kvq_renderer::front;
namespace scene = kvq_renderer::scene;

struct FaceAxes {
  Vec3 direction;
  Vec3 up;
};
// The position in this table is the face number used for rendering and for the bits of
// valid_faces, so the order matters. The two vertical faces take Z as up, because Y would be
// parallel to their direction and the cross product in face_view would be zero.
constexpr std::array<FaceAxes, 6> kFaces{{
    {{1, 0, 0}, {0, 1, 0}},
    {{-1, 0, 0}, {0, 1, 0}},
    {{0, 0, 1}, {0, 1, 0}},
    {{0, 0, -1}, {0, 1, 0}},
    {{0, 1, 0}, {0, 0, 1}},
    {{0, -1, 0}, {0, 0, -1}},
}};

Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Left squared to save the root, so callers must compare it with squared limits.
float distance2(const Vec3& a, const Vec3& b) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}

// Lit flat by white: reflections and the mirror take no per-vertex light.
void white_lit(DrawItem& d) { d.layer_light = scene::LayerLight{{1.0f, 1.0f, 1.0f}, {}, {}}; }

// The world's draws of one face into `out`.
void face_world_draws(state::AppState& app, const FaceView& v, std::vector<DrawItem>& out) {
  auto& s = app.scene_state;
  const auto& w = *app.race.track_world;
  // The visibility written here is used again after this function returns: prepare_scene_frame
  // passes it to the effect sprites of the same face.
  kvq_game::world::cull::evaluate_world_cull(w, world::world_view(v), s.extra_visibility, s.cull_scratch);
  auto& lists = s.world_draw_scratch;
  lists.sorted_draws.clear();
  lists.distance_draws.clear();
  lists.plain_draws.clear();
  kvq_game::world::cull::world_draw_list(w, s.extra_visibility, v.eye, lists);
  world_draws::sort_keyed(lists.sorted_draws, s.sort_pairs);
  take_sorted_world_draws(s.sort_pairs, lists.sorted_draws, out);
  copy_keyed_draws_sorted(lists.distance_draws, {}, s.sort_pairs, s.sort_keys, s.sort_order, out);
  copy_world_draws(lists.plain_draws, out);
}

// The other cars near the cube, drawn for its face; the frame's detail
// states are left as they were.
void face_car_draws(state::AppState& app, const FaceView& v, const kvq_renderer::camera::Camera& camera,
                    std::vector<DrawItem>& out) {
  auto& s = app.scene_state;
  auto& kept = app.car_draw;
  auto& saved = s.saved_car_details;
  // Building car lists for another view can change the detail states, so all four are saved here
  // and put back at the end. Otherwise the cube's distances could affect the detail of cars in the
  // main view.
  saved[0] = kept.race_details;
  saved[1] = kept.traffic_details;
  saved[2] = kept.cop_details;
  const car_draw::CarDetailState player = kept.player_detail;

  car_draw::CarDrawView view = s.main_car_view;
  FaceView cull = v;
  // Cars are culled at 50, closer than the 100 that face_far gives the world when nearby drawing
  // is on.
  cull.far = 50.0f;
  cull.detail_scale = 1.0f;
  view.cull_frustum = world::view_frustum(cull);
  const std::uint32_t surface = app.front && app.front->surface_width > 0 ? app.front->surface_width : 1;
  view.viewport = {256.0f, 256.0f, static_cast<float>(surface)};
  view.offscreen = 1;
  view.camera = camera;
  car_draw::PoolCursors cursors = s.pool_cursors;
  const auto frame_camera = s.camera;
  // The shared camera is the face's only while the car lists are built; the frame's returns
  // straight after.
  s.camera = view.camera;
  s.sorted_draw_scratch.clear();
  car_draw::build_car_draw_lists(app, view, cursors, s.sorted_draw_scratch);
  s.camera = frame_camera;
  out.clear();
  copy_keyed_draws_sorted({}, s.sorted_draw_scratch, s.sort_pairs, s.sort_keys, s.sort_order, out);

  kept.race_details = saved[0];
  kept.traffic_details = saved[1];
  kept.cop_details = saved[2];
  kept.player_detail = player;
}

}  // namespace

void copy_world_draws(std::span<const DrawItem* const> items, std::vector<DrawItem>& draws) {
  // The white light is set on the new copy, so the world's own item keeps its light. The pointers
  // must not be null.
  for (const DrawItem* item : items) white_lit(draws.emplace_back(*item));
}

void take_sorted_world_draws(std::span<const std::pair<std::uint32_t, std::uint32_t>> pairs,
                             std::span<const DrawRef> records, std::vector<DrawItem>& draws) {
  for (const auto& [key, index] : pairs) {
    // The pairs arrive sorted, so the key is ignored and the index alone picks the record. Pairs
    // left over from a longer list would be caught here.
    if (index >= records.size()) kvq_base::panic("index out of range: a sorted world draw past the records");
    white_lit(records[index].append_to(draws));
  }
}

void copy_keyed_draws_sorted(std::span<const DrawRef> world, std::span<const KeyedDraw> cars,
                             std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs,
                             std::vector<std::uint32_t>& keys, std::vector<std::uint32_t>& order,
                             std::vector<DrawItem>& draws) {
  // World keys go in first and car keys after them, giving both one index space for the sort.
  // `pairs`, `keys` and `order` are scratch whose old contents do not matter.
  keys.clear();
  for (const DrawRef& r : world) keys.push_back(r.key);
  for (const KeyedDraw& r : cars) keys.push_back(r.key);
  order.clear();
  scene::push_sorted_draws(keys, 0, pairs, order);
  // The view's copies are made once, straight in draw order.
  draws.reserve(draws.size() + order.size());
  for (const std::uint32_t k : order) {
    // Indices below world.size() are world draws, the rest are cars: with 3 world draws, index 4
    // is cars[1]. Cars keep the light they were built with, while world draws are set to white.
    if (k < world.size()) {
      white_lit(world[k].append_to(draws));
    } else {
      draws.push_back(cars[k - world.size()].item);
    }
  }
}

void append_sky_strip_draws(const kvq_game::sky::SkyModel& sky, const kvq_game::sky::SkyStrip& strip,
                            std::vector<DrawItem>& draws) {
  if (strip.draw_list == nullptr) return;
  const auto& t = strip.transform;
  for (const auto& entry : *strip.draw_list) {
    if (entry.flag != strip.pass) continue;
    // Both ends are inclusive, and negative ends are raised to 0 before the unsigned cast, which
    // would otherwise make them huge. A first of -2 and a last of 3 admit indices 0 to 3.
    const bool in_window = entry.kind == 1 && entry.index >= static_cast<std::uint64_t>(std::max(strip.first, 0)) &&
                           entry.index <= static_cast<std::uint64_t>(std::max(strip.last, 0));
    std::uint32_t mesh = entry.mesh;
    // Kind 0 entries take their mesh from the sky's layers, and just when the strip's draw is set.
    // Any other entry must be kind 1 and inside the window, and keeps its own mesh.
    if (strip.draw != 0 && entry.kind == 0) {
      if (entry.index >= sky.layers.size()) {
        kvq_base::panic("index out of range: a sky strip layer past the sky's layers");
      }
      mesh = sky.layers[entry.index].mesh;
    } else if (!in_window) {
      continue;
    }
    DrawItem d;
    d.model = {t[0][0], t[0][1], t[0][2], t[0][3], t[1][0], t[1][1], t[1][2], t[1][3],
               t[2][0], t[2][1], t[2][2], t[2][3], t[3][0], t[3][1], t[3][2], t[3][3]};
    d.mesh = mesh;
    d.material = entry.material;
    white_lit(d);
    d.sky_item = 1;
    draws.push_back(d);
  }
}

// Returns 6 for the first call, a jump beyond kFullRenderJump or a changed `nearby`, and also
// while some face is missing. Once all six bits are set (1+2+4+8+16+32 = 63) it returns 1, so the
// cube is refreshed one face per frame.
std::uint32_t plan_faces(EnvCubeState& cube, Vec3 origin, bool nearby) {
  const bool full = !cube.origin_stored || distance2(origin, cube.last_origin) > kFullRenderJump * kFullRenderJump ||
                    nearby != cube.last_nearby;
  std::uint32_t count = 1;
  if (full) {
    cube.valid_faces = 0;
    cube.origin_stored = true;
    cube.last_nearby = nearby;
    count = 6;
  } else if (cube.valid_faces != 63) {
    count = 6;
  }
  // Stored on every call, so a jump is measured from the previous frame and not from the last full
  // render. Steady driving therefore does not add up to a full render.
  cube.last_origin = origin;
  return count;
}

float face_far(bool nearby, float view_distance, float detail_scale) {
  if (nearby) return 100.0f;
  // Half the scaled view distance, but at least 100: with a detail scale of 1, 400 gives 200,
  // while 150 would give 75 and becomes 100.
  return std::max(100.0f, view_distance * detail_scale * 0.5f);
}

FaceView face_view(std::uint32_t face, Vec3 origin, float far, float detail_scale) {
  const auto& axes = kFaces[face % 6];
  FaceView v;
  v.eye = origin;
  v.forward = axes.direction;
  v.right = view::normalise(cross(v.forward, axes.up));
  v.up = view::normalise(cross(v.right, v.forward));
  v.tan_half_x = kFaceTan;
  v.tan_half_y = kFaceTan;
  v.near = kFaceNear;
  v.far = far;
  v.detail_scale = detail_scale;
  return v;
}

kvq_renderer::camera::Camera face_camera(std::uint32_t face, Vec3 origin, float far) {
  const auto& axes = kFaces[face % 6];
  kvq_renderer::camera::Camera c;
  c.eye = origin;
  // One unit along the face's axis is enough, as the target just sets the direction.
  c.target = {origin[0] + axes.direction[0], origin[1] + axes.direction[1], origin[2] + axes.direction[2]};
  c.up = axes.up;
  c.fov = kFaceFov;
  c.near = kFaceNear;
  c.far = far;
  return c;
}

// Opponents always count, while traffic cars and cops count only when active. A car exactly at the
// limit is not near.
bool car_near(const state::AppState& app, Vec3 origin) {
  const auto near = [&](const kvq_physics::Vec3& p) { return distance2({p.x, p.y, p.z}, origin) < kNearCarRange2; };
  const auto& race = app.race;
  for (const auto& car : race.opponent_cars) {
    if (near(car.vehicle.position)) return true;
  }
  if (race.traffic) {
    for (const auto& car : race.traffic->cars) {
      if (car.active != 0 && near(car.position)) return true;
    }
  }
  if (race.police) {
    for (const auto& cop : race.police->cops) {
      if (cop.active && near(cop.vehicle.position)) return true;
    }
  }
  return false;
}

// `frame` is not const because its lists are moved out during the assignment and then put back.
// `out` ends up with empty lists, so callers fill in their own draws afterwards.
void copy_scene_blocks(scene::Scene& out, scene::Scene& frame) {
  // The frame's lists stay out of the copy; assignment keeps `out`'s capacity.
  std::vector<DrawItem> draws;
  std::vector<kvq_renderer::sprite::Sprite> sprites;
  scene::DrawOrder order;
  std::swap(frame.draws, draws);
  std::swap(frame.sprites, sprites);
  std::swap(frame.order, order);
  out = frame;
  std::swap(frame.draws, draws);
  std::swap(frame.sprites, sprites);
  std::swap(frame.order, order);
}

void face_scene(scene::Scene& out, scene::Scene& frame, bool nearby) {
  copy_scene_blocks(out, frame);
  out.draws.clear();
  out.sprites.clear();
  out.reflection = 0.0f;  // a face never samples the cube it is part of
  out.spots.count = 0;
  scene::default_car_sun_block(out.car_sun);
  if (!nearby) {
    // Without nearby drawing the frame's lamps and projector are dropped; with it, the face keeps
    // the copied ones.
    out.lamps = scene::default_lamp_block();
    out.projector.reset();
  }
  out.mirror_view = 0;
  out.ao_allowed = 0;
  out.focus.reset();
  out.motion_blur.reset();
  out.shafts.reset();
  out.lens_probe.reset();
  out.windscreen.reset();
  scene::zero_contact_block(out.contacts);
}

void prepare_scene_frame(state::AppState& app) {
  auto& s = app.scene_state;
  auto& frame = s.scene;
  // Starts at zero so that the early returns below leave reflection off in a race; it is raised
  // again once the faces are queued.
  frame.reflection = 0.0f;
  if (!loop_state::race_scene(app)) {
    frame.reflection = app.room.room_probe.room_reflections_on ? 1.0f : 0.0f;
    return;
  }
  namespace es = kvq_game::enhanced::settings;
  auto& cube = s.env_cube;
  if (es::level_of(app.enhancements, "E8") == 0) {
    // Forgetting the faces makes plan_faces ask for all six when the setting is turned on again,
    // so old pictures are not mixed with new ones.
    cube.valid_faces = 0;
    return;
  }
  if (!s.main_car_view_stored || !app.race.track_world || !has_drawing_front(app)) return;

  const bool nearby = es::level_of(app.enhancements, "E49") != 0;
  const float detail = sky_light::draw_distance_factor(es::level_of(app.enhancements, "E5"));
  const auto& p = s.main_car_view.player_pose.draw_position;
  const Vec3 origin{p[0], p[1] + 0.3f, p[2]};
  const std::uint32_t count = plan_faces(cube, origin, nearby);
  // Decided once for all faces of this frame; the second car scene is built just when some car is
  // in range.
  const bool cars = nearby && car_near(app, origin);

  for (std::uint32_t n = 0; n < count; ++n) {
    const std::uint32_t face = cube.next_face % 6;
    // The cycle carries on across frames. A full render that starts at face 3 does 3, 4, 5, 0, 1,
    // 2 and still covers each face once.
    cube.next_face = face == 5 ? 0 : face + 1;
    const FaceView v = face_view(face, origin, face_far(nearby, s.view_distance, detail), detail);
    auto& draws = s.extra_draws;
    draws.clear();
    // The camera takes the frame's far plane, while the shorter face_far distance goes to the view
    // used for culling.
    const auto camera = face_camera(face, origin, s.camera.far);
    if (s.main_car_view.sky_off == 0 && app.race.sky_model) {
      // The face's strip looks along the face with the table's up.
      sky::append_sky_draws(app, *app.race.sky_model, sky::strip_view(camera), camera, 1.0f, sky::kVirtualScreen,
                            s.extra_sky, draws);
    }
    face_world_draws(app, v, draws);
    if (nearby) {
      const auto frame_camera = s.camera;
      // The sprites are built with the face's camera in the shared state. This must follow
      // face_world_draws, which fills the visibility they use.
      s.camera = camera;
      effects::draw_track_effect_sprites(app, draws, v.forward, v.right, v.up, s.extra_visibility, 0);
      s.camera = frame_camera;
    }
    face_scene(s.extra_scene, frame, nearby);
    std::swap(s.extra_scene.draws, draws);
    front::EnvFacesRequest request;
    const auto& c = frame.clear_colour;
    request.clear = {c[0], c[1], c[2], c[3]};
    request.face = face;
    request.face_size = kFaceSize;
    request.far_plane = kFaceFarPlane;
    if (cars) {
      face_car_draws(app, v, camera, s.face_cars);
      face_scene(s.face_car_scene, frame, nearby);
      // face_scene empties the scene's draws, so the car list is swapped in after it, and swapped
      // back once the pair is queued.
      std::swap(s.face_car_scene.draws, s.face_cars);
      front::render_env_faces_pair(*app.front, s.extra_scene, s.face_car_scene, camera, request);
      std::swap(s.face_car_scene.draws, s.face_cars);
    } else {
      front::render_env_faces(*app.front, s.extra_scene, camera, request);
    }
    std::swap(s.extra_scene.draws, draws);
    // Each queued face sets its own bit: 7 with face 3 becomes 7 | 8 = 15.
    cube.valid_faces = static_cast<std::uint8_t>(cube.valid_faces | (1u << face));
  }
  frame.reflection = 1.0f;
  frame.near_sky = app.race.night_track ? scene::NearSky::Night : scene::NearSky::Hue;
  KVQ_DEBUG("environment faces queued", field("faces", count), field("pair", cars), field("valid", cube.valid_faces));
}

}  // namespace open_driftmoor::app::render_scene::reflections

namespace open_driftmoor::app::frame {

// Spelled out in full because the bare name would find this member and call itself.
void FrameServices::prepare_scene_frame(state::AppState& app) { render_scene::reflections::prepare_scene_frame(app); }

}  // namespace open_driftmoor::app::frame
