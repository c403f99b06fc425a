/*
 * Runs one frame of photo mode's controls. Held keys are turned into a PhotoInput, the gamepad is
 * added on top, and the sum moves the camera pose and the depth-of-field values before a requested
 * still is captured. The pose, the held keys and the previous pad state live in app.photo_controls
 * between frames. If the race is gone or the exit button is pressed, photo mode is left and the
 * camera is not stepped.
 */
#include "open_driftmoor/app/photo.hpp"

#include <algorithm>
#include <cmath>

#include "open_driftmoor/app/photo/mode.hpp"
#include "open_driftmoor/app/photo/still.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::photo {
namespace {

// Opposite keys cancel out, and two keys for the same direction count once: W with S gives 0, E
// with PageUp gives 1.
float axis(const std::set<KeyCode>& held, std::initializer_list<KeyCode> plus, std::initializer_list<KeyCode> minus) {
  auto any = [&](std::initializer_list<KeyCode> keys) {
    return std::any_of(keys.begin(), keys.end(), [&](KeyCode k) { return held.contains(k); });
  };
  return (any(plus) ? 1.0f : 0.0f) - (any(minus) ? 1.0f : 0.0f);
}

// True only on the frame a button goes down. Without an earlier state, a button that is already
// down counts as newly pressed.
bool pressed_now(std::uint8_t now, const std::optional<PadState>& before, std::uint8_t PadState::*button) {
  return now != 0 && (!before || (*before).*button == 0);
}

}  // namespace

PhotoInput keys_input(const std::set<KeyCode>& held, bool dof) {
  PhotoInput in;
  if (held.empty()) return in;
  using K = KeyCode;
  in.forward = axis(held, {K::KeyW}, {K::KeyS});
  in.right = axis(held, {K::KeyD}, {K::KeyA});
  in.up = axis(held, {K::KeyE, K::PageUp}, {K::KeyQ, K::PageDown});
  in.turn = axis(held, {K::ArrowRight}, {K::ArrowLeft});
  in.tilt = axis(held, {K::ArrowUp}, {K::ArrowDown});
  in.roll = axis(held, {K::KeyX}, {K::KeyZ});
  in.zoom = axis(held, {K::Equal, K::NumpadAdd}, {K::Minus, K::NumpadSubtract});
  if (dof) in.focus_step = axis(held, {K::Digit2}, {K::Digit1});
  in.aperture_step = axis(held, {K::Digit3}, {K::Digit4});
  in.fast = held.contains(K::ShiftLeft) || held.contains(K::ShiftRight) ? 1 : 0;
  in.slow = held.contains(K::ControlLeft) || held.contains(K::ControlRight) ? 1 : 0;
  return in;
}

// Adds to what the keys set, without a clamp: W held with left_y at 1 gives a forward of 2.
// Without a pad, the input and the previous pad state stay as they were.
void apply_pad(PhotoControls& c, PhotoInput& in, const std::optional<PadState>& pad, bool& exit_pressed) {
  if (!pad) return;
  const PadState& p = *pad;
  in.forward += p.left_y;
  in.right += p.left_x;
  in.up += p.right_trigger - p.left_trigger;
  in.turn += p.right_x;
  in.tilt += p.right_y;
  // The eleven photo buttons: still, exit, F, H, roll left and right, zoom
  // in and out, focus near and far, fast.
  in.roll += static_cast<float>(p.right_shoulder) - static_cast<float>(p.left_shoulder);
  in.zoom += static_cast<float>(p.pad_up) - static_cast<float>(p.pad_down);
  if (c.dof_available) in.focus_step += static_cast<float>(p.pad_right) - static_cast<float>(p.pad_left);
  if (p.left_stick) in.fast = 1;
  const auto& before = c.pad_previous;
  if (pressed_now(p.a, before, &PadState::a)) c.still_request = true;
  if (pressed_now(p.b, before, &PadState::b)) exit_pressed = true;
  if (pressed_now(p.x, before, &PadState::x) && c.dof_available) c.f_flag = !c.f_flag;
  if (pressed_now(p.y, before, &PadState::y)) c.h_flag = !c.h_flag;
  // Must come last, since before refers to this same field; storing earlier would make every press
  // look already held.
  c.pad_previous = p;
}

// Scales by exponentials, so a step changes each value in proportion and opposite steps of equal
// length undo each other until a limit is hit. A focus step of 1 over 0.1 s multiplies the
// distance by exp(0.09), about 1.09. A NaN time counts as 0.
void step_depth_of_field(PhotoControls& c, const PhotoInput& in, float seconds) {
  const float t = std::isnan(seconds) ? 0.0f : std::clamp(seconds, 0.0f, 0.1f);
  c.focus_distance *= std::exp(0.9f * t * in.focus_step);
  c.aperture *= std::exp(-0.7f * t * in.aperture_step);
  c.focus_distance = std::clamp(c.focus_distance, kMinFocus, kMaxFocus);
  c.aperture = std::clamp(c.aperture, kMinAperture, kMaxAperture);
}

void photo_controls(state::AppState& app, std::chrono::steady_clock::time_point now) {
  auto& c = app.photo_controls;
  auto& wl = app.window_loop;
  // The race it froze is gone (left, or ended by the network): no camera to free.
  if (!loop_state::race_present(app)) {
    mode::leave_photo_mode(app);
    still::drain_still_outcomes(app, now);
    return;
  }
  PhotoInput in = keys_input(c.held_keys, c.dof_available);
  // Taken and zeroed each time, even with mouse look off, so that motion does not pile up and
  // swing the camera once it is turned on.
  const auto motion = std::exchange(wl.mouse_motion, {0.0f, 0.0f});
  if (c.mouse_look) {
    in.mouse_dx = motion.first;
    in.mouse_dy = motion.second;
  }
  bool exit_pressed = false;
  std::optional<PadState> pad;
  if (app.pads) pad = kvq_input::gamepad::state::read_pad_state(*app.pads);
  apply_pad(c, in, pad, exit_pressed);
  // Returns before the camera step, because leaving has just put the saved camera back.
  if (exit_pressed) {
    mode::leave_photo_mode(app);
    return;
  }
  // Only the sideways axes flip, so that left and right on the controls match the mirrored
  // picture; forward, up and tilt stay as they are.
  if (app.race.settings.race.mirror) {
    in.right = -in.right;
    in.turn = -in.turn;
    in.roll = -in.roll;
    in.mouse_dx = -in.mouse_dx;
  }
  if (c.pose) mode::step_photo_camera(*c.pose, wl.frame_seconds, in);
  step_depth_of_field(c, in, wl.frame_seconds);
  // No driving input reaches the race while photo mode is on.
  app.input.held_actions = 0;
  if (c.still_request) {
    static constexpr std::uint32_t kFactors[] = {1, 2, 4};
    // Indices 0, 1 and 2 give factors 1, 2 and 4; the min keeps a larger index inside the table.
    still::capture_photo_still(app, kFactors[std::min<std::size_t>(c.still_scale_index, 2)]);
  }
  still::drain_still_outcomes(app, now);
  if (c.notice && now - c.notice->second > kNoticeLife) c.notice.reset();
}

}  // namespace open_driftmoor::app::photo
