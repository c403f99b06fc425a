#pragma once

// Camera shake: the race camera trembles with the road's roughness, the
// suspension working over bumps and a kick after a hard impact. Once a frame,
// after the camera is built, five smooth noise channels give a shaken copy of
// the camera; the later phases draw the picture from it and widen the culling
// cone by its angles. Main thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "kvq_physics/vehicle.hpp"
#include "kvq_renderer/camera.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::camera::shake {

// Kept between frames; a backwards jump of the race time resets it.
struct ShakeState {
  std::array<float, 4> prev_compression{};  // metres, at `compression_tick`
  std::uint64_t compression_tick = 0;
  float bump = 0.0f;   // metres: summed change of the four compressions at the last sampled tick
  float kick = 0.0f;   // 0..1, raised by the race tick on a hard impact
  float level = 0.0f;  // smoothed shake level
  std::uint32_t active = 0;
  std::array<float, 5> offsets{};  // yaw, pitch, roll (radians), side, vertical (metres)
  std::optional<double> last_time;  // race seconds of the last frame
  friend bool operator==(const ShakeState&, const ShakeState&) = default;
};

struct Quat {
  float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
  friend bool operator==(const Quat&, const Quat&) = default;
};

// The shaken camera of this frame.
struct ShakeView {
  bool active = false;
  kvq_renderer::camera::Camera camera;  // eye, target, up, fov and near shaken; far as given
  Quat rotation;
  std::array<float, 3> eye{};         // unshaken
  std::array<float, 3> shaken_eye{};
  float widen_angle = 0.0f;  // radians added to each half angle of the culling cone
  friend bool operator==(const ShakeView&, const ShakeView&) = default;
};

// Two octaves of value noise in -1..1; `channel` 1..5 tells the values apart.
float shake_noise(double t, double frequency, std::uint32_t channel);

ShakeView apply_shake(const std::array<float, 5>& offsets, const kvq_renderer::camera::Camera& camera);

// What one frame's shake reads.
struct ShakeInput {
  const kvq_physics::vehicle::Vehicle* car = nullptr;  // none: no shake
  std::uint64_t race_ticks = 0;
  double time = 0.0;      // race seconds, (ticks + alpha) / 64
  double dt = 0.0;        // seconds since the last frame's time
  std::uint8_t level = 0;  // E29: 0 off, 1 light, 2 medium
  std::uint32_t view = 0;  // camera view kind
};

// Shake's impact kick: impacts above 1.5 raise it, 26.5 and more to 1.
void raise_kick(ShakeState& state, float impact);

// One frame: `view` is cleared, then set when the camera shakes.
void shake_step(ShakeState& state, ShakeView& view, const ShakeInput& in, const kvq_renderer::camera::Camera& camera);

// The frame phase: the viewed car, the E29 level, the race time.
void camera_shake_phase(state::AppState& app);

}  // namespace open_driftmoor::app::camera::shake
