// The sky and the weather of a drawn race frame: both stepped once per frame
// from the scene's camera, with the frame's own generator, so the frame rate
// never reaches the race.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <tuple>

#include "open_driftmoor/app/frame/frame_services.hpp"
#include "open_driftmoor/app/simulate/weather_amounts.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::frame {
namespace {

std::int32_t clamp32(std::uint64_t v) {
  return static_cast<std::int32_t>(std::min<std::uint64_t>(v, std::numeric_limits<std::int32_t>::max()));
}

std::array<float, 3> normalised(std::array<float, 3> v) {
  const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (!(l > 0.0f)) return {};
  return {v[0] / l, v[1] / l, v[2] / l};
}
std::array<float, 3> cross(std::array<float, 3> a, std::array<float, 3> b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The camera as the weather takes it: columns right, up, forward.
kvq_game::weather::ViewPose view_pose(const kvq_renderer::camera::Camera& c) {
  const auto& e = c.eye;
  auto f = normalised({c.target[0] - e[0], c.target[1] - e[1], c.target[2] - e[2]});
  if (f == std::array<float, 3>{}) f = {0, 0, 1};
  auto hint = c.up == std::array<float, 3>{} ? std::array<float, 3>{0, 1, 0} : c.up;
  auto r = normalised(cross(hint, f));
  if (r == std::array<float, 3>{}) r = {1, 0, 0};
  const auto u = cross(f, r);
  kvq_game::weather::ViewPose v;
  v.rotation = {r[0], u[0], f[0], r[1], u[1], f[1], r[2], u[2], f[2]};
  v.eye = {e[0], e[1], e[2]};
  return v;
}

// The sky's step from the scene's camera, with the frame's own generator.
void sky_step(state::AppState& app) {
  auto& race = app.race;
  if (!app.services.effects || !race.sky_model || !app.front) return;
  const std::int32_t time = clamp32(app.scene_state.camera_slice.value_or(0));
  app.services.effects->update_sky(*race.sky_model, *app.front, app.scene_state.camera.eye,
                                   static_cast<std::uint32_t>(time), simulate::weather_period(race), race.race_tick,
                                   app.scene_state.frame_rng);
}

}  // namespace

void FrameServices::step_sky(state::AppState& app) {
  // A tick that draws nothing: the sky's clock, colours and lightning step,
  // its meshes wait for the next drawn frame (a rewrite a tick was most of a
  // headless race's time).
  if (app.race.sky_model) app.race.sky_model->defer_mesh_writes = true;
  sky_step(app);
  if (app.race.sky_model) app.race.sky_model->defer_mesh_writes = false;
}

void FrameServices::update_sky_and_weather(state::AppState& app) {
  auto& race = app.race;
  if (!app.services.effects) return;
  auto& effects = *app.services.effects;
  auto& random = app.scene_state.frame_rng;
  const auto& camera = app.scene_state.camera;
  const std::int32_t time = clamp32(app.scene_state.camera_slice.value_or(0));
  const std::int32_t period = simulate::weather_period(race);
  sky_step(app);
  if (!race.weather || !race.track_effects) return;
  float snow = 0.0f, rain = 0.0f;
  if (race.sky) std::tie(snow, rain) = simulate::precipitation_amounts(*race.sky, time, period);
  effects.update_weather_view(*race.weather, static_cast<std::uint32_t>(race.race_tick), snow, rain, view_pose(camera),
                              race.pause.paused, race.track_effects->particles.random_state, random);
}

}  // namespace open_driftmoor::app::frame
