/*
 * Runs the two camera effects that read depth, motion blur and depth of field, as steps of a chain
 * of images. Each step returns early if it has nothing to do, creates its resources on first use,
 * draws from the current image into a free one, and then makes that one current for the next step.
 */
#include "kvq_renderer/camfx/post_chain.hpp"

namespace kvq_renderer::camfx::post_chain {

namespace {

DepthPassFrame depth_frame(const PostContext& ctx) {
  DepthPassFrame f;
  f.device = ctx.device;
  f.encoder = ctx.encoder;
  f.belt = ctx.belt;
  f.camera = ctx.camera;
  f.depth = ctx.depth;
  f.msaa = ctx.msaa;
  f.aspect = ctx.aspect;
  f.mirror = ctx.mirror != 0;
  f.width = ctx.width;
  f.height = ctx.height;
  return f;
}

}  // namespace

void motion_blur_step(PostChain& chain, const PostContext& ctx, const PostChainInput& in, CurrentImage& current) {
  if (in.motion_blur == 0 || in.motion_blur_present == 0 || in.motion_record == nullptr || ctx.camera == nullptr ||
      !current) {
    return;
  }
  // A still camera leaves the image as it is, not even copied.
  const auto reproj =
      motion_blur::reprojection_matrix(*ctx.camera, in.motion_record->previous_camera, ctx.aspect, ctx.mirror != 0);
  // The matrix is worked out before any image is taken, and the same one goes to the pass below,
  // so the test and the blur agree.
  if (motion_blur::reprojection_unmoved(reproj)) return;
  if (!chain.motion_blur_resources) {
    chain.motion_blur_resources = motion_blur::create_motion_blur_resources(*ctx.device, *ctx.source_layout);
  }
  // The pass samples the current image while it draws, so the target has to be a different one.
  const gfx::RenderTarget& target = free_chain_image(chain, ctx, current);
  motion_blur::motion_blur_pass(*chain.motion_blur_resources, depth_frame(ctx), current->bind_group,
                                *in.motion_record, in.motion_blur, target.view, reproj);
  set_current_image(current, target);
}

void depth_of_field_step(PostChain& chain, const PostContext& ctx, const PostChainInput& in, CurrentImage& current) {
  if (in.dof == 0 || ctx.camera == nullptr || !current) return;
  if (!chain.dof_resources) chain.dof_resources = dof::create_dof_resources(*ctx.device, *ctx.source_layout);
  const gfx::RenderTarget& target = free_chain_image(chain, ctx, current);
  dof::dof_pass(*chain.dof_resources, depth_frame(ctx), current->bind_group, in.dof_focus, in.dof_f_number,
                target.view);
  // Only now may current change; the pass above still reads the old image through its bind group.
  set_current_image(current, target);
}

}  // namespace kvq_renderer::camfx::post_chain
