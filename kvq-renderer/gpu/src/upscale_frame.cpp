/*
 * Runs a temporal upscaler as an optional step of the frame, with its backend, output target and
 * state kept in one UpscalerSlot. upscaler_setup decides for each frame whether the step is on,
 * and creates the backend on first use. Later in that frame upscale_step dispatches it and queues
 * its commands between the scene's buffer and the post chain's; slot.inputs has to be filled by
 * then. A failed probe or dispatch moves the slot to Failed, after which setup returns an inactive
 * Setup and rendering goes on without the step.
 */
#include "kvq_renderer/gpu/upscale_frame.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "kvq_base/log.hpp"
#include "kvq_base/panic.hpp"
#include "kvq_platform/upscaler.hpp"
#include "kvq_renderer/gpu/core.hpp"
#include "kvq_renderer/gpu/levels.hpp"
#include "kvq_renderer/gpu/resources.hpp"

namespace kvq_renderer::gpu::upscale_frame {

KVQ_LOG_TARGET("kvq_renderer::gpu::enhanced");

namespace {

std::expected<std::unique_ptr<fsr::Upscaler>, std::string> own_probe(const layer::Device& device) {
  return fsr::probe_boxed_fsr(device, std::shared_ptr<kvq_platform::upscaler::Platform>(
                                          kvq_platform::upscaler::own_passes()));
}

// Only a Running slot can fail here; one whose backend was not created yet keeps its state, so a
// later setup may still probe.
void fail_if_created(UpscalerSlot& slot) {
  if (slot.state == UpscalerState::Running) slot.state = UpscalerState::Failed;
}

}  // namespace

Setup upscaler_setup(UpscalerSlot& slot, const layer::Device& device, const SetupInputs& in) {
  // Cleared before the early returns, so that upscale_step does nothing on a frame that setup
  // turned down.
  slot.active = false;
  if (!in.hdr || !in.history || in.mirror_render || in.e37 == 0 || slot.state == UpscalerState::Failed) return {};
  if (!slot.backend) {
    auto probed = slot.probe ? slot.probe(device) : own_probe(device);
    if (!probed) {
      KVQ_WARN(fmt::format("upscaler (ENHANCEMENT {}) unavailable, behaving as off: {}", "E37", probed.error()));
      // Keeps the next frames from probing again and repeating the warning.
      slot.state = UpscalerState::Failed;
      return {};
    }
    slot.backend = std::move(*probed);
    KVQ_INFO(fmt::format("upscaler (ENHANCEMENT {}): {}", "E37", slot.backend->name()));
    slot.state = UpscalerState::Running;
  }
  Setup s;
  // Frames spent switched off leave last_frame untouched, so any gap shows up here: after frame
  // 41, frame 42 continues the history, while frame 43 resets it and drops the previous frame.
  if (slot.last_frame + 1 != in.frame_counter) {
    slot.backend->request_reset();
    s.drop_previous_frame = true;
  }
  slot.last_frame = in.frame_counter;
  s.scale = slot.backend->render_scale(in.e37);
  s.active = true;
  slot.active = true;
  return s;
}

// Rendering 960 wide for a 1920 output gives log2(0.5) - 0.5 = -1.5. The clamps keep a zero width
// out of the division and the logarithm, and hold the bias at -0.5 or below.
float texture_lod_bias(bool active, std::uint32_t render_width, std::uint32_t output_width) {
  if (!active) return 0.0f;
  const float ratio = static_cast<float>(std::max<std::uint32_t>(render_width, 1)) /
                      static_cast<float>(std::max<std::uint32_t>(output_width, 1));
  return std::log2(std::min(ratio, 1.0f)) - 0.5f;
}

std::pair<std::uint32_t, float> sharpening_for_e39(std::uint8_t e39) {
  constexpr float kSharpness[] = {0.2f, 0.3f, 0.5f};
  if (e39 == 0) return {0, 0.0f};
  // Levels 1 to 3 index the table from zero, so level 2 gives 0.3; anything above 3 gets 0.8.
  if (e39 <= 3) return {1, kSharpness[e39 - 1]};
  return {1, 0.8f};
}

fsr::FsrInputs fill_fsr_inputs(const layer::TextureView& colour, const layer::TextureView& depth,
                               const TemporalViews& temporal, std::array<float, 2> jitter_px,
                               std::array<std::uint32_t, 2> render_size, const camera::Camera& camera, bool reset) {
  fsr::FsrInputs in;
  in.colour = colour;
  in.depth = depth;
  in.motion_vectors = temporal.motion_vectors;
  in.reactive_mask = temporal.reactive_mask;
  in.composition_mask = temporal.composition_mask;
  in.jitter = jitter_px;
  in.render_size = render_size;
  in.camera_near = camera.near;
  in.camera_far = camera.far;
  in.vertical_fov = camera.fov;
  in.pre_exposure = 1.0f;
  in.reset = reset ? 1 : 0;
  return in;
}

// The pass draws nothing: its clear alone sets the new texture to zero, submitted before the
// upscaler's first commands for it.
void init_upscale_output(const layer::Device& device, const layer::Texture& image) {
  auto encoder = device.create_command_encoder("upscale output init");
  const layer::ColourAttachment clear{image.create_view(), layer::Colour{0, 0, 0, 0}};
  encoder.begin_render_pass("upscale output init", std::span(&clear, 1)).end();
  if (auto buffer = encoder.finish()) device.submit(*buffer);
}

std::optional<layer::CommandBuffer> upscale(UpscalerSlot& slot, const layer::Device& device,
                                            const layer::BindGroupLayout& layout, const layer::Sampler& sampler,
                                            std::uint32_t width, std::uint32_t height, std::uint8_t e39) {
  if (!slot.inputs || !slot.backend) {
    fail_if_created(slot);
    return std::nullopt;
  }
  if (!slot.output || slot.output->width != width || slot.output->height != height) {
    const auto format = slot.backend->output_format();
    // The backend names the usages it needs; texture binding is added so that later passes can
    // sample the result.
    const auto usage = slot.backend->output_usage(format) | layer::texture_usage::kTextureBinding;
    slot.output = gfx::create_render_target(device, "fsr output", layout, sampler, width, height, format, usage);
    if (!slot.output->texture.raw()) kvq_base::panic("fsr output");
    init_upscale_output(device, slot.output->texture);
  }
  const auto [enabled, sharpness] = sharpening_for_e39(e39);
  slot.backend->set_sharpening(enabled, sharpness);
  auto commands = slot.backend->dispatch(device, *slot.inputs, slot.output->texture);
  if (!commands) {
    KVQ_WARN("upscaler (ENHANCEMENT E37 / E34) failed, behaving as off from the next frame");
    fail_if_created(slot);
  }
  return commands;
}

const gfx::RenderTarget* upscale_step(Core& core, UpscalerSlot& slot, const layer::BindGroupLayout& layout,
                                      const layer::Sampler& sampler, std::uint32_t width, std::uint32_t height) {
  if (!slot.active) return nullptr;
  auto commands = upscale(slot, core.device, layout, sampler, width, height, core.levels[levels::kE39]);
  // Returns before the frame encoder is touched, so the frame can go on recording into it.
  if (!commands) return nullptr;
  // The scene's buffer first, then the upscaler's; the post chain records
  // into an encoder of its own.
  resources::close_frame_encoder(core);
  core.pending_command_buffers.push_back(std::move(*commands));
  core.frame_encoder = core.device.create_command_encoder("post chain");
  // Points into the slot, so it holds only until upscale replaces the output after a size change.
  return &*slot.output;
}

}  // namespace kvq_renderer::gpu::upscale_frame
