#pragma once

// What the enhanced frame keeps in the GPU core between frames.

#include <cstdint>
#include <memory>
#include <optional>

#include "kvq_platform/gpu.hpp"
#include "kvq_renderer/camera.hpp"
#include "kvq_renderer/camfx/post_chain.hpp"
#include "kvq_renderer/gfx/toolkit.hpp"
#include "kvq_renderer/gpu/prof.hpp"
#include "kvq_renderer/gpu/scene_passes.hpp"
#include "kvq_renderer/gpu/tone_map.hpp"
#include "kvq_renderer/gpu/upscale_frame.hpp"
#include "kvq_renderer/scene.hpp"
#include "kvq_renderer/object_motion.hpp"
#include "kvq_renderer/smaa.hpp"
#include "kvq_renderer/temporal.hpp"
#include "kvq_renderer/temporal_pass.hpp"
#include "kvq_renderer/temporal_targets.hpp"

namespace kvq_renderer::gpu::enhanced {

namespace layer = kvq_platform::gpu;

struct FrameState {
  std::uint64_t frame_counter = 0;
  bool in_frame = false;
  std::optional<post::ToneMapPipeline> tone_map;
  // The sampled-image layout (0 a float view, 1 a sampler) and its linear
  // sampler, made on the first full-path frame.
  layer::BindGroupLayout sampled_layout;
  layer::Sampler linear_sampler;
  camfx::post_chain::PostChain post_chain;  // with the bloom and eye records
  std::optional<float> eye_dt;              // KVQ_EYE_DT
  // E33, extended-range output: no display of this platform offers it, so
  // it stays off; the tone map's key follows it.
  bool extended_range = false;
  prof::FrameTimeMean frame_time;  // KVQ_GPU_TIME
  // Made at once for a temporal debug view, else on the first temporal frame.
  std::optional<temporal::TemporalState> temporal;
  // The temporal path's records, made on its first frame and kept.
  std::optional<temporal::ObjectMotionLayout> object_motion;
  std::optional<temporal::TemporalTargets> temporal_targets;
  std::optional<temporal::TemporalPass> temporal_pass;
  // The frame slot: this frame's record and what the scene draw is lent
  // (reused, so that steady frames allocate nothing).
  std::optional<temporal::TemporalFrame> temporal_frame;
  std::shared_ptr<scene_passes::TemporalFrame> lent_frame;
  // E35, made on the first frame that runs it.
  std::optional<smaa::SmaaPipelines> smaa;
  upscale_frame::UpscalerSlot upscaler;  // E37
};

}  // namespace kvq_renderer::gpu::enhanced
