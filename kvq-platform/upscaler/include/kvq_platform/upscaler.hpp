#pragma once

// The temporal upscaler the renderer's upscaler backend runs on: three
// operations (build the pipeline set, create a context, dispatch into an
// encoder), each failing with a text. The passes are our own WGSL compute
// passes over the GPU layer: reconstruct at output size from the jittered
// colour, reproject the history along the motion vectors, clamp it to the
// current neighbourhood, weigh it by the masks, then sharpen.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "kvq_platform/gpu.hpp"

namespace kvq_platform::upscaler {

namespace gpu = kvq_platform::gpu;

struct UpscalerError {
  std::string text;
  const std::string& message() const noexcept { return text; }
};

template <class T>
using Result = std::expected<T, UpscalerError>;

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// Pipeline-set flags.
inline constexpr std::uint32_t kHighDynamicRange = 1u << 0;  // colour is linear HDR: accumulate tone-mapped
inline constexpr std::uint32_t kAutoExposure = 1u << 5;      // accepted; the given pre-exposure is used
inline constexpr std::uint32_t kPassThroughShaders = 1u << 7;  // accepted; no effect on these passes

// The device features the probe requires.
inline constexpr std::array<gpu::Feature, 4> kRequiredFeatures{
    gpu::Feature::TextureFormat16BitNorm, gpu::Feature::AdapterSpecificFormatFeatures, gpu::Feature::ClearTexture,
    gpu::Feature::Float32Filterable};

struct PassSet;       // the compiled passes
struct ContextState;  // history images and uniforms of one context

struct PipelineSet {
  std::uint32_t flags = 0;
  std::shared_ptr<const PassSet> passes;  // empty for a set not made by the own passes
};

struct Context {
  Size max_render;
  Size max_output;
  std::shared_ptr<ContextState> state;  // empty for a context not made by the own passes
};

// One dispatch. Images are views: colour (render size, float), depth
// (Depth32Float), motion vectors (Rg16Float, previous - current in render
// pixels, y down), reactive and composition masks (R8Unorm); the dilated
// depth (R32Float) and motion vectors (Rg16Float) as storage at render size,
// the reconstructed previous depth as a buffer of render w x h u32, and the
// output (Rgba16Float storage) at output size.
struct DispatchDescription {
  gpu::TextureView colour;
  gpu::TextureView depth;
  gpu::TextureView motion_vectors;
  gpu::TextureView reactive;
  gpu::TextureView composition;
  gpu::TextureView dilated_depth;
  gpu::TextureView dilated_motion_vectors;
  gpu::Buffer reconstructed_previous_depth;
  gpu::TextureView output;
  std::array<float, 2> jitter{};  // pixels: a scene point shows at its position + jitter
  std::array<float, 2> motion_vector_scale{1.0f, 1.0f};
  Size render_size;
  Size output_size;
  float sharpness = 0.0f;  // 0 = none .. 1 = most
  float frame_time_delta_ms = 16.6f;
  float pre_exposure = 1.0f;
  float camera_near = 0.1f;
  float camera_far = 1000.0f;
  float vertical_fov = 1.0f;
  float view_space_to_metres = 1.0f;
  bool sharpening = false;
  bool reset = false;
};

class Platform {
 public:
  virtual ~Platform() = default;
  virtual Result<PipelineSet> build_pipeline_set(const gpu::Device& device, std::uint32_t flags) = 0;
  // History images for outputs up to max_output, renders up to max_render.
  virtual Result<Context> create_context(const PipelineSet& set, const gpu::Device& queue, Size max_render,
                                         Size max_output) = 0;
  // Records the passes into the encoder; writes the context's uniforms
  // through the queue.
  virtual Result<void> dispatch(Context& context, const DispatchDescription& description,
                                gpu::CommandEncoder& encoder) = 0;
};

// The own passes on the GPU layer.
std::unique_ptr<Platform> own_passes();

}  // namespace kvq_platform::upscaler
