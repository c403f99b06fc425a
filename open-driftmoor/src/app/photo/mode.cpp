/*
 * Turns the race camera into a free pose of position, yaw, pitch, roll and field of view, and back
 * again. Entering saves the camera, its slice and the starting pose in app.photo_controls; keys
 * and the frame step then change only the pose, and photo_camera_phase writes it over the scene
 * camera. Leaving restores what was saved and resumes a replay that entering had paused. The
 * photo.on flag guards entry, exit and the camera phase.
 */
#include "open_driftmoor/app/photo/mode.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

#include "kvq_base/geometry.hpp"
#include "kvq_base/log.hpp"
#include "kvq_physics/maths.hpp"
#include "kvq_settings/enhanced/settings.hpp"
#include "open_driftmoor/app/replay/bar.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::photo::mode {
KVQ_LOG_TARGET("open_driftmoor::app::photo");
namespace {

namespace m = kvq_physics::maths;
using V = kvq_base::geometry::Vec3;

float dot(const V& a, const V& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V cross(const V& a, const V& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// Returns the zero vector when the length is zero, NaN or infinite; camera_to_photo_pose tests for
// exactly that. The negated comparison is what catches NaN.
V normalise(const V& a) {
  const float l = std::sqrt(dot(a, a));
  if (!(l > 0.0f) || !std::isfinite(l)) return {0.0f, 0.0f, 0.0f};
  return {a[0] / l, a[1] / l, a[2] / l};
}

// Angles are in radians. Yaw 0 with pitch 0 looks along +z, a quarter turn of yaw looks along +x,
// and positive pitch looks up.
V direction(float yaw, float pitch) {
  const auto y = m::sincos(yaw);
  const auto p = m::sincos(pitch);
  return {y.sin * p.cos, p.sin, y.cos * p.cos};
}

bool e7_on(const state::AppState& app) { return kvq_game::enhanced::settings::level_of(app.enhancements, "E7") != 0; }

std::string pose_text(const PhotoPose& p) {
  return fmt::format("({}, {}, {}) yaw {} pitch {} roll {} fov {}", p.position[0], p.position[1], p.position[2],
                     p.yaw, p.pitch, p.roll, p.fov);
}

V car_point(const state::AppState& app) {
  const auto& r = app.race.camera_target.reference;
  return {r.x, r.y, r.z};
}

}  // namespace

// Inverse of photo_pose_camera, except that the distance from eye to target is not kept. A camera
// whose eye and target coincide is taken to look along +z.
PhotoPose camera_to_photo_pose(const kvq_renderer::camera::Camera& camera) {
  V dir = normalise({camera.target[0] - camera.eye[0], camera.target[1] - camera.eye[1],
                     camera.target[2] - camera.eye[2]});
  if (dir == V{0.0f, 0.0f, 0.0f}) dir = {0.0f, 0.0f, 1.0f};
  PhotoPose p;
  p.position = camera.eye;
  p.yaw = m::atan2(dir[0], dir[2]);
  p.pitch = m::asin(std::clamp(dir[1], -1.0f, 1.0f));
  p.fov = camera.fov;
  const V up = normalise(camera.up);
  if (up != V{0.0f, 0.0f, 0.0f}) {
    const float sy = m::sin(p.yaw), cy = m::cos(p.yaw), sp = m::sin(p.pitch), cp = m::cos(p.pitch);
    // Measures the camera's up vector against the sideways axis and the unrolled up axis that
    // photo_pose_camera builds. Looking along +z, an up of (0, 1, 0) gives roll 0 and (1, 0, 0)
    // gives a quarter turn. An unusable up vector leaves the roll at its default.
    p.roll = m::atan2(up[0] * cy - up[2] * sy, up[1] * cp - sp * sy * up[0] - cy * sp * up[2]);
  }
  return p;
}

kvq_renderer::camera::Camera photo_pose_camera(const PhotoPose& pose, const kvq_renderer::camera::Camera& base) {
  const V f = direction(pose.yaw, pose.pitch);
  const auto y = m::sincos(pose.yaw);
  // The sideways axis has no y part, so it stays level whatever the pitch. Roll then turns the up
  // vector from up0 towards it.
  const V r{y.cos, 0.0f, -y.sin};
  const V up0 = cross(f, r);
  const auto rl = m::sincos(pose.roll);
  // Starting from base keeps the camera fields that a pose does not hold; eye, target, up and fov
  // are replaced. The target always lies one unit ahead of the eye.
  kvq_renderer::camera::Camera c = base;
  c.eye = pose.position;
  c.target = {pose.position[0] + f[0], pose.position[1] + f[1], pose.position[2] + f[2]};
  c.up = {up0[0] * rl.cos + r[0] * rl.sin, up0[1] * rl.cos + r[1] * rl.sin, up0[2] * rl.cos + r[2] * rl.sin};
  c.fov = pose.fov;
  return c;
}

// Takes the larger of the depth along the view and half the straight distance, so a car beside or
// behind the camera still gives a positive value. Before the limits apply, a car 10 ahead gives 10
// and one 10 behind gives 5.
float car_focus(const PhotoPose& pose, const V& car) {
  const V to{car[0] - pose.position[0], car[1] - pose.position[1], car[2] - pose.position[2]};
  const float d = std::sqrt(dot(to, to)) / 2.0f;
  const float a = dot(to, direction(pose.yaw, pose.pitch));
  const float focus = std::max(d, a);
  if (!std::isfinite(focus)) return kMinFocus;
  return std::min(kMaxFocus, std::max(kMinFocus, focus));
}

void focus_on_car(state::AppState& app) {
  auto& p = app.photo_controls;
  if (p.pose) p.focus_distance = car_focus(*p.pose, car_point(app));
}

bool enter_photo_mode(state::AppState& app) {
  auto& wl = app.window_loop;
  auto& p = app.photo_controls;
  const auto& race = app.race;
  if (wl.photo.on || !race.player_car || !app.front) return false;
  const bool playback = replay::bar::playback_running(app);
  const auto& menu = app.replay_state.pause_menu;
  // Outside playback, entry needs a paused race whose pause menu is not waiting for a
  // confirmation.
  if (!playback && (!race.pause.paused || menu.pause_confirm)) return false;

  const PhotoPose pose = camera_to_photo_pose(app.scene_state.camera);
  // Pauses the replay only if nothing had paused it yet, and notes that in replay_paused. A replay
  // the player had already paused therefore stays paused after leaving.
  if (playback && !race.pause.paused && !app.replay_state.replay_paused) {
    app.replay_state.replay_paused = true;
    p.replay_paused = true;
  } else {
    p.replay_paused = false;
  }
  p.saved_slice = app.scene_state.camera_slice;
  p.notice.reset();
  p.pose = pose;
  p.reset_pose = pose;
  p.held_keys.clear();
  p.saved_camera = app.scene_state.camera;
  p.focus_distance = car_focus(pose, car_point(app));
  p.aperture = 2.8f;
  p.f_flag = false;
  p.dof_available = e7_on(app);
  // Seeds the previous state so that a button already down on entry is not taken for a new press
  // on the first frame.
  if (app.pads) p.pad_previous = kvq_input::gamepad::state::read_pad_state(*app.pads);
  else p.pad_previous.reset();
  p.hud_sprite_count = 0;
  p.hint_shown = true;
  p.mouse_look = false;
  wl.photo.on = true;
  KVQ_INFO("photo mode on", field("entry", playback), field("pos", pose_text(pose)));
  return true;
}

void leave_photo_mode(state::AppState& app) {
  auto& wl = app.window_loop;
  auto& p = app.photo_controls;
  if (!wl.photo.on) return;
  // The exchange empties the saved camera as it is used. Only these four fields go back, so the
  // rest of the scene camera keeps its current values.
  if (const auto saved = std::exchange(p.saved_camera, std::nullopt)) {
    auto& cam = app.scene_state.camera;
    cam.eye = saved->eye;
    cam.target = saved->target;
    cam.up = saved->up;
    cam.fov = saved->fov;
  }
  app.scene_state.camera_slice = p.saved_slice;
  if (std::exchange(p.replay_paused, false)) app.replay_state.replay_paused = false;
  wl.photo.on = false;
  wl.photo.drag = false;
  p.held_keys.clear();
  p.mouse_look = false;
  app.input.held_actions = 0;
  KVQ_INFO("photo mode off");
}

// Returns whether the key was consumed. With photo mode off that is only a first press of K that
// succeeds in entering; with it on, every press, repeat and release is consumed.
bool photo_mode_key(state::AppState& app, KeyCode key, bool pressed, bool repeat) {
  auto& p = app.photo_controls;
  if (!app.window_loop.photo.on) return pressed && !repeat && key == KeyCode::KeyK && enter_photo_mode(app);
  if (!pressed) {
    p.held_keys.erase(key);
    return true;
  }
  // Inserted before the switch, so when the key is one that leaves photo mode, the clear on
  // leaving removes it too.
  p.held_keys.insert(key);
  if (repeat) return true;
  switch (key) {
    case KeyCode::Digit5:
      if (e7_on(app)) focus_on_car(app);
      break;
    // Cycles 0, 1, 2 and back to 0; photo_controls maps these to its scale factors.
    case KeyCode::Digit6: p.still_scale_index = static_cast<std::uint8_t>((p.still_scale_index + 1) % 3); break;
    case KeyCode::KeyF:
      if (e7_on(app)) p.f_flag = !p.f_flag;
      break;
    case KeyCode::KeyH: p.h_flag = !p.h_flag; break;
    case KeyCode::KeyK:
    case KeyCode::KeyP:
    case KeyCode::Backspace:
    case KeyCode::Escape: leave_photo_mode(app); break;
    case KeyCode::KeyR:
      // Restores position, angles and field of view together; focus distance and aperture are
      // untouched.
      if (p.pose && p.reset_pose) p.pose = p.reset_pose;
      break;
    case KeyCode::Enter:
    case KeyCode::Space:
    // Only sets a request, which photo_controls acts on when it next runs.
    case KeyCode::NumpadEnter: p.still_request = true; break;
    case KeyCode::Tab: p.hint_shown = !p.hint_shown; break;
    default: break;
  }
  return true;
}

void step_photo_camera(PhotoPose& pose, float seconds, const PhotoInput& in) {
  constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
  const float speed = in.fast ? 40.0f : in.slow ? 1.6f : 8.0f;
  // A long frame counts as at most 0.1 s, so a stall moves the camera no more than 0.8 units along
  // an axis at the normal speed of 8 with an input of 1.
  const float t = std::isnan(seconds) ? 0.0f : std::clamp(seconds, 0.0f, 0.1f);
  // Turning scales with the field of view, so a zoomed-in camera turns more slowly: at 0.2 it
  // turns at a fifth of the rate at 1.0.
  const float f = std::clamp(pose.fov, 0.2f, 1.4f);
  const float yaw0 = pose.yaw, pitch0 = pose.pitch;
  pose.yaw += in.turn * 1.2f * t * f + in.mouse_dx * 0.0025f * f;
  pose.pitch += in.tilt * 1.2f * t * f - in.mouse_dy * 0.0025f * f;
  pose.roll += in.roll * 0.8f * t;
  pose.fov *= std::exp(t * in.zoom * -0.9f);
  // Movement uses the yaw and pitch from before this step's turn.
  const V fwd = direction(yaw0, pitch0);
  const auto y = m::sincos(yaw0);
  const float k = speed * t;
  for (int i = 0; i < 3; ++i) {
    const float strafe = i == 0 ? y.cos : i == 2 ? -y.sin : 0.0f;
    // Forward follows the pitch, strafing stays level and up is along the world's y axis. The
    // parts are summed without normalising, so forward and right together move about 1.41 times as
    // far as either alone.
    pose.position[i] += k * (in.forward * fwd[i] + in.right * strafe + (i == 1 ? in.up : 0.0f));
  }
  // Wraps yaw into 0 up to but not including a full turn. The last test is for a tiny negative
  // yaw, which can round to exactly a full turn when kTwoPi is added.
  if (std::isfinite(pose.yaw)) {
    pose.yaw = std::fmod(pose.yaw, kTwoPi);
    if (pose.yaw < 0.0f) pose.yaw += kTwoPi;
    if (pose.yaw >= kTwoPi) pose.yaw = 0.0f;
  }
  if (std::isfinite(pose.roll)) {
    // Wraps roll to within half a turn either way: 3.5 becomes about -2.78.
    pose.roll = std::fmod(pose.roll, kTwoPi);
    if (pose.roll > std::numbers::pi_v<float>) pose.roll -= kTwoPi;
    else if (pose.roll <= -std::numbers::pi_v<float>) pose.roll += kTwoPi;
  }
  // Stops about one degree short of straight up or down, so the view direction keeps a horizontal
  // part and yaw keeps its meaning.
  pose.pitch = std::clamp(pose.pitch, -1.553343f, 1.553343f);
  pose.fov = std::clamp(pose.fov, 0.17453292f, 1.9198622f);
}

// The whole text must be a number once the outer spaces are gone: " +1.5 " gives {true, 1.5},
// while "1.5x" and empty text give {false, 0}. The plus is removed by hand because from_chars does
// not accept one.
std::pair<bool, float> parse_trimmed_f32(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  float v = 0.0f;
  if (text.empty()) return {false, 0.0f};
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc{} || r.ptr != text.data() + text.size()) return {false, 0.0f};
  return {true, v};
}

void photo_camera_phase(state::AppState& app) {
  if (!app.window_loop.photo.on) return;
  auto& p = app.photo_controls;
  // The current scene camera is the base, so fields outside the pose keep the values they have at
  // this point.
  if (p.pose) app.scene_state.camera = photo_pose_camera(*p.pose, app.scene_state.camera);
  // Sky and fog stay as they were at entry.
  if (p.saved_slice) app.scene_state.camera_slice = p.saved_slice;
}

}  // namespace open_driftmoor::app::photo::mode
