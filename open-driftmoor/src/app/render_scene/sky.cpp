/*
 * Builds the sky of a frame: the backdrop strips, the sun sprite and the sun's glare. The phase
 * works out the aspect and the camera, stores the glare in the scene's shafts block and appends
 * the draws to the scene's list as strip pass 0, sun, strip pass 1. The sun's sprites pass through
 * a scratch list in the scene state, which is left empty for its next user.
 */
#include "open_driftmoor/app/render_scene/sky.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_world/world/enhance.hpp"
#include "open_driftmoor/app/effects.hpp"
#include "open_driftmoor/app/loop_state.hpp"
#include "open_driftmoor/app/render_scene/reflections.hpp"
#include "open_driftmoor/app/services/effects.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::render_scene::sky {
namespace {

// The glare's own warm tint mixed with the sun's colour; the Scene holds no
// sun colour, so that share is white.
constexpr std::array<float, 3> kGlareTint{0.7f * 1.0f + 0.3f, 0.7f * 0.86f + 0.3f, 0.7f * 0.62f + 0.3f};

// Gives a glare only in a race scene by day, with a track world whose sky sun has a horizontal
// part and a place on the screen.
std::optional<kvq_renderer::scene::Shafts> sun_glare(const state::AppState& app, const Camera& camera, float aspect) {
  const auto& race = app.race;
  if (!loop_state::race_scene(app) || race.night_track || !race.track_world) return std::nullopt;
  // The sky's own sun: a data sun has no place on the sky to glare from.
  const auto& d = race.track_world->sun_dir;
  if (!kvq_game::world::enhance::has_horizontal_sun(d)) return std::nullopt;
  const auto sun = effects::sun_screen_position(app, camera, aspect, kVirtualScreen);
  if (!sun) return std::nullopt;
  return glare_at(sun->screen[0], sun->screen[1], sun->depth);
}

}  // namespace

// Full strength anywhere on the screen, then a smooth fall to zero 0.6 of a screen beyond the
// edge. For u = 1.3 and v = 0.5 the overshoot is 0.3, k is 0.5 and the result is 0.5.
float glare_strength(float u, float v) {
  // The largest overshoot past the four edges, negative inside the screen; off a corner the larger
  // of the two counts, not their sum.
  const float e = std::max({-u, u - 1.0f, -v, v - 1.0f});
  const float k = std::clamp(1.0f + std::max(e, 0.0f) / -0.6f, 0.0f, 1.0f);
  return k * k * (3.0f - 2.0f * k);
}

std::optional<kvq_renderer::scene::Shafts> glare_at(float x, float y, float depth) {
  // Written as a negated range so that a NaN depth is turned away as well.
  if (!(depth > 0.0f && depth < 700.0f)) return std::nullopt;
  // From the 640 by 480 virtual screen to fractions of it: x = 832 becomes u = 1.3.
  const float u = x / 640.0f, v = y / 480.0f;
  const float strength = glare_strength(u, v);
  if (!(strength > 0.0f)) return std::nullopt;
  kvq_renderer::scene::Shafts g;
  g.sun_screen = {u, v};
  g.strength = strength;
  g.tint = kGlareTint;
  return g;
}

kvq_game::sky::SkyView strip_view(const Camera& camera) {
  kvq_game::sky::SkyView view;
  view.eye = camera.eye;
  const std::array<float, 3> f{camera.target[0] - camera.eye[0], camera.target[1] - camera.eye[1],
                               camera.target[2] - camera.eye[2]};
  const float l = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
  // With eye and target at the same point there is no direction to scale, so forward keeps its
  // default and nothing is divided by zero.
  if (l > 0.0f) view.forward = {f[0] / l, f[1] / l, f[2] / l};
  view.second = camera.up;
  view.flag = true;
  return view;
}

void append_sky_draws(state::AppState& app, const kvq_game::sky::SkyModel& sky, const kvq_game::sky::SkyView& view,
                      const Camera& sun_camera, float aspect, const std::array<float, 4>& viewport,
                      std::vector<DrawItem>& sun, std::vector<DrawItem>& out) {
  effects::draw_sun_sprite(sun, app, sun_camera, aspect, viewport);
  const auto strip = [&](std::uint32_t pass) {
    if (app.services.effects) return app.services.effects->sky_strip_for_heading(sky, view, pass);
    return kvq_game::sky::sky_strip_for_heading(sky, view, pass);
  };
  reflections::append_sky_strip_draws(sky, strip(0), out);
  // List order matters here: the sun's draws sit after pass 0 and before pass 1. The scratch list
  // is then cleared so they are not appended twice.
  out.insert(out.end(), sun.begin(), sun.end());
  sun.clear();
  reflections::append_sky_strip_draws(sky, strip(1), out);
}

void sky_strip_phase(state::AppState& app) {
  auto& s = app.scene_state;
  // Returning here leaves no stale glare, since the frame's reset has already emptied the shafts
  // block.
  if (!app.race.sky_model) return;
  float aspect = kStripAspect;
  if (app.front) {
    aspect = static_cast<float>(app.front->surface_width) /
             static_cast<float>(std::max<std::uint32_t>(app.front->surface_height, 1));
  }
  const bool shaken = loop_state::race_scene(app) && app.shake_view.active;
  const Camera& sun_camera = shaken ? app.shake_view.camera : s.camera;
  // The race test is not repeated for this camera because sun_glare gives nothing outside a race
  // scene; within one, glare and sprite share the same camera.
  s.scene.shafts = sun_glare(app, app.shake_view.active ? app.shake_view.camera : s.camera, aspect);
  // The sun's list is free until the lens flare's chain.
  append_sky_draws(app, *app.race.sky_model, strip_view(s.camera), sun_camera, aspect, kVirtualScreen, s.extra_sky,
                   s.scene.draws);
}

}  // namespace open_driftmoor::app::render_scene::sky
