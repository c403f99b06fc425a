#pragma once

// The enhanced frame's temporal path: the set-up before the scene draw
// (layout, state, the frame's record, targets, what the draw is lent) and
// the resolve after it.

#include <cstdint>
#include <optional>

#include "kvq_renderer/gfx/toolkit.hpp"
#include "kvq_renderer/gpu/core.hpp"

namespace kvq_renderer::gpu::enhanced {

inline constexpr std::uint8_t kStageTemporal = 16;

// Before the scene draw of a temporal frame.
void begin_temporal(Core& core, const scene::Scene& scene, const camera::Camera& camera, float aspect,
                    std::uint32_t render_width, std::uint32_t render_height, std::uint32_t output_width);

// After it: the slot taken back, the upscaler's inputs filled from it and,
// without the upscaler, the temporal pass run over the scene's image; its
// output, when the view draws one. Nothing runs (and no stage is stamped)
// when no frame was begun.
std::optional<gfx::RenderTarget> resolve_temporal(Core& core, layer::CommandEncoder& encoder,
                                                  const gfx::RenderTarget& current, const layer::TextureView& depth,
                                                  const camera::Camera& camera);

}  // namespace kvq_renderer::gpu::enhanced
