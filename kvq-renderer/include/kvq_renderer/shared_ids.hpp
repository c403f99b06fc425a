#pragma once

// The holders of textures, meshes and materials that several owners name at
// once (a car model, its render copies, the live twins' cache and the twins a
// model adopts). Each holder holds an id once and releases it once; the free
// (command 15, 16 or 26) is queued only when the last holder lets go, so no
// owner frees what another still draws.

#include <cstdint>
#include <unordered_map>

#include "kvq_renderer/ids.hpp"

namespace kvq_renderer::front {

struct SharedIds {
  std::unordered_map<scene::TextureId, std::uint32_t> textures;
  std::unordered_map<scene::MeshId, std::uint32_t> meshes;
  std::unordered_map<scene::MaterialId, std::uint32_t> materials;
};

struct RendererFront;

// One more holder of the id.
void hold_texture(RendererFront& front, scene::TextureId id);
void hold_mesh(RendererFront& front, scene::MeshId id);
void hold_material(RendererFront& front, scene::MaterialId id);

// One holder lets go; the last one queues the free. An id nobody holds is
// left alone: freeing what no holder counted could free a texture or mesh
// another owner still draws.
void release_texture(RendererFront& front, scene::TextureId id);
void release_mesh(RendererFront& front, scene::MeshId id);
void release_material(RendererFront& front, scene::MaterialId id);

// How many hold the id (0 when none).
std::uint32_t texture_holders(const RendererFront& front, scene::TextureId id);
std::uint32_t mesh_holders(const RendererFront& front, scene::MeshId id);
std::uint32_t material_holders(const RendererFront& front, scene::MaterialId id);

}  // namespace kvq_renderer::front
