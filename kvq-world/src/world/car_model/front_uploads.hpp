#pragma once

// A car model's meshes and pages made on the front: shared by the render
// copies and the live twins.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kvq_assets/mesh.hpp"
#include "kvq_renderer/front.hpp"

namespace kvq_game::world::car_model::front_uploads {

inline kvq_renderer::front::MeshId new_mesh(kvq_renderer::front::RendererFront& front,
                                            const std::vector<kvq_assets::mesh::MeshVertex>& vertices,
                                            const std::vector<std::uint32_t>& indices) {
  const std::span<const std::uint8_t> bytes{reinterpret_cast<const std::uint8_t*>(vertices.data()),
                                            vertices.size() * sizeof(kvq_assets::mesh::MeshVertex)};
  return kvq_renderer::front::create_resource(front, kvq_renderer::front::MeshResource{bytes, indices});
}

// One page made on the core (a headless front only counts its id).
inline kvq_renderer::front::TextureId upload_page(kvq_renderer::front::RendererFront& front, std::uint32_t w,
                                                  std::uint32_t h, std::span<const std::uint8_t> pixels,
                                                  std::uint8_t mip) {
  if (front.headless) return front.next_texture_id++;
  kvq_renderer::front::flush_to_core(front);  // stops with "core home" without a core
  const kvq_renderer::front::TextureId id =
      kvq_renderer::front::upload_texture_on_core(*front.core, w, h, pixels, mip, 10);
  front.next_texture_id = front.core->texture_count();
  return id;
}

// Pixels present, not empty, and 4 bytes for each of w × h.
inline bool holds_page(const std::optional<std::vector<std::uint8_t>>& pixels, std::uint32_t w, std::uint32_t h) {
  return pixels && !pixels->empty() && pixels->size() == std::uint64_t{w} * h * 4;
}

}  // namespace kvq_game::world::car_model::front_uploads
