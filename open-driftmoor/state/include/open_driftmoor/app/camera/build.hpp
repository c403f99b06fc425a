#pragma once

// The race camera: the view kinds, the smoothing state one camera context
// keeps from build to build, and the build that turns the viewed car's pose
// into the context's camera record. The race tick and the frame pass each
// own a context (see feed.hpp) and swap it in around their build.

#include <array>
#include <cstdint>
#include <optional>

#include "kvq_base/geometry.hpp"
#include "kvq_physics/maths.hpp"
#include "kvq_physics/vehicle/world_hits.hpp"
#include "kvq_renderer/camera.hpp"
#include "open_driftmoor/app/services/scene.hpp"

namespace kvq_physics::collision {
struct CollisionGrid;
}
namespace kvq_game::enhanced {
class EnvSwitches;
}
namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::camera {

using kvq_physics::Vec3;
using kvq_physics::vehicle::world_hits::Quat;

// The view kind; any number may arrive (a switch, a camera description),
// so it stays a plain number with the named kinds below.
using CameraView = std::uint16_t;
inline constexpr CameraView BumperCam = 0;
inline constexpr CameraView BumperCam2 = 1;
inline constexpr CameraView TailCam0 = 2;
inline constexpr CameraView TailCam1 = 3;
inline constexpr CameraView TailCam2 = 4;
inline constexpr CameraView HeliCam0 = 5;
inline constexpr CameraView HeliCam1 = 6;
inline constexpr CameraView HeliCam2 = 7;
inline constexpr CameraView ShotgunCam2 = 8;
inline constexpr CameraView ShotgunCam3 = 9;
inline constexpr CameraView CircleCam = 10;
inline constexpr CameraView SplineCam = 11;
inline constexpr CameraView TVCam = 12;
inline constexpr CameraView BlimpCam = 13;
inline constexpr CameraView AnimCam = 14;
inline constexpr CameraView ReverseCam1 = 15;
inline constexpr CameraView CopCam1 = 16;
inline constexpr CameraView CopCam2 = 17;
inline constexpr CameraView CopCam3 = 18;
inline constexpr CameraView DirectorsCam = 19;
inline constexpr CameraView LastCam = 20;

// The camera record (eye, target, up, vertical fov in radians, near, far).
using Camera = kvq_renderer::camera::Camera;

// The view's offset from the car (side, up, forward); views above 20 take LastCam's.
Vec3 view_offset(CameraView view);
// Set for 2 to 8, 10, 11 and 13.
bool view_chases(CameraView view);

// Replay aim wander: the goal is re-drawn every few ticks and the offset eases toward it.
struct WanderState {
  std::int32_t last_tick = 0;
  std::int32_t hold = 0;
  Vec3 goal;
  Vec3 current;
  friend bool operator==(const WanderState&, const WanderState&) = default;
};
struct WanderKey {
  std::uint16_t view = 0;
  std::uint16_t resolved = 0;
  std::uint32_t reset_sum = 0;
  friend bool operator==(const WanderKey&, const WanderKey&) = default;
};

// The AnimCam slot.
struct AnimCamSlot {
  enum : std::uint8_t { kIdle = 0, kPicking = 1, kPlaying = 2 };
  std::uint8_t state = kIdle;
  std::uint64_t clip = 0;
  std::uint64_t start_tick = 0;
  std::uint32_t cycle = 0;  // picks the next clip
  // Set for the rest of one build once a forced clip came round again
  // without a sample: the slot stays idle until the next build.
  bool held_idle = false;
  friend bool operator==(const AnimCamSlot&, const AnimCamSlot&) = default;
};

// One camera context's smoothing state. Every valid flag starts clear; the
// two side bytes start unset (2).
struct CameraState {
  // Interpolation record: the last tick's car pose and the offsets (eye - car)
  // of the tick before and of the last tick, for frame builds between ticks.
  struct Interpolation {
    bool valid = false;
    Vec3 car_position;
    Quat car_orientation;
    Vec3 offset_before;
    Vec3 offset_last;
    std::int16_t view = -1;
  } interpolation;

  bool previous_eye_valid = false;
  Vec3 previous_eye;

  AnimCamSlot anim;

  // Reset detectors: the camera cycle count and trackside camera index last seen.
  std::uint32_t seen_cycle_count = 0;
  std::uint32_t seen_trackside = 0;

  std::uint64_t last_built_tick = 0;

  WanderState wander;
  WanderKey wander_key;

  bool chase_valid = false;
  Vec3 chase_offset;
  std::int16_t chase_view = -1;

  bool orbit_captured = false;
  Vec3 orbit_offset;
  std::int16_t orbit_angle = 0;  // 1/1024 turn
  std::int16_t orbit_rate = 0;   // per build; the rotate-camera keys set it

  bool stored_view_valid = false;
  CameraView stored_view = 0;

  std::uint16_t circle_counter = 0;
  std::int16_t circle_level = 0;
  CameraView circle_view = 0xFFFF;  // view of the last circle step
  std::uint32_t circle_key = 0;

  std::int16_t look_yaw = 0;  // degrees, 0..359
  CameraView look_view = 0;
  std::uint8_t look_state = 0;  // 0 idle, 1 turning, 2 reset
  std::array<std::uint8_t, 3> look_keys{};  // left, right, forward

  std::uint8_t side_view_side = 2;  // 0 ahead, 1 behind, 2 unset
  std::uint8_t slope_side = 2;      // held wrong-way side, 2 unset
  std::uint8_t settle = 0;          // chase settle countdown

  // The SplineCam's own position and slice on the track.
  bool spline_valid = false;
  Vec3 spline_position;
  std::uint64_t spline_slice = 0;
  std::array<float, 3> spline_path{};  // the a, b, c path values

  // Track data that named a slice past the table was reported this race.
  bool bad_slice_reported = false;

  Vec3 last_up{0.0f, 1.0f, 0.0f};
};

// The police beacon's light: the world-to-beacon transform while a deployed
// cop is near the eye. Frame builds rewrite it on tracks with beacon render
// methods; the frame pass copies it into the scene (enabled: the transform).
struct BeaconLight {
  std::uint64_t enabled = 0;
  std::uint64_t word = 0;
  kvq_base::geometry::Mat4 transform = kvq_base::geometry::kIdentity4;
  friend bool operator==(const BeaconLight&, const BeaconLight&) = default;
};

struct BuildResult {
  CameraView view = 0;  // after the trackside substitution
  float near = 0.5f;
};

// The field-of-view values of the installed scene (frame builds write them,
// tick builds and the trackside cameras read them).
using FovValues = services::FieldOfView;
FovValues& fov_values(state::AppState& app);

// Builds the camera of the context in app.race.camera_context from the viewed
// car's pose. `from_tick`: the race tick's build (no window field of view, no
// frame interpolation, no beacon); `alpha` the frame's interpolation factor.
// Writes the context's camera (eye, target, up, fov), its state and eye record,
// prunes its feed; frame builds also write its beacon light.
BuildResult build_camera(state::AppState& app, Vec3 position, const Quat& orientation, bool look_behind,
                         bool from_tick, float alpha);
BuildResult build_camera(state::AppState& app, Vec3 position, const Quat& orientation, bool look_behind,
                         bool from_tick, float alpha, const kvq_game::enhanced::EnvSwitches& switches);

// A pause clears the orbit's angle and rate of the frame's camera.
void reset_camera_for_pause(state::AppState& app);

// The replay's aim wander offset; `word` is the frame random word.
Vec3 replay_aim_wander(WanderState& state, std::int32_t tick, float speed, float weight, bool frozen,
                       std::uint32_t& word);

// The height above the car (h at most) under which a camera at `query` stays
// clear of roofs; h without a grid.
float ceiling_clearance(const kvq_physics::collision::CollisionGrid* grid, Vec3 query, Vec3 car, float h);

// Hamilton product a * b.
Quat quat_mul(const Quat& a, const Quat& b);

struct Pose {
  Vec3 position;
  Quat orientation;
};
// The pose blended from the previous tick's toward the current by t; the
// current one when there is no previous pose or it lies 5 or more away.
Pose blend_pose(const std::optional<Pose>& previous, const Pose& current, float t);

}  // namespace open_driftmoor::app::camera
