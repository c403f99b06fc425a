/*
 * Turns one frame's car draw lists into the scene's light blocks: headlight spots, contact shadows
 * and the cars' sun shadows. fill_car_light_blocks is the way in and rewrites all three blocks on
 * each call. The lists are sorted in place, and the lamp list is also cut to the view cone, so a
 * caller finds them changed afterwards. Fade progress lives in app.car_draw between calls and is
 * driven by the scene clock in milliseconds, while each block is built afresh.
 */
#include "open_driftmoor/app/lights.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_renderer/front.hpp"
#include "kvq_settings/enhanced/settings.hpp"
#include "kvq_world/world/frame_services.hpp"
#include "open_driftmoor/app/car_draw/detail.hpp"
#include "open_driftmoor/app/car_lights.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::lights {
namespace {

using car_draw::LampEntry;
using car_draw::Vec3;

float distance_sq(const Vec3& a, const Vec3& b) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}

// Stable, in place and without allocating: the lists hold a race's cars.
template <class T, class Key>
void insertion_sort(std::vector<T>& v, Key key) {
  // The strict comparison stops at an equal key, so ties keep their order. Keys 3, 1, 2 become 1,
  // 3, 2 after the first pass and 1, 2, 3 after the second.
  for (std::size_t i = 1; i < v.size(); ++i) {
    T x = std::move(v[i]);
    const float k = key(x);
    std::size_t j = i;
    for (; j > 0 && k < key(v[j - 1]); --j) v[j] = std::move(v[j - 1]);
    v[j] = std::move(x);
  }
}

kvq_renderer::scene::HeadlightSpot spot_of(const LampEntry& lamp) {
  return {lamp.position, {lamp.values[0], lamp.values[1], lamp.values[2]}, lamp.intensity};
}

// Spots, lamp pairs and the unlit list are built in one pass over the lamps, then step 4 reads the
// pairs and the unlit list to dim the halos. The order matters: slots must be handed out before a
// halo can tell whether its lamp got one.
void fill_car_lamps(state::AppState& app, const car_draw::CarDrawView& view, const car_draw::CarDrawContext& context,
                    car_draw::CarDrawLists& lists) {
  auto& spots = app.scene_state.scene.spots;
  spots = {};
  auto& kept = app.car_draw;
  auto& pairs = kept.lamp_pairs;
  auto& unlit = kept.unlit_lamps;
  auto& own = kept.player_lamps;
  pairs.clear();
  unlit.clear();
  own.clear();
  const bool night = app.race.night_track;
  const double now = context.scene_ms;

  // 1. The player's own lamps take the first slots.
  std::size_t used = 0;
  if (app.race.player_car && app.race.player_model) {
    const auto& car = *app.race.player_car;
    const auto& model = *app.race.player_model;
    // Either source can switch the lamps on, and only its lowest bit counts.
    const std::uint8_t bit = (car.light_switch | car.light_mark) & 1u;
    // A model whose headlight extent is zero skips the fade and counts as fully lit, leaving the
    // stored fade as it was.
    const float level = model.headlight_extent != 0.0f ? player_lamp_level(kept.player_lamp_fade, bit, now) : 1.0f;
    const Vec3& lamp = view.player_pose.lamp_position;
    float tunnel = 0.0f;
    if (kvq_game::enhanced::settings::level_of(app.enhancements, "E24") != 0 && !night) {
      tunnel = car_draw::fade_with_hold(kept.tunnel_fades, 0, under_cover(app, lamp), now);
    }
    car_lights::CarLightState state;
    car_lights::LampSwitches switches;
    switches.headlights = bit != 0;
    car_lights::update_car_light_state(state, tunnel, level, switches, &car.vehicle.damage);
    // By day the lamps keep a base strength of 0.3 and gain the rest under cover: a cover fade of
    // 0.5 gives 0.3 + 0.35 = 0.65. At night the strength is 1 and the cover fade is not consulted.
    const float strength =
        night ? 1.0f : 0.3f + 0.7f * car_draw::fade_with_hold(kept.cover_fades, 0, under_cover(app, lamp), now);
    // The model's lamps sit on the body where it is drawn (as every other
    // car's do), a body lift above the pose's base point.
    car_lights::emit_car_lamps(model, view.player_pose.draw_position, view.player_pose.rotation, state, strength, own);
    for (const LampEntry& l : own) {
      if (used < 2) spots.spots[used++] = spot_of(l);
      pairs.emplace_back(l.position, l.intensity);
    }
    // Taken before other cars add their spots, so it counts the player's alone, from 0 to 2.
    spots.shadow_pairs = static_cast<std::uint8_t>(used);
  }

  // 2, 3. Every car's lamps, nearest the eye first, in the cone.
  for (const LampEntry& l : lists.lamps) pairs.emplace_back(l.position, l.intensity);
  // The pairs were gathered before this cut, so a halo can still find its lamp's intensity when
  // the lamp lies outside the cone.
  car_draw::retain_in_view_cone(lists.lamps, car_draw::view_cone_for_camera(app, view.camera));
  const Vec3 eye = view.camera.eye;
  // Squared distance gives the same order as distance and saves the root.
  insertion_sort(lists.lamps, [&](const LampEntry& l) { return distance_sq(l.position, eye); });
  for (const LampEntry& l : lists.lamps) {
    if (used < kCarLampSlots) {
      spots.spots[used++] = spot_of(l);
    } else {
      // A lamp that finds no free slot is remembered by position, so step 4 treats its halo as
      // unlit and lets it stay visible.
      unlit.push_back(l.position);
    }
  }
  spots.count = static_cast<std::uint8_t>(used);

  // 4. A halo fades out as its lamp's real light fades in.
  for (const auto& halo : lists.halos) {
    float level = 0.0f;
    bool lit = false;
    for (const auto& [position, intensity] : pairs) {
      // A halo belongs to a lamp only if the positions are exactly equal, and the first match
      // decides. With no match the level stays 0 and the halo is not dimmed.
      if (position != halo.position) continue;
      level = std::clamp(intensity, 0.0f, 1.0f);
      lit = level > 0.0f && std::find(unlit.begin(), unlit.end(), halo.position) == unlit.end();
      break;
    }
    // The fade is called for every halo, before any of the skips below, so an unlit one also
    // passes its state on.
    const float result = level * car_draw::fade(kept.halo_fades, halo.fade_id, lit, now);
    // Written as a negated test so that a NaN result is skipped too.
    if (!(result > 0.0f) || !app.front) continue;
    auto& slots = app.front->mesh_slots;
    constexpr std::size_t kBytes = car_draw::kHaloVertices * sizeof(car_draw::LightVertex);
    // The slot must exist and hold at least the bytes about to be written.
    if (halo.mesh_id >= slots.size() || slots[halo.mesh_id].vertex_bytes < kBytes) continue;
    auto& copy = kept.halo_scratch;
    // Dimming works on a scratch copy, so the list's own mesh keeps its full values. A result of
    // 0.25 leaves 0.75 of the scaled component.
    copy = halo.mesh;
    for (auto& v : copy) v.values[11] *= 1.0f - result;
    kvq_renderer::front::update_mesh_data(
        *app.front, halo.mesh_id,
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(copy.data()), kBytes));
  }
}

// The nearest kContactSlots cars get a slot and the rest are dropped. The block is zeroed first,
// so unused slots hold nothing from the last frame.
void fill_contacts(state::AppState& app, car_draw::CarDrawLists& lists) {
  auto& block = app.scene_state.scene.contacts;
  kvq_renderer::scene::zero_contact_block(block);
  insertion_sort(lists.contact_shadows, [](const car_draw::ContactShadowEntry& e) { return e.distance_sq; });
  std::size_t n = 0;
  for (const auto& e : lists.contact_shadows) {
    if (n == kvq_renderer::scene::kContactSlots) break;
    const auto& f = e.frame;
    auto& c = block.cars[n++];
    c.origin = f.ground_centre;
    c.half_width = f.half_width;
    c.right = f.axes[0];
    c.half_length = f.half_length;
    c.up = f.axes[1];
    c.tyre_radius = f.wheel_height;
    c.forward = f.axes[2];
    for (std::size_t w = 0; w < 4; ++w) {
      // Two floats per wheel, packed in wheel order: wheel 3 fills entries 6 and 7.
      c.patches[2 * w] = f.wheels[w][0];
      c.patches[2 * w + 1] = f.wheels[w][1];
    }
  }
  block.count = static_cast<std::uint8_t>(n);
}

void fill_car_shadows(state::AppState& app, const car_draw::CarDrawContext& context, car_draw::CarDrawLists& lists) {
  auto& block = app.scene_state.scene.car_sun;
  kvq_renderer::scene::default_car_sun_block(block);
  // The tick is widened to double before the frame fraction is added: tick 128 with alpha 0.5
  // gives 128.5 / 64 = 2.0078125.
  block.clock = (static_cast<double>(app.race.race_tick) + context.alpha) / 64.0;
  insertion_sort(lists.sun_shadows, [](const car_draw::CarSunShadowEntry& e) { return e.distance_sq; });
  std::size_t n = 0;
  for (const auto& e : lists.sun_shadows) {
    if (n == kvq_renderer::scene::kCarSunSlots) break;
    auto& s = block.entries[n++];
    s.half_width = e.frame.half_width;
    s.half_length = e.frame.half_length;
    s.road_point = e.frame.ground_centre;
    s.right = e.frame.axes[0];
    s.up = e.frame.axes[1];
    s.forward = e.frame.axes[2];
    s.key = static_cast<std::uint8_t>(e.shadow_id);
  }
  block.count = static_cast<std::uint8_t>(n);
}

}  // namespace

// Ramps linearly between 0 and 1 over 1000 ms when the switch bit changes. Starting from dark, a
// bit set at 5000 reads 0.25 at 5250. A flip during the ramp is only noted in last_bit; the ramp
// runs to its end and the next one starts from there, so the level never jumps.
float player_lamp_level(car_draw::LampFade& fade, std::uint8_t bit, double now_ms) {
  const auto level_at = [&](double now) {
    if (!fade.running) return fade.to;
    // A duration of zero gives 2.0, which counts as finished and avoids the division.
    const double elapsed = fade.duration_ms > 0.0 ? (now - fade.start_ms) / fade.duration_ms : 2.0;
    if (elapsed > 1.0000001) {
      // Reading the level is also what ends a fade, so the check after the read below depends on
      // that call coming first.
      fade.running = false;
      return fade.to;
    }
    return static_cast<float>(fade.from + (fade.to - fade.from) * elapsed);
  };
  if (bit != fade.last_bit) {
    fade.last_bit = bit;
    if (!fade.running) {
      fade.from = level_at(now_ms);
      fade.to = bit != 0 ? 1.0f : 0.0f;
      fade.start_ms = now_ms;
      fade.duration_ms = 1000.0;
      fade.running = true;
    }
  }
  const float level = level_at(now_ms);
  // A change noted during the fade starts once it has ended.
  if (!fade.running && (fade.last_bit != 0 ? 1.0f : 0.0f) != fade.to) {
    fade.from = fade.to;
    fade.to = fade.last_bit != 0 ? 1.0f : 0.0f;
    fade.start_ms = now_ms;
    fade.duration_ms = 1000.0;
    fade.running = true;
  }
  return level;
}

bool under_cover(const state::AppState& app, const Vec3& p) {
  if (!app.race.track_world) return false;
  // Only this one bit of the surface value decides; without a track world nothing is cover.
  return (kvq_game::world::frame_services::surface_above(*app.race.track_world, p[0], p[1], p[2]) & 0x8000u) != 0;
}

void fill_car_light_blocks(state::AppState& app, const car_draw::CarDrawView& view,
                           const car_draw::CarDrawContext& context, car_draw::CarDrawLists& lists) {
  // With the spots off, the lamp step does not run at all: the spots are emptied, no halo mesh is
  // touched and the lamp fades are not asked. Contacts and sun shadows are filled either way.
  if (context.headlight_spots_on) {
    fill_car_lamps(app, view, context, lists);
  } else {
    app.scene_state.scene.spots = {};
  }
  fill_contacts(app, lists);
  fill_car_shadows(app, context, lists);
}

}  // namespace open_driftmoor::app::lights
