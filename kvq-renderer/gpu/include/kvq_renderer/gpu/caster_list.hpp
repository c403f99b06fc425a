#pragma once

// The frame's shadow casters: the items that may throw a shadow, with their
// world bounding spheres, in draw order.

#include <span>
#include <vector>

#include "kvq_renderer/gpu/shadowmap.hpp"
#include "kvq_renderer/scene.hpp"

namespace kvq_renderer::gpu {
struct Material;
struct MeshResource;
}  // namespace kvq_renderer::gpu

namespace kvq_renderer::gpu::caster_list {

// `focus_room`: the scene's sun record is the focus box (kind 1).
void build_caster_list(scene::DrawnItems items, std::span<const Material> materials,
                       std::span<const MeshResource> meshes, bool focus_room,
                       std::vector<shadowmap::ShadowCaster>& out);

}  // namespace kvq_renderer::gpu::caster_list
