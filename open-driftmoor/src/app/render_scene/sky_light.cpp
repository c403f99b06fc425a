#include "open_driftmoor/app/render_scene/sky_light.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <span>

#include "kvq_formats/fetxt.hpp"
#include "kvq_settings/enhanced.hpp"
#include "kvq_settings/enhanced/settings.hpp"
#include "kvq_world/world.hpp"
#include "kvq_world/world/enhance.hpp"
#include "kvq_world/world/frame_services.hpp"
#include "open_driftmoor/app/cover.hpp"
#include "open_driftmoor/app/loop_state.hpp"
#include "open_driftmoor/app/render_scene.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::render_scene::sky_light {
namespace {

using kvq_renderer::scene::Fog;
using kvq_renderer::scene::kLightAbsent;
using kvq_renderer::scene::kLightSun;

template <class T>
std::optional<T> plus_digits(std::string_view v) {
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  T out{};
  const auto r = std::from_chars(v.data(), v.data() + v.size(), out);
  if (r.ec != std::errc{} || r.ptr != v.data() + v.size()) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::uint32_t> parse_sky_off(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  // from_chars takes a leading '-' for unsigned types as an error already.
  return plus_digits<std::uint32_t>(*value);
}

std::optional<std::uint32_t> fe_sky_off(const state::AppState& app) {
  return parse_sky_off(kvq_formats::fetxt::fetxt_get(app.fe_text, "skyoff"));
}

std::uint64_t sky_level(std::optional<std::string_view> env, std::optional<std::uint32_t> option) {
  if (env) {
    if (const auto v = plus_digits<std::uint64_t>(*env)) return *v;
  }
  return option.value_or(0);
}

std::int32_t sampler_time(std::uint64_t value) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
  return static_cast<std::int32_t>(value > kMax ? kMax : value);
}

float draw_distance_factor(std::uint8_t level) {
  switch (level) {
    case 1: return 1.25f;
    case 2: return 1.5f;
    case 3: return 2.0f;
    default: return 1.0f;
  }
}

void sky_colours(kvq_renderer::scene::Scene& scene, const kvq_formats::sky::SkyBin& sky, std::size_t level,
                 std::uint64_t position, std::uint64_t period, std::uint8_t draw_distance_level) {
  const std::int32_t t = sampler_time(position);
  const std::int32_t p = sampler_time(period);
  if (const auto c = kvq_formats::sky::sky_level_colors(sky, level, false, t, p)) {
    scene.clear_colour = {(*c)[0], (*c)[1], (*c)[2], 1.0};
  }
  if (!sky.tail_flag) return;
  const auto fog_of = [](const kvq_formats::sky::SkyColorStrength& c, float divide) {
    return Fog{{c[0], c[1], c[2]}, c[3] / divide};
  };
  if (const auto c = kvq_formats::sky::sky_keyframe_colors(sky, 1, t, p)) {
    scene.sky_fog = fog_of(*c, 1.0f);
  } else {
    scene.sky_fog.reset();
  }
  if (const auto c = kvq_formats::sky::sky_keyframe_colors(sky, 0, t, p)) {
    scene.fog = fog_of(*c, draw_distance_factor(draw_distance_level));
  } else {
    scene.fog.reset();
  }
}

void run(state::AppState& app) {
  auto& s = app.scene_state;
  auto& scene = s.scene;
  const auto& switches = kvq_game::enhanced::ensure_env_switches();
  const bool race = loop_state::race_scene(app);
  const auto levels = app.enhancements;
  const std::uint8_t e5 = kvq_game::enhanced::settings::level_of(levels, "E5");

  // Phase 10: the sky level and "skyoff".
  s.sky_level = sky_level(switches.text(kvq_game::enhanced::Switch::kvq_sky_level), app.race.sky_level);
  const auto off = fe_sky_off(app);
  s.sky_off = off && *off > 0;

  // Phase 11: clear colour and fog at the camera's place on the track.
  scene.fog.reset();
  scene.sky_fog.reset();
  if (race && app.race.sky) {
    std::uint64_t position = 0;
    if (s.camera_slice) {
      position = *s.camera_slice;
    } else if (app.race.player_car) {
      position = app.race.player_car->slice;
    }
    const std::uint64_t period = app.race.track ? app.race.track->slices.size() : 0;
    const auto level = static_cast<std::size_t>(std::min<std::uint64_t>(s.sky_level, 0xFFFF));
    sky_colours(scene, *app.race.sky, level, position, period, e5);
  }

  // Phase 12: the lit-track test (the launch's) and the covered runs.
  s.lit_track = race ? (app.race.night_track ? 1 : 0) : 2;
  if (race) scene.covered_boxes = cover::get_covered_runs(app);

  // Phase 13: the sun's reach and the light slots.
  s.sun_visible = true;
  const auto* world = app.race.track_world ? &*app.race.track_world : nullptr;
  const auto& boxes = scene.covered_boxes;
  if (world != nullptr && race && boxes && !boxes->empty()) {
    s.sun_visible = sun_clear_of_boxes(*boxes, s.camera.eye);
  } else if (world != nullptr) {
    const auto& e = s.camera.eye;
    const auto hides = [&](float x, float y, float z) {
      return (kvq_game::world::frame_services::surface_above(*world, x, y, z) & 0xC000u) != 0;
    };
    if (hides(e[0], e[1], e[2])) {
      s.sun_visible = false;
    } else if (app.race.player_car) {
      const auto& p = app.race.player_car->vehicle.position;
      s.sun_visible = !hides(p.x, p.y, p.z);
    }
  }
  auto& sun = scene.sun_sources;
  sun.sun.tag = kLightAbsent;
  sun.track_sun.tag = kLightAbsent;
  sun.moon.tag = kLightAbsent;
  sun.bake.reset();
  if (race && world != nullptr && s.lit_track == 0) {
    hand_track_light(*world, s.sun_visible, sun);
  }
  // The shading takes the same sun as the shadows.
  if (race && world != nullptr) scene.sun_dir = towards_race_sun(*world, s.lit_track != 0);
}

bool sun_clear_of_boxes(std::span<const kvq_renderer::scene::CoverBox> boxes, const kvq_renderer::scene::Vec3& eye) {
  float covered = 0.0f;
  bool inside = false;
  for (const auto& box : boxes) {
    covered = std::fmax(covered, kvq_renderer::scene::box_fade_weight(box, eye));
    if (covered >= 1.0f) {
      inside = true;
      break;
    }
  }
  if (!inside) return true;
  // Deep under cover the sun still shows while a box that fades out (a short
  // canopy, a run's mouth) is near.
  for (const auto& box : boxes) {
    if (!(box.weight_back < 1.0f || box.weight_front < 1.0f)) continue;
    const float dx = box.centre[0] - eye[0], dy = box.centre[1] - eye[1], dz = box.centre[2] - eye[2];
    if (dx * dx + dy * dy + dz * dz < 25600.0f) return true;
  }
  return false;
}

void hand_track_light(const kvq_game::world::TrackWorld& world, bool visible, kvq_renderer::scene::SunSources& sun) {
  if (const auto& b = world.bake_light) {
    sun.bake = kvq_renderer::scene::BakeLight{{b->to_light[0], b->to_light[1], b->to_light[2]}, b->base, b->gain,
                                              b->ground};
  }
  // The race's sun is the one the track's sky gives (the way its light
  // travels); without a horizontal part it counts as missing.
  const auto& sky_sun = world.sun_dir;
  if (kvq_game::world::enhance::has_horizontal_sun(sky_sun)) {
    sun.sun.tag = kLightSun;
    sun.sun.dir = {sky_sun[0], sky_sun[1], sky_sun[2]};
    sun.sun.reaches = visible ? 1 : 0;
    return;
  }
  // A sky without a sun: the sun the track's own data gives, shading the
  // whole frame, or only the cars when it came from the shadow decals.
  if (!world.data_sun) return;
  const auto& d = *world.data_sun;
  sun.track_sun.tag = kLightSun;
  sun.track_sun.dir = {d.direction[0], d.direction[1], d.direction[2]};
  sun.track_sun.reaches = visible ? 1 : 0;
  const bool cars_only = d.cars_only[0] > 0.0f || d.cars_only[1] > 0.0f;
  sun.track_sun_kind = cars_only ? 1 : 0;
  sun.track_sun_limits = d.cars_only;
  // Its gate is the bake light's (relative): level 1 where there is one.
  sun.track_sun_level = cars_only ? 0 : 1;
}

kvq_renderer::scene::Vec3 towards_race_sun(const kvq_game::world::TrackWorld& world, bool lit_track) {
  auto d = world.sun_dir;
  if (!kvq_game::world::enhance::has_horizontal_sun(d) && !lit_track && world.data_sun) d = world.data_sun->direction;
  return {-d[0], -d[1], -d[2]};
}

}  // namespace open_driftmoor::app::render_scene::sky_light
