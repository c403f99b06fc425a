/*
 * Takes a frame from its target to its end: a surface, offscreen or bench texture is handed to
 * encode_enhanced_frame, and the result is presented, read back or left in place. Core carries the
 * last submission, the ring of frames in flight and the open frame encoder from call to call.
 * Gamma works in two halves: prepare_gamma_pass picks the texture the frame draws into, and
 * gamma_pass later draws that texture to the output.
 */
#include "kvq_renderer/gpu/frame.hpp"

#include <algorithm>
#include <cstring>

#include "kvq_base/panic.hpp"
#include "kvq_renderer/gpu/enhanced.hpp"
#include "kvq_renderer/gpu/prof.hpp"
#include "kvq_renderer/gpu/readback.hpp"
#include "kvq_renderer/gpu/resources.hpp"

namespace kvq_renderer::gpu::frame {

namespace {

// A failed wait, or one beyond five minutes, panics; callers get no error to handle.
void wait_on(const Core& core, layer::SubmissionIndex index) {
  if (auto waited = core.device.wait_for(index, std::chrono::minutes(5)); !waited) {
    kvq_base::panic("Device::poll: " + waited.error().text);
  }
}

void finish(Core& core) {
  readback::finish_readbacks(core.readbacks, core.device, readback::is_bgra(core.surface_config.format),
                             core.results);
}

}  // namespace

// The last callback is empty, so no readbacks are finished from here; wait_for_device passes one
// that does finish them.
void throttle_frames_in_flight(Core& core) {
  throttle_ring(core.in_flight, core.last_submission, 3, [&](layer::SubmissionIndex i) { wait_on(core, i); }, [] {});
}

void wait_for_device(Core& core, std::deque<layer::SubmissionIndex>& ring, std::size_t keep) {
  throttle_ring(ring, core.last_submission, keep, [&](layer::SubmissionIndex i) { wait_on(core, i); },
                [&] { finish(core); });
}

// An empty result means no error, not that a frame was shown: skipped frames return it too. Only
// an acquire status outside the handled ones becomes an error.
std::optional<kvq_base::Error> encode_frame(Core& core, const scene::Scene& scene, const camera::Camera& camera) {
  if (!core.frame_surface) {
    resources::encode_pending_uploads(core);
    return std::nullopt;
  }
  auto acquired = core.frame_surface->acquire();
  using S = surface::Status;
  // Nothing is drawn for this frame, but queued uploads are still encoded so they don't wait for
  // the surface to come back.
  if (acquired.occluded || acquired.status == S::Timeout) {
    resources::encode_pending_uploads(core);
    return std::nullopt;
  }
  // The surface is set up again for a later call; this frame is dropped, not retried.
  if (acquired.status == S::Outdated || acquired.status == S::Lost) {
    core.frame_surface->reconfigure();
    resources::encode_pending_uploads(core);
    return std::nullopt;
  }
  if (acquired.status != S::Success && acquired.status != S::Suboptimal) {
    return kvq_base::Error("surface texture: " + std::string(acquired.name));
  }
  FrameTarget target;
  target.width = acquired.texture.desc().width;
  target.height = acquired.texture.desc().height;
  target.view = acquired.texture.create_view();
  target.texture = std::move(acquired.texture);
  // The lower bound of 1 avoids a division by zero at height 0.
  target.aspect = static_cast<float>(target.width) / static_cast<float>(std::max<std::uint32_t>(target.height, 1));
  target.lens_allowed = core.surface_copy_src;
  enhanced::encode_enhanced_frame(core, scene, camera, target);
  // Has to stand before present: afterwards the image could be shown while the device was still
  // working on it.
  if (core.present_finished_frames && core.last_submission) wait_on(core, *core.last_submission);
  core.frame_surface->present();
  finish(core);
  return std::nullopt;
}

// At a gamma of exactly 1 the frame draws straight into the target and source is left unset, which
// is how gamma_pass knows to do nothing. Otherwise the frame draws into the ramp's source texture,
// sized like the target.
GammaPass prepare_gamma_pass(Core& core, const FrameTarget& target) {
  GammaPass g;
  if (core.gamma == 1.0f) {
    g.texture = target.texture;
    g.view = target.view;
    g.flag = target.lens_allowed;
    return g;
  }
  const layer::TextureFormat format = target.texture.desc().format;
  // The ramp is tied to one texture format, so a target with another format needs a new one.
  if (!core.gamma_ramp || core.gamma_ramp->format != format) core.gamma_ramp = post::create_gamma_ramp(core.device, format);
  g.source = post::ensure_gamma_source(*core.gamma_ramp, core.device, format, target.width, target.height);
  g.texture = g.source->texture;
  g.view = g.source->view;
  g.flag = 1;
  return g;
}

// Relies on prepare_gamma_pass: a set source implies that core.gamma_ramp exists, so the ramp is
// used without a test.
void gamma_pass(Core& core, const GammaPass& gamma, const layer::TextureView& output) {
  if (!gamma.source) return;
  if (!core.frame_encoder) core.frame_encoder = core.device.create_command_encoder("frame");
  auto& encoder = *core.frame_encoder;
  const std::array<float, 4> g{core.gamma, 0.0f, 0.0f, 0.0f};
  // The uniform write goes into the encoder before the pass opens, since buffer copies can't be
  // recorded inside a render pass.
  auto bytes = core.staging_belt.write_buffer(encoder, core.gamma_ramp->uniform, 0, sizeof g);
  std::memcpy(bytes.data(), g.data(), sizeof g);
  const layer::ColourAttachment colour{output, std::nullopt};
  auto pass = encoder.begin_render_pass("gamma", std::span(&colour, 1), std::nullopt, prof::prof_mark("gamma ramp"));
  pass.set_pipeline(core.gamma_ramp->pipeline);
  pass.set_bind_group(0, gamma.source->bind_group);
  pass.draw(3);
  pass.end();
}

// Draws one frame into a texture of its own and blocks until the pixels are in memory. The size is
// checked before anything is created. A refused size, a failed encoder and a failed mapping,
// including one that takes over a minute, come back as errors.
std::expected<std::vector<std::uint8_t>, kvq_base::Error> render_offscreen_pixels(Core& core,
                                                                                  const scene::Scene& scene,
                                                                                  const camera::Camera& camera,
                                                                                  std::uint32_t width,
                                                                                  std::uint32_t height) {
  if (auto refused = readback::offscreen_size_error(width, height, kMaxTexture2d, kMaxBufferBytes)) {
    return std::unexpected(std::move(*refused));
  }
  const layer::TextureFormat format = core.surface_config.format;
  FrameTarget target;
  layer::TextureDesc desc;
  desc.label = "offscreen";
  desc.width = width;
  desc.height = height;
  desc.format = format;
  desc.usage = layer::texture_usage::kCopySrc | layer::texture_usage::kRenderAttachment;
  target.texture = core.device.create_texture(desc);
  target.view = target.texture.create_view();
  target.width = width;
  target.height = height;
  target.aspect = static_cast<float>(width) / static_cast<float>(height);
  target.lens_allowed = 1;
  enhanced::encode_enhanced_frame(core, scene, camera, target);

  // Copied rows are padded, so the buffer size follows the pitch and not the width; the product is
  // taken in 64 bits so large images don't wrap.
  const std::uint32_t pitch = readback::row_pitch(width);
  const std::uint64_t size = std::uint64_t{pitch} * height;
  const auto buffer =
      core.device.create_buffer({"readback", size, layer::buffer_usage::kMapRead | layer::buffer_usage::kCopyDst});
  auto encoder = core.device.create_command_encoder("readback");
  encoder.copy_texture_to_buffer(target.texture, buffer, pitch, width, height);
  auto commands = encoder.finish();
  if (!commands) return std::unexpected(kvq_base::Error(commands.error().text));
  core.last_submission = core.device.submit(*commands);
  if (auto mapped = buffer.map_read(0, size, std::chrono::minutes(1)); !mapped) {
    return std::unexpected(kvq_base::Error(mapped.error().text));
  }
  const auto range = buffer.mapped_range(0, size);
  if (!range) kvq_base::panic("mapped range");
  // The rows are copied out before unmap, after which the mapped range is no longer valid.
  auto pixels = readback::unpad_rows(*range, width, height, pitch, readback::is_bgra(format));
  buffer.unmap();
  finish(core);
  return pixels;
}

// The image may differ in size from the request, so callers must use the width and height in the
// Still. The quality levels in core are swapped for this one render.
std::expected<Still, kvq_base::Error> fit_still_size(Core& core, const scene::Scene& scene,
                                                     const camera::Camera& camera, std::uint32_t width,
                                                     std::uint32_t height) {
  const auto [w, h] = readback::fit_still_dimensions(width, height, kMaxBufferBytes, kMaxTexture2d);
  const front::LevelBytes saved = core.levels;
  core.levels = readback::still_levels(saved, w, h);
  auto pixels = render_offscreen_pixels(core, scene, camera, w, h);
  core.levels = saved;  // also after an error
  // Drops the depth entry keyed by the still's size, so a one-off size does not stay in the cache.
  core.frame_caches.depth.erase({w, h, 0});
  if (!pixels) return std::unexpected(std::move(pixels.error()));
  return Still{std::move(*pixels), w, h};
}

// Nothing here presents, reads back or waits. The target is kept in core and made anew only when
// the size changes, so repeated frames of one size don't pay for its creation.
void encode_bench_frame(Core& core, const scene::Scene& scene, const camera::Camera& camera, std::uint32_t width,
                        std::uint32_t height) {
  if (!core.bench_target || core.bench_target->width != width || core.bench_target->height != height) {
    base::TargetTexture t;
    layer::TextureDesc desc;
    desc.label = "bench target";
    desc.width = width;
    desc.height = height;
    desc.format = core.surface_config.format;
    desc.usage = layer::texture_usage::kCopySrc | layer::texture_usage::kRenderAttachment;
    t.texture = core.device.create_texture(desc);
    t.view = t.texture.create_view();
    t.width = width;
    t.height = height;
    t.format = desc.format;
    t.usage = desc.usage;
    core.bench_target = std::move(t);
  }
  FrameTarget target;
  target.texture = core.bench_target->texture;
  target.view = core.bench_target->view;
  target.width = width;
  target.height = height;
  target.aspect = static_cast<float>(width) / static_cast<float>(std::max<std::uint32_t>(height, 1));
  enhanced::encode_enhanced_frame(core, scene, camera, target);
}

}  // namespace kvq_renderer::gpu::frame
