/*
 * Records the tone map pass and, through a callback run inside that same render pass, draws the
 * scene's sprite batches over the result, so the overlay needs no pass of its own.
 */
#include "kvq_renderer/gpu/scale_blit.hpp"

#include "kvq_renderer/gpu/frame_sprites.hpp"

namespace kvq_renderer::gpu::post {

bool scale_blit_with_overlay(Core& core, const ToneMapPipeline& tone_map, layer::CommandEncoder& encoder,
                             const layer::TextureView& target, std::span<const layer::BindGroup> extra,
                             const layer::BindGroup* source, const layer::TextureView* gain,
                             const scene::Scene& scene, std::uint32_t sprite_count) {
  return record_tone_map_pass(tone_map, encoder, target, extra, source, gain, [&](layer::RenderPass& pass) {
    frame::draw_sprite_batches(core, pass, scene, sprite_count, false);
  });
}

}  // namespace kvq_renderer::gpu::post
