#pragma once

// The frame's share of the upscaler (ENHANCEMENT E37): its state machine and
// probe at the set-up, the texture LOD bias of an upscaled scene, the
// upscaler's inputs from the temporal frame, and the upscale itself into the
// "fsr output" image as a command buffer between the scene's and the post
// chain's.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "kvq_platform/gpu.hpp"
#include "kvq_renderer/camera.hpp"
#include "kvq_renderer/gfx/toolkit.hpp"
#include "kvq_renderer/upscale/fsr.hpp"

namespace kvq_renderer::gpu {
class Core;
}

namespace kvq_renderer::gpu::upscale_frame {

namespace layer = kvq_platform::gpu;
namespace fsr = kvq_renderer::upscale::fsr;

enum class UpscalerState : std::uint8_t { Untried = 0, Running = 1, Failed = 2 };

using Probe = std::function<std::expected<std::unique_ptr<fsr::Upscaler>, std::string>(const layer::Device&)>;

// Kept in the GPU core for its life.
struct UpscalerSlot {
  std::unique_ptr<fsr::Upscaler> backend;
  UpscalerState state = UpscalerState::Untried;  // Failed is final for the run
  std::uint64_t last_frame = 0;  // the frame counter of the last set-up
  bool active = false;           // this frame upscales
  std::optional<gfx::RenderTarget> output;  // "fsr output", output size
  std::optional<fsr::FsrInputs> inputs;     // refilled on every temporal frame
  Probe probe;  // empty: the own passes on the core's device
};

struct SetupInputs {
  bool hdr = false;
  bool history = false;  // the view may build on earlier frames
  bool mirror_render = false;
  std::uint8_t e37 = 0;
  std::uint64_t frame_counter = 0;  // already counted for this frame
};

struct Setup {
  bool active = false;
  float scale = 1.0f;
  // A frame was skipped: the temporal state forgets its previous frame.
  bool drop_previous_frame = false;
};

// The set-up of one frame: probes once, resets the history after a gap.
Setup upscaler_setup(UpscalerSlot& slot, const layer::Device& device, const SetupInputs& in);

// log2(min(render / output, 1)) - 0.5 while upscaling, else 0.
float texture_lod_bias(bool active, std::uint32_t render_width, std::uint32_t output_width);

// E39: (enabled, sharpness); off is (0, 0.0).
std::pair<std::uint32_t, float> sharpening_for_e39(std::uint8_t e39);

// The temporal targets' images the upscaler reads.
struct TemporalViews {
  layer::TextureView motion_vectors;
  layer::TextureView reactive_mask;
  layer::TextureView composition_mask;
};

fsr::FsrInputs fill_fsr_inputs(const layer::TextureView& colour, const layer::TextureView& depth,
                               const TemporalViews& temporal, std::array<float, 2> jitter_px,
                               std::array<std::uint32_t, 2> render_size, const camera::Camera& camera, bool reset);

// Clears a new upscaler output image once before its first use.
void init_upscale_output(const layer::Device& device, const layer::Texture& image);

// The upscale without the core's encoders: makes "fsr output" at the output
// size when missing or resized, sets the sharpening from E39 and dispatches.
// The command buffer, or none (the state then turns Failed, warned where the
// dispatch failed).
std::optional<layer::CommandBuffer> upscale(UpscalerSlot& slot, const layer::Device& device,
                                            const layer::BindGroupLayout& layout, const layer::Sampler& sampler,
                                            std::uint32_t width, std::uint32_t height, std::uint8_t e39);

// The upscale in the frame: the scene's encoder is submitted to the core's
// list, the upscaler's buffer follows it and a "post chain" encoder opens.
// The image the frame goes on with: "fsr output", or none.
const gfx::RenderTarget* upscale_step(Core& core, UpscalerSlot& slot, const layer::BindGroupLayout& layout,
                                      const layer::Sampler& sampler, std::uint32_t width, std::uint32_t height);

}  // namespace kvq_renderer::gpu::upscale_frame
