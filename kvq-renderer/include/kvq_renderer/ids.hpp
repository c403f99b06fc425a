#pragma once

#include <cstdint>

// The ids the game names GPU objects by: indices into the core's texture
// table, mesh table and material list.
namespace kvq_renderer::scene {

using TextureId = std::uint32_t;
using MeshId = std::uint32_t;
using MaterialId = std::uint32_t;

}  // namespace kvq_renderer::scene
