/*
 * Carries one light through a frame: sun_frame fades and gates it, plan_cascades lays out cascades
 * and layers, fill_csm_uniform packs both for the shader, and record_sun_passes draws the depth
 * layers. CsmState holds what lasts between frames: the fade and its clock, the image with its
 * empty-layer marks, the filtered casters and a reused index list. Recording panics unless
 * ensure_sun_image has made an image with a layer for each pass, and it reads state.sun_casters
 * and the matrix slots that upload_sun_shadow writes. light_states and shadow_off_flags turn the
 * same plan into shader switches.
 */
#include "kvq_renderer/gpu/csm.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kvq_base/panic.hpp"
#include "kvq_renderer/gpu/classes.hpp"

namespace kvq_renderer::gpu::csm {

namespace {

constexpr std::array<float, 3> kSplits1{40.0f, 140.0f, 400.0f};
constexpr std::array<float, 4> kSplits2{25.0f, 80.0f, 220.0f, 520.0f};
constexpr float kSunMargin = 120.0f;
constexpr float kFocusMargin = 12.0f;
constexpr std::string_view kSunImageLabel = "sun shadow map (ENHANCEMENT E9)";

float sdot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

Vec4 v4(const Vec3& v, float w) { return {v[0], v[1], v[2], w}; }

}  // namespace

// Keeps a unit direction at least 30 degrees below the horizon, so that shadows have a bounded
// length. The horizontal part is rescaled to 0.8660254, the square root of 1 - 0.25, which keeps
// the heading and gives unit length again: {0.96, -0.28, 0} becomes {0.866, -0.5, 0}. A direction
// pointing upwards is turned down in the same way.
Vec3 clamp_elevation(const Vec3& d) {
  if (d[1] <= -0.5f) return d;
  const float h2 = d[0] * d[0] + d[2] * d[2];
  // With almost no horizontal part there is no heading to scale, and the division below would blow
  // up.
  if (h2 < 1e-6f) return d;
  const float k = 0.8660254f / std::sqrt(h2);
  return {d[0] * k, -0.5f, d[2] * k};
}

// Moves the fade towards 0 or 1 at 2 per second, so a full change takes half a second. The first
// call has no clock and moves nothing; a long gap counts as 0.25 s, hence a step of at most 0.5.
// From 0.2 with the light reaching, 0.1 s gives 0.4.
float step_sun_fade(shadowmap::CsmState& s, bool reaches, std::chrono::steady_clock::time_point now) {
  float dt = 0.0f;
  if (s.fade_clock) dt = std::min(std::chrono::duration<float>(now - *s.fade_clock).count(), 0.25f);
  dt = std::max(dt, 0.0f);
  const float target = reaches ? 1.0f : 0.0f;
  const float step = 2.0f * dt;
  s.sun_fade = s.sun_fade < target ? std::min(s.sun_fade + step, target) : std::max(s.sun_fade - step, target);
  s.fade_clock = now;
  return s.sun_fade;
}

// The source is filled in even when the frame comes back with on false, so callers must test on
// before using dir, orig or gate.
SunFrame sun_frame(shadowmap::CsmState& state, const scene::SunSources& sources, const front::LevelBytes& levels,
                   bool shadows_off, std::chrono::steady_clock::time_point now) {
  state.focus_room = sources.sun.tag == scene::kLightFocus;
  SunFrame f;
  f.source = mode::pick_shadow_source(sources, levels);
  const Vec3& d = f.source.dir;
  // These exits leave the fade and its clock untouched, so the fade resumes from its old value
  // later, with the gap capped by step_sun_fade. The negated comparison also turns away a NaN
  // direction.
  if (levels[mode::kE9Index] == 0 || shadows_off || f.source.kind == scene::kLightAbsent || !(sdot(d, d) >= 0.5f)) {
    return f;
  }
  const float fade = step_sun_fade(state, f.source.reaches != 0, now);
  if (fade <= kFadeFloor) return f;
  float gate = fade;
  if (f.source.mode == ShadowMode::Sun || f.source.mode == ShadowMode::CarsOnly) {
    // Dimming weakens the two daylight modes but not Focus or Moon. A fade of 0.8 with a dimming
    // of 0.25 gives a gate of 0.6; a NaN dimming fails the test below and switches the frame off.
    gate = fade * (1.0f - std::clamp(sources.shadow_dimming, 0.0f, 1.0f));
    if (!(gate > kFadeFloor)) return f;
  }
  const float l = std::sqrt(sdot(d, d));
  // orig keeps the true direction of the light, while dir is the raised one that the cascades are
  // built from.
  f.orig = {d[0] / l, d[1] / l, d[2] / l};
  f.dir = clamp_elevation(f.orig);
  f.gate = gate;
  f.on = true;
  return f;
}

CascadePlan plan_cascades(const SunFrame& frame, const front::LevelBytes& levels,
                          const shadowmap::CascadeCamera& camera, float aspect, bool compute_supported,
                          bool car_fade_available) {
  CascadePlan plan;
  if (!frame.on) return plan;
  // Level 1 takes three splits on a 1024 map; level 2 and above take four splits on a 2048 map.
  const bool big = levels[mode::kE9Index] >= 2;
  const std::span<const float> splits = big ? std::span<const float>(kSplits2) : std::span<const float>(kSplits1);
  plan.map_size = big ? 2048 : 1024;
  const std::uint8_t e51 = levels[mode::kE51Index];
  const ShadowMode m = frame.source.mode;
  if (m == ShadowMode::Focus) {
    const auto& fd = frame.source.focus;
    plan.cascades.items[0] = shadowmap::focus_cascade(fd.centre, fd.radius, frame.dir, plan.map_size, kFocusMargin);
    plan.cascades.count = 1;
  } else {
    // A cars-only sun asks for the first two splits whichever set is in use.
    const std::size_t n = m == ShadowMode::CarsOnly ? 2 : splits.size();
    plan.cascades = shadowmap::cascade_matrices(camera, aspect, frame.dir, splits, n, plan.map_size, kSunMargin);
  }
  const auto count = static_cast<std::uint32_t>(plan.cascades.count);
  if (count == 0) return plan;
  plan.layers = count;
  // The share needs level 1 exactly: at level 2 it is 0 even when both capabilities are there.
  const float share = e51 == 1 && compute_supported && car_fade_available ? 1.0f : 0.0f;
  if (m == ShadowMode::Sun && e51 > 0) {
    // The car layers follow the cascades. Four cascades give six layers and a carsh of {2, 4,
    // share, 0}: two car layers, the first at index 4. record_sun_passes reads the count and first
    // index back from these floats.
    plan.layers = count + 2;
    plan.extra_car_layers = true;
    plan.carsh = {static_cast<float>(std::min<std::uint32_t>(2, count)), static_cast<float>(plan.layers - 2), share,
                  0.0f};
  } else if (m == ShadowMode::CarsOnly) {
    // Here the cascades themselves hold just cars, so the car layers start at layer 0 and none are
    // added.
    plan.carsh = {2.0f, 0.0f, share, 0.0f};
  }
  return plan;
}

// Remakes the image on any difference in size or layer count, smaller ones included. True tells
// the caller that the layer views are new, so bindings made from the former ones no longer show
// the live map.
bool ensure_sun_image(shadowmap::CsmState& state, const layer::Device& device, std::uint32_t size,
                      std::uint32_t layers) {
  if (state.image && state.image->size == size && state.image->layers == layers) return false;
  state.image = shadowmap::create_shadow_image(device, kSunImageLabel, size, layers);
  return true;
}

// Begins with a zeroed block, so lanes that a mode does not set read as 0. The cover boxes, their
// count in misc[0] and their bounds are left at zero too; cover::upload_cover_boxes has to write
// them into the returned block before it is uploaded.
Csm fill_csm_uniform(const SunFrame& frame, const CascadePlan& plan, const scene::SunSources& sources) {
  Csm c{};
  const std::size_t n = plan.cascades.count;
  if (n > 4) kvq_base::panic("a fifth cascade");
  for (std::size_t i = 0; i < n; ++i) {
    const auto& k = plan.cascades.items[i];
    c.mats[i] = k.light_vp;
    c.info[i] = {k.texel, k.depth_range, k.split_end, 0.0f};
  }
  // The spare w lanes carry scalars: the cascade count in dir and the gate in orig.
  c.dir = v4(frame.dir, static_cast<float>(n));
  c.orig = v4(frame.orig, frame.gate);
  const float last = n > 0 ? plan.cascades.items[n - 1].split_end : 0.0f;
  const auto& src = frame.source;
  // Strength is the share of the baked light that the gain supplies, at most 0.6. Base 1 and gain
  // 1 give 0.5; base 1 and gain 3 would give 0.75 and are held at 0.6. Without a bake, or with a
  // sum near zero, it stays 0.6.
  const auto relative_strength = [&] {
    float strength = 0.6f;
    if (sources.bake) {
      const float l = sources.bake->base_luma, g = sources.bake->gain;
      if (l + g > 1e-4f) {
        const float v = std::min(0.6f, 1.0f - std::clamp(l / (l + g), 0.0f, 1.0f));
        if (!std::isnan(v)) strength = v;
      }
    }
    return strength;
  };
  switch (src.mode) {
    case ShadowMode::Focus: {
      const float texel0 = n > 0 ? plan.cascades.items[0].texel : 1.0f;
      c.params = {src.focus.strength, last * 0.85f, 0.0f, 0.25f};
      c.misc[1] = 3.0f;
      // Dividing by the texel size of the cascade turns the two radii into texel counts: 0.5 over
      // a texel of 0.25 is 2.
      c.extra = {src.focus.soft_radius / texel0, src.focus.core_radius / texel0, src.focus.penumbra,
                 src.focus.blob_fade};
      break;
    }
    case ShadowMode::Sun:
      // The second entry is a distance scaled from the last split: a split_end of 400 gives 240.
      c.params = {relative_strength(), last * 0.6f, src.level != 0 ? 2.0f : 0.0f, 0.25f};
      // Bit 0 of the level says that the bake takes part; without it bake and bake_k stay zero.
      if ((src.level & 1) != 0 && sources.bake) {
        const auto& b = *sources.bake;
        c.bake = v4(b.direction, b.base_luma);
        c.bake_k = {b.gain, 0.8f * b.ground_factor, 0.0f, 0.0f};
      }
      break;
    case ShadowMode::CarsOnly:
      c.params = {relative_strength(), last * 0.6f, 0.0f, 0.25f};
      break;
    case ShadowMode::Moon: {
      // The level indexes the three-entry tables below. pick_shadow_source already caps it at 2,
      // so the panic guards against a source built elsewhere.
      if (src.level > 2) kvq_base::panic("a moon level above 2");
      constexpr std::array<float, 3> kStrength{0.0f, 0.22f, 0.35f};
      constexpr std::array<float, 3> kCold{0.0f, 0.08f, 0.15f};
      c.params = {kStrength[src.level], last * 0.6f, 0.0f, 0.4f};
      c.misc[1] = 2.0f;
      c.moon = {kStrength[src.level], kCold[src.level], 2.5f, 0.0f};
      c.moon_col = {0.66f, 0.8f, 1.0f, 0.0f};
      break;
    }
  }
  c.carsh = plan.carsh;
  if (plan.carsh[2] > 0.5f) {
    for (auto& k : c.carsh_k) k = {1.0f, 1.0f, 1.0f, 1.0f};
  }
  return c;
}

// Sends the bytes before head and from tail on, and skips the gap between, whose old content stays
// in the buffer. If there is no gap, or tail lies past the struct, the whole block goes in one
// write.
void write_csm_uniform(shadowmap::UniformBlock& block, const layer::Device& device, const Csm& csm,
                       std::size_t head, std::size_t tail) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&csm);
  if (head >= tail || tail >= sizeof(Csm)) {
    shadowmap::write_uniform_block(block, device, std::span(bytes, sizeof(Csm)));
    return;
  }
  device.write_buffer(block.buffer, 0, std::span(bytes, head));
  device.write_buffer(block.buffer, tail, std::span(bytes + tail, sizeof(Csm) - tail));
  // The split path bypasses write_uniform_block, so the block is marked as written here.
  block.written = true;
}

// The boxes argument decides where the first write ends, so it must agree with the count in
// csm.misc[0]. One matrix slot per cascade is enough, since the car layers reuse the slots of the
// first cascades.
void upload_sun_shadow(shadowmap::CsmState& state, const layer::Device& device, const Csm& csm, std::size_t boxes,
                       const CascadePlan& plan) {
  write_csm_uniform(state.csm, device, csm, csm_head_bytes(boxes), kCsmTailStart);
  for (std::size_t i = 0; i < plan.cascades.count; ++i) {
    shadowmap::write_matrix_slot(state.light_slots, device, i, plan.cascades.items[i].light_vp);
  }
}

void sun_shadow_off(shadowmap::CsmState& state, const layer::Device& device) {
  shadowmap::zero_block_once(state.csm, device);
}

void build_sun_casters(std::span<const ShadowCaster> all, const ShadowSource& source,
                       std::vector<ShadowCaster>& out) {
  out.clear();
  // An odd sun_kind brings its own radius and height limits, and a caster must meet both.
  // Otherwise a radius above 60 is dropped unless the caster is upright.
  const bool limits = source.mode == ShadowMode::CarsOnly && source.sun_kind % 2 == 1;
  for (const auto& c : all) {
    if ((c.flat & 1) != 0) continue;
    const bool keep = limits ? c.radius <= source.limits[0] && c.height <= source.limits[1]
                             : c.radius <= 60.0f || c.upright != 0;
    if (keep) out.push_back(c);
  }
}

// Tests the caster's bounding sphere against the cascade's box in light space. With a half extent
// of 50, a radius of 3 is kept up to 53 from the centre on either axis.
bool caster_in_cascade(const PassContext& ctx, const ShadowCaster& c) {
  // When limits have picked the casters by size, their class is not asked for again.
  if (ctx.cars_only && !ctx.limits_chose && c.class_byte == 0) return false;
  const Cascade& k = *ctx.cascade;
  const float e = k.half_extent;
  if (std::fabs(sdot(k.right, c.centre) - k.centre[0]) > e + c.radius) return false;
  if (std::fabs(sdot(k.up, c.centre) - k.centre[1]) > e + c.radius) return false;
  // Nothing is cut on the sun's side: pancaking holds such casters.
  return k.near + k.depth_range >= sdot(k.dir, c.centre) - c.radius;
}

// Returns the number of passes recorded, which can be lower than the number of layers because
// layers that stay empty are skipped.
std::size_t record_sun_passes(shadowmap::CsmState& state, const SunFrame& frame, const CascadePlan& plan,
                              shadowmap::DepthPasses& passes, shadowmap::CasterDraw& draw) {
  if (!state.image) kvq_base::panic("shadow map made");
  auto& image = *state.image;
  constexpr std::array<std::string_view, 4> kCascadeMarks{"csm cascade 0", "csm cascade 1", "csm cascade 2",
                                                          "csm cascade 3+"};
  constexpr std::array<std::string_view, 2> kCarMarks{"csm cars 0", "csm cars 1+"};
  const bool cars_only_mode = frame.source.mode == ShadowMode::CarsOnly;
  const bool limits = cars_only_mode && frame.source.sun_kind % 2 == 1;
  std::size_t recorded = 0;
  const auto one = [&](std::size_t cascade, std::size_t layer, bool cars_only, std::string_view mark) {
    if (layer >= image.layers) kvq_base::panic("shadow layer past the image");
    const PassContext ctx{&plan.cascades.items[cascade], cars_only, limits};
    state.caster_indices.clear();
    for (const auto& c : state.sun_casters) {
      if (caster_in_cascade(ctx, c)) state.caster_indices.push_back(c.draw_index);
    }
    if (state.caster_indices.empty()) {
      // A layer that has just lost its last caster still gets one pass with no draws, to replace
      // its old depth. The mark then skips it until a caster returns.
      if (image.empty[layer] != 0) return;
      image.empty[layer] = 1;
    } else {
      image.empty[layer] = 0;
    }
    const std::string_view label = cars_only ? "sun shadow cars-only pass" : "sun shadow pass";
    shadowmap::record_depth_pass(passes, draw, label, mark, image.layer_views[layer],
                                 shadowmap::matrix_slot_group(state.light_slots, cascade), state.caster_indices);
    ++recorded;
  };
  for (std::size_t i = 0; i < plan.cascades.count; ++i) one(i, i, cars_only_mode, kCascadeMarks[std::min<std::size_t>(i, 3)]);
  if (plan.extra_car_layers) {
    const auto count = static_cast<std::size_t>(plan.carsh[0]);
    const auto first = static_cast<std::size_t>(plan.carsh[1]);
    // Cascade j is drawn again with its own matrix but with cars alone, into layer first + j: with
    // four cascades, 0 goes to layer 4 and 1 to layer 5.
    for (std::size_t j = 0; j < count; ++j) one(j, first + j, true, kCarMarks[std::min<std::size_t>(j, 1)]);
  }
  return recorded;
}

LightStates light_states(const CascadePlan& plan, const SunFrame& frame, bool spots, bool lamps, bool contacts) {
  LightStates s;
  // A frame can be on and still have no cascades, which counts as no sun.
  s.sun = frame.on && plan.cascades.count > 0;
  s.mode = frame.source.mode;
  s.car_layers = plan.carsh[0] > 0.5f;
  s.spots = spots;
  s.lamps = lamps;
  s.contacts = contacts;
  return s;
}

// Collects the flags of the features that have nothing to show. A plain sun with car layers,
// spots, lamps and contacts turns off MOON and FOCUS alone. The lookups run once, on the first
// call.
std::uint32_t shadow_off_flags(const LightStates& s) {
  using classes::scene_shader_flags;
  static const std::uint32_t kCsm = scene_shader_flags("CSM"), kMoon = scene_shader_flags("MOON"),
                             kCarsh = scene_shader_flags("CARSH"), kFocus = scene_shader_flags("FOCUS"),
                             kSpot = scene_shader_flags("SPOT"), kLamps = scene_shader_flags("LAMPS"),
                             kLshad = scene_shader_flags("LSHAD"), kContact = scene_shader_flags("CONTACT");
  std::uint32_t off = 0;
  if (!s.sun) {
    off |= kCsm | kMoon | kCarsh | kFocus;
  } else {
    if (s.mode != ShadowMode::Moon) off |= kMoon;
    if (!s.car_layers) off |= kCarsh;
    if (s.mode != ShadowMode::Focus) off |= kFocus;
  }
  if (!s.spots) off |= kSpot;
  // Lamp shadows cannot outlast the lamps, so both flags go together.
  if (!s.lamps) off |= kLamps | kLshad;
  if (!s.contacts) off |= kContact;
  return off;
}

}  // namespace kvq_renderer::gpu::csm
