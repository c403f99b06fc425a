#pragma once

// The textures the environment faces live in: the face array the scene
// shader samples (six layers, twelve with the player's own-car layers), and
// the one face target each face is drawn into before it is copied.

#include <cstdint>

#include "kvq_platform/gpu.hpp"

namespace kvq_renderer::gpu {
class Core;
}

namespace kvq_renderer::gpu::refl {

namespace layer = kvq_platform::gpu;

inline constexpr std::uint32_t kFaceMips = 5;
inline constexpr std::uint32_t kFaceLayers = 6;
inline constexpr std::uint32_t kOwnLayers = 12;
inline constexpr std::uint32_t kMinFaceSize = 16;
inline constexpr std::uint32_t kMaxFaceSize = 1024;

struct ReflFaces {
  layer::Texture faces;            // "refl faces"
  layer::TextureView array_view;   // every layer and mip: what the shader samples
  layer::TextureView level0_view;  // every layer, mip 0
  layer::Texture face;             // "refl face"
  layer::TextureView face_view;
  std::uint32_t size = 0;
  layer::TextureFormat format = layer::TextureFormat::Rgba8Unorm;
  bool own_layers = false;
};

// The face size clamped to 16..1024.
std::uint32_t clamp_face_size(std::uint32_t size);
// Rgba16Float with the float flag, else the surface's format.
layer::TextureFormat face_format(const Core& core, bool float_flag);

// Makes the set unless one of this size, format and layer count exists; on a
// new set also makes the coat's prefilter chain once, marks the car probe for
// renewal and rebuilds the frame bind group. True when a set was made.
bool ensure_refl_faces(Core& core, std::uint32_t size, bool float_flag, bool own_layers);

}  // namespace kvq_renderer::gpu::refl
