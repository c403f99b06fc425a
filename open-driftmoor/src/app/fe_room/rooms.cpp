/*
 * Carries out the parts of a room's frame that belong to certain screens, and the effects laid
 * over the room. dealer_row slides the line of stands and draws it plain and mirrored,
 * victory_movie_step and garage_projector feed textures, and room_screen_tint scrolls them.
 * room_enhancements comes after these in the frame, since it takes the reflection draws, car
 * anchor and light already gathered in app.room and makes the shadow lamp and the reflection cube
 * from them. State that lasts between frames, such as the slide, the movie and the probe, also
 * lives in app.room.
 */
#include "open_driftmoor/app/fe_room/rooms.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_assets/game_data.hpp"
#include "kvq_assets/texture.hpp"
#include "kvq_base/log.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_formats/mad.hpp"
#include "kvq_settings/enhanced/settings.hpp"
#include "kvq_world/world/car_model/draw_list.hpp"
#include "kvq_world/world/car_model/morph.hpp"
#include "kvq_world/world/car_model/room.hpp"
#include "open_driftmoor/app/car_lights/room.hpp"
#include "open_driftmoor/app/fe_lists/cars.hpp"
#include "open_driftmoor/app/fe_room.hpp"
#include "open_driftmoor/app/fe_room/loads.hpp"
#include "open_driftmoor/app/loop_state.hpp"
#include "open_driftmoor/app/state.hpp"

KVQ_LOG_TARGET("open_driftmoor::app::fe_room");

namespace open_driftmoor::app::fe_room {
namespace {

namespace cm = kvq_game::world::car_model;
namespace fr = kvq_renderer::front;
namespace files = kvq_formats::files;
using kvq_base::log::field;
using kvq_renderer::scene::DrawItem;

constexpr float kTurn = 6.2831855f;

// Must hold before app.front is dereferenced for an upload or a render: the front may be absent,
// or present but headless.
bool drawing(const state::AppState& app) { return app.front && !app.front->headless; }

CarView* room_car_view(RoomState& r) {
  for (auto& v : r.car_views)
    if (v.element == -1) return &v;
  return nullptr;
}

// Strips spaces and tabs from both ends, so padded texture names compare equal to plain ones.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Turned by `turns` about y and tilted by `pitch` turns about x, at `place`.
RoomTransform stand_transform(float turns, float pitch, const RoomVec3& place) {
  // Callers give turns and the radians are made here; 0.5 turns becomes 3.14159. There is no roll.
  return room_transform(room_orientation(pitch * kTurn, turns * kTurn, 0.0f), place);
}

// Marks are added to the flags the draw list already set. When copy is given, it receives the same
// marked items.
void add_draws(const cm::CarModel& model, const RoomTransform& at, const kvq_game::world::CarLighting& light,
               std::uint16_t marks, std::vector<DrawItem>& out, std::vector<DrawItem>* copy) {
  cm::CarDrawPose pose;
  pose.world = at;
  for (auto d : cm::car_model_draw_list(model, pose, car_lights::kRoomPasses, light)) {
    d.flags |= marks;
    out.push_back(d);
    if (copy != nullptr) copy->push_back(d);
  }
}

// The ground shadow item alone (the car's own items are drawn per pass).
void add_shadow(const state::AppState& app, const cm::CarModel& model, const RoomTransform& at,
                std::vector<DrawItem>& out) {
  const auto shadow = car_lights::room_car_shadow(app, model);
  if (!shadow) return;
  // An empty model adds no parts of its own, which leaves the shadow as the only thing to draw.
  static const cm::CarModel kNoParts{};
  auto items = room_car_draw_items(kNoParts, at, cm::CarDrawPose{}, car_lights::kRoomPasses, {}, shadow, false);
  for (auto& d : items) {
    d.flags |= car_lights::kRoomDraw;
    out.push_back(d);
  }
}

// Six faces of 64 x 64 from the fixed face axes: the studio light seen
// along each texel's direction.
std::vector<std::vector<float>> plain_cube_faces() {
  constexpr std::uint32_t n = 64;
  constexpr float kGain = 1.1106125f;
  // Face direction, then the axes across and down it.
  const std::array<std::array<RoomVec3, 3>, 6> axes{{{{{1, 0, 0}, {0, 0, -1}, {0, -1, 0}}},
                                                     {{{-1, 0, 0}, {0, 0, 1}, {0, -1, 0}}},
                                                     {{{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}},
                                                     {{{0, -1, 0}, {1, 0, 0}, {0, 0, -1}}},
                                                     {{{0, 0, 1}, {1, 0, 0}, {0, -1, 0}}},
                                                     {{{0, 0, -1}, {-1, 0, 0}, {0, -1, 0}}}}};
  // Each face holds 64 * 64 * 4 floats, rows from the top and four channels to a texel.
  std::vector<std::vector<float>> faces(6, std::vector<float>(std::size_t{n} * n * 4));
  for (std::size_t f = 0; f < 6; ++f) {
    const auto& [dir, u, v] = axes[f];
    for (std::uint32_t y = 0; y < n; ++y) {
      for (std::uint32_t x = 0; x < n; ++x) {
        // Samples the middle of the texel: x = 0 gives -0.984 and x = 63 gives 0.984, so no sample
        // falls on a face's edge.
        const float s = (static_cast<float>(x) + 0.5f) / n * 2.0f - 1.0f;
        const float t = (static_cast<float>(y) + 0.5f) / n * 2.0f - 1.0f;
        RoomVec3 d{dir[0] + s * u[0] + t * v[0], dir[1] + s * u[1] + t * v[1], dir[2] + s * u[2] + t * v[2]};
        // Never zero: the face direction has length 1 and both offsets are at right angles to it,
        // so the length is at least 1.
        const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (float& c : d) c /= len;
        const auto light = studio_light(d[0], d[1], d[2]);
        float* px = &faces[f][(std::size_t{y} * n + x) * 4];
        for (std::size_t c = 0; c < 3; ++c) px[c] = light[c] * kGain;
        px[3] = 1.0f;
      }
    }
  }
  return faces;
}

// Where a probe camera looks for one cube face, and which way is up in its picture.
struct FaceDir {
  RoomVec3 direction;
  RoomVec3 up;
};
// The two faces along y take z as their up axis, since an up vector parallel to the view gives no
// camera. The index in this table is the face number sent to the renderer.
constexpr FaceDir kFaces[6] = {{{1, 0, 0}, {0, 1, 0}},  {{-1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}, {0, 1, 0}},
                               {{0, 0, -1}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, 1}},  {{0, -1, 0}, {0, 0, -1}}};

}  // namespace

void room_screen_tint(state::AppState& app, std::int64_t tick) {
  auto& r = app.room;
  const auto scrolls = kvq_game::room::room_texture_scroll(r.fe_room->screen_id, tick);
  for (auto& m : r.room_models) {
    for (const auto& s : scrolls) {
      // Skipped before the slot is used as an index into the tint arrays.
      if (s.slot >= 32) continue;
      const auto [a, b] = kvq_game::room::pack_texture_scroll(s.value);
      // Overwrites the slot with the scroll for this tick, so nothing adds up from frame to frame
      // and all room models agree.
      m.tint_a[s.slot] = a;
      m.tint_b[s.slot] = b;
    }
  }
}

// Draws the dealer's row of stands with the selected car in it. Needs exactly three room models,
// because a stand's kind picks one of them, and car.light and car.spin already set by
// prepare_fe_room. Otherwise nothing is drawn and the slide stays as it was.
void dealer_row(state::AppState& app, std::int64_t tick, const RoomCarPose& car, std::vector<DrawItem>& out) {
  auto& r = app.room;
  if (r.fe_room_phase.phase == RoomPhase::none || r.room_models.size() != 3) return;
  const RoomDef& room = *r.fe_room;
  // The career's dealer list; without a career one place, the first.
  std::int32_t places = 1;
  std::int32_t selected = 0;
  if (fe_lists::career_session(app) != nullptr) {
    const auto count = fe_lists::dealer_cars(app).size();
    places = static_cast<std::int32_t>(std::clamp<std::size_t>(count, 1, INT32_MAX));
    // Keeps the selection on the list: index 9 with 4 cars becomes 3. With no cars the row still
    // has one place, and place 0 is selected.
    if (count > 0)
      selected = static_cast<std::int32_t>(std::min<std::uint64_t>(app.dealer_index, count - 1));
  }
  // 1.
  auto& blend = r.dealer_slide;
  // The blend counts in 32 bits, so a larger tick is held at the limit instead of wrapping round.
  const auto now = static_cast<std::int32_t>(std::clamp<std::int64_t>(tick, INT32_MIN, INT32_MAX));
  if (r.dealer_slide_restart) {
    // Value and previous are both the current selection and the blend is inactive, so the first
    // frame of a visit shows the car in place without sliding in.
    blend = kvq_game::room::ValueBlend{selected, selected, now, 0.0f, false, false};
    r.dealer_slide_restart = false;
  }
  const bool changed = kvq_game::room::value_blend_tick(blend, now, selected);
  // 2.
  kvq_game::room::LineupSlide slide{blend.value, blend.previous, blend.progress, blend.active};
  const auto view = kvq_game::room::room_slide_offset(slide, room.car_position, car.zoom);
  // The stands are counted from the place the row slides to: the offset
  // carries that place's stand, so the car leaving keeps its own stand one
  // step off (counted from the place it leaves, every stand jumped a place
  // as the slide began and again as it ended).
  const auto stands = kvq_game::room::room_lineup_positions(view, blend.value, places);
  const std::int32_t n = view.direction;
  // May be null when no view has element -1; the stands are drawn even so.
  CarView* own = room_car_view(r);
  // 3.
  if (changed && drawing(app) && own != nullptr) cm::morph::animate_car_morph(own->model, *app.front, static_cast<std::int32_t>(own->morph_level));
  // 4.
  for (auto& m : r.room_models) {
    // Clears every turntable entry first, so that only entry 0 turns with the car's spin.
    m.turntable.fill(0.0f);
    m.turntable[0] = car.spin;
  }
  // 5.
  r.room_car_anchor = RoomVec3{-view.x, view.y, view.z};
  // 6-8. A plain pass and the one mirrored in the floor.
  const bool shadows = kvq_game::enhanced::settings::level_of(app.enhancements, "E9") != 0;
  const bool reflections = kvq_game::enhanced::settings::level_of(app.enhancements, "E8") != 0;
  const auto& angles = room.car_angles;
  // Pass 0 draws the real row with ground shadows, lamps and the copy for reflections. Pass 1
  // draws the same stands and cars mirrored in the floor, marked kMirrorPass, without those
  // extras.
  for (int pass = 0; pass < 2; ++pass) {
    const std::uint16_t marks = static_cast<std::uint16_t>(car_lights::kRoomDraw | (pass == 1 ? car_lights::kMirrorPass : 0) |
                                                           (shadows ? car_lights::kShadowCaster : 0));
    for (const auto& s : stands) {
      // The extra half turn faces the stands the other way from the car's base angle, and they do
      // not follow the spin as the cars do.
      auto at = stand_transform(angles[1] + 0.5f, angles[0], {s.x, s.y, s.z});
      if (pass == 1) at = mirror_in_floor(at);
      // Kinds above 2 share the last of the three models, which keeps the index in range.
      const auto& model = r.room_models[static_cast<std::size_t>(std::min<std::uint64_t>(s.kind, 2))].model;
      add_draws(model, at, car.light, marks, out, pass == 0 && reflections ? &r.room_reflection_draws : nullptr);
      if (pass == 0) car_lights::draw_room_car_lights(app, model, at, car_lights::room_model_lamps(), out);
    }
    if (own != nullptr) {
      auto at = stand_transform(angles[1] + car.spin, angles[0], {view.x, view.y, view.z});
      // Its ground shadow lies on the floor once, under the plain pass's car.
      if (pass == 0) add_shadow(app, own->model, at, out);
      if (pass == 1) at = mirror_in_floor(at);
      add_draws(own->model, at, car.light, static_cast<std::uint16_t>(car_lights::kRoomDraw | (pass == 1 ? car_lights::kMirrorPass : 0)),
                out, nullptr);
      if (pass == 0) car_lights::draw_room_car_lights(app, own->model, at, car_lights::fe_car_lamps(), out);
    }
    // The car the dealer's selection is leaving, at the stand the row slides
    // away from, while the slide runs.
    auto& outgoing = room_loads(app).outgoing;
    if (n != 0 && outgoing) {
      // Done once, in the plain pass; the mirrored pass reads the same tilt.
      if (pass == 0 && own != nullptr) outgoing->tilt = own->tilt;
      // One stand away from the selected car, on the side given by n. With the view at (0, 0, 6),
      // n = 1 gives (10.53, 0, 3.9) and n = -1 gives (-10.53, 0, 8.1).
      auto at = stand_transform(angles[1] + car.spin, angles[0],
                                {10.53f * static_cast<float>(n) + view.x, view.y, -2.1f * static_cast<float>(n) + view.z});
      if (pass == 0) add_shadow(app, outgoing->model, at, out);
      if (pass == 1) at = mirror_in_floor(at);
      add_draws(outgoing->model, at, car.light,
                static_cast<std::uint16_t>(car_lights::kRoomDraw | (pass == 1 ? car_lights::kMirrorPass : 0)), out, nullptr);
    }
  }
}

// The first successful call opens the movie, uploads the frame it opens on and notes the clock;
// later calls advance it. If a file or table can't be read, v.movie stays empty and the next call
// tries again.
void victory_movie_step(state::AppState& app) {
  auto& r = app.room;
  if (r.room_models.empty()) return;
  auto& v = r.victory_movie;
  const std::uint64_t now = app.frame.fe_clock_ms;
  if (!v.movie) {
    const auto root = kvq_assets::GameDataRoot{app.game_data_root};
    const auto folder = files::find_file_nocase(kvq_assets::fe_data_dir(root), "Movies");
    const auto path = folder ? files::find_file_nocase(*folder, "er1pc-av.mad") : std::nullopt;
    if (!path) return;
    auto bytes = files::read_file(*path);
    if (!bytes) return;
    // The tables from the data root, as the start-up movies read them.
    const auto tables = kvq_formats::mad::load_mad_tables(app.game_data_root);
    if (!tables) return;
    auto movie = kvq_game::room::open_room_movie(*tables, std::move(*bytes));
    if (!movie) return;
    KVQ_DEBUG("victory room movie opened", field("w", movie->width), field("h", movie->height));
    if (drawing(app)) {
      const auto rgba = kvq_formats::mad::mad_frame_to_rgba(movie->decoder);
      cm::upload_car_texture_page(r.room_models.front().model, *app.front, 5, rgba, movie->width, movie->height, 0, 0);
    }
    v.movie = std::move(*movie);
    v.clock_ms = now;
    return;
  }
  // A clock that has gone back counts as no time passed, since the unsigned difference would
  // otherwise be huge.
  const std::uint64_t elapsed = now >= v.clock_ms ? now - v.clock_ms : 0;
  v.clock_ms = now;
  // The movie is advanced before drawing is tested, so it keeps time without a screen. The texture
  // is uploaded only when the step reports a frame.
  if (kvq_game::room::room_movie_frame(*v.movie, static_cast<float>(elapsed)) && drawing(app)) {
    const auto rgba = kvq_formats::mad::mad_frame_to_rgba(v.movie->decoder);
    cm::upload_car_texture_page(r.room_models.front().model, *app.front, 5, rgba, v.movie->width, v.movie->height, 0,
                                0);
  }
}

// Loads the projected texture once and places it afresh each frame. present guards the load, so
// after a success the file is not read again.
void garage_projector(state::AppState& app, const RoomCarPose& car) {
  auto& r = app.room;
  auto& g = r.garage_texture;
  if (!g.present && drawing(app)) {
    const auto dir = kvq_assets::render_data_dir(kvq_assets::GameDataRoot{app.game_data_root});
    if (const auto path = files::find_file_nocase(dir, "common.fsh")) {
      if (const auto bytes = files::read_file(*path)) {
        if (const auto textures = kvq_assets::texture::decode_fsh_textures(*path, *bytes)) {
          for (const auto& t : *textures) {
            if (trim(t.name) != "FESH") continue;
            const auto levels = kvq_assets::texture::quantize_texture_levels(t);
            g.texture = fr::upload_image_levels(*app.front, t.width, t.height, levels);
            g.present = true;
            break;
          }
        }
      }
    }
  }
  // Cleared before the tests, so a frame without a car or a texture does not keep the last frame's
  // projection.
  g.projector.reset();
  if (!g.projector_enabled || r.car_views.empty() || room_car_view(r) == nullptr || !g.present) return;
  // The projection follows the car; its values are the renderer's.
  g.projector = car.transform;
  if (app.front) fr::push_command(*app.front, fr::ProjectorTexture{g.texture});
}

// Tells how many cube faces to render this frame, and restarts the probe when it has to. A restart
// happens on first use, after the plain cube (state 2), or when the car is more than 1.5 from the
// probe's centre: a move of 1 gives 1 against 2.25 and keeps it, a move of 2 gives 4 and restarts.
// The stored centre stays put until then.
std::uint32_t reflection_faces_due(RoomProbe& p, const RoomVec3& centre) {
  const float dx = centre[0] - p.probe_centre[0], dy = centre[1] - p.probe_centre[1],
              dz = centre[2] - p.probe_centre[2];
  if (p.probe_state != 1 || p.probe_size != 256 || dx * dx + dy * dy + dz * dz > 1.5f * 1.5f) {
    p.probe_state = 1;
    p.probe_size = 256;
    p.probe_centre = centre;
    p.faces_done = 0;
    return 6;
  }
  // 63 has the six face bits set. Once every face has been drawn, one face a frame is enough to
  // keep the cube fresh.
  return p.faces_done == 63 ? 1 : 6;
}

// Call after the room's draws, anchor, rotation, ambient level and sun direction are set for the
// frame. The dealer passes false for room_car_stands, so its room gets no shadow lamp and uses the
// plain cube.
void room_enhancements(state::AppState& app, bool room_car_stands) {
  auto& r = app.room;
  auto& e = r.enhancements;
  // Starts from the defaults each frame, so an effect switched off leaves nothing behind.
  e = RoomEnhancements{};
  // The track a finished race leaves loaded is no race: the menus' visits
  // after it keep their effects.
  if (loop_state::race_scene(app) || !drawing(app)) {
    r.room_probe.room_reflections_on = false;
    return;
  }
  const bool e8 = kvq_game::enhanced::settings::level_of(app.enhancements, "E8") != 0;
  const bool e9 = kvq_game::enhanced::settings::level_of(app.enhancements, "E9") != 0;
  e.ao = kvq_game::enhanced::settings::level_of(app.enhancements, "E14") != 0;
  // 1. The car's shadow lamp.
  if (e9 && room_car_stands && r.room_car_anchor) {
    const auto& a = *r.room_car_anchor;
    const auto m = room_transform(r.room_car_rotation, {0, 0, 0});
    // A direction in the car's own frame, turned below by the car's rotation so the lamp goes
    // round with it. Unturned, its length is 1.136 and the result is about (0.18, -0.88, -0.44):
    // mostly down.
    const RoomVec3 v{0.2f, -1.0f, -0.5f};
    RoomVec3 d{v[0] * m[0] + v[1] * m[4] + v[2] * m[8], v[0] * m[1] + v[1] * m[5] + v[2] * m[9],
               v[0] * m[2] + v[1] * m[6] + v[2] * m[10]};
    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (float& c : d) c /= len;
    e.shadow_lamp = RoomLamp{{a[0], a[1] + 0.5f, a[2]}, d, {3.4f, 0.14f, 0.78f, 0.04f}, {0.55f, 1.0f}};
  }
  // 2. Reflections.
  const std::size_t pieces = r.room_reflection_draws.size();
  if (e8) {
    auto& front = *app.front;
    // The probe needs something to reflect and a car to stand at its middle; failing either, the
    // plain studio cube is used.
    if (!r.room_reflection_draws.empty() && room_car_stands && r.room_car_anchor) {
      const auto& a = *r.room_car_anchor;
      const std::uint32_t faces = reflection_faces_due(r.room_probe, {a[0], a[1] + 0.7f, a[2]});
      auto scene = kvq_renderer::scene::default_scene();
      scene.draws = r.room_reflection_draws;
      scene.sun_dir = {r.room_sun_dir[0], r.room_sun_dir[1], r.room_sun_dir[2]};
      scene.ambient = r.room_ambient_level;
      scene.fog = kvq_renderer::scene::Fog{{0.02f, 0.025f, 0.03f}, 1.0f};
      for (std::uint32_t i = 0; i < faces; ++i) {
        auto& p = r.room_probe;
        // face_next carries on from frame to frame and is not reset when the probe restarts. Six
        // steps still reach every face: from 4 they run 4, 5, 0, 1, 2, 3.
        p.face_next %= 6;
        const std::uint32_t face = p.face_next;
        p.face_next = (p.face_next + 1) % 6;
        const auto& c = p.probe_centre;
        const auto& f = kFaces[face];
        // Looks out from the probe's stored centre, not the car's present place, so all faces
        // share one viewpoint. The angle is 96 degrees, a little more than the 90 a cube face
        // covers.
        const kvq_renderer::camera::Camera camera{
            c, {c[0] + f.direction[0], c[1] + f.direction[1], c[2] + f.direction[2]}, f.up, 1.6755161f, 0.1f, 200.0f};
        fr::EnvFacesRequest request;
        request.face = face;
        request.face_size = 256;
        request.far_plane = 200.0f;
        fr::render_env_faces(front, scene, camera, request);
        // One bit for each face: face 3 adds 8. When all six are set, reflection_faces_due drops
        // to one face a frame.
        p.faces_done = static_cast<std::uint8_t>(p.faces_done | (1u << face));
      }
      e.faces_rendered = faces;
      // Emptied only after the last face, since every face is drawn from the same items.
      r.room_reflection_draws.clear();
    } else if (r.room_probe.probe_state != 2) {
      fr::build_env_cube(front, 64, plain_cube_faces());
      // State 2 keeps the plain cube from being built again each frame, and makes
      // reflection_faces_due start over when the probe is next wanted.
      r.room_probe.probe_state = 2;
    }
    r.room_probe.room_reflections_on = true;
    e.refl = 1.0f;
  } else {
    r.room_probe.room_reflections_on = false;
  }
  // 3.
  KVQ_DEBUG("FE 3D enhancements", field("refl", e.refl), field("ao", e.ao), field("shadow", e.shadow_lamp.has_value()),
            field("car", room_car_stands), field("pieces", pieces), field("kind", r.room_probe.probe_state));
}

}  // namespace open_driftmoor::app::fe_room
