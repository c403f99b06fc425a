/*
 * Chooses the street lamps that light the current view and writes them into the scene's fixed set
 * of lamp slots. The AppState overload gathers the level, night flag, camera cone and lamp list,
 * then hands them to the other overload, which culls, keeps the nearest kLampSlots lamps and fades
 * their colours. Level 0 leaves the default block in place.
 */
#include "open_driftmoor/app/street_lamps.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_settings/enhanced/settings.hpp"
#include "open_driftmoor/app/car_draw/detail.hpp"
#include "open_driftmoor/app/cover.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::street_lamps {
namespace {

using car_draw::Vec3;

float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Tests a sphere of radius r at offset d from the eye. The negated depth test also turns away a
// NaN depth.
bool in_cone(const car_draw::ViewCone& c, const Vec3& d, float r) {
  const float e = dot(c.forward, d);
  if (!(e >= -r && e <= c.far + r)) return false;
  const float ep = std::max(e, 0.0f);
  const float hs = 1.1f * c.hslope, vs = 1.1f * c.vslope;
  // The square root term is the sphere's reach across a sloped side: with hs 1, depth 10 and r 2
  // the limit is 10 + 2.83.
  return std::fabs(dot(c.right, d)) <= hs * ep + r * std::sqrt(hs * hs + 1.0f) &&
         std::fabs(dot(c.up, d)) <= vs * ep + r * std::sqrt(vs * vs + 1.0f);
}

// Equal distances fall back on the lamp's index, so a tie gives the same order for the same list.
bool nearer(const StreetLampCandidate& a, const StreetLampCandidate& b) {
  return a.distance < b.distance || (a.distance == b.distance && a.sequence < b.sequence);
}

float smooth(float t) { return (3.0f - 2.0f * t) * t * t; }

}  // namespace

void fill_street_lamp_block(kvq_renderer::scene::LampBlock& block, std::span<const services::StreetLamp> lamps,
                            const StreetLampInputs& in, std::vector<StreetLampCandidate>& scratch) {
  block = kvq_renderer::scene::default_lamp_block();
  if (in.level == 0) return;
  const float radius_scale = in.level == 1 ? 0.75f : 1.0f;
  const float gain = in.level == 1 ? 0.7f : 1.0f;

  scratch.clear();
  for (std::size_t i = 0; i < lamps.size(); ++i) {
    const auto& lamp = lamps[i];
    if (!(in.night || in.all_lamps || lamp.tunnel != 0) || lamp.kind == 2) continue;
    const Vec3 d{lamp.position[0] - in.cone.eye[0], lamp.position[1] - in.cone.eye[1], lamp.position[2] - in.cone.eye[2]};
    if (in.cone.valid && !in_cone(in.cone, d, lamp.radius * radius_scale)) continue;
    const float distance = std::sqrt(dot(d, d));
    if (!(distance < (lamp.kind == 1 ? 60.0f : 150.0f))) continue;
    scratch.push_back({distance, static_cast<std::uint32_t>(i), lamp});
  }

  float range = 150.0f;
  std::size_t count = scratch.size();
  if (count > kLampSlots) {
    // Puts the nearest lamp that gets no slot at index kLampSlots; its distance becomes the fade
    // range.
    std::nth_element(scratch.begin(), scratch.begin() + kLampSlots, scratch.end(), nearer);
    range = scratch[kLampSlots].distance;
    count = kLampSlots;
  }
  std::sort(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(count), nearer);

  for (std::size_t k = 0; k < count; ++k) {
    const auto& c = scratch[k];
    // With range 80 a lamp is full up to 60, half at 70 and dark at 80, so lamps enter and leave
    // the slots without a jump.
    float f = smooth(1.0f - std::clamp((c.distance - 0.75f * range) / (0.25f * range), 0.0f, 1.0f));
    // Kind 1 fades over 42 to 60, ending at its own distance limit above.
    if (c.lamp.kind == 1) f *= smooth(1.0f - std::clamp((c.distance - 42.0f) / 18.0f, 0.0f, 1.0f));
    if (!in.night) f *= c.lamp.tunnel != 0 ? 0.35f : 1.6f;
    auto& slot = block.slots[k];
    slot.position = c.lamp.position;
    slot.colour = {c.lamp.colour[0] * f, c.lamp.colour[1] * f, c.lamp.colour[2] * f};
    slot.radius = c.lamp.radius * radius_scale;
    slot.baked = c.lamp.kind == 1 ? 1 : c.lamp.tunnel;
  }
  block.gain = gain;
  block.count = static_cast<std::uint32_t>(count);
}

void fill_street_lamp_block(state::AppState& app, const car_draw::CarDrawView& view) {
  StreetLampInputs in;
  in.level = kvq_game::enhanced::settings::level_of(app.enhancements, "E23");
  auto& block = app.scene_state.scene.lamps;
  if (in.level == 0) {
    block = kvq_renderer::scene::default_lamp_block();
    return;
  }
  in.night = app.race.night_track;
  in.all_lamps = view.all_lamps != 0;
  in.cone = car_draw::view_cone_for_camera(app, view.camera);
  // Distances are still measured from the eye when there is no valid cone to cull with.
  if (!in.cone.valid) in.cone.eye = view.camera.eye;
  const auto& lamps = cover::street_lamps(app);
  fill_street_lamp_block(block, lamps, in, app.scene_state.street_lamp_scratch);
}

}  // namespace open_driftmoor::app::street_lamps
