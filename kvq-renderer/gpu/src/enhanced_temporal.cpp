/*
 * Brackets the scene draw with the set-up and the use of temporal data. begin_temporal prepares
 * jitter, motion data and targets and lends them to the draw through core.temporal_frame;
 * resolve_temporal takes the loan back, fills the upscaler's inputs and, when no upscaler is
 * active, runs the temporal pass itself. The two must be called in that order within a frame, with
 * the scene drawn in between.
 */
#include "kvq_renderer/gpu/enhanced_temporal.hpp"

#include <memory>
#include <utility>

#include "kvq_base/panic.hpp"
#include "kvq_renderer/gpu/base.hpp"
#include "kvq_renderer/gpu/prof.hpp"
#include "kvq_renderer/gpu/upscale_frame.hpp"

namespace kvq_renderer::gpu::enhanced {

void begin_temporal(Core& core, const scene::Scene& scene, const camera::Camera& camera, float aspect,
                    std::uint32_t render_width, std::uint32_t render_height, std::uint32_t output_width) {
  auto& st = core.enhanced;
  if (!st.object_motion) {
    st.object_motion = temporal::create_object_motion_layout(core.device, core.layouts.globals,
                                                             core.layouts.material, core.layouts.sky_map,
                                                             core.buffers.objects, base::kObjectBytes,
                                                             base::kMaxObjects);
    // Hands the layout to the scene pipelines, so that it agrees with the bind group lent to the
    // draw below.
    core.scene_pipelines.temporal_mesh_layout = st.object_motion->pipeline_layout;
  }
  if (!st.object_motion) kvq_base::panic("temporal gpu");
  // From here on plan_frame sees temporal state and keeps choosing this path, even if E37 is
  // turned off.
  if (!st.temporal) st.temporal.emplace();
  st.temporal_frame = temporal::begin_temporal_frame(*st.temporal, camera, aspect, scene.mirror_view != 0,
                                                     render_width, render_height, output_width);
  if (!st.temporal_targets || st.temporal_targets->width != render_width ||
      st.temporal_targets->height != render_height) {
    // Letting go of the old targets first avoids holding both sets while the new one is created,
    // for instance when going from 1280 by 720 to 1920 by 1080.
    st.temporal_targets.reset();
    st.temporal_targets = temporal::create_temporal_targets(core.device, render_width, render_height);
  }
  if (!st.temporal_targets) kvq_base::panic("temporal targets");
  // The record the draw was lent last frame is ours again once the slot is
  // empty: refilled in place.
  if (!st.lent_frame || st.lent_frame.use_count() > 1) st.lent_frame = std::make_shared<scene_passes::TemporalFrame>();
  // A refilled record still carries last frame's values, so a field added to it needs an
  // assignment here too.
  auto& lent = *st.lent_frame;
  lent.motion_buffer = st.object_motion->motion_matrices;
  lent.object_motion = st.object_motion->bind_group;
  lent.targets = st.temporal_targets->views;
  // The draw gets the jitter in clip units, while the resolve passes the pixel form of the same
  // frame's jitter.
  lent.jitter = st.temporal_frame->jitter_clip;
  lent.render_size = {render_width, render_height};
  lent.motion_state = true;
  // The slot becomes a second owner, which marks the record as in use until resolve_temporal
  // empties it.
  core.temporal_frame = st.lent_frame;
}

std::optional<gfx::RenderTarget> resolve_temporal(Core& core, layer::CommandEncoder& encoder,
                                                  const gfx::RenderTarget& current, const layer::TextureView& depth,
                                                  const camera::Camera& camera) {
  auto& st = core.enhanced;
  // Ends the loan, so later draws don't pick up this frame's jitter.
  core.temporal_frame.reset();
  // Taking the frame out means it can be used once only; a second call without a new
  // begin_temporal returns empty.
  const std::optional<temporal::TemporalFrame> frame = std::exchange(st.temporal_frame, std::nullopt);
  if (!st.temporal || !frame || !st.temporal_targets) return std::nullopt;
  const auto& views = st.temporal_targets->views;
  // Filled whether or not the upscaler is active. The views are motion, reactive and composition,
  // in that order, as the pass inputs below show.
  st.upscaler.inputs = upscale_frame::fill_fsr_inputs(current.view, depth, {views[0], views[1], views[2]},
                                                      frame->jitter_px, {current.width, current.height}, camera,
                                                      frame->reset);
  std::optional<gfx::RenderTarget> out;
  // An active upscaler does the resolving from those inputs, so the result stays empty and the
  // caller keeps its image.
  if (!st.upscaler.active) {
    if (!st.temporal_pass) st.temporal_pass = temporal::create_temporal_pass(core.device, st.temporal->view);
    const auto& targets = *st.temporal_targets;
    temporal::PassInputs in;
    in.width = current.width;
    in.height = current.height;
    in.jitter_px = frame->jitter_px;
    in.phase_count = frame->phase_count;
    in.index = frame->index;
    in.reset = frame->reset;
    in.motion = targets.views[0];
    in.reactive = targets.views[1];
    in.composition = targets.views[2];
    temporal::PassContext ctx{&core.device, &encoder, &core.staging_belt, &st.sampled_layout, &st.linear_sampler};
    out = temporal::temporal_pass(*st.temporal_pass, ctx, in, current.texture, current.view, depth);
  }
  prof::bench_mark_stage(encoder, kStageTemporal);
  return out;
}

}  // namespace kvq_renderer::gpu::enhanced
