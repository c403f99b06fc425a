#include "kvq_renderer/camfx/post_chain.hpp"

namespace kvq_renderer::camfx::post_chain {

namespace pass = ::kvq_renderer::drops::pass;

void windscreen_drops_step(PostChain& chain, const PostContext& ctx, const PostChainInput& in, CurrentImage& current) {
  bool drawn = false;
  if (in.glass != 0 && in.glass_state.valid != 0 && current) {
    if (!chain.drops) chain.drops = pass::create_drops_resources(*ctx.device, *ctx.source_layout);
    if (pass::update_drops(*chain.drops, in.windscreen, in.glass_state)) {
      const pass::DropsFrame frame{ctx.device, ctx.encoder, ctx.belt, ctx.sampler, ctx.camera, ctx.depth, ctx.msaa};
      if (gfx::same_resource(current->view, ctx.colour)) {
        // Still the scene's colour: only the glass rectangle is redrawn.
        pass::draw_drops_in_place(*chain.drops, frame, current->texture, current->view, in.glass_state, in.drops);
      } else {
        const gfx::RenderTarget& next = free_chain_image(chain, ctx, current);
        pass::draw_drops_into(*chain.drops, frame, current->bind_group, next.view, in.glass_state, in.drops);
        set_current_image(current, next);
      }
      drawn = true;
    }
  }
  // The next frame with drops starts a new simulation with its warm-up.
  if (!drawn && chain.drops) chain.drops->sim.reset();
}

}  // namespace kvq_renderer::camfx::post_chain
