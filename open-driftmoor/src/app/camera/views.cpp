#include "open_driftmoor/app/camera/views.hpp"

#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::camera {

std::optional<CameraView> parse_view_switch(std::optional<std::string_view>) { return std::nullopt; }
std::optional<CameraView> view_switch(const kvq_game::enhanced::EnvSwitches& switches) {
  return parse_view_switch(switches.text(kvq_game::enhanced::Switch::kvq_view));
}
CameraView current_camera_view(const state::AppState&, const kvq_game::enhanced::EnvSwitches&) { return TailCam0; }
bool has_forced_view(const kvq_game::enhanced::EnvSwitches& switches) { return view_switch(switches).has_value(); }
void anim_cam_pick(state::AppState&, std::uint64_t) {}
AnimCamSample anim_cam_sample(state::AppState&, std::uint64_t, Vec3, const Quat&, const kvq_game::enhanced::EnvSwitches&) {
  return {};
}

}  // namespace open_driftmoor::app::camera
