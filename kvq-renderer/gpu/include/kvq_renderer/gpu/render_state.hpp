#pragma once

// What the offscreen, mirror and environment-face renders keep in the core
// between commands, and the flags the scene draw reads while one runs.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>

#include "kvq_platform/gpu.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_renderer/gpu/near_refl.hpp"

namespace kvq_renderer::gpu::render_state {

namespace layer = kvq_platform::gpu;

// Layer modes of an environment face: a later layer follows; this layer is
// drawn over the previous one; nothing follows.
inline constexpr std::uint8_t kLayerFirst = 0;
inline constexpr std::uint8_t kLayerOver = 1;
inline constexpr std::uint8_t kLayerSingle = 2;

struct EnvFaceState {
  bool drawing = false;  // the per-frame environment work is skipped
  std::uint8_t layer_mode = kLayerSingle;
};

struct NearMaskPipeline {
  layer::RenderPipeline pipeline;
  layer::BindGroupLayout layout;
  layer::TextureFormat format = layer::TextureFormat::Rgba8Unorm;
  // The last face depth bound, with its group (a steady face size reuses it).
  layer::TextureView depth;
  layer::BindGroup group;
};

struct RenderState {
  // Every offscreen target made so far: id to (width, height).
  std::unordered_map<front::TextureId, std::pair<std::uint32_t, std::uint32_t>> offscreen_targets;
  // A target made in place of a named one of another size, to the one it
  // replaced; the replaced one is released once the game names its successor.
  std::unordered_map<front::TextureId, front::TextureId> replaced_targets;
  EnvFaceState env_face_state;
  bool hdr_target = false;        // the view goes into the E7 float intermediate
  std::uint8_t tone_variant = 0;  // 1: the contrasty curve
  float texture_lod_bias = 0.0f;  // an upscaled scene samples sharper mips
  std::optional<std::uint32_t> pending_face_copy;  // the face whose image the next draw copies first
  std::optional<NearMaskPipeline> near_mask;
  near_refl::FaceBookkeeping faces;
  std::uint8_t near_debug = 0;  // KVQ_NEAR_DEBUG, read at construction
  bool gpu_timing = false;  // KVQ_GPU_TIME
  double gpu_time_ms = 0.0;
};

}  // namespace kvq_renderer::gpu::render_state
