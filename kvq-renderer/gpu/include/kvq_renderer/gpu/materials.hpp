#pragma once

// Materials and their bind groups (group 2), the per-texture sky-map groups
// (group 3) and the rebuild of the frame's "globals" group (group 0).

#include <cstdint>

#include "kvq_renderer/gpu/core.hpp"

namespace kvq_renderer::gpu::materials {

layer::BindGroup build_material_bind_group(const Core& core, front::TextureId base, std::uint64_t address_flags,
                                           front::TextureId env);
layer::BindGroup build_alt_material_bind_group(const Core& core, front::TextureId base,
                                               std::uint64_t address_flags, front::TextureId env);

// The record command 20 makes (its groups built), in the last freed slot
// if any; its id.
front::MaterialId create_material(Core& core, const front::MaterialDesc& desc);
// Command 21: a copy of the source with another base texture; none for a
// source outside the table.
std::optional<front::MaterialId> derive_material(Core& core, front::MaterialId source, front::TextureId texture);

// Command 26: the slot holds a bare material on the default texture until a
// committed free (command 17) hands its id to a new one. An id outside the
// table or freed already is ignored.
void free_material(Core& core, front::MaterialId id);
void commit_material_frees(Core& core);

// Every material, or only those on the texture when `only` is set.
void rebuild_material_bind_groups(Core& core, bool only, front::TextureId texture);

const layer::BindGroup& sky_bind_group(Core& core, front::TextureId texture);

void rebuild_frame_bind_group(Core& core);
// The frame group with the soft depth bound (E12's blended pass), kept and
// made again only when the view or the core's frame group is another one.
const layer::BindGroup& soft_frame_bind_group(Core& core, const layer::TextureView& soft_depth);

}  // namespace kvq_renderer::gpu::materials
