#pragma once

// The per-frame uniforms: the `Globals` block every scene pipeline binds and
// one `Object` record per drawn item. Both fills are pure and allocate
// nothing; the scene draw prepares their inputs and writes the results.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "kvq_renderer/camera.hpp"
#include "kvq_renderer/gpu/globals.hpp"
#include "kvq_renderer/scene.hpp"

namespace kvq_renderer::gpu {
struct Material;
}

namespace kvq_renderer::gpu::fill {

using Mat4d = camera::Mat4d;

// The near-reflection state as the scene draw hands it over.
struct NearFill {
  std::uint32_t kind = 2;  // 2: absent
  std::array<Vec4, 4> box{};
  std::array<Vec4, 7> eyes{};  // [6] the newest
  float box_weight = 0.0f;     // 0 when the state has no box
  std::uint8_t own_faces = 0;
  std::uint8_t near_sky = 0;
  std::uint8_t debug_mode = 0;
};

struct GlobalsFill {
  Mat4 view_proj{};  // the jitter already applied while temporal is active
  const scene::Scene* scene = nullptr;
  const camera::Camera* camera = nullptr;
  std::array<std::uint8_t, 64> levels{};  // the first 47 are read
  const scene::Rain* rain = nullptr;      // E26 on and the block present
  std::optional<scene::WaterSky> water_sky;  // with mode 2 while E17 is off
  bool hdr_e18 = false;                   // an HDR target with E18 on
  bool hdr_e11 = false;                   // an HDR target with E11 on
  std::uint32_t hdr_target = 0;           // 1: the E7 float scene target
  std::uint32_t tone_curve = 0;           // 1: the filmic curve (E7 level 2)
  bool plain_mirror = false;
  bool env_cube_complete = false;
  bool soft_bound = false;
  float probe_weight = 0.0f;
  std::uint32_t temporal = 0;  // bit 0: active
  std::array<float, 2> jitter{};
  std::array<std::uint32_t, 2> render_size{};
  NearFill near;
};

Globals fill_globals(const GlobalsFill& fill);

// What the object fill reads of an item's material.
struct MaterialEntry {
  float env_weight = 0.0f;
  float lod_bias = 0.0f;
  std::int32_t depth_bias = 0;
  float refl_strength = 0.0f;
  std::uint8_t refl_class = 0;
  std::uint8_t probe_off = 0;
  std::uint8_t soft_kind = 0;   // the blend mode; 3 fades soft
  std::uint8_t alpha_mode = 2;  // bit 0: alpha tested; 2: no material
};

// The entry of a material (its alpha mode reduced to the tested bit, so that
// no stored value reads as "no material"), and of an id past the table.
MaterialEntry material_entry(const Material& material);
inline constexpr MaterialEntry kNoMaterial{};
MaterialEntry material_entry(std::span<const Material> materials, scene::MaterialId id);

// An item's receiver class; whether an item of that class takes the contact
// shadow. The context pointer is the pass's.
using ReceiverFn = float (*)(const void* context, const scene::DrawItem& item);
using ContactFn = bool (*)(const void* context, const scene::DrawItem& item, float receiver_class);

struct ObjectFill {
  Mat4d view_proj{};  // the globals' view-projection, widened
  std::span<const float> roles;
  std::span<const std::uint32_t> reprojection_slots;
  float near = 0.1f;
  float far = 1000.0f;
  float reference_far = 700.0f;
  std::uint8_t sun_mode = 2;  // 2: no sun shadow
  float sun_fade = 0.0f;      // K, 0..1
  bool rain = false;
  std::uint8_t water_sky_mode = 2;  // 2: no water sky
  float lod_bias = 0.0f;            // the pass's own
  bool particles_hdr = false;
  bool flare_boost = false;
  bool soft_particles = false;
  bool receiver_classes = false;
  bool contact_receivers = false;
  bool near_own_faces = false;
  ReceiverFn receiver = nullptr;  // none: class 0
  const void* receiver_context = nullptr;
  ContactFn contact = nullptr;  // none: no item takes it
  const void* contact_context = nullptr;
};

Object fill_object(const ObjectFill& fill, std::uint32_t index, const scene::DrawItem& item,
                   const MaterialEntry& material, std::uint8_t sky_layer);

// The vertex stage's depth offset (`lit_dir.w`) of an item with a material:
// the material's and the item's depth bias, in clip-depth units of the pass.
float depth_offset(const ObjectFill& fill, std::int32_t material_bias, std::int32_t item_bias);

// The scene draw's receiver classifier: 1.0 for layer-lit items (the cars),
// 2.0 (2.25 after the fill's ground-mark rule) for the track's surfaces.
float sun_receiver_class(const scene::DrawItem& item, std::span<const Material> materials);
// The same as a ReceiverFn over a std::span<const Material>.
float sun_receiver_class_fn(const void* materials, const scene::DrawItem& item);

// The scene draw's contact predicate: a track surface (class exactly 2.0)
// that may cast and is not layer-lit. The context is unused.
bool contact_receiver(const scene::DrawItem& item, float receiver_class);
bool contact_receiver_fn(const void* context, const scene::DrawItem& item, float receiver_class);

// The frame's sun-shadow byte as the object fill reads it: 2 without a sun
// shadow; the cars-only sun is drawn as the sun (the shader's one constant
// for both), so it is 1 like the sun; the focus light 0, the moon 3.
// `shadow_mode` is the shadow mode's byte (focus 0, sun 1, cars-only 2,
// moon 3). The fade K applies to the first two only.
std::uint8_t sun_mode_byte(bool sun_on, std::uint8_t shadow_mode);
bool sun_fade_applies(std::uint8_t shadow_mode);

}  // namespace kvq_renderer::gpu::fill
