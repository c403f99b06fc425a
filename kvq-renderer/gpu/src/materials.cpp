/*
 * Builds the bind groups that draws use for materials, sky maps and per-frame globals, and keeps
 * them in tables on Core. A material's groups are built from its texture ids and address flags, so
 * a change to the textures or to the levels read here needs rebuild_material_bind_groups to take
 * effect. Freeing takes two steps: free_material puts a stub in the slot, and
 * commit_material_frees later offers the id for reuse. Sky groups are made on first use. The frame
 * group is replaced by rebuild_frame_bind_group, and the soft variant notices that replacement by
 * comparing handles.
 */
#include "kvq_renderer/gpu/materials.hpp"

#include <algorithm>

#include "kvq_base/panic.hpp"
#include "kvq_renderer/id_slots.hpp"

namespace kvq_renderer::gpu::materials {

namespace {

// The texture the groups bind for a base texture: its enhanced twin while
// E41 is on.
front::TextureId bound_texture(const Core& core, front::TextureId base) {
  // A texture without a twin falls through to its own id, so callers need not check for one.
  if (core.levels[kE41Index] != 0) {
    if (const auto it = core.enhanced_textures.find(base); it != core.enhanced_textures.end()) return it->second;
  }
  return base;
}

// The last valid id is size - 1; a larger one panics here rather than reading past the table.
const TextureEntry& entry_of(const Core& core, front::TextureId id) {
  if (id >= core.textures.size()) kvq_base::panic("material texture outside the texture table");
  return core.textures[id];
}

// Slots 0 and 1 carry the base view and its sampler, 2 and 3 the env view and a fixed scene
// sampler. The env id goes straight to the table, so the enhanced swap applies to the base texture
// alone.
layer::BindGroup make_group(const Core& core, const TextureEntry& base, const layer::Sampler& sampler,
                            front::TextureId env) {
  const layer::BindGroupEntry entries[4] = {{0, {}, 0, 0, base.view, {}},
                                            {1, {}, 0, 0, {}, sampler},
                                            {2, {}, 0, 0, entry_of(core, env).view, {}},
                                            {3, {}, 0, 0, {}, core.samplers.scene[0]}};
  return core.device.create_bind_group("material", core.layouts.material, entries);
}

}  // namespace

layer::BindGroup build_material_bind_group(const Core& core, front::TextureId base, std::uint64_t address_flags,
                                           front::TextureId env) {
  // The entry is that of the texture really bound, so with a twin it is the twin's mip_mode that
  // picks the sampler below.
  const TextureEntry& t = entry_of(core, bound_texture(core, base));
  // Bit 0 is clamp u and bit 1 clamp v, giving an index from 0 to 3 into each group of four
  // samplers.
  const std::size_t i = address_flags & 3;
  // E2 outranks the texture's own mode. With E2 off, mip_mode 2, both clamps set and
  // special_fx_full at 0, the index is 3 + 4, so scene[7]; with special_fx_full at 1 it is
  // scene[3].
  const layer::Sampler& sampler = core.levels[kE2Index] != 0 ? core.samplers.e2[i]
                                  : t.mip_mode != 2          ? core.samplers.e2_base[i]
                                                             : core.samplers.scene[i + (core.special_fx_full == 1 ? 0 : 4)];
  return make_group(core, t, sampler, env);
}

layer::BindGroup build_alt_material_bind_group(const Core& core, front::TextureId base,
                                               std::uint64_t address_flags, front::TextureId env) {
  const TextureEntry& t = entry_of(core, bound_texture(core, base));
  const std::size_t i = address_flags & 3;
  // Here mip_mode 2 and E2 lead to the same point samplers, and special_fx_full plays no part.
  const layer::Sampler& sampler = t.mip_mode == 2 || core.levels[kE2Index] != 0 ? core.samplers.scene_point[i]
                                                                                 : core.samplers.e2_point_base[i];
  return make_group(core, t, sampler, env);
}

namespace {

// Only committed ids are offered for reuse; those still in released_material_ids are not passed
// on.
front::MaterialId place_material(Core& core, Material m) {
  return take_slot(core.materials, core.free_material_ids, std::move(m));
}

}  // namespace

// Copies the description with its gaps filled and its ranges capped, then builds the groups from
// the stored values, so a later rebuild from the same fields uses the same inputs.
front::MaterialId create_material(Core& core, const front::MaterialDesc& d) {
  Material m;
  m.base_texture = d.base_texture.value_or(core.default_texture_id);
  m.env_texture = d.env_texture.value_or(core.default_texture_id);
  // Without an env texture the default one is bound only to fill the slot, and the zero weight
  // overrides whatever the description asked for.
  m.env_weight = d.env_texture ? d.env_weight : 0.0f;
  m.refl_strength = d.refl_strength;
  m.refl_class = d.refl_class;
  m.probe_off = d.probe_off;
  m.refl_bytes = d.refl_bytes;
  // Indices above 2 become 2; blend_mode is capped at 3 in the same way below.
  m.sky_map_index = std::min<std::uint64_t>(d.sky_map_index, 2);
  m.lod_bias = d.lod_bias;
  m.depth_bias = d.depth_bias;
  // Only the low bit of each clamp counts: u alone gives 1, v alone 2, both 3.
  m.address_flags = std::uint64_t{d.clamp_u & 1u} | (std::uint64_t{d.clamp_v & 1u} << 1);
  m.blended = d.blended;
  m.cull = d.cull;
  m.scene_flag = d.scene_flag;
  m.sky_map = d.sky_map;
  m.alpha_mode = d.alpha_mode;
  m.flip_cull = d.flip_cull;
  m.alt_group = d.alt_group;
  m.blend_mode = std::min<std::uint8_t>(d.blend_mode, 3);
  m.bind_group = build_material_bind_group(core, m.base_texture, m.address_flags, m.env_texture);
  if (m.alt_group == 1) {
    m.alt_bind_group = build_alt_material_bind_group(core, m.base_texture, m.address_flags, m.env_texture);
  }
  return place_material(core, std::move(m));
}

// Makes a new material that differs from its source only in the base texture. An id past the table
// gives nullopt.
std::optional<front::MaterialId> derive_material(Core& core, front::MaterialId source, front::TextureId texture) {
  if (source >= core.materials.size()) return std::nullopt;
  // A copy, not a reference: place_material takes the table itself and may change it.
  Material m = core.materials[source];
  m.base_texture = texture;
  m.bind_group = build_material_bind_group(core, texture, m.address_flags, m.env_texture);
  // The copied group still binds the source's texture, so it is dropped before the optional
  // rebuild.
  m.alt_bind_group.reset();
  if (m.alt_group == 1) m.alt_bind_group = build_alt_material_bind_group(core, texture, m.address_flags, m.env_texture);
  return place_material(core, std::move(m));
}

// The slot stays filled after the free, so a draw that still names the id finds a complete bind
// group. An unknown or already freed id is ignored, which keeps it from entering the lists twice.
void free_material(Core& core, front::MaterialId id) {
  // The front refuses the same ids, so both lists stay alike.
  if (id >= core.materials.size() || freed_already(core.released_material_ids, core.free_material_ids, id)) {
    return;
  }
  // A bare material on the default texture: the old groups held the
  // material's textures alive after their own frees.
  Material stub;
  stub.base_texture = stub.env_texture = core.default_texture_id;
  stub.bind_group = build_material_bind_group(core, stub.base_texture, 0, stub.env_texture);
  core.materials[id] = std::move(stub);
  // Parked here, not in the free list, so that create_material cannot take the slot before the
  // commit.
  core.released_material_ids.push_back(id);
}

// Makes the parked ids reusable, in the order they were freed. Clearing the list afterwards keeps
// the next commit from adding them again.
void commit_material_frees(Core& core) {
  core.free_material_ids.insert(core.free_material_ids.end(), core.released_material_ids.begin(),
                                core.released_material_ids.end());
  core.released_material_ids.clear();
}

// With only set, materials are matched by the base id they store, not by the id of a twin;
// otherwise texture is ignored and each slot is rebuilt, stubs included.
void rebuild_material_bind_groups(Core& core, bool only, front::TextureId texture) {
  for (auto& m : core.materials) {
    if (only && m.base_texture != texture) continue;
    m.bind_group = build_material_bind_group(core, m.base_texture, m.address_flags, m.env_texture);
    if (m.alt_bind_group) {
      m.alt_bind_group = build_alt_material_bind_group(core, m.base_texture, m.address_flags, m.env_texture);
    }
  }
}

// Returns a reference into the cache, so use it before another call resizes the table.
const layer::BindGroup& sky_bind_group(Core& core, front::TextureId texture) {
  if (texture < core.sky_bind_groups.size() && core.sky_bind_groups[texture]) return *core.sky_bind_groups[texture];
  // Looked up before the resize: a bad id panics without growing the cache.
  const TextureEntry& t = entry_of(core, texture);
  const layer::BindGroupEntry entry{0, {}, 0, 0, t.view, {}};
  if (core.sky_bind_groups.size() <= texture) core.sky_bind_groups.resize(std::size_t{texture} + 1);
  core.sky_bind_groups[texture] = core.device.create_bind_group("sky map", core.layouts.sky_map, std::span(&entry, 1));
  return *core.sky_bind_groups[texture];
}

namespace {

shadowmap::GlobalsResources frame_resources(const Core& core) {
  const auto chosen = [&](const std::optional<front::TextureId>& choice) {
    // Unlike entry_of, an id outside the table falls back to the default view here instead of
    // panicking.
    if (choice && *choice < core.textures.size()) return core.textures[*choice].view;
    return core.buffers.projector_default.view;
  };
  shadowmap::GlobalsResources r;
  r.globals = core.buffers.globals;
  r.night_map = core.buffers.headlight_map;
  r.projector = chosen(core.projector_texture);
  r.projector_sampler =
      core.special_fx_full == 1 ? core.samplers.projector_mip_linear : core.samplers.projector_mip_nearest;
  r.headlight = chosen(core.headlight_texture);
  r.refl = core.refl_faces ? core.refl_faces->array_view : core.buffers.refl_dummy.view;
  r.soft = core.buffers.soft_dummy.view;
  r.probe_sh = core.probe_sh ? core.probe_sh->sh : core.buffers.probe_sh_dummy;
  r.csm = &core.csm;
  r.spot = &core.spot;
  r.lamps = &core.lamp_shadows;
  r.contacts = core.contacts.buffer;
  return r;
}

}  // namespace

// Call this after replacing a resource that frame_resources reads; the group keeps the earlier one
// until then.
void rebuild_frame_bind_group(Core& core) {
  core.frame_bind_group =
      shadowmap::create_globals_bind_group(core.device, frame_resources(core), core.layouts.globals);
}

// The frame group with the given depth in the soft slot, cached between calls. It is rebuilt when
// the depth view changes or when the frame group was replaced, since either would leave the cached
// group with old resources.
const layer::BindGroup& soft_frame_bind_group(Core& core, const layer::TextureView& soft_depth) {
  auto& st = core.scene_pass_state;
  if (!st.soft_group || st.soft_view.raw() != soft_depth.raw() ||
      st.soft_frame_group.raw() != core.frame_bind_group.raw()) {
    shadowmap::GlobalsResources r = frame_resources(core);
    r.soft = soft_depth;
    st.soft_group = shadowmap::create_globals_bind_group(core.device, r, core.layouts.globals);
    st.soft_view = soft_depth;
    st.soft_frame_group = core.frame_bind_group;
  }
  return st.soft_group;
}

}  // namespace kvq_renderer::gpu::materials
