/*
 * Runs the camera effects of a frame in a fixed order: motion blur, depth of field, windscreen
 * drops, then bloom and eye adaptation. The current image carries the picture from step to step: a
 * step that needs a new target takes the free one of two chain images and makes it current, so the
 * next step reads its result. Lens dirt is painted by a worker started early and collected when
 * bloom first needs it.
 */
#include "kvq_renderer/camfx/post_chain.hpp"

#include <system_error>

#include "kvq_base/log.hpp"

KVQ_LOG_TARGET("kvq_renderer::camfx::post_chain");

namespace kvq_renderer::camfx::post_chain {

// The target must not be a reference into current itself, because the reset ends the held value
// before the copy is made.
void set_current_image(CurrentImage& current, const gfx::RenderTarget& target) {
  current.reset();
  current = target;
}

std::optional<DirtWorker> spawn_dirt_worker() {
  try {
    return kvq_base::spawn_joinable("lens dirt",
                                    [] { return dirt::generate_lens_dirt(dirt::kDirtWidth, dirt::kDirtHeight); });
  } catch (const std::system_error& e) {
    // The dirt is painted on the frame's thread when first needed.
    KVQ_WARN("failed to spawn thread", field("thread", "lens dirt"), field("error", e.what()));
    return std::nullopt;
  }
}

// A step reads current while it writes the returned image, so the two must differ: with images[0]
// current it returns slot 1, otherwise slot 0, also while current is still the scene's colour.
const gfx::RenderTarget& free_chain_image(PostChain& chain, const PostContext& ctx, const CurrentImage& current) {
  const bool slot0_current = chain.images[0] && current && gfx::same_resource(chain.images[0]->texture, current->texture);
  namespace tu = layer::texture_usage;
  return gfx::ensure_render_target(chain.images[slot0_current ? 1 : 0], *ctx.device, "post chain image",
                                   *ctx.source_layout, *ctx.sampler, ctx.width, ctx.height,
                                   layer::TextureFormat::Rgba16Float, tu::kTextureBinding | tu::kRenderAttachment);
}

DirtImage take_dirt_image(PostChain& chain) {
  if (chain.dirt_worker) {
    // Moved out and cleared before the join, so the worker is joined once whatever its result.
    auto worker = std::move(*chain.dirt_worker);
    chain.dirt_worker.reset();
    if (auto image = worker.join()) return std::move(*image);
    // A failed worker: painted here instead.
  }
  return dirt::generate_lens_dirt(dirt::kDirtWidth, dirt::kDirtHeight);
}

void run_post_chain(PostChain& chain, const PostContext& ctx, const PostChainInput& in, CurrentImage& current) {
  // Cleared first so a frame without bloom leaves no group from an earlier frame.
  chain.bloom_group = nullptr;
  // Started whatever E28 says, so the dirt is usually ready when it comes on.
  if (!chain.lens_dirt && !chain.dirt_worker && !chain.worker_tried) {
    // Set before the attempt, so a failed start is not repeated each frame.
    chain.worker_tried = true;
    if (chain.spawn_worker) chain.dirt_worker = chain.spawn_worker();
  }
  if (in.motion_blur != 0 && current && chain.motion_blur) chain.motion_blur(chain, ctx, in, current);
  if (in.dof != 0 && current && chain.depth_of_field) chain.depth_of_field(chain, ctx, in, current);
  // Called without checking inputs, since windscreen_drops_step checks them itself and resets its
  // simulation on frames without drops.
  if (chain.windscreen_drops) chain.windscreen_drops(chain, ctx, in, current);

  std::optional<adapt::EyeBloom> eye_bloom;
  if (in.bloom_level != 0) {
    if (in.lens_dirt && !chain.lens_dirt) chain.lens_dirt = dirt::upload_lens_dirt(*ctx.device, take_dirt_image(chain));
    if (!chain.bloom) chain.bloom = bloom::create_bloom(*ctx.device, *ctx.source_layout);
    if (current) {
      const bloom::BloomFrame frame{ctx.width, ctx.height, ctx.device, ctx.sampler, ctx.encoder};
      // The uploaded dirt stays in the chain when the option goes off; a null view is what turns
      // it off for this frame.
      const layer::TextureView* dirt_view = in.lens_dirt && chain.lens_dirt ? &chain.lens_dirt->view : nullptr;
      chain.bloom_group = &bloom::run_bloom(*chain.bloom, frame, in.bloom_level, current->bind_group, dirt_view);
      eye_bloom = adapt::EyeBloom{chain.bloom_group, &chain.bloom->tone_map_layout, in.bloom_level,
                                  dirt_view != nullptr};
    }
  }
  if (in.eye && chain.eye && current) {
    const adapt::EyeFrame frame{ctx.width, ctx.height, ctx.device, ctx.belt, ctx.encoder};
    adapt::run_eye_adaptation(*chain.eye, frame, current->bind_group, eye_bloom);
  }
}

}  // namespace kvq_renderer::camfx::post_chain
