#include "open_driftmoor/app/camera/build.hpp"

#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::camera {

Vec3 view_offset(CameraView view) {
  static constexpr std::array<Vec3, 21> kOffsets{{{0.0f, 0.4f, 0.9f},   {0.0f, 0.4f, 0.9f},   {0.0f, 1.15f, -3.3f},
                                                  {0.0f, 1.35f, -4.5f}, {0.0f, 1.15f, -4.8f}, {0.0f, 2.0f, -6.0f},
                                                  {0.0f, 2.0f, -6.0f},  {0.0f, 4.9f, -6.7f},  {-1.75f, 0.25f, -3.75f},
                                                  {0.0f, 1.53f, 4.1f},  {},                   {},
                                                  {},                   {0.0f, 15.0f, -2.0f}, {},
                                                  {0.0f, 1.0f, -0.5f},  {},                   {},
                                                  {},                   {},                   {0.0f, 1.15f, -3.3f}}};
  return kOffsets[view < kOffsets.size() ? view : LastCam];
}

bool view_chases(CameraView view) { return (view >= 2 && view <= 8) || view == 10 || view == 11 || view == 13; }

FovValues& fov_values() {
  static FovValues values;
  return values;
}

BuildResult build_camera(state::AppState& app, Vec3 position, const Quat& orientation, bool look_behind,
                         bool from_tick, float alpha) {
  return build_camera(app, position, orientation, look_behind, from_tick, alpha,
                      kvq_game::enhanced::ensure_env_switches());
}

BuildResult build_camera(state::AppState& app, Vec3, const Quat&, bool, bool, float,
                         const kvq_game::enhanced::EnvSwitches&) {
  auto& feed = app.race.camera_context.feed;
  while (!feed.empty() && feed.front().tick <= app.race.race_tick) feed.pop_front();
  return {};
}

void reset_camera_for_pause(state::AppState& app) {
  app.race.camera_context.state.orbit_angle = 0;
  app.race.camera_context.state.orbit_rate = 0;
}

Vec3 replay_aim_wander(WanderState& state, std::int32_t, float, float, bool, std::uint32_t&) { return state.current; }
float ceiling_clearance(const kvq_physics::collision::CollisionGrid*, Vec3, Vec3, float h) { return h; }
Quat quat_mul(const Quat& a, const Quat& b) {
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
Pose blend_pose(const std::optional<Pose>&, const Pose& current, float) { return current; }

}  // namespace open_driftmoor::app::camera
