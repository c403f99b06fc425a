#pragma once

// The post-processing operations the scene draw calls, as a table the
// post-processing code fills. An empty entry is "not available": the draw
// skips its step and counts its enhancement as off in that view.

#include <cstdint>
#include <functional>

#include "kvq_platform/gpu.hpp"
#include "kvq_renderer/camera.hpp"

namespace kvq_renderer::gpu {
class Core;
}

namespace kvq_renderer::gpu::scene_passes {

namespace layer = kvq_platform::gpu;

struct SoftDepthInput {
  layer::TextureView depth;  // the multisampled depth, or the single-sampled view
  bool multisampled = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct AoInput {
  std::uint8_t level = 0;  // E14
  const camera::Camera* camera = nullptr;
  float aspect = 1.0f;
  layer::TextureView colour;  // the multisampled colour, else the colour view
  std::uint32_t samples = 1;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  layer::TextureView soft_depth;
};

struct ScenePasses {
  // The per-frame environment work (coat prefilter, car probe).
  std::function<void(Core&, layer::CommandEncoder&)> encode_env_work;
  // The depth as a single-channel float texture of the frame's size.
  std::function<layer::TextureView(Core&, layer::CommandEncoder&, const SoftDepthInput&)> soft_depth_pass;
  // Ambient occlusion into the colour target, before the blended pass.
  std::function<void(Core&, layer::CommandEncoder&, const AoInput&)> ao_pass;
  // The reflection renders' share: the coat's prefilter chain made once, the
  // car probe marked for renewal, and the probe over the face array (made on
  // first use: true when it was made now) with the face size and the gain.
  std::function<void(Core&)> ensure_coat_prefilter;
  std::function<void(Core&)> renew_probe;
  std::function<bool(Core&)> create_probe_sh;
  std::function<void(Core&, layer::CommandEncoder&, std::uint32_t, float)> run_probe_sh;
};

}  // namespace kvq_renderer::gpu::scene_passes
