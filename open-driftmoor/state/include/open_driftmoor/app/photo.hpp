#pragma once

// Photo mode's controls: the held keys, the mouse motion and the first pad
// made into one input record for the free camera, the pad's photo buttons
// (each acting once a press), and the still's focus distance and aperture.
// Main thread only; runs only while photo mode is on.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kvq_base/channel.hpp"
#include "kvq_renderer/camera.hpp"

#include "kvq_input/gamepad/state.hpp"
#include "kvq_platform/keys.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::photo {

using kvq_input::gamepad::state::PadState;
using kvq_platform::keys::KeyCode;

struct PhotoInput {
  float mouse_dx = 0, mouse_dy = 0;
  float forward = 0, right = 0, up = 0, turn = 0, tilt = 0, roll = 0, zoom = 0;
  float focus_step = 0, aperture_step = 0;
  std::uint8_t fast = 0, slow = 0;
  friend bool operator==(const PhotoInput&, const PhotoInput&) = default;
};

// The free camera: viewing direction (sin yaw cos pitch, sin pitch, cos yaw cos pitch).
struct PhotoPose {
  std::array<float, 3> position{};
  float yaw = 0.0f, pitch = 0.0f, roll = 0.0f;  // radians
  float fov = 0.0f;                              // radians
  friend bool operator==(const PhotoPose&, const PhotoPose&) = default;
};

// What a still writer reports back: the file written, or why not.
struct StillOutcome {
  std::string path;
  bool written = false;
  std::string error;
};

inline constexpr float kMinFocus = 0.3f, kMaxFocus = 700.0f;
inline constexpr float kMinAperture = 1.2f, kMaxAperture = 16.0f;
inline constexpr std::chrono::seconds kNoticeLife{4};

struct PhotoControls {
  std::set<KeyCode> held_keys;
  bool mouse_look = false;
  bool dof_available = false;
  float focus_distance = 10.0f;
  float aperture = 5.6f;
  bool f_flag = false, h_flag = false;
  bool still_request = false;
  std::uint8_t still_scale_index = 0;  // 0, 1, 2: the still at 1, 2 or 4 times the window
  std::optional<PadState> pad_previous;
  std::optional<std::pair<std::string, std::chrono::steady_clock::time_point>> notice;

  // The free camera and what entering saved, given back on leaving.
  std::optional<PhotoPose> pose;
  std::optional<PhotoPose> reset_pose;
  std::optional<kvq_renderer::camera::Camera> saved_camera;
  std::optional<std::uint64_t> saved_slice;
  bool hint_shown = false;
  bool replay_paused = false;  // photo mode paused the replay
  bool scripted_still = false;
  std::uint32_t still_counter = 0;
  std::size_t hud_sprite_count = 0;  // HUD sprites that belong in a still
  // Running still writers (their threads wait in the window loop's pending
  // writers, joined at exit) and the channels their outcomes arrive on.
  std::vector<std::pair<std::thread::id, kvq_base::Channel<StillOutcome>::Receiver>> writers;
};
using PhotoState = PhotoControls;

// The key axes (each key pair counted once), the focus step only with depth of field.
PhotoInput keys_input(const std::set<KeyCode>& held, bool dof_available);

// The pad's analogue share and its edge-triggered buttons; `pad` none: no pad.
void apply_pad(PhotoControls& c, PhotoInput& in, const std::optional<PadState>& pad, bool& exit_pressed);

// Depth of field over a frame of `seconds` (at most 0.1 s counts).
void step_depth_of_field(PhotoControls& c, const PhotoInput& in, float seconds);

// The whole step (frame step 6).
void photo_controls(state::AppState& app, std::chrono::steady_clock::time_point now);

}  // namespace open_driftmoor::app::photo
