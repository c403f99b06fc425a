/*
 * Builds the race camera for one tick or one rendered frame: eye, target, up vector and field of
 * view. build_camera works out how many ticks have passed since the last build, picks the view,
 * runs place_camera over those ticks and then corrects the final eye and target for dialogs,
 * walls, ground and replay wander. The camera context in the race state carries offsets, the
 * previous eye and view counters from build to build, and a build whose tick has not advanced
 * takes no smoothing step. The geometry helpers at the end, such as ceiling_clearance and
 * quat_mul, also serve the placement code.
 */
#include "open_driftmoor/app/camera/build.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/ranges.h>

#include "kvq_base/log.hpp"
#include "kvq_base/panic.hpp"
#include "kvq_formats/text.hpp"
#include "kvq_input/actions.hpp"
#include "kvq_physics/camera_walls.hpp"
#include "kvq_physics/collision/cell_lookup.hpp"
#include "kvq_settings/enhanced/settings.hpp"
#include "open_driftmoor/app/camera/placement.hpp"
#include "open_driftmoor/app/camera/views.hpp"
#include "open_driftmoor/app/results/pages.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::camera {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::camera::build");
constexpr std::string_view kSlotTarget = "camslot";

namespace maths = kvq_physics::maths;
namespace action = kvq_input::bindings::action;
using kvq_physics::vehicle::world_hits::rotate;

constexpr float kDegree = 0.017453292f;

std::array<float, 3> arr(Vec3 v) { return {v.x, v.y, v.z}; }
Vec3 vec(const std::array<float, 3>& a) { return {a[0], a[1], a[2]}; }

float length(Vec3 v) { return std::sqrt(kvq_physics::dot(v, v)); }
Vec3 normalised(Vec3 v) {
  const float l = length(v);
  // A zero vector comes back as Vec3{} instead of being divided by its length.
  return l > 0.0f ? v * (1.0f / l) : Vec3{};
}

// Quaternion for `degrees` about the vertical.
Quat yaw_quat(float degrees) {
  // A quaternion holds half the angle: 90 degrees gives sin 45 in y and cos 45 in w, both about
  // 0.707.
  const auto sc = maths::sincos(static_cast<double>(degrees * kDegree) * 0.5);
  return {0.0f, static_cast<float>(sc.sin), 0.0f, static_cast<float>(sc.cos)};
}

double tan_of(double x) {
  const auto sc = maths::sincos(x);
  return sc.sin / sc.cos;
}

bool playing_back(const state::AppState& app) {
  return app.services.replay && app.services.replay->stream_mode() >= 2;
}

// A result page shows: a result stored and its page not passed. The page
// list takes the race's kept storage, so a build allocates nothing.
bool result_page_up(state::AppState& app) {
  auto& end = app.race.end;
  if (!end.result) return false;
  std::vector<results::ResultPage> pages = std::move(end.page_list);
  results::race_result_pages(app, pages);
  // The page is up while the index still points into the list; an index equal to the size means
  // the last page has been passed.
  const bool up = end.pages.index < pages.size();
  end.page_list = std::move(pages);
  return up;
}

bool dialog_up(state::AppState& app) {
  return app.race_menu_open || app.race.pause.paused || result_page_up(app);
}

// While a resim is present, build_camera clears the look keys and skips the orbit, the wall clip,
// the ground clearance and the aim wander.
bool input_present(const state::AppState& app) { return !app.resim.has_value(); }

// Field of view from a half-angle in degrees.
float fov_from(float half_degrees, float aspect) {
  // The factors reduce to tan(half) / aspect, which turns a horizontal half-angle into a vertical
  // one. With 37.5 degrees at 4:3, 0.767 / 1.333 is 0.576, and twice its arc tangent is about 59.8
  // degrees, returned in radians.
  const double t = tan_of(static_cast<double>(half_degrees * kDegree)) * 0.75 * (1.3333334 / static_cast<double>(aspect));
  return static_cast<float>(2.0 * maths::atan(t));
}

bool widescreen(const state::AppState& app) {
  if (!app.services.front_end) return false;
  const auto c = app.services.front_end->option_choice("Graphics.WideScreen");
  return c && *c == 1;
}

// One look-yaw step toward the target, a quarter of the shorter way.
std::int32_t yaw_step(std::int32_t yaw, std::int32_t target) {
  if (yaw == target) return yaw;
  // The target is brought into 0..359 and the difference into -180..180, so the turn takes the
  // shorter way. From 0 toward -90 the target becomes 270, the difference -90 and the step -22,
  // which gives 338.
  const std::int32_t t = ((target % 360) + 360) % 360;
  std::int32_t diff = t - yaw;
  if (diff > 180) diff -= 360;
  if (diff < -180) diff += 360;
  const std::int32_t step = diff / 4;
  return ((yaw + step) % 360 + 360) % 360;
}

void ground_clearance(const state::AppState& app, Vec3& eye, bool changed) {
  const auto& world = app.race.track_world;
  if (!world) return;
  const auto& grid = world->collision_grid;
  const float reference = app.race.camera_target.reference.y;
  const kvq_physics::collision::CellQuery q{grid.triangles, eye};
  for (const std::uint32_t t : kvq_physics::collision::cell_triangles(grid, eye.x, eye.z)) {
    const auto hit = kvq_physics::collision::collision_cell_lookup(q, t);
    if (!hit) continue;
    const auto& tri = *hit->triangle;
    const float top = std::max({tri.p0.y, tri.p1.y, tri.p2.y});
    // A triangle whose highest corner is more than one unit below the eye cannot push it up, so it
    // is passed over.
    if (top + 1.0f < eye.y) continue;
    // Without a view change, only ground within 3.5 units of the target's reference height counts,
    // so a road on another level does not pull the eye up to it. The eye ends at least one unit
    // above each surface that counts.
    if (changed || std::fabs(hit->height - reference) <= 3.5f) eye.y = std::max(eye.y, hit->height + 1.0f);
  }
}

// The wall test's lists. Both camera contexts build on the main thread and
// each clip clears them first, so one pair serves every build and keeps its
// capacity.
kvq_physics::track_tree::WallClipScratch& wall_scratch() {
  static kvq_physics::track_tree::WallClipScratch scratch;
  return scratch;
}

// Keeps the eye on the car's side of the walls between the camera anchor and
// the eye (every wall height on the "castle" track); a moved eye stays under
// the roofs.
void clip_eye_to_walls(const state::AppState& app, Vec3& eye, Vec3 anchor) {
  const auto& world = app.race.track_world;
  if (!world) return;
  const bool all_heights = kvq_formats::text::equals_ascii_nocase(app.race.settings.track, "castle");
  if (!kvq_physics::track_tree::camera_wall_clip(world->wall_grid.segments, eye, anchor, anchor.y, all_heights,
                                                 world->track_tree, wall_scratch())) {
    return;
  }
  const auto* grid = &world->collision_grid;
  // The wall clip may have moved the eye under a different roof, so its height above the anchor is
  // limited again, by the lower of the clearances over the anchor and over the new eye.
  const float h = eye.y - anchor.y;
  eye.y = anchor.y + std::min(ceiling_clearance(grid, anchor, anchor, h), ceiling_clearance(grid, eye, anchor, h));
}

void police_beacon(state::AppState& app, Vec3 eye) {
  auto& light = app.race.camera_context.beacon_light;
  const auto& race = app.race;
  if (!race.night_track) return;
  // The light is switched off before the search, so a night race with no chasing cop in range does
  // not keep showing the previous beacon.
  light.word = 0;
  light.enabled = 0;
  if (!race.police) return;
  const kvq_game::police::CopState* best = nullptr;
  // The starting distance is also the range limit: a cop 180 units away or farther never becomes
  // the best.
  float best_d = 180.0f;
  for (const auto& cop : race.police->cops) {
    if (cop.active != 1 || cop.chasing == 0) continue;
    const float dx = std::fabs(cop.position.x - eye.x);
    const float dz = std::fabs(cop.position.z - eye.z);
    // Approximates the horizontal distance without a square root: offsets of 40 and 100 give 100 +
    // 10 = 110, against an exact 107.7.
    const float d = std::max(dx, dz) + 0.25f * std::min(dx, dz);
    if (d < best_d) {
      best_d = d;
      best = &cop;
    }
  }
  if (best == nullptr) return;
  // The cop's rotation turned about its up axis, then inverted with its position.
  const double turn = static_cast<double>(race.race_tick) * 0.04 * 2.0 * 3.14159265358979323846;
  // The beacon turns 0.04 of a circle per race tick, one full turn in 25 ticks, so its angle
  // depends on the tick and not on the frame rate.
  const auto sc = maths::sincos(turn);
  const float c = static_cast<float>(sc.cos), s = static_cast<float>(sc.sin);
  const kvq_physics::Mat3 spin{{{c, 0.0f, s}, {0.0f, 1.0f, 0.0f}, {-s, 0.0f, c}}};
  const kvq_physics::Mat3 r = kvq_physics::mul(best->orientation, spin);
  // Inverse: transposed rotation, translation -R^T p; column-major.
  const Vec3 p = best->position;
  kvq_base::geometry::Mat4 m{};
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) m[static_cast<std::size_t>(col * 4 + row)] = r[col][row];
  }
  const Vec3 t = kvq_physics::mul_transposed(r, p);
  m[12] = -t.x;
  m[13] = -t.y;
  m[14] = -t.z;
  m[15] = 1.0f;
  light.transform = m;
  light.enabled = 1;
}

}  // namespace

Vec3 view_offset(CameraView view) {
  static constexpr std::array<Vec3, 21> kOffsets{{{0.0f, 0.4f, 0.9f},   {0.0f, 0.4f, 0.9f},   {0.0f, 1.15f, -3.3f},
                                                  {0.0f, 1.35f, -4.5f}, {0.0f, 1.15f, -4.8f}, {0.0f, 2.0f, -6.0f},
                                                  {0.0f, 2.0f, -6.0f},  {0.0f, 4.9f, -6.7f},  {-1.75f, 0.25f, -3.75f},
                                                  {0.0f, 1.53f, 4.1f},  {},                   {},
                                                  {},                   {0.0f, 15.0f, -2.0f}, {},
                                                  {0.0f, 1.0f, -0.5f},  {},                   {},
                                                  {},                   {},                   {0.0f, 1.15f, -3.3f}}};
  // Offsets are in the car's axes, with z pointing forward, so a negative z puts the eye behind
  // the car. A view past the end of the table takes LastCam's entry.
  return kOffsets[view < kOffsets.size() ? view : LastCam];
}

// For these views build_camera derives the up vector from the final eye and target, and a dialog's
// orbit swings the target round the car together with the eye. place_camera can still change the
// answer for a single placement.
bool view_chases(CameraView view) { return (view >= 2 && view <= 8) || view == 10 || view == 11 || view == 13; }

FovValues& fov_values(state::AppState& app) {
  // The values live in the scene service and are returned by reference, so what a frame build
  // writes there is still in place for later tick builds. Without a scene there is nothing to
  // refer to, hence the panic.
  if (!app.services.scene) kvq_base::panic("the race scene service is missing");
  return app.services.scene->field_of_view();
}

BuildResult build_camera(state::AppState& app, Vec3 position, const Quat& orientation, bool look_behind,
                         bool from_tick, float alpha) {
  return build_camera(app, position, orientation, look_behind, from_tick, alpha,
                      kvq_game::enhanced::ensure_env_switches());
}

// Runs the build in a fixed order. The view must be known before the reset check, the reset before
// the placements that read the chase offset, and all moves of the eye must be finished before the
// up vector is computed and the eye is stored for the next build.
BuildResult build_camera(state::AppState& app, Vec3 position, const Quat& orientation, bool look_behind,
                         bool from_tick, float alpha, const kvq_game::enhanced::EnvSwitches& switches) {
  auto& race = app.race;
  auto& ctx = race.camera_context;
  auto& st = ctx.state;
  const bool input = input_present(app);
  const bool frame_build = !from_tick;

  // 1. Elapsed ticks.
  const std::uint64_t tick = race.race_tick;
  const std::uint64_t last_built = st.last_built_tick;
  // A tick that stands still or runs backwards gives 0 instead of wrapping round to a huge
  // unsigned count.
  const std::uint64_t elapsed = tick > last_built ? tick - last_built : 0;
  const std::uint32_t steps = static_cast<std::uint32_t>(std::min<std::uint64_t>(elapsed, 0xFFFFFFFFu));
  st.last_built_tick = tick;
  // At least one pass runs, because a frame drawn between two ticks still needs a placement; steps
  // stays 0 then, and so does the smoothing.
  const std::uint32_t loops = std::max<std::uint32_t>(steps, 1);
  // With a last build at tick 10 and a current tick of 13, steps is 3 and the passes stand for
  // ticks 11, 12 and 13.
  const auto loop_tick = [&](std::uint32_t i) { return steps == 0 ? tick : last_built + 1 + i; };

  // 2. Animated camera, one sample per elapsed tick.
  st.anim.held_idle = false;
  std::uint32_t start = 0;
  AnimCamSample sample;
  for (std::uint32_t i = 0; i < loops; ++i) {
    const bool was_set = st.anim.state != AnimCamSlot::kIdle;
    sample = anim_cam_sample(app, loop_tick(i), position, orientation, switches);
    // The animated camera ended during this pass. The look yaw and the placements below start at
    // the same index, so the ticks that belonged to the animation are not smoothed for the view
    // that follows.
    if (was_set && st.anim.state == AnimCamSlot::kIdle) {
      start = i;
      break;
    }
  }

  // 3. View, with a trackside camera's own kind.
  const CameraView requested = current_camera_view(app, switches);
  CameraView view = requested;
  const auto& trackside = race.trackside_cameras;
  if (trackside && trackside->camera.kind_valid != 0 && (view == TVCam || view == LastCam)) {
    const CameraView k = trackside->camera.kind;
    // The trackside camera's kind replaces the view only below 20 and when it is not TVCam itself;
    // otherwise the requested view stays.
    if (k < 20 && k != TVCam) view = k;
  }

  // 4. Reset detection.
  const std::uint32_t cycle_count = race.view_key_count;
  const std::uint32_t trackside_index =
      trackside && trackside->current ? static_cast<std::uint32_t>(*trackside->current) : 0u;
  bool changed = false;
  // A press of the view key or a switch to another trackside camera counts as a change even when
  // the resulting view is the same.
  if (!(st.stored_view_valid && st.seen_cycle_count == cycle_count && st.seen_trackside == trackside_index &&
        st.stored_view == view)) {
    changed = true;
    const bool stored_chase = st.stored_view_valid && st.stored_view >= 2 && st.stored_view <= 7;
    if (!stored_chase) {
      // Moving between views 2 to 7 keeps the current offset, so the eye glides from one to the
      // next. From any other view the offset restarts four units behind the car, and chase_view -1
      // matches no view.
      st.chase_offset = rotate(orientation, {0.0f, 0.0f, 1.0f}) * -4.0f;
      st.chase_valid = true;
      st.chase_view = -1;
    }
  }
  // Narrower than changed: only a different view lifts the height limit in ground_clearance, not a
  // new trackside camera of the same kind.
  const bool view_changed = !st.stored_view_valid || st.stored_view != view;
  st.stored_view_valid = true;
  st.stored_view = view;
  st.seen_cycle_count = cycle_count;
  st.seen_trackside = trackside_index;

  // 5. Field of view.
  auto& fov = fov_values(app);
  if (frame_build && app.front) {
    // A surface size of 0 is raised to 1, so the aspect stays finite.
    const float w = static_cast<float>(std::max<std::uint32_t>(app.front->surface_width, 1));
    const float h = static_cast<float>(std::max<std::uint32_t>(app.front->surface_height, 1));
    const float aspect = w / h;
    // The half-angle widens with the aspect and meets the fixed 37.5 degrees at 4:3, so there is
    // no jump at the boundary. At 16:9 it is the arc tangent of 5.333 / 5.213, about 45.7 degrees.
    fov.base_half_angle =
        aspect > 1.3333333730697632f
            ? static_cast<float>(maths::atan2(3.0 * static_cast<double>(aspect), 5.2129017018167945) / 0.017453292)
            : 37.5f;
    fov.aspect = aspect;
  }
  // Each level of E4 adds 2.5 degrees to the half-angle, so level 2 turns 37.5 into 42.5.
  const float zoom = static_cast<float>(kvq_game::enhanced::settings::level_of(app.enhancements, "E4")) * 5.0f * 0.5f;
  const bool wide = widescreen(app);
  float half = fov.base_half_angle;
  if (wide && view != BumperCam2) half *= 1.2f;
  ctx.camera.fov = fov_from(zoom > 0.0f ? zoom + half : half, fov.aspect);

  // 6. Defaults.
  bool chase = view_chases(view);
  Vec3 up{0.0f, 1.0f, 0.0f};

  // 7. Look keys.
  if (app.race_menu_open) {
    // frozen: the stored bits
  } else if (input) {
    st.look_keys = {static_cast<std::uint8_t>(kvq_input::actions::action_key_held(app.input, action::I_LOOKLEFT)),
                    static_cast<std::uint8_t>(kvq_input::actions::action_key_held(app.input, action::I_LOOKRIGHT)),
                    static_cast<std::uint8_t>(kvq_input::actions::action_key_held(app.input, action::I_LOOKFORWARD))};
  } else {
    st.look_keys = {};
  }

  // 8. Look-around yaw.
  Quat look{};
  if ((view != BumperCam && view != BumperCam2) || !input) {
    // State 2 marks the yaw as stale, so the next build in a bumper view starts from 0 instead of
    // an old look angle.
    st.look_state = 2;
  } else {
    std::int32_t target = st.look_keys[1] ? 90 : st.look_keys[0] ? -90 : 0;
    // Looking back combines with the side keys: right alone is 90, right while looking back is 180
    // - 45 = 135, and left while looking back is 180 + 45 = 225. The forward key then halves the
    // result.
    if (look_behind) target = 180 - target / 2;
    if (st.look_keys[2]) target /= 2;
    std::int32_t yaw = st.look_yaw;
    if (st.look_view != view || st.look_state == 2) yaw = 0;
    std::int32_t before = yaw;
    // One step per elapsed tick: a frame build between ticks leaves the yaw.
    for (std::uint32_t i = start; i < steps; ++i) {
      before = yaw;
      yaw = yaw_step(yaw, target);
    }
    // The state compares the target with the yaw before the last step, so the rotation is still
    // applied on the step that reaches the target.
    st.look_state = target != before ? 1 : 0;
    st.look_yaw = static_cast<std::int16_t>(yaw);
    st.look_view = view;
    if (st.look_state == 1) look = yaw_quat(static_cast<float>(yaw));
  }

  // 9. One placement per elapsed tick.
  const std::uint32_t smoothing = steps - std::min(steps, start);
  Placement placed;
  Vec3 anchor = position;  // the camera anchor of the loop's last tick
  // Each pass places the camera from that tick's own car pose, so catching up on three ticks gives
  // the same easing steps as three separate builds would take.
  for (std::uint32_t i = start; i < loops; ++i) {
    const std::uint64_t t = loop_tick(i);
    const bool last = i + 1 == loops;
    const CameraFeedRecord* record = nullptr;
    if (!ctx.feed.empty() && t >= ctx.feed.front().tick) {
      const std::uint64_t at = t - ctx.feed.front().tick;
      // The feed is indexed by distance from its first tick, and the stored tick is checked again,
      // so a gap in the feed gives no record instead of one from another tick.
      if (at < ctx.feed.size() && ctx.feed[at].tick == t) record = &ctx.feed[at];
    }
    PlacementInput in;
    in.view = view;
    in.requested = requested;
    in.car_position = record ? record->position : position;
    in.car_orientation = record ? record->orientation : orientation;
    in.frame_car = position;
    in.feed = record;
    in.smoothing = smoothing;
    in.last = last;
    in.frame_build = frame_build;
    in.look_behind = look_behind;
    in.look_rotation = look;
    in.changed = changed;
    in.anim = &sample;
    in.alpha = alpha;
    in.last_eye = vec(ctx.camera.eye);
    in.last_target = vec(ctx.camera.target);
    const auto& ip = st.interpolation;
    // A frame between ticks has no record. It then takes the car pose kept from the last smoothed
    // tick, so the offset is measured against the pose it was made for, and frame_car moves the
    // result to the drawn car.
    if (ip.valid && ip.view == static_cast<std::int16_t>(view) && last && frame_build && record == nullptr) {
      in.car_position = ip.car_position;
      in.car_orientation = ip.car_orientation;
    }
    placed = place_camera(app, st, in);
    anchor = in.car_position;
    // Earlier passes hand their eye to the next one. The last pass does not, because its eye is
    // stored further down, after the wall and ground corrections.
    if (!last) {
      st.previous_eye_valid = true;
      st.previous_eye = placed.eye;
    }
    KVQ_LOG_DEBUG(kSlotTarget, "camera slot", field("tick", t), field("view", view), field("updates", smoothing),
                  field("eye", arr(placed.eye)), field("at", arr(placed.target)), field("up", arr(placed.up)),
                  field("car", arr(in.car_position)));
  }
  chase = chase || placed.chase;
  Vec3 eye = placed.eye;
  Vec3 target = placed.target;
  up = placed.up;

  // 12. Feed pruning.
  while (!ctx.feed.empty() && ctx.feed.front().tick <= tick) ctx.feed.pop_front();

  // 13. Orbit while a dialog is up.
  const bool dialog = dialog_up(app);
  if (view != BumperCam && view != BumperCam2 && view != AnimCam && input && !playing_back(app) && dialog) {
    if (!st.orbit_captured) {
      // The offset is captured once when the dialog appears and then rotated by the whole angle,
      // so rounding does not build up from frame to frame.
      st.orbit_offset = st.chase_valid ? st.chase_offset : eye - position;
      st.orbit_captured = true;
    }
    // The sum is made in unsigned 16-bit values and wraps. 1024 units are one turn and 65536 is a
    // multiple of that, so the wrap causes no jump; 256 units are a quarter turn.
    st.orbit_angle = static_cast<std::int16_t>(static_cast<std::uint16_t>(st.orbit_angle) +
                                               static_cast<std::uint16_t>(st.orbit_rate));
    const auto sc = maths::sincos(static_cast<double>(st.orbit_angle) * (2.0 * 3.14159265358979323846 / 1024.0));
    const float c = static_cast<float>(sc.cos), s = static_cast<float>(sc.sin);
    const auto spin = [&](Vec3 v) { return Vec3{v.x * c + v.z * s, v.y, -v.x * s + v.z * c}; };
    const Vec3 from_eye = target - eye;
    eye = position + spin(st.orbit_offset);
    // A chase view keeps looking at the turning point near the car, while other views keep their
    // viewing direction and only move the eye.
    target = chase ? position + spin(target - position) : eye + from_eye;
  } else {
    st.orbit_captured = false;
  }

  // 14. Walls between the car and the eye.
  if (((view >= TailCam0 && view <= CircleCam) || view == CopCam1 || view == CopCam2) && input) {
    clip_eye_to_walls(app, eye, anchor);
  }

  // 15. Ground clearance.
  if (view != BumperCam && view != BumperCam2 && view != TVCam && input) ground_clearance(app, eye, view_changed);

  // 16. Replay aim wander.
  if (frame_build && playing_back(app) && chase && !(view >= 2 && view <= 7) && view != CircleCam &&
      view != SplineCam && input && race.player_car) {
    // A new view, trackside camera or view key press clears the wander, so an aim offset from the
    // previous shot does not carry over.
    const WanderKey key{requested, view, trackside_index + cycle_count};
    if (!(key == st.wander_key)) {
      st.wander = {};
      st.wander_key = key;
    }
    const Vec3 v = race.player_car->vehicle.velocity;
    const float ax = std::fabs(v.x), az = std::fabs(v.z);
    const float speed = std::max(ax, az) + 0.25f * std::min(ax, az);
    const std::uint8_t speed_byte = app.replay_state.replay_camera_mode;
    const float weight = speed_byte == 0 ? 0.005f : speed_byte == 1 ? 0.0025f : 0.01f;
    // A paused replay or race holds the current offset, which keeps the picture still.
    const bool frozen = app.replay_state.replay_paused || app.race.pause.paused;
    const std::uint32_t word = ctx.random_word;
    const Vec3 off = replay_aim_wander(st.wander, static_cast<std::int32_t>(tick & 0x7FFFFFFFu), speed, weight,
                                       frozen, ctx.random_word);
    target = target + off;
    KVQ_DEBUG("replay aim wander (0x464C2B)", field("tick", tick), field("word", word), field("off", arr(off)),
              field("goal", arr(st.wander.goal)));
  }

  // 17. Up vector of chase builds.
  if (chase) {
    const Vec3 dir = normalised(target - eye);
    // When the view is almost vertical, its cross product with world up is close to zero and the
    // side vector would be unstable, so the last up vector stands in.
    const Vec3 reference = std::fabs(dir.y) > 0.99f ? st.last_up : Vec3{0.0f, 1.0f, 0.0f};
    const Vec3 side = normalised(kvq_physics::cross(reference, dir));
    up = normalised(kvq_physics::cross(dir, side));
  }
  st.last_up = up;
  st.previous_eye_valid = true;
  st.previous_eye = eye;

  ctx.camera.eye = arr(eye);
  ctx.camera.target = arr(target);
  ctx.camera.up = arr(up);
  if (placed.angle) {
    // A placement with its own half-angle replaces the field of view set earlier, including the E4
    // addition; the wide factor is applied here again for that reason.
    float a = *placed.angle;
    if (wide && view != BumperCam2) a *= 1.2f;
    ctx.camera.fov = fov_from(a, fov.aspect);
  }
  ctx.eye.eye = eye;
  ctx.eye.look = target;

  KVQ_LOG_DEBUG(kSlotTarget, "camera built", field("tick", tick), field("view", view), field("eye", arr(eye)),
                field("at", arr(target)), field("up", arr(up)), field("dialog", dialog));

  // 19. Police beacon.
  if (frame_build) police_beacon(app, eye);
  return {view, placed.near};
}

void reset_camera_for_pause(state::AppState& app) {
  // With angle and rate at 0 the orbit shows the captured offset unrotated and stands still until
  // a rate is set.
  app.race.camera_context.state.orbit_angle = 0;
  app.race.camera_context.state.orbit_rate = 0;
}

Vec3 replay_aim_wander(WanderState& state, std::int32_t tick, float speed, float weight, bool frozen,
                       std::uint32_t& word) {
  // The goal lies within half the amplitude on either side of zero: a speed of 40 gives an
  // amplitude of 2 and goals from -1 up to just under 1 on each axis.
  const float amplitude = 0.05f * speed;
  const std::int64_t since = static_cast<std::int64_t>(tick) - state.last_tick;
  if (since > state.hold) {
    std::uint32_t s = word;
    // One multiplicative step: the low 16 bits of the product become the next state and bits 8 to
    // 23 the drawn number. The sequence follows from the starting word, so the order of the four
    // draws below matters.
    const auto draw = [&s] {
      const std::uint32_t p = s * 123456789u;
      s = p & 0xFFFFu;
      return (p >> 8) & 0xFFFFu;
    };
    const float gx = static_cast<float>(draw()) * amplitude / 65536.0f - amplitude / 2.0f;
    const float gy = static_cast<float>(draw()) * amplitude / 65536.0f - amplitude / 2.0f;
    const float gz = static_cast<float>(draw()) * amplitude / 65536.0f - amplitude / 2.0f;
    state.goal = {gx, gy, gz};
    // Gives a hold of 3 to 6 ticks; a new goal is drawn once more ticks than that have passed.
    state.hold = static_cast<std::int32_t>(std::nearbyint(3.0 * draw() / 65536.0)) + 3;
    word = s;
    state.last_tick = tick;
  }
  if (!frozen) {
    const double w = weight;
    const auto ease = [w](float goal, float current) {
      // The offset covers only a fraction w of the remaining way per call, so a weight of 0.005
      // moves it half a percent toward the goal.
      return static_cast<float>(w * goal + (1.0 - w) * current);
    };
    state.current = {ease(state.goal.x, state.current.x), ease(state.goal.y, state.current.y),
                     ease(state.goal.z, state.current.z)};
  }
  return state.current;
}

float ceiling_clearance(const kvq_physics::collision::CollisionGrid* grid, Vec3 query, Vec3 car, float h) {
  // Without a grid there are no roofs to respect, so the wanted height is returned as it is.
  if (grid == nullptr || grid->cells.empty()) return h;
  const float camera_height = car.y + h;
  float result = h;
  const kvq_physics::collision::CellQuery q{grid->triangles, query};
  for (const std::uint32_t t : kvq_physics::collision::cell_triangles(*grid, query.x, query.z)) {
    const auto hit = kvq_physics::collision::cover_cell_lookup(q, t);
    if (!hit) continue;
    const auto& tri = *hit->triangle;
    const auto below = [&](float y) { return y - 1.0f <= camera_height && y - 1.0f <= query.y; };
    // A triangle with all corners no more than one unit above both the camera height and the query
    // point is ground or a low surface there, not a roof.
    if (below(tri.p0.y) && below(tri.p1.y) && below(tri.p2.y)) continue;
    const float mean = (tri.p0.y + tri.p1.y + tri.p2.y) / 3.0f;
    // A surface whose mean height is within two units of the car is taken as the road the car
    // stands on.
    if (std::fabs(mean - car.y) <= 2.0f) continue;
    // Keeps one unit below the roof but at least one above the car. With the car at 10, h at 5 and
    // a roof at 14, the camera at 15 is too high and the result is 14 - 10 - 1 = 3.
    if (hit->height - 1.0f < camera_height) result = std::max(hit->height - car.y - 1.0f, 1.0f);
  }
  return result;
}

// Hamilton product, so the order of the factors matters: a rotation given in the car's own axes
// goes on the right of the car's orientation.
Quat quat_mul(const Quat& a, const Quat& b) {
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

Pose blend_pose(const std::optional<Pose>& previous, const Pose& current, float t) {
  // A jump of five units or more is treated as a teleport and shown at once instead of being swept
  // across. The negated test also sends a NaN distance here.
  if (!previous || !(length(current.position - previous->position) < 5.0f)) return current;
  Pose out;
  out.position = previous->position * (1.0f - t) + current.position * t;
  Quat a = previous->orientation;
  Quat b = current.orientation;
  float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  // q and -q are the same rotation; flipping one sign makes the blend take the shorter arc.
  if (d < 0.0f) {
    b = {-b.x, -b.y, -b.z, -b.w};
    d = -d;
  }
  float wa = 1.0f - t, wb = t;
  // For nearly equal orientations the sine of the angle approaches zero, so the plain linear
  // weights are kept instead of dividing by it.
  if (d <= 0.9999999f) {
    const float theta = maths::acos(d);
    const float s = maths::sin(theta);
    wa = maths::sin((1.0f - t) * theta) / s;
    wb = maths::sin(t * theta) / s;
  }
  Quat q{a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb};
  const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  if (n > 0.0f) q = {q.x / n, q.y / n, q.z / n, q.w / n};
  out.orientation = q;
  return out;
}

}  // namespace open_driftmoor::app::camera
