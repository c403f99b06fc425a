#pragma once

// What the enhanced frame keeps in the GPU core between frames, and the
// hooks the camera-effects and post-chain code fill (empty: not run).

#include <cstdint>
#include <functional>
#include <optional>

#include "kvq_platform/gpu.hpp"
#include "kvq_renderer/camera.hpp"
#include "kvq_renderer/gfx/toolkit.hpp"
#include "kvq_renderer/gpu/tone_map.hpp"
#include "kvq_renderer/scene.hpp"

namespace kvq_renderer::gpu {
class Core;
}

namespace kvq_renderer::gpu::enhanced {

namespace layer = kvq_platform::gpu;

// What the post chain is handed on the full path.
struct PostFrame {
  std::uint32_t width = 0;  // the post size
  std::uint32_t height = 0;
  const scene::Scene* scene = nullptr;
  const camera::Camera* camera = nullptr;
  float aspect = 1.0f;
  layer::TextureView depth;
  layer::TextureView colour;
  bool msaa = false;
  bool glass = false;  // the glass state was computed this frame
  bool hdr = false;
  bool eye = false;
  bool lens_dirt = false;
  std::uint8_t bloom_level = 0;
  std::uint8_t motion_blur_level = 0;
};

struct FrameHooks {
  // The windscreen glass as the camera sees it; true when it was computed.
  std::function<bool(Core&, const scene::Scene&, const camera::Camera&, float)> glass_state;
  // The post chain over the current image; it may make another image current.
  std::function<void(Core&, layer::CommandEncoder&, const PostFrame&, gfx::RenderTarget&)> run_post_chain;
};

struct FrameState {
  std::uint64_t frame_counter = 0;
  bool in_frame = false;
  std::optional<post::ToneMapPipeline> tone_map;
  // The sampled-image layout (0 a float view, 1 a sampler) and its linear
  // sampler, made on the first full-path frame.
  layer::BindGroupLayout sampled_layout;
  layer::Sampler linear_sampler;
  FrameHooks hooks;
};

}  // namespace kvq_renderer::gpu::enhanced
