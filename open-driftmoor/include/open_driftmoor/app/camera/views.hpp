#pragma once

// Which camera view is in force, and the animated camera slot with its clips.

#include <cstdint>
#include <optional>
#include <string_view>

#include "kvq_physics/maths.hpp"
#include "kvq_settings/enhanced.hpp"
#include "open_driftmoor/app/camera/build.hpp"

namespace open_driftmoor::app::camera {

// KVQ_VIEW's value as a view: an optional "+" and decimal digits up to 65535;
// anything else counts as unset.
std::optional<CameraView> parse_view_switch(std::optional<std::string_view> text);
std::optional<CameraView> view_switch(const kvq_game::enhanced::EnvSwitches& switches);

CameraView current_camera_view(const state::AppState& app,
                               const kvq_game::enhanced::EnvSwitches& switches = kvq_game::enhanced::ensure_env_switches());

// The view switch holds a view, so the view key is ignored.
bool has_forced_view(const kvq_game::enhanced::EnvSwitches& switches = kvq_game::enhanced::ensure_env_switches());

struct AnimCamSample {
  bool valid = false;
  Vec3 position;
  kvq_physics::Mat3 rotation{};  // columns: side, up, forward
};

// Starts the next clip (the slot of app.race.camera_context).
void anim_cam_pick(state::AppState& app, std::uint64_t tick);

AnimCamSample anim_cam_sample(state::AppState& app, std::uint64_t tick, Vec3 car_position, const Quat& car_orientation,
                              const kvq_game::enhanced::EnvSwitches& switches = kvq_game::enhanced::ensure_env_switches());

}  // namespace open_driftmoor::app::camera
