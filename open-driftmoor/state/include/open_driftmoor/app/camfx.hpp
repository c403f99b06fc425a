#pragma once

// The race's motion-blur frame: the last two frame cameras with their race
// times, and the scene's motion-blur block built from them (the streak
// strength and the followed car's box on the screen, kept sharp).

#include <array>
#include <cstdint>
#include <optional>

#include "kvq_physics/maths.hpp"
#include "kvq_physics/vehicle/world_hits.hpp"
#include "kvq_renderer/camera.hpp"
#include "kvq_renderer/scene.hpp"
#include "open_driftmoor/app/camera/build.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::camfx {

using kvq_renderer::camera::Camera;

struct TimedCamera {
  Camera camera;
  double time = 0.0;  // race seconds
};

struct MotionHistory {
  std::optional<TimedCamera> previous;
  std::optional<TimedCamera> current;
  std::optional<double> time;  // race seconds of the last frame seen
};

// The followed car's body box: centre, rotation and half sizes (metres).
struct CarBox {
  kvq_physics::Vec3 centre;
  kvq_physics::vehicle::world_hits::Quat rotation;
  kvq_physics::Vec3 half;
};

struct MotionFrameInput {
  double time = 0.0;  // (race ticks + alpha) / 64
  Camera camera;      // this frame's
  std::uint8_t blur_level = 0;  // E27
  float aspect = 1.0f;
  bool mirror = false;
  std::optional<CarBox> car;  // absent without a race or in the views that show no car
};

// Moves the history on to this frame: a time before the stored one clears it,
// one more than a microsecond past the current camera's shifts it.
void advance_history(MotionHistory& history, const Camera& camera, double time);

// The block from the history, or none when the two cameras are too far
// apart in time, place or direction (or there is only one).
std::optional<kvq_renderer::scene::MotionBlur> motion_blur_block(const MotionHistory& history,
                                                                 const MotionFrameInput& in);

// The streak share for two cameras dt seconds apart: min(1, k / dt), k by level.
float blur_strength(std::uint8_t level, double dt) noexcept;

// The car's box on the screen as centre and half extent (texture units), or
// zero with fewer than four corners in front of the camera.
std::array<float, 4> car_screen_box(const CarBox& car, const Camera& camera, float aspect, bool mirror);

// The frame's step: history, then the scene's block (E27 or E29 on, not in
// photo mode); the car's box from the frame's followed pose.
void motion_blur_frame(state::AppState& app, const std::optional<camera::Pose>& followed);

}  // namespace open_driftmoor::app::camfx
