// The GPU material of each CRP material a car's parts use.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "kvq_formats/bytes.hpp"
#include "kvq_world/world/car_model/parts.hpp"

namespace kvq_game::world::car_model::parts {
namespace {

namespace crp = kvq_formats::crp;
namespace front_ns = kvq_renderer::front;

struct Extension {
  std::uint32_t blend_mode = 0;
  std::int32_t layer = 0;
  std::uint32_t face_mode = 0;
  std::int32_t extra = 0;
};

// The four fields are little-endian words from byte 4 on; the first word of the block is not used.
std::optional<Extension> extension_of(const crp::CrpMaterial& m) {
  if (!m.extra_260) return std::nullopt;
  const std::span<const std::uint8_t> d = *m.extra_260;
  using kvq_formats::bytes::le_u32;
  return Extension{le_u32(d, 4), static_cast<std::int32_t>(le_u32(d, 8)), le_u32(d, 12),
                   static_cast<std::int32_t>(le_u32(d, 16))};
}

std::optional<LightBinding> light_of(const crp::CrpMaterial& m) {
  if (!m.extra_300) return std::nullopt;
  const std::span<const std::uint8_t> d = *m.extra_300;
  return LightBinding{kvq_formats::bytes::le_f32(d, 0), kvq_formats::bytes::le_f32(d, 4),
                      kvq_formats::bytes::le_u32(d, 8)};
}

}  // namespace

// Fills the descriptor from the material's name, its texture and its optional extension block. It
// creates nothing and leaves ctx alone, so car_material can call it before caching. A texture
// index past the list leaves the base texture at its default.
front_ns::MaterialDesc car_material_desc(const crp::CrpMaterial& m, const CarMaterialContext& ctx) {
  const std::string& name = m.name;
  const TextureRef* ref =
      m.value_40 < ctx.texture_refs.size() ? &ctx.texture_refs[m.value_40] : nullptr;
  const bool wheel_or_window = name == "CarWheel" || name == "CarWindow";
  const bool has_alpha = wheel_or_window ? true : (ref != nullptr && ref->translucent);
  const bool env_ext = name == "CarExtEnv" || name == "CarExtEnvNS";
  const bool env_on = name == "CarWindow" || (env_ext && ctx.env_enabled);
  const float reflect = m.value_284;
  // A NaN reflectivity takes the last map.
  const std::uint64_t k = reflect < 0.05f ? 0 : reflect < 0.95f ? 1 : 2;
  const auto ext = extension_of(m);

  front_ns::MaterialDesc d;
  if (ref != nullptr) d.base_texture = ref->texture;
  if (env_on) {
    d.env_texture = ctx.common_textures[k];
    d.sky_map = 1;
  }
  // Strength does not depend on env_enabled, which gates only the environment texture. CarExt
  // takes its strength without a sign check, but needs an extension with a negative extra.
  if (env_ext && reflect > 0) {
    d.refl_strength = reflect;
    d.refl_class = 1;
  } else if (name == "CarWindow" && reflect > 0) {
    d.refl_strength = reflect;
    d.refl_class = 2;
  } else if (name == "CarExt" && ext && ext->extra < 0) {
    d.refl_strength = reflect;
    d.refl_class = 1;
  }
  d.probe_off = name == "CarIntShd" || name == "CarInt" ? 1 : 0;
  d.sky_map_index = k;
  d.env_weight = 1.0f;
  d.lod_bias = m.value_64;
  d.depth_bias = ctx.extras_enabled && ext ? ext->extra : 0;
  std::uint32_t w68 = 0, w72 = 0;
  std::memcpy(&w68, m.value_68.data(), 4);
  std::memcpy(&w72, m.value_68.data() + 4, 4);
  // A zero word turns clamping on; any other value turns it off.
  d.clamp_u = w68 == 0 ? 1 : 0;
  d.clamp_v = w72 == 0 ? 1 : 0;
  // Without an extension, alpha alone decides: translucent materials blend and are not culled,
  // opaque ones the reverse.
  if (!ext) {
    d.blended = has_alpha ? 1 : 0;
    d.cull = has_alpha ? 0 : 1;
    d.blend_mode = 0;
  } else {
    d.cull = ext->face_mode == 1 ? 1 : 0;
    // Track objects ignore the texture's alpha and take a blend mode from the layer, held to 0 to
    // 3; a layer of 7 becomes 3.
    if (ctx.is_track_object) {
      d.blended = ext->blend_mode == 2 ? 1 : 0;
      d.blend_mode = static_cast<std::uint8_t>(std::clamp(ext->layer, 0, 3));
    } else {
      d.blended = has_alpha || ext->blend_mode == 2 ? 1 : 0;
      d.blend_mode = 0;
    }
  }
  d.scene_flag = 1;
  d.alpha_mode = 1;
  return d;
}

// Creates each material on first use and returns the cached id afterwards. The cache key is the
// index alone, so the flags in ctx must stay the same for as long as the cache lives.
MaterialId car_material(front_ns::RendererFront& front, CarMaterialContext& ctx, std::int16_t index) {
  if (ctx.skip_materials) return 0;
  if (auto it = ctx.material_cache.find(index); it != ctx.material_cache.end()) return it->second;
  // An index outside the list still gets a usable opaque material, cached under that index so that
  // repeated lookups do not create more.
  if (index < 0 || static_cast<std::size_t>(index) >= ctx.materials.size()) {
    front_ns::MaterialDesc plain;
    plain.cull = 1;
    plain.env_weight = 1.0f;
    plain.scene_flag = 1;
    plain.alpha_mode = 1;
    const MaterialId id = front_ns::create_material(front, plain);
    ctx.material_cache[index] = id;
    return id;
  }
  const crp::CrpMaterial& m = ctx.materials[static_cast<std::size_t>(index)];
  const MaterialId id = front_ns::create_material(front, car_material_desc(m, ctx));
  if (auto light = light_of(m)) ctx.material_lights[id] = *light;
  // These ids are collected for later use by the context's owner; CarExtEnv joins only while the
  // environment is enabled.
  if (m.name == "CarIntShd" || m.name == "CarWindow" || m.name == "CarExt" ||
      (m.name == "CarExtEnv" && ctx.env_enabled)) {
    ctx.env_materials.insert(id);
  }
  ctx.material_cache[index] = id;
  return id;
}

}  // namespace kvq_game::world::car_model::parts
