/*
 * Works out each frame's haze from fog, wetness, roof cover and sky darkness, and puts the result
 * in the scene. The phase gathers the inputs, derives densities from them, and picks the nearest
 * lamps only when a density and the surroundings call for it. The densities serve as that gate and
 * as log output; the block itself carries the raw amounts.
 */
#include "open_driftmoor/app/haze.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "kvq_physics/collision.hpp"
#include "kvq_settings/enhanced.hpp"
#include "kvq_settings/enhanced/settings.hpp"
#include "open_driftmoor/app/car_draw/detail.hpp"
#include "open_driftmoor/app/cover.hpp"
#include "open_driftmoor/app/loop_state.hpp"
#include "open_driftmoor/app/render_scene/sky_light.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::haze {
namespace {

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

float dot(const car_draw::Vec3& a, const car_draw::Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

struct Candidate {
  float distance = 0.0f;
  const services::StreetLamp* lamp = nullptr;
};

}  // namespace

// Darkness falls linearly with the clear colour's luma and never reaches zero: black gives 1, luma
// 0.5 gives 0.5, and white is held at 0.1.
float sky_darkness(const std::array<double, 4>& clear) {
  const float luma = static_cast<float>(0.2126 * clear[0] + 0.7152 * clear[1] + 0.0722 * clear[2]);
  return std::clamp(1.25f - 1.5f * luma, 0.1f, 1.0f);
}

// Fog's share of the base stops growing at density 0.00375, where 8 * fog reaches 0.03. Cover adds
// haze of its own but also cuts the beam by up to 85%. With level 2, full cover, no fog and no
// wetness, the beam is 0.015 * 0.15 = 0.00225 and the lamp 0.01.
HazeDensities haze_densities(const HazeInputs& in, std::uint8_t e36) {
  const float q = e36 == 2 ? 1.0f : 0.5f;
  const float cover = clamp01(in.cover);
  const float base = std::min(8.0f * in.fog, 0.03f) + 0.02f * in.wet;
  const float k = q * cover;
  HazeDensities d;
  d.beam = std::min(std::max(in.dark, cover) * (base + 0.015f * k), 0.035f) * (1.0f - 0.85f * cover);
  d.lamp = 0.01f * k + 0.5f * base * in.dark;
  return d;
}

std::string haze_log_line(std::uint64_t race_tick, const HazeInputs& in, const HazeDensities& d) {
  return fmt::format("haze tick {} fog {:.5f} wet {:.3f} cover {:.3f} dark {:.3f} night {} -> beam {:.5f} lamp {:.5f}\n",
                     race_tick, in.fog, in.wet, in.cover, in.dark, in.night ? "true" : "false", d.beam, d.lamp);
}

// Tests a 16-unit sphere around the lamp, the largest reach a lamp can get, so a lamp just outside
// the view still counts when its glow may enter it. Without a valid cone only the 60-unit limit
// applies.
std::optional<float> haze_lamp_distance(const car_draw::ViewCone& cone, const std::array<float, 3>& lamp) {
  const car_draw::Vec3 d{lamp[0] - cone.eye[0], lamp[1] - cone.eye[1], lamp[2] - cone.eye[2]};
  const float distance = std::sqrt(dot(d, d));
  // Written as a negation so that a NaN distance is rejected too.
  if (!(distance < 60.0f)) return std::nullopt;
  if (!cone.valid) return distance;
  const float e = dot(cone.forward, d);
  if (e < -16.0f || e > cone.far + 16.0f) return std::nullopt;
  const float ep = std::max(e, 0.0f);
  const float h = 1.1f * cone.hslope;
  const float v = 1.1f * cone.vslope;
  // The square root turns the sphere's radius into a sideways margin along the slanted cone side.
  // With h = 1.1 and a lamp 10 ahead, the limit is 11 + 23.8 = 34.8.
  if (std::fabs(dot(cone.right, d)) > h * ep + 16.0f * std::sqrt(h * h + 1.0f)) return std::nullopt;
  if (std::fabs(dot(cone.up, d)) > v * ep + 16.0f * std::sqrt(v * v + 1.0f)) return std::nullopt;
  return distance;
}

// Smooth fade from 1 at 42 units through 0.5 at 51 to 0 at 60, the distance where lamps are
// dropped, so none pops in or out. By day the result is scaled by cover, to at most 0.35.
float haze_lamp_fade(float d, bool night, float cover) {
  const float u = 1.0f - clamp01((d - 42.0f) / 18.0f);
  float f = u * u * (3.0f - 2.0f * u);
  if (!night) f *= 0.35f * cover;
  return f;
}

void choose_haze_lamps(kvq_renderer::scene::Haze& block, std::span<const services::StreetLamp> lamps,
                       const car_draw::ViewCone& cone, const HazeInputs& in) {
  // The 16 nearest, kept sorted as they come: no list to allocate.
  std::array<Candidate, kHazeLamps> best{};
  std::size_t count = 0;
  for (const auto& lamp : lamps) {
    if (lamp.kind != 0) continue;
    // At night any lamp of kind 0 qualifies; by day only tunnel lamps do, and only under some
    // cover.
    if (!((lamp.tunnel != 0 && in.cover > 0.01f) || in.night)) continue;
    const auto d = haze_lamp_distance(cone, lamp.position);
    if (!d) continue;
    std::size_t at = count;
    while (at > 0 && best[at - 1].distance > *d) --at;  // after equal distances
    // The list is full and this lamp is no nearer than its last entry.
    if (at >= kHazeLamps) continue;
    // In a full list the shift starts at the last slot, so the farthest lamp is overwritten and
    // nothing is written past the end.
    const std::size_t last = std::min(count, kHazeLamps - 1);
    for (std::size_t i = last; i > at; --i) best[i] = best[i - 1];
    best[at] = {*d, &lamp};
    count = std::min(count + 1, kHazeLamps);
  }
  block.lamps = {};
  for (std::size_t i = 0; i < count; ++i) {
    const auto& lamp = *best[i].lamp;
    const float f = haze_lamp_fade(best[i].distance, in.night, in.cover);
    auto& slot = block.lamps[i];
    slot.position = lamp.position;
    slot.colour = {lamp.colour[0] * f, lamp.colour[1] * f, lamp.colour[2] * f};
    // A lamp value of 5 gives a reach of 12. Raising the upper bound also means widening the
    // 16-unit margin in haze_lamp_distance.
    slot.reach = std::clamp(6.0f + 1.2f * lamp.value, 9.0f, 16.0f);
  }
  block.enable = static_cast<std::uint8_t>(count);
}

void haze_phase(state::AppState& app) {
  if (!loop_state::race_scene(app)) return;
  namespace es = kvq_game::enhanced::settings;
  const std::uint8_t e36 = es::level_of(app.enhancements, "E36");
  if (e36 == 0 || es::level_of(app.enhancements, "E7") == 0) return;
  auto& s = app.scene_state;
  auto& scene = s.scene;

  // Under a roof: a hit straight above the raised eye on a covered surface.
  bool under = false;
  if (app.race.track_world) {
    const auto& e = s.camera.eye;
    const auto hit = kvq_physics::collision::raycast_collision_grid(app.race.track_world->collision_grid,
                                                                    {e[0], e[1] + 3.5f, e[2]}, {0, 1, 0}, 200.0f);
    under = hit.hit != 0 && (hit.word & 0x8000u) != 0;
  }
  // Race time at 64 ticks a second plus the part of a tick already shown: tick 64 with alpha 0.5
  // is 1007.8 ms.
  const double scene_ms = (static_cast<double>(app.race.race_tick) + s.alpha) * 1000.0 / 64.0;
  const float c0 = car_draw::fade_with_hold(app.car_draw.cover_fades, kHazeFadeId, under, scene_ms);

  HazeInputs in;
  // Eases the linear fade at both ends; 0.25 becomes about 0.16.
  in.cover = c0 * c0 * (3.0f - 2.0f * c0);
  in.fog = scene.fog ? scene.fog->density : 0.0f;
  if (app.race.sky && s.camera_slice) {
    const std::uint64_t period = app.race.track ? app.race.track->slices.size() : 0;
    in.wet = clamp01(kvq_formats::sky::sky_keyframe_sample(*app.race.sky, 5,
                                                           render_scene::sky_light::sampler_time(*s.camera_slice),
                                                           render_scene::sky_light::sampler_time(period)));
  }
  in.dark = sky_darkness(scene.clear_colour);
  in.night = app.race.night_track;
  const HazeDensities d = haze_densities(in, e36);
  if (kvq_game::enhanced::ensure_env_switches().text(kvq_game::enhanced::Switch::kvq_haze_log)) {
    const auto line = haze_log_line(app.race.race_tick, in, d);
    std::fwrite(line.data(), 1, line.size(), stderr);
  }

  kvq_renderer::scene::Haze block;
  // If this fails, the block still goes to the scene with its amounts, but with no lamps chosen.
  if ((d.beam > 1e-5f || d.lamp > 1e-5f) && (in.cover > 0.01f || in.night)) {
    // The list is made on first use: without the street lamps' own
    // enhancement nothing else makes it.
    choose_haze_lamps(block, cover::street_lamps(app), car_draw::view_cone_for_camera(app, s.camera), in);
  }
  block.amounts = {in.fog, in.wet, in.cover, in.dark};
  block.extra = in.night ? 0 : 1;  // open sky
  scene.haze = block;
}

}  // namespace open_driftmoor::app::haze
