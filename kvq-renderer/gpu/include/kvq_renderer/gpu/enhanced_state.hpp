#pragma once

// What the enhanced frame keeps in the GPU core between frames, and the
// hook the camera-effects code fills (empty: not run).

#include <cstdint>
#include <functional>
#include <optional>

#include "kvq_platform/gpu.hpp"
#include "kvq_renderer/camera.hpp"
#include "kvq_renderer/camfx/post_chain.hpp"
#include "kvq_renderer/gfx/toolkit.hpp"
#include "kvq_renderer/gpu/prof.hpp"
#include "kvq_renderer/gpu/tone_map.hpp"
#include "kvq_renderer/gpu/upscale_frame.hpp"
#include "kvq_renderer/scene.hpp"
#include "kvq_renderer/temporal.hpp"

namespace kvq_renderer::gpu {
class Core;
}

namespace kvq_renderer::gpu::enhanced {

namespace layer = kvq_platform::gpu;

struct FrameHooks {
  // The windscreen glass as the camera sees it; true when it was computed.
  std::function<bool(Core&, const scene::Scene&, const camera::Camera&, float)> glass_state;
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
  camfx::post_chain::PostChain post_chain;  // with the bloom and eye records
  std::optional<float> eye_dt;              // KVQ_EYE_DT
  // E33, extended-range output: no display of this platform offers it, so
  // it stays off; the tone map's key follows it.
  bool extended_range = false;
  prof::FrameTimeMean frame_time;  // KVQ_GPU_TIME
  // Made at once for a temporal debug view, else on the first temporal frame.
  std::optional<temporal::TemporalState> temporal;
  upscale_frame::UpscalerSlot upscaler;  // E37
};

}  // namespace kvq_renderer::gpu::enhanced
