#pragma once

// Releasing textures and meshes without shifting the tables: a released slot
// keeps its index and points at a shared stub until command 17 makes the id
// reusable; and meshes with buffers of their own, sent with the command.

#include <array>
#include <span>

#include "kvq_renderer/gpu/core.hpp"

namespace kvq_renderer::gpu::resources {

// Command 15. Ignored for the default texture, an id outside the table and
// a texture already released. The slot copies the white stub; staged levels
// for it and its sky group are dropped.
void free_texture(Core& core, front::TextureId id);

// Command 16. Ignored outside the table and for a released mesh. The slot
// points at the two 8-byte "released mesh" buffers; arena space goes to the
// free chunks, buffers of its own are released.
void free_mesh(Core& core, front::MeshId id);

// Command 17: the ids released so far become reusable, the last one first.
void commit_frees(Core& core);

// The bounding sphere of 48-byte vertices: the box's midpoint and 1.25 times
// the farthest distance from it (not-a-number values skipped).
std::array<float, 4> dynamic_mesh_sphere(std::span<const std::uint8_t> vertex_bytes);

// Command 22: appended at the end of the mesh table (never a reused id). No
// vertices or no indices make a 4-byte zeroed buffer of that kind.
front::MeshId create_dynamic_mesh(Core& core, const front::DynamicMesh& mesh);

}  // namespace kvq_renderer::gpu::resources
