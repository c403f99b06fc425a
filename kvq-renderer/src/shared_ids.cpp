/*
 * Counts the holders of texture, mesh and material ids, and frees an id when its last holder lets
 * go. Textures and meshes are freed by a queued command, materials through free_material.
 */
#include "kvq_renderer/shared_ids.hpp"

#include "kvq_renderer/front.hpp"

namespace kvq_renderer::front {
namespace {

// True only on the step from one holder to none, which also erases the entry. After two holds, the
// first release gives false and the second true. A third finds no entry and gives false, so the
// count cannot wrap below zero.
template <class Map>
bool last_release(Map& holders, std::uint32_t id) {
  const auto it = holders.find(id);
  if (it == holders.end()) return false;
  if (--it->second != 0) return false;
  holders.erase(it);
  return true;
}

template <class Map>
std::uint32_t count_of(const Map& holders, std::uint32_t id) {
  const auto it = holders.find(id);
  return it == holders.end() ? 0 : it->second;
}

}  // namespace

// A new entry starts at zero, so the first hold makes it 1.
void hold_texture(RendererFront& front, TextureId id) { ++front.shared_ids.textures[id]; }
void hold_mesh(RendererFront& front, MeshId id) { ++front.shared_ids.meshes[id]; }
void hold_material(RendererFront& front, MaterialId id) { ++front.shared_ids.materials[id]; }

void release_texture(RendererFront& front, TextureId id) {
  if (last_release(front.shared_ids.textures, id)) push_command(front, FreeTexture{id});
}

void release_mesh(RendererFront& front, MeshId id) {
  if (last_release(front.shared_ids.meshes, id)) push_command(front, FreeMesh{id});
}

void release_material(RendererFront& front, MaterialId id) {
  if (last_release(front.shared_ids.materials, id)) free_material(front, id);
}

std::uint32_t texture_holders(const RendererFront& front, TextureId id) {
  return count_of(front.shared_ids.textures, id);
}
std::uint32_t mesh_holders(const RendererFront& front, MeshId id) { return count_of(front.shared_ids.meshes, id); }
std::uint32_t material_holders(const RendererFront& front, MaterialId id) {
  return count_of(front.shared_ids.materials, id);
}

}  // namespace kvq_renderer::front
