/*
 * Turns scene, camera and quality levels into the records the shaders read: one set of globals for
 * the frame and one object record for a draw item. fill_object combines the item with its material
 * entry, a depth offset and two callbacks that classify how the item receives sun and contact
 * shadows; the functions ending in _fn give the classifiers here that callback shape. Nothing is
 * kept between calls. Many vectors pack unrelated values, so a value's slot matters as much as the
 * value.
 */
#include "kvq_renderer/gpu/fill.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kvq_renderer/gpu/core.hpp"
#include "kvq_renderer/gpu/levels.hpp"

namespace kvq_renderer::gpu::fill {

namespace {

constexpr Mat4 kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// 0..1; not a number gives 0.
float clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

Vec4 v4(const scene::Vec3& v, float w) { return {v[0], v[1], v[2], w}; }

bool all_zero(const scene::Vec3& v) { return v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f; }

// A layer light whose direction is all zero counts as no light, so the receiver classes treat such
// an item as unlit.
bool layer_lit(const scene::DrawItem& item) {
  return item.layer_light && !all_zero(item.layer_light->direction);
}

// The sum is taken in 64 bits because signed 32-bit overflow is undefined: 2147483647 + 1 gives
// 2147483647.
std::int32_t saturating_sum(std::int32_t a, std::int32_t b) {
  const std::int64_t s = std::int64_t{a} + b;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(s, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

float coat_alpha(std::uint8_t e8) { return e8 == 1 ? 0.03f : e8 == 2 ? 0.08f : 0.2f; }

}  // namespace

Globals fill_globals(const GlobalsFill& fill) {
  const scene::Scene& s = *fill.scene;
  const camera::Camera& cam = *fill.camera;
  const auto on = [&](std::size_t row) { return fill.levels[row] != 0; };
  Globals g;
  g.view_proj = fill.view_proj;
  g.view = camera::view_matrix(cam);
  g.sun_dir = v4(s.sun_dir, 0.0f);
  float keeps_range = 0.0f;
  // Any one of the four conditions inside is enough, but only with hdr_target at 1; otherwise the
  // slot stays 0.
  if (fill.hdr_target == 1) {
    keeps_range = fill.tone_curve == 1 || on(levels::kE10) || on(levels::kE11) || fill.hdr_e18 ? 1.0f : 0.0f;
  }
  g.ambient = {s.ambient, cam.near, fill.plain_mirror ? 1.0f : 0.0f, keeps_range};
  g.cam_pos = v4(cam.eye, 1.0f);
  g.headlight = s.projector.value_or(kIdentity);
  // The third slot holds the gain inverted: a gain of 0.25 gives 0.75, and a gain that is not a
  // number gives 1.
  g.headlight_on = {s.projector ? 1.0f : 0.0f, s.projector ? static_cast<float>(s.head_decal) : 0.0f,
                    1.0f - clamp01(s.projector_gain), 0.0f};
  g.beacon = s.beacon.value_or(kIdentity);
  g.beacon_on = {s.beacon ? 1.0f : 0.0f, 0.0f, 0.0f, 0.0f};
  if (s.fog) g.fog = v4(s.fog->colour, s.fog->density);
  if (s.sky_fog) g.sky_fog = v4(s.sky_fog->colour, s.sky_fog->density);
  // Until the cube is complete, g.refl keeps the value a new Globals starts with.
  if (on(levels::kE8) && fill.env_cube_complete) {
    g.refl = {s.reflection, 0.9004040f, fill.probe_weight, coat_alpha(fill.levels[levels::kE8])};
  }
  g.soft = {cam.near, cam.far, fill.soft_bound ? 1.0f : 0.0f, 0.0f};
  if (fill.water_sky) {
    const auto& w = *fill.water_sky;
    g.water = {1.0f, all_zero(w.sun) ? 0.0f : 1.0f, static_cast<float>(w.mode),
               fill.levels[levels::kE17] >= 2 ? 1.0f : 0.0f};
    g.water_zenith = v4(w.zenith, 0.0f);
    g.water_horizon = v4(w.horizon, 0.0f);
    g.water_sun = v4(w.sun, 0.0f);
  }
  const auto& sun = s.sun_sources.sun;
  if (fill.hdr_e18 && sun.tag == scene::kLightSun) g.fx_sun = {-sun.dir[0], -sun.dir[1], -sun.dir[2], 1.0f};
  if (on(levels::kE19) && sun.tag == scene::kLightSun) {
    const auto& d = sun.dir;
    const float k = 1.0f / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Normalised and negated: a direction of (0, -2, 0) has k = 0.5 and gives (0, 1, 0). A zero
    // direction makes k infinite, which isnormal rejects, so the vector becomes zero while the
    // last slot still holds 0.5.
    g.fogsun = std::isnormal(k) && k > 0.0f ? Vec4{-d[0] * k, -d[1] * k, -d[2] * k, 0.5f} : Vec4{0, 0, 0, 0.5f};
  }
  if (fill.rain != nullptr) {
    const auto& r = *fill.rain;
    // The clamped counts bound the array writes below and are also what goes into g.rain, so the
    // record never announces more lamps or edges than were filled in.
    const auto lamps = static_cast<std::size_t>(std::min<std::uint64_t>(r.lamp_count, 12));
    const auto edges = static_cast<std::size_t>(std::min<std::uint64_t>(r.edge_count, 8));
    g.rain = {fill.levels[levels::kE26] >= 2 ? 1.5f : 1.0f, r.clock, static_cast<float>(lamps),
              static_cast<float>(edges)};
    g.rain_zenith = v4(r.zenith, 0.0f);
    g.rain_horizon = v4(r.horizon, 0.0f);
    for (std::size_t i = 0; i < lamps; ++i) {
      // The reach is stored squared: 5 becomes 25.
      g.rain_lamp_pos[i] = v4(r.lamps[i].position, r.lamps[i].reach * r.lamps[i].reach);
      g.rain_lamp_col[i] = v4(r.lamps[i].colour, 0.0f);
    }
    for (std::size_t i = 0; i < edges; ++i) {
      const auto& e = r.edges[i];
      g.rain_edge_pos[i] = v4(e.position, e.half_width);
      g.rain_edge_dir[i] = v4(e.direction, e.wet_before);
      g.rain_edge_val[i] = {e.wet_after, 0.0f, 0.0f, 0.0f};
    }
  }
  if ((fill.temporal & 1u) != 0) {
    g.temporal = {fill.jitter[0], fill.jitter[1], static_cast<float>(fill.render_size[0]),
                  static_cast<float>(fill.render_size[1])};
  }
  if (fill.near.kind != 2) {
    const auto& n = fill.near;
    const float sky = n.near_sky == 1 ? 2.0f : n.near_sky == 2 ? 3.0f : 1.0f;
    g.near = {sky, static_cast<float>(n.own_faces), n.box_weight, static_cast<float>(n.debug_mode)};
    g.near_box = n.box;
    g.near_eye = n.eyes;
  }
  return g;
}

// Only the low bit of alpha_mode is kept, so an entry made from a real material holds 0 or 1 and
// can't be mistaken for the 2 that fill_object reads as "no material".
MaterialEntry material_entry(const Material& m) {
  return MaterialEntry{m.env_weight, m.lod_bias, m.depth_bias, m.refl_strength, m.refl_class, m.probe_off,
                       m.blend_mode, static_cast<std::uint8_t>(m.alpha_mode & 1u)};
}

MaterialEntry material_entry(std::span<const Material> materials, scene::MaterialId id) {
  return id < materials.size() ? material_entry(materials[id]) : kNoMaterial;
}

// Bias steps of 2^-15, scaled by the ratio of the two depth ranges. With near 1, far 2 and
// reference_far 3 the factors are 2 and 1.5, so a bias of 3 gives 3 * 2^-15 * 2 / 1.5 = 2^-13.
// When far equals reference_far the factors cancel. Neither may equal near, which would divide by
// zero.
float depth_offset(const ObjectFill& fill, std::int32_t material_bias, std::int32_t item_bias) {
  const std::int32_t bias = saturating_sum(material_bias, item_bias);
  const float near = fill.near;
  const float reference = fill.reference_far;
  return static_cast<float>(bias) * 0x1p-15f * (fill.far / (fill.far - near)) / (reference / (reference - near));
}

Object fill_object(const ObjectFill& fill, std::uint32_t index, const scene::DrawItem& item,
                   const MaterialEntry& material, std::uint8_t sky_layer) {
  const bool none = material.alpha_mode == 2;
  const bool sun_shadow = fill.sun_mode != 2;
  std::optional<float> asked;
  // Asks the callback at most once an item and only if some field needs the class; later uses
  // share the answer. A null callback gives 0.
  const auto receiver = [&] {
    if (!asked) asked = fill.receiver != nullptr ? fill.receiver(fill.receiver_context, item) : 0.0f;
    return *asked;
  };
  constexpr Vec4 kZero{};

  // Every member is computed first and the record made at once: zeroing
  // 352 bytes an item first is a tenth of the fill's time.
  Mat4d model;  // every element written below
  for (std::size_t i = 0; i < 16; ++i) model[i] = item.model[i];
  // Narrowed to float only after the multiplication, so large translations can cancel before they
  // are rounded.
  const Mat4d product = camera::mul_mat4_f64(fill.view_proj, model);
  Mat4 mvp;
  for (std::size_t i = 0; i < 16; ++i) mvp[i] = static_cast<float>(product[i]);

  const Vec4 env_mix{none ? 0.0f : material.env_weight, static_cast<float>(item.headlit), item.uv_offset[0],
                     item.uv_offset[1]};
  Vec4 light = item.light;
  // With sun_fade 0.5 and dim_amount 0.2 the factor is 1 - 0.5 * 0.8 = 0.6. A dim_amount of 1 or
  // more leaves the light as it is.
  if ((item.flags & 0x10u) != 0 && sun_shadow) light[3] *= 1.0f - fill.sun_fade * (1.0f - clamp01(item.dim_amount));

  Vec4 lit_a = kZero, lit_d = kZero, lit_dir = kZero;
  if (item.layer_light) {
    const auto& l = *item.layer_light;
    lit_a = v4(l.ambient, 1.0f);
    lit_d = v4(l.diffuse, 0.0f);
    lit_dir = v4(l.direction, 0.0f);
  }
  // The receiver class goes to every item, layer-lit or not: the track's
  // surfaces and ground decals carry no layer light, and the shader's track
  // shadow reads their class here.
  if (sun_shadow) {
    // These items get a fixed class of 3 and the receiver callback is not asked for this slot.
    if ((item.flags & 0x20u) != 0 && (fill.sun_mode & 1u) != 0) {
      lit_d[3] = 3.0f;
    } else {
      const float c = receiver();
      // 2.25 sets apart the class 2 items that have bit 0x01 but neither 0x02 nor 0x08: flags 0x05
      // qualify, 0x09 do not.
      lit_d[3] = c == 2.0f && (item.flags & 0x0Bu) == 0x01u ? 2.25f : c;
    }
  }
  if (!none) lit_dir[3] = depth_offset(fill, material.depth_bias, item.depth_bias);

  float lod = 0.0f;
  bool tested = item.alpha_test == 1;
  if (!none) {
    lod = fill.lod_bias != 0.0f ? material.lod_bias + fill.lod_bias : material.lod_bias;
    // With a material, its alpha bit or any non-zero item value turns the test on; without one,
    // only an item value of exactly 1 does.
    tested = (material.alpha_mode & 1u) != 0 || item.alpha_test != 0;
  }
  // The added half keeps a tested item with reference 0 (stored as 0.5) apart from an untested one
  // (stored as 0).
  const Vec4 shadow_on{item.blob_planes ? 1.0f : 0.0f, static_cast<float>(item.head_decal_lit), lod,
                       tested ? static_cast<float>(item.alpha_ref) + 0.5f : 0.0f};

  const bool contact = fill.contact_receivers && fill.contact != nullptr &&
                       fill.contact(fill.contact_context, item, receiver());
  const Vec4 sky_on{static_cast<float>(sky_layer), static_cast<float>(item.sky_item), item.fog_w,
                    contact ? 1.0f : 0.0f};

  // The first match wins, so the order decides: water, then flag 0x04, then 0x40, then the
  // material. An item with both rain flags gets 4, and one that matches nothing keeps zeros.
  Vec4 refl = kZero;
  if (item.water_surface == 1 && fill.water_sky_mode != 2) {
    refl = {3.0f, 1.0f, 0.0f, 0.0f};
  } else if (fill.rain && (item.flags & 0x04u) != 0) {
    refl = {4.0f, 0.0f, 0.0f, item.wetness};
  } else if (fill.rain && (item.flags & 0x40u) != 0) {
    refl = {5.0f, 0.0f, 0.0f, item.wetness};
  } else if (!none) {
    refl = {static_cast<float>(material.refl_class), material.refl_strength,
            material.probe_off == 0 && layer_lit(item) ? 1.0f : 0.0f,
            fill.near_own_faces ? static_cast<float>(item.own_faces) : 0.0f};
  }

  const float fade = fill.soft_particles ? std::max(item.soft_fade, 0.0f) : 0.0f;
  // Roles and reprojection slots are looked up by item index; a list shorter than the item count
  // gives 0 for the rest.
  const Vec4 soft{fade, fade > 0.0f && !none && material.soft_kind == 3 ? 2.0f : 0.0f,
                  fill.receiver_classes ? receiver() : 0.0f, index < fill.roles.size() ? fill.roles[index] : 0.0f};

  // With particles_hdr set, a particle value of 1 puts 6 in the second slot, while a value of 3
  // leaves that at 0 and puts 3 in the third.
  const Vec4 hdr{fill.flare_boost ? item.flare_boost : 0.0f, item.particle == 1 && fill.particles_hdr ? 6.0f : 0.0f,
                 item.particle >= 2 && fill.particles_hdr ? static_cast<float>(item.particle) : 0.0f,
                 index < fill.reprojection_slots.size() ? static_cast<float>(fill.reprojection_slots[index]) : 0.0f};

  // Initialised by position: the order must match the members of Object. Many neighbours have the
  // same type, so a swapped pair would still compile.
  return Object{item.model,
                env_mix,
                light,
                lit_a,
                lit_d,
                lit_dir,
                item.blob_planes ? item.blob_planes->plane_u : kZero,
                item.blob_planes ? item.blob_planes->plane_v : kZero,
                shadow_on,
                item.sky ? item.sky->plane_u : kZero,
                item.sky ? item.sky->plane_v : kZero,
                sky_on,
                refl,
                soft,
                hdr,
                mvp};
}

// Gives 0, 1 or 2. A material outside the table gives 0, and one without the scene flag, or any
// sky item, gets 1 at most. Past that, bit 0x08 is looked at before the layer light, so a
// layer-lit item that carries it can still become class 2.
float sun_receiver_class(const scene::DrawItem& item, std::span<const Material> materials) {
  if (item.material >= materials.size()) return 0.0f;
  const Material& m = materials[item.material];
  const bool overlay = item.overlay != 0;
  if (m.scene_flag != 1 || item.sky_item != 0) {
    return layer_lit(item) && (item.flags & 0x08u) == 0 && !overlay && item.sky_item == 0 && m.blend_mode == 0
               ? 1.0f
               : 0.0f;
  }
  if ((item.flags & 0x08u) != 0) {
    if (overlay) return 0.0f;
    // Blob planes let even a blended material keep class 2 here.
    return m.blend_mode == 0 || item.blob_planes ? 2.0f : 0.0f;
  }
  if (layer_lit(item)) return !overlay && m.blend_mode == 0 ? 1.0f : 0.0f;
  if ((item.flags & 0x01u) == 0 || overlay) return 0.0f;
  return m.blend_mode == 0 ? 2.0f : 0.0f;
}

// The pointer must lead to the span object itself, not to the first material, and that span must
// be alive during the call.
float sun_receiver_class_fn(const void* materials, const scene::DrawItem& item) {
  return sun_receiver_class(item, *static_cast<const std::span<const Material>*>(materials));
}

bool contact_receiver(const scene::DrawItem& item, float receiver_class) {
  return (item.flags & 0x08u) == 0 && !layer_lit(item) && receiver_class == 2.0f;
}

bool contact_receiver_fn(const void*, const scene::DrawItem& item, float receiver_class) {
  return contact_receiver(item, receiver_class);
}

// 2 means no sun shadow to fill_object, so a shadow mode of 2 is folded into 1 to keep it from
// reading as off.
std::uint8_t sun_mode_byte(bool sun_on, std::uint8_t shadow_mode) {
  if (!sun_on) return 2;
  return shadow_mode == 2 ? 1 : shadow_mode;
}

// Expects the raw shadow mode: in the result of sun_mode_byte, 2 stands for no sun and would
// wrongly count here.
bool sun_fade_applies(std::uint8_t shadow_mode) { return shadow_mode == 1 || shadow_mode == 2; }

}  // namespace kvq_renderer::gpu::fill
