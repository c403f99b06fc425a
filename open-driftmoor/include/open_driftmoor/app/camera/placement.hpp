#pragma once

// Placement of the camera by view family, once per elapsed tick of a build:
// rigid, chase, simple follow, circling, along the track, animated, the
// driver's eye and trackside. It keeps the smoothing fields of the state and
// the interpolation record through which frame builds draw between ticks.

#include <cstdint>
#include <optional>

#include "kvq_race/race/track.hpp"
#include "open_driftmoor/app/camera/build.hpp"
#include "open_driftmoor/app/camera/feed.hpp"
#include "open_driftmoor/app/camera/views.hpp"

namespace open_driftmoor::app::camera {

// How a fixed trackside camera aims: mode 0 at the car, 1 along `direction`,
// 2 it is no camera (the track's scene cameras stand in); `keep` holds the
// last target. The near distance is the camera's own. The camera file names
// none of these, so a race's trackside cameras take the defaults.
struct TracksideAim {
  std::uint8_t mode = 0;
  bool keep = false;
  Vec3 direction;
  float near = 0.5f;
};

struct PlacementInput {
  CameraView view = TailCam0;       // resolved view of the build
  CameraView requested = TailCam0;  // the view current_camera_view gave
  Vec3 car_position;
  Quat car_orientation;
  Vec3 frame_car;  // the frame's car position (the build's own argument)
  const CameraFeedRecord* feed = nullptr;  // this tick's, or none
  std::uint32_t smoothing = 0;             // ticks passed; smooths only above 0
  bool last = true;                        // the final tick of the build's loop
  bool frame_build = false;
  bool look_behind = false;
  Quat look_rotation;
  bool changed = false;        // the build noted a view or camera change
  const AnimCamSample* anim = nullptr;
  float alpha = 1.0f;
  Vec3 last_eye;     // the camera of the build before (for the side view's side)
  Vec3 last_target;
  TracksideAim trackside_aim;
};

struct Placement {
  Vec3 eye;
  Vec3 target;
  Vec3 up{0.0f, 1.0f, 0.0f};
  std::optional<float> angle;  // a trackside or SplineCam half-angle, degrees
  float near = 0.5f;
  bool chase = false;
};

// Places the camera for one tick of `in.view`, keeping `state`.
Placement place_camera(state::AppState& app, CameraState& state, const PlacementInput& in);

// How many slices the SplineCam jumps ahead of the car (n, signed by the
// direction of travel), cut short where the car's branch ends at a junction.
int spline_jump_length(const kvq_game::race::RaceTrack& track, std::uint64_t car_slice, int n);

// A slice index from track data inside the race track's table; one outside
// counts as none and is reported once a race.
std::optional<std::uint64_t> checked_slice(const state::AppState& app, CameraState& state, std::uint64_t slice,
                                           const char* what);

}  // namespace open_driftmoor::app::camera
