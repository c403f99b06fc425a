/*
 * Judges each frame how much of the sun shows and draws a chain of sprites through the screen
 * centre at that brightness. A reference block of texels is stored first, and later test blocks
 * are compared with it, so no chain is drawn until a reference has come back. Finished read-backs
 * are taken in before new requests are decided, because an answer clears the wait that would hold
 * back the next request. The progress is kept in the race's visuals and carries over from frame to
 * frame.
 */
#include "open_driftmoor/app/render_scene/flare.hpp"

#include <bit>
#include <cmath>

#include "kvq_base/log.hpp"
#include "open_driftmoor/app/loop_state.hpp"
#include "open_driftmoor/app/render_scene.hpp"
#include "open_driftmoor/app/render_scene/view.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::render_scene::flare {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::lens_flare");

using LensFlareState = race_stages::visuals::LensFlareState;

Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// With no time on record a request is due at once. take_results clears the record when an answer
// arrives, so the gap only delays a repeat while one is still unanswered.
bool due(const std::optional<std::chrono::nanoseconds>& last, std::chrono::nanoseconds now) {
  return !last || now - *last >= kRequestGap;
}

// A definition with no texture in either layer is passed over, so a later one with the same tag
// can still serve. Null means the element is not drawn.
const effects::EffectSpriteDef* element_definition(const effects::EffectsState& fx, std::uint32_t tag) {
  for (const auto& d : fx.definitions) {
    if (d.tag == tag && (d.layers[0].texture || d.layers[1].texture)) return &d;
  }
  return nullptr;
}

}  // namespace

// Packs the four bytes lowest first, so {1, 2, 3, 4} becomes 0x04030201 and two texels can be
// compared as one integer.
Texels texels_of(const kvq_renderer::front::LensSample& sample) {
  Texels out{};
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto& t = sample.texels[i];
    out[i] = std::uint32_t{t[0]} | std::uint32_t{t[1]} << 8 | std::uint32_t{t[2]} << 16 | std::uint32_t{t[3]} << 24;
  }
  return out;
}

// Until a reference is stored the old count stays as it is. A texel counts only when all four of
// its bytes are equal.
void count_block_matches(LensFlareState& state, const Texels& texels) {
  if (state.block_state != 1) return;
  std::uint8_t n = 0;
  for (std::size_t i = 0; i < texels.size(); ++i) n += texels[i] == state.reference_texels[i] ? 1 : 0;
  state.matches = n;
}

// An answer clears its own kind's waiting time even when its texels go unused: a second reference
// does not replace the stored one, and a test that comes before any reference counts nothing.
void take_results(LensFlareState& state, std::span<const kvq_renderer::front::LensSample> results) {
  for (const auto& r : results) {
    if (r.reference != 0) {
      state.last_reference_request.reset();
      if (!state.sun_block_stored) {
        state.reference_texels = texels_of(r);
        state.block_state = 1;
        state.sun_block_stored = true;
        KVQ_DEBUG("lens flare: the sun's block stored", field("texels", state.reference_texels.size()));
      }
    } else {
      state.last_test_request.reset();
      if (state.sun_block_stored) {
        count_block_matches(state, texels_of(r));
        KVQ_DEBUG("lens flare: test", field("matches", state.matches), field("mode", state.sun_block_stored));
      }
    }
  }
}

// The negated comparisons make a NaN depth or coordinate count as off screen. The bounds are half
// open: x = 0 is on the screen, x = 640 is not.
bool sun_off_screen(const effects::SunScreen& sun) {
  const float x = sun.screen[0], y = sun.screen[1];
  return !(sun.depth > 0.0f) || sun.depth >= 700.0f || !(x >= 0.0f) || x >= 640.0f || !(y >= 0.0f) || y >= 480.0f;
}

// The two requests never share a frame, since one needs the block missing and the other needs it
// stored. The test value is 1 when a test goes out, 2 when none does, and 0 only beside a
// reference request. Being off screen holds back the reference but not the tests.
Requests decide_requests(LensFlareState& state, bool off_screen, bool flare_flag, std::chrono::nanoseconds now) {
  Requests r;
  if (!off_screen && !state.sun_block_stored && due(state.last_reference_request, now)) {
    r.reference = 1;
    state.last_reference_request = now;
  }
  if (state.sun_block_stored && flare_flag) {
    if (due(state.last_test_request, now)) {
      r.test = 1;
      state.last_test_request = now;
    } else {
      r.test = 2;
    }
  } else {
    r.test = r.reference == 1 ? 0 : 2;
  }
  return r;
}

// With on = 10, off = 5 and phase 0, ticks 0 to 10 of each 15-tick period are lit and 11 to 14 are
// dark. An element with both lengths 0 stays lit, which also avoids a remainder by zero.
bool element_dark(const effects::EffectSpriteDef& def, std::uint64_t race_ticks) {
  const std::uint64_t period = std::uint64_t{def.on} + def.off;
  if ((def.on == 0 && def.off == 0) || period == 0) return false;
  return (race_ticks + def.phase) % period > def.on;
}

// Scales the sun's offset from the centre of the 640 x 480 frame: 1 lands on the sun, 0 on the
// centre, a negative factor on the far side. With the sun at x = 420, a factor of -0.5 gives 270.
std::array<float, 2> element_screen(float factor, const std::array<float, 2>& sun) {
  return {320.0f + factor * (sun[0] - 320.0f), 240.0f + factor * (sun[1] - 240.0f)};
}

std::chrono::nanoseconds now(const state::AppState& app) {
  if (app.scene_state.monotonic_clock) return app.scene_state.monotonic_clock();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

void lens_flare_phase(state::AppState& app, bool flare_flag) {
  auto& s = app.scene_state;
  auto& state = app.race.visuals.lens_flare;
  if (s.sky_off || !state.enabled || !loop_state::race_scene(app) || !app.race.sky_model) return;
  // 1. The read-backs that came home (a headless front queues none).
  const bool front = has_drawing_front(app);
  if (front) {
    const auto results = kvq_renderer::front::drain_gpu_results(*app.front);
    take_results(state, results);
  }
  // 2. The sun and the requests.
  if (!app.race.sky) return;
  // The sky's own sun (its two ground components), not the frame's shading.
  const float sun_a = std::bit_cast<float>(app.race.sky->tail_words[0]);
  const float sun_b = std::bit_cast<float>(app.race.sky->tail_words[1]);
  if (std::fabs(sun_a) < 0.02f && std::fabs(sun_b) < 0.02f) return;  // straight overhead
  if (!front) return;
  const float aspect =
      static_cast<float>(app.front->surface_width) / static_cast<float>(std::max<std::uint32_t>(app.front->surface_height, 1));
  // The same camera must serve the sun's projection and the sprites below, or the chain would
  // drift off the sun while the view shakes.
  const auto& camera = app.shake_view.active ? app.shake_view.camera : s.camera;
  const std::array<float, 4> viewport{0.0f, 0.0f, 640.0f, 480.0f};
  const auto sun = effects::sun_screen_position(app, camera, aspect, viewport);
  if (!sun) return;
  const Requests r = decide_requests(state, sun_off_screen(*sun), flare_flag, now(app));
  s.scene.lens_probe = kvq_renderer::scene::LensProbe{sun->screen[0], sun->screen[1], r.reference, r.test};

  // 3. The chain, as bright as the sun shows.
  if (!state.sun_block_stored || !flare_flag) return;
  // The factor is 1/16, so 8 matching texels give a fade of 0.5 and 16 give 1.
  const float visibility = static_cast<float>(state.matches) * 0.0625f;
  const Vec3 forward = view::normalise({camera.target[0] - camera.eye[0], camera.target[1] - camera.eye[1],
                                        camera.target[2] - camera.eye[2]});
  const Vec3 r_axis = view::normalise(cross(forward, camera.up));
  const Vec3 up = cross(r_axis, forward);
  const float sign = s.scene.mirror_view != 0 ? 1.0f : -1.0f;
  const Vec3 across{r_axis[0] * sign, r_axis[1] * sign, r_axis[2] * sign};
  const float tan_y = std::tan(camera.fov * 0.5f);
  const float tan_x = aspect * tan_y;
  // This depth lies beyond the near plane in both cases: near = 0.25 gives 1, near = 1.5 gives 3.
  const float d = camera.near < 1.0f ? 1.0f : 2.0f * camera.near;
  auto& out = s.extra_sky;  // the chain's own list, free until the mirror
  out.clear();
  for (std::size_t i = 0; i < kElements; ++i) {
    const auto* def = element_definition(app.effects, kFirstElementTag + static_cast<std::uint32_t>(i));
    if (def == nullptr || element_dark(*def, app.race.race_tick)) continue;
    const auto at = element_screen(state.positions[i], sun->screen);
    // Frame pixels become view coordinates from -1 to 1 with v pointing up: x = 480 gives u = 0.5
    // and y = 120 gives v = 0.5.
    const float u = 2.0f * at[0] / 640.0f - 1.0f;
    const float v = 1.0f - 2.0f * at[1] / 480.0f;
    effects::FlareSpriteParams p;
    p.definition = def;
    p.screen = at;
    for (std::size_t k = 0; k < 3; ++k) {
      // Both side axes stand at right angles to the unit forward axis, so each element lies
      // exactly d deep; the tangents stretch u and v to the edges of the view at that depth.
      p.world[k] = camera.eye[k] + d * (forward[k] + u * tan_x * across[k] + v * tan_y * up[k]);
    }
    p.size_scale = d;
    p.fade = visibility;
    p.depth_state = true;
    effects::push_flare_sprites(app, out, camera, aspect, viewport, p);
  }
  s.scene.draws.insert(s.scene.draws.end(), out.begin(), out.end());
}

// No field of the track's sky settings is known to switch the flare off, so
// a race with a sky model has its flare flag set.
void lens_flare_pass(state::AppState& app) { lens_flare_phase(app, true); }

}  // namespace open_driftmoor::app::render_scene::flare
