/*
 * Decides how a frame is drawn and records it. plan_frame turns levels and device facts into a
 * plan, which either draws the scene straight at the output size or goes through an intermediate
 * image. On that longer route the scene passes through an optional temporal resolve or upscale,
 * the post chain and the tone map before the overlay sprites are added. Both routes draw into the
 * image from prepare_gamma_pass and finish with gamma_pass and end_frame. Pipelines and history
 * live in core.enhanced and are reused from frame to frame, so the order of set-up, drawing and
 * resolving matters.
 */
#include "kvq_renderer/gpu/enhanced.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "kvq_base/panic.hpp"
#include "kvq_renderer/gpu/enhanced_temporal.hpp"
#include "kvq_renderer/drops/glass.hpp"
#include "kvq_renderer/gpu/frame_sprites.hpp"
#include "kvq_renderer/gpu/scale_blit.hpp"
#include "kvq_renderer/gpu/frame_targets.hpp"
#include "kvq_renderer/gpu/levels.hpp"
#include "kvq_renderer/gpu/prof.hpp"
#include "kvq_renderer/gpu/resources.hpp"
#include "kvq_renderer/gpu/resources_commands.hpp"
#include "kvq_renderer/gpu/scene_draw.hpp"
#include "kvq_renderer/gpu/upscale_frame.hpp"

namespace kvq_renderer::gpu::enhanced {

namespace {

namespace pc = camfx::post_chain;

// Identifiers for the profiler's marks, not an order: the full path marks 17, then 18, then 15.
constexpr std::uint8_t kStageSprites = 15, kStagePostChain = 17, kStageToneMap = 18;

// Runs before anything else on the full path, since the eye, bloom, tone map, temporal and upscale
// steps are all handed this one layout. It is created once and then kept, together with its
// sampler.
void ensure_sampled_layout(Core& core) {
  auto& st = core.enhanced;
  if (st.sampled_layout) return;
  const std::array<layer::BindGroupLayoutEntry, 2> entries{{
      {0, layer::shader_stage::kFragment, layer::BindingType::Texture, 0, layer::SampleType::Float},
      {1, layer::shader_stage::kFragment, layer::BindingType::Sampler},
  }};
  st.sampled_layout = core.device.create_bind_group_layout("sampled image", entries);
  st.linear_sampler = core.device.create_linear_clamp_sampler("post linear");
}

// Fills in what both paths share; the caller still has to set the targets and the sprite and lens
// switches. Scene and camera are held by pointer, so they must outlive the draw.
scene_draw::SceneDrawArgs draw_args(const scene::Scene& scene, const camera::Camera& camera, float aspect) {
  scene_draw::SceneDrawArgs args;
  args.clear_colour = scene.clear_colour;
  args.scene = &scene;
  args.camera = &camera;
  args.aspect = aspect;
  args.far_plane = 700.0f;
  return args;
}

// in_frame is lowered first, so the final flush already counts as outside the frame. Without a
// start time the function returns before the wait, and ordinary frames don't stall on the GPU.
// With one, the measured time includes that wait.
void end_frame(Core& core, const std::optional<std::chrono::steady_clock::time_point>& start) {
  core.enhanced.in_frame = false;
  resources::flush_staged_writes(core);
  prof::print_gpu_profile(core.device);
  if (!start) return;
  // KVQ_GPU_TIME is a diagnostic run: a failed wait ends it.
  if (core.last_submission && !core.device.wait_for(*core.last_submission)) kvq_base::panic("Device::poll");
  prof::measure_frame_time(core.enhanced.frame_time, *start, resources::levels_summary(core, core.levels));
}

// The upscaler draws the scene at its own scale, one sample, and the post
// chain runs at the output size.
void apply_upscaler(FramePlan& p, float scale, const FrameInputs& in) {
  // Only the scale, sample count and sizes change; the path, the HDR choice and the tone-map key
  // stay as planned. At scale 0.5 a 1920 by 1080 output is rendered at 960 by 540, while the post
  // size stays 1920 by 1080.
  p.scale = scale;
  p.samples = 1;
  p.render_width = render_extent(in.width, scale, in.max_texture);
  p.render_height = render_extent(in.height, scale, in.max_texture);
  p.post_width = in.width;
  p.post_height = in.height;
}

}  // namespace

// Level 0 is native size, and the table is not sorted: 1 halves the size and 3 gives 1.25. A value
// of 5 or more yields 2.0 instead of reading past the table.
float render_scale(std::uint8_t e3) noexcept {
  constexpr float kScales[] = {1.0f, 0.5f, 0.75f, 1.25f, 1.5f};
  return e3 < 5 ? kScales[e3] : 2.0f;
}

// Written as a negated comparison so that NaN also ends up as 0, along with zero and negative
// values. The upper bound is the largest float below 2^32; casting anything above it would be
// undefined behaviour. Values in between are truncated.
std::uint32_t saturating_u32(float v) noexcept {
  if (!(v > 0.0f)) return 0;
  if (v >= 4294967040.0f) return 4294967295u;
  return static_cast<std::uint32_t>(v);
}

// Rounds to the nearest pixel and never returns 0: 1080 at 0.75 gives 810, and a size of 0 gives
// 1. The inner max keeps the upper bound at 1 or more, which std::clamp needs even if the reported
// limit is 0. Each axis is limited by itself, so 5000 by 2000 at 2.0 under a limit of 8192 becomes
// 8192 by 4000.
std::uint32_t render_extent(std::uint32_t size, float scale, std::uint32_t max_texture) noexcept {
  const std::uint32_t n = saturating_u32(std::round(static_cast<float>(size) * scale));
  return std::clamp<std::uint32_t>(n, 1, std::max<std::uint32_t>(max_texture, 1));
}

// Depends on its inputs alone and changes nothing else. The encoder relies on that, because it
// plans a second time when the upscaler's state changes during set-up.
FramePlan plan_frame(const FrameInputs& in) {
  const auto& lv = in.levels;
  FramePlan p;
  p.hdr = lv[levels::kE7] != 0 && in.float_target && in.draw_items > 0;
  // Once the temporal state exists the path stays, whatever E37 says now.
  p.temporal = p.hdr && in.history && !in.mirror_render &&
               (in.temporal_view.has_value() || (lv[levels::kE37] != 0 && !in.upscaler_failed && in.draw_items > 0));
  // The supported counts must belong to the format being drawn, so the float list is used under
  // HDR. The temporal path takes a single sample whatever E1 asks for.
  p.samples = p.temporal ? 1 : levels::sample_count(lv[levels::kE1], p.hdr ? in.float_msaa_counts : in.msaa_counts);
  p.scale = render_scale(lv[levels::kE3]);
  p.render_width = in.width;
  p.render_height = in.height;
  p.post_width = in.width;
  p.post_height = in.height;
  p.smaa = lv[levels::kE35] != 0 && in.draw_items > 0;
  // Comparing with 1.0f is exact here, as the scale comes straight from a table. On this early
  // return the debug, eye, bloom and key fields keep their defaults, and the sizes remain those of
  // the output.
  if (!p.hdr && p.scale == 1.0f && !p.smaa) {
    p.path = p.samples == 1 ? Path::Plain : Path::MsaaOnly;
    return p;
  }
  p.path = Path::Full;
  p.render_width = render_extent(in.width, p.scale, in.max_texture);
  p.render_height = render_extent(in.height, p.scale, in.max_texture);
  p.post_width = p.render_width;
  p.post_height = p.render_height;
  // Post effects need the HDR image and stay off under a debug view.
  p.debug_view = p.temporal ? in.temporal_view.value_or(0) : 0;
  p.debug_shown = temporal::view_replaces_picture(p.debug_view);
  const bool post_off = !p.hdr || p.debug_shown;
  // Eye adaptation asks for history on top of HDR, whereas bloom below needs only HDR and its
  // level.
  p.eye = p.hdr && in.history && lv[levels::kE21] != 0 && !p.debug_shown;
  p.bloom_level = post_off ? 0 : lv[levels::kE10];
  // Whatever goes into the key causes the tone-map pipeline to be rebuilt when it changes, so it
  // should hold only what alters that pipeline.
  p.key.hdr = p.hdr;
  p.key.mode = lv[levels::kE7] == 2 ? 1 : 0;
  p.key.bloom_level = p.bloom_level;
  // With bloom off the dirt setting collapses to one value, so switching E28 then leaves the key
  // alone and costs no rebuild.
  p.key.bloom_dirt = p.bloom_level == 0 ? post::kNoBloom : lv[levels::kE28] != 0 ? 1 : 0;
  p.key.dither = p.hdr && lv[levels::kE19] != 0;
  p.key.eye = p.eye;
  p.key.edr = p.hdr && in.extended_range;
  return p;
}

// Records one frame from planning to the gamma pass. Scene, camera and target are borrowed for the
// duration of the call.
void encode_enhanced_frame(Core& core, const scene::Scene& scene, const camera::Camera& camera,
                           const frame::FrameTarget& target) {
  auto& st = core.enhanced;
  std::optional<std::chrono::steady_clock::time_point> start;
  if (core.renders.gpu_timing) start = std::chrono::steady_clock::now();
  // Work recorded before the frame goes in its own submission first.
  if (core.frame_encoder || !core.pending_command_buffers.empty()) {
    // The hook is optional, and the encoder may not exist yet when only finished command buffers
    // are waiting. This has to happen before in_frame is raised, since nothing is submitted within
    // the frame.
    if (core.scene_passes.encode_env_work) {
      if (!core.frame_encoder) core.frame_encoder = core.device.create_command_encoder("frame");
      core.scene_passes.encode_env_work(core, *core.frame_encoder);
    }
    resources::flush_staged_writes(core);
  }
  st.in_frame = true;
  st.frame_counter += 1;

  FrameInputs in;
  in.levels = core.levels;
  in.float_target = core.adapter_facts.float_target;
  in.msaa_counts = core.adapter_facts.msaa_counts;
  in.float_msaa_counts = core.adapter_facts.float_msaa_counts;
  in.draw_items = scene.draws.size();
  in.width = target.width;
  in.height = target.height;
  in.max_texture = core.max_texture_2d();
  in.extended_range = st.extended_range;
  in.history = scene.history != 0;
  in.mirror_render = core.mirror_pass != 0;
  // Being empty and being 0 mean different things: a present value says that temporal state
  // exists, which keeps the temporal path on even after E37 is switched off.
  if (st.temporal) in.temporal_view = st.temporal->view;
  in.upscaler_failed = st.upscaler.state == upscale_frame::UpscalerState::Failed;
  // A first plan is needed because the upscaler's set-up asks whether the frame is HDR.
  FramePlan plan = plan_frame(in);
  // The upscaler's set-up (E37) before the temporal path's choice, which
  // follows a probe that failed this frame.
  upscale_frame::SetupInputs up_in;
  up_in.hdr = plan.hdr;
  up_in.history = in.history;
  up_in.mirror_render = in.mirror_render;
  up_in.e37 = core.levels[levels::kE37];
  up_in.frame_counter = st.frame_counter;
  const upscale_frame::Setup up = upscale_frame::upscaler_setup(st.upscaler, core.device, up_in);
  if (up.drop_previous_frame && st.temporal) temporal::drop_previous_frame(*st.temporal);
  // Suppose E37 is on, no temporal state exists yet and the probe fails here: the first plan chose
  // the temporal path with one sample, while the second drops it and takes the sample count from
  // E1 again.
  if (const bool failed = st.upscaler.state == upscale_frame::UpscalerState::Failed; failed != in.upscaler_failed) {
    in.upscaler_failed = failed;
    plan = plan_frame(in);
  }
  // Must follow the possible second plan, which would otherwise overwrite the upscaler's sizes.
  if (up.active) apply_upscaler(plan, up.scale, in);

  const frame::GammaPass gamma = frame::prepare_gamma_pass(core, target);
  // Pipelines that write the final picture must match this intermediate image, not the target
  // passed in.
  const layer::TextureFormat out_format = gamma.texture.desc().format;
  if (plan.path != Path::Full) {
    const frame::MsaaTargets* msaa =
        plan.path == Path::MsaaOnly ? frame::ensure_msaa_targets(core.frame_caches, core.device, target.width,
                                                                 target.height, plan.samples, false, out_format)
                                    : nullptr;
    const base::TargetTexture& depth =
        frame::frame_targets_for_size(core.frame_caches, core.device, target.width, target.height);
    auto args = draw_args(scene, camera, target.aspect);
    args.msaa = msaa;
    args.colour_view = gamma.view;
    args.frame_target = &gamma.texture;
    args.depth_view = depth.view;
    // On this path the scene draw takes care of the sprites itself. The full path passes 0 and
    // adds them after the tone map, at output size.
    args.sprites_here = 1;
    args.lens_allowed = gamma.flag;
    scene_draw::draw_scene(core, args);
    frame::gamma_pass(core, gamma, target.view);
    end_frame(core, start);
    return;
  }

  // The tone map, kept while its key and output format hold.
  ensure_sampled_layout(core);
  auto& chain = st.post_chain;
  const bool bloom = plan.bloom_level != 0;
  // Eye and bloom objects are created on first use and stay after their levels are turned off, so
  // later code must test the plan and not just whether they exist. They come before the tone map,
  // whose pipeline is built from their layouts.
  if (plan.eye && !chain.eye) chain.eye = adapt::create_eye_adaptation(core.device, st.sampled_layout, st.eye_dt);
  if (bloom && !chain.bloom) chain.bloom = kvq_renderer::bloom::create_bloom(core.device, st.sampled_layout);
  // Moved out for the rest of the frame and handed back near the end. A return added in between
  // would leave a moved-from pipeline in st.tone_map, and an optional in that state still reports
  // a value.
  std::optional<post::ToneMapPipeline> tone_map = std::move(st.tone_map);
  if (!tone_map || tone_map->format != out_format || !post::tone_map_key_matches(tone_map->key, plan.key)) {
    tone_map = post::create_tone_map_pipeline(core.device, out_format, st.sampled_layout, plan.key,
                                              plan.eye ? &chain.eye->state_layout : nullptr,
                                              bloom ? &chain.bloom->tone_map_layout : nullptr);
  }
  gfx::RenderTarget current = post::ensure_scaled_3d_target(*tone_map, core.device, st.sampled_layout,
                                                            st.linear_sampler, plan.render_width, plan.render_height);
  const frame::MsaaTargets* msaa = frame::ensure_msaa_targets(
      core.frame_caches, core.device, plan.render_width, plan.render_height, plan.samples, plan.hdr, out_format);
  const base::TargetTexture depth =
      frame::frame_targets_for_size(core.frame_caches, core.device, plan.render_width, plan.render_height);

  // Goes before the scene draw, which needs the jitter and motion targets lent here.
  if (plan.temporal) {
    begin_temporal(core, scene, camera, target.aspect, plan.render_width, plan.render_height, target.width);
  }
  // The scene into "scaled 3d" at the render size.
  core.renders.hdr_target = plan.hdr;
  core.renders.tone_variant = plan.key.mode == 1 && plan.hdr ? 1 : 0;
  core.renders.texture_lod_bias = upscale_frame::texture_lod_bias(up.active, plan.render_width, target.width);
  {
    auto args = draw_args(scene, camera, target.aspect);
    args.msaa = msaa;
    args.colour_view = current.view;
    args.frame_target = &current.texture;
    args.depth_view = depth.view;
    args.sprites_here = 0;
    args.lens_allowed = 1;
    scene_draw::draw_scene(core, args);
  }
  // These settings are meant for the scene draw alone. Left in place, they would leak into later
  // draws, including a direct-path frame that has no HDR target.
  core.renders.hdr_target = false;
  core.renders.tone_variant = 0;
  core.renders.texture_lod_bias = 0.0f;
  // The belt's copies are already in the frame's encoder, in order: inside
  // the frame nothing is submitted, the rest goes into the same submission.
  if (!core.frame_encoder) core.frame_encoder = core.device.create_command_encoder("frame");
  const std::uint32_t sprites = frame::build_sprite_batch(core, *core.frame_encoder, scene.sprites, true,
                                                          target.aspect, core.sprite_scratch);

  // The temporal pass's output replaces the scene's image; with the
  // upscaler the same records become its inputs.
  pc::CurrentImage image = current;
  if (plan.temporal) {
    // An empty result is normal while the upscaler is active, and the unresolved scene then stays
    // the current image.
    if (auto resolved = resolve_temporal(core, *core.frame_encoder, current, depth.view, camera)) {
      image = std::move(resolved);
    }
  }
  // The upscale into "fsr output" in a command buffer of its own.
  if (up.active) {
    // If no upscaled image comes back, the frame carries on with the image it has at render size,
    // and the final blit scales it to the output.
    if (const gfx::RenderTarget* upscaled = upscale_frame::upscale_step(core, st.upscaler, st.sampled_layout,
                                                                        st.linear_sampler, target.width, target.height)) {
      image = *upscaled;
    }
  }

  // The windscreen glass as this camera sees it, for the drops.
  pc::PostChainInput pin;
  const bool glass = scene.windscreen && core.levels[levels::kE40] != 0 && plan.hdr && scene.mirror_view == 0 &&
                     !scene.draws.empty() && !plan.debug_shown;
  if (glass) {
    // The glass state is computed from the windscreen input, so that one is filled first.
    pin.windscreen = drops::glass::windscreen_input(*scene.windscreen);
    pin.glass_state = drops::glass::glass_state(pin.windscreen, camera, target.aspect);
  }
  pc::PostContext ctx;
  ctx.width = plan.post_width;
  ctx.height = plan.post_height;
  ctx.device = &core.device;
  ctx.encoder = &*core.frame_encoder;
  ctx.belt = &core.staging_belt;
  ctx.source_layout = &st.sampled_layout;
  ctx.sampler = &st.linear_sampler;
  ctx.camera = &camera;
  // With multisampling the scene's depth lies in the multisampled target, and ctx.msaa tells the
  // passes which kind they were given.
  ctx.depth = msaa != nullptr ? msaa->depth.view : depth.view;
  // This remains the scene as drawn, even when a resolved or upscaled image has replaced it as the
  // current one.
  ctx.colour = current.view;
  ctx.msaa = msaa != nullptr;
  ctx.aspect = target.aspect;
  ctx.mirror = scene.mirror_view;
  pin.glass = glass ? 1 : 0;
  pin.drops.target_width = plan.post_width;
  pin.drops.target_height = plan.post_height;
  if (glass) {
    for (std::size_t i = 0; i < 3; ++i) pin.drops.sky[i] = static_cast<float>(scene.clear_colour[i]);
  }
  pin.motion_blur = plan.hdr ? core.levels[levels::kE27] : 0;
  if (plan.hdr && pin.motion_blur != 0 && !scene.draws.empty() && scene.motion_blur && !plan.debug_shown) {
    // Points into the scene's own record, so the scene has to stay unchanged until the chain has
    // run.
    pin.motion_blur_present = 1;
    pin.motion_record = &*scene.motion_blur;
  }
  // The scene's focus record is the depth-of-field request: distance, f-number.
  if (plan.hdr && !scene.draws.empty() && scene.focus && !plan.debug_shown) {
    pin.dof = 1;
    pin.dof_focus = scene.focus->distance;
    pin.dof_f_number = scene.focus->second;
  }
  pin.lens_dirt = core.levels[levels::kE28] != 0;
  pin.eye = plan.eye;
  pin.bloom_level = plan.bloom_level;
  // Runs before the groups below are gathered, because the tone map reads the eye and bloom
  // results.
  pc::run_post_chain(chain, ctx, pin, image);
  prof::bench_mark_stage(*core.frame_encoder, kStagePostChain);

  // To the output: the current image tone-mapped and scaled, then the overlay.
  // The eye group first, then the bloom's, as the tone map's layout lists them.
  std::array<layer::BindGroup, 2> extra;
  std::size_t extras = 0;
  if (plan.eye && chain.eye) extra[extras++] = adapt::current_eye_group(*chain.eye);
  if (bloom && chain.bloom_group != nullptr) extra[extras++] = *chain.bloom_group;
  // Only the filled entries are passed on. With bloom but no eye, the bloom group is entry 0 and
  // the span has length 1, matching a pipeline built with a null eye layout.
  const std::span<const layer::BindGroup> extra_groups(extra.data(), extras);
  // Points into image, which therefore must not be reassigned before the blit.
  const layer::BindGroup* source = image ? &image->bind_group : nullptr;
  // The overlay branch below records its blit as part of its condition. Should that call return
  // false, the last branch does a plain blit and this flag stays false, so the sprites still get
  // their own pass.
  bool overlay_drawn = false;
  // The upscaler resolves its own edges: SMAA runs without it.
  if (plan.smaa && !up.active) {
    if (!st.smaa || st.smaa->format != out_format) st.smaa = smaa::create_smaa(core.device, out_format);
    // SMAA works on tone-mapped colours, so the blit goes to an intermediate image first and the
    // filter writes the result to the gamma view.
    const smaa::LdrTarget ldr = smaa::ensure_smaa_images(*st.smaa, core.device, target.width, target.height);
    post::blit_to_target(*tone_map, *core.frame_encoder, ldr.view, extra_groups, source);
    smaa::run_smaa(*st.smaa, *core.frame_encoder, gamma.view);
  } else if (sprites > 0 && frame::sprites_skip_depth_test(scene.sprites, sprites) &&
             post::scale_blit_with_overlay(core, *tone_map, *core.frame_encoder, gamma.view, extra_groups, source,
                                           nullptr, scene, sprites)) {
    // An overlay that tests no depth is drawn in the blit's own pass.
    overlay_drawn = true;
  } else {
    post::blit_to_target(*tone_map, *core.frame_encoder, gamma.view, extra_groups, source);
  }
  prof::bench_mark_stage(*core.frame_encoder, kStageToneMap);
  if (!overlay_drawn) {
    // The sprites are drawn at output size, and the attachments of a pass must agree in size, so
    // the scene's depth can't be used when the render size differs. Coming after SMAA also keeps
    // the overlay unfiltered.
    const base::TargetTexture& out_depth =
        frame::frame_targets_for_size(core.frame_caches, core.device, target.width, target.height);
    frame::sprite_pass(core, *core.frame_encoder, scene, sprites, gamma.view, out_depth.view);
  }
  prof::bench_mark_stage(*core.frame_encoder, kStageSprites);
  st.tone_map = std::move(tone_map);
  // Last of the drawing steps: everything above wrote to the gamma view, and only this call is
  // given the target's own view.
  frame::gamma_pass(core, gamma, target.view);
  end_frame(core, start);
}

}  // namespace kvq_renderer::gpu::enhanced
