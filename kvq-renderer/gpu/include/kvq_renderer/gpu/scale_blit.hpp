#pragma once

// The end of a full-path frame in one pass: the tone map scaled to the
// output, then the overlay's sprite batches over it.

#include <cstdint>
#include <span>

#include "kvq_renderer/gpu/core.hpp"
#include "kvq_renderer/gpu/tone_map.hpp"

namespace kvq_renderer::gpu::post {

// True when the pass was recorded (with the sprites); false when the tone
// map's inputs do not match it and nothing was recorded.
bool scale_blit_with_overlay(Core& core, const ToneMapPipeline& tone_map, layer::CommandEncoder& encoder,
                             const layer::TextureView& target, std::span<const layer::BindGroup> extra,
                             const layer::BindGroup* source, const layer::TextureView* gain,
                             const scene::Scene& scene, std::uint32_t sprite_count);

}  // namespace kvq_renderer::gpu::post
