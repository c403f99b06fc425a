#pragma once

// The tone map: one fullscreen pipeline, built from a small key, that scales
// the frame's 3D image to the output, adds the bloom, applies the eye
// exposure, maps the colours through the tone curve and dithers; and the
// "scaled 3d" image the 3D scene is drawn into at the render size.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "kvq_platform/gpu.hpp"
#include "kvq_renderer/gfx/toolkit.hpp"

namespace kvq_renderer::gpu::post {

namespace layer = kvq_platform::gpu;

inline constexpr std::uint8_t kNoBloom = 2;  // `bloom_dirt` without bloom

struct ToneMapKey {
  bool hdr = false;
  std::uint32_t mode = 0;  // 0 identity, 1 the contrasty curve (with `hdr`)
  std::uint8_t bloom_level = 0;
  std::uint8_t bloom_dirt = kNoBloom;  // 1 lens dirt, 0 none, 2 no bloom at all
  bool dither = false;
  bool eye = false;
  bool edr = false;  // a second, per-channel gain target
  friend bool operator==(const ToneMapKey&, const ToneMapKey&) = default;
};

// Whether a pipeline built from `held` serves `wanted`: the curve counts only
// on the HDR path, the bloom fields only when there is bloom.
bool tone_map_key_matches(const ToneMapKey& held, const ToneMapKey& wanted);

struct ToneMapPipeline {
  ToneMapKey key;
  gfx::RenderTargetSlot scaled_3d;
  layer::RenderPipeline pipeline;
  layer::TextureFormat format = layer::TextureFormat::Rgba8Unorm;
};

// The shader text for the key; the eye group is 1, the bloom group follows it.
std::string tone_map_wgsl(const ToneMapKey& key, bool eye_layout, bool bloom_layout);
std::vector<layer::PipelineConstant> tone_map_constants(const ToneMapKey& key, bool bloom_layout);

// `eye` and `bloom` are the layouts of groups 1 and 2 (1 without eye), or null.
ToneMapPipeline create_tone_map_pipeline(const layer::Device& device, layer::TextureFormat format,
                                         const layer::BindGroupLayout& source_layout, const ToneMapKey& key,
                                         const layer::BindGroupLayout* eye, const layer::BindGroupLayout* bloom);

// The image at the render size: Rgba16Float on the HDR path, else the output format.
gfx::RenderTarget ensure_scaled_3d_target(ToneMapPipeline& tone_map, const layer::Device& device,
                                          const layer::BindGroupLayout& source_layout, const layer::Sampler& sampler,
                                          std::uint32_t width, std::uint32_t height);

// The extra groups the pipeline takes: bloom when it has bloom, plus eye.
std::size_t expected_extra_groups(const ToneMapKey& key);

// The "scale blit" pass with the tone map, then `overlay` inside the same
// pass. Without a source group (given, or the "scaled 3d" one) or with
// another number of extra groups, nothing is recorded (one warning a run)
// and the result is false.
bool record_tone_map_pass(const ToneMapPipeline& tone_map, layer::CommandEncoder& encoder,
                          const layer::TextureView& target, std::span<const layer::BindGroup> extra,
                          const layer::BindGroup* source, const layer::TextureView* gain,
                          const std::function<void(layer::RenderPass&)>& overlay);

// The tone map from the source (or the "scaled 3d" image) into the target.
void blit_to_target(const ToneMapPipeline& tone_map, layer::CommandEncoder& encoder, const layer::TextureView& target,
                    std::span<const layer::BindGroup> extra, const layer::BindGroup* source = nullptr,
                    const layer::TextureView* gain = nullptr);

}  // namespace kvq_renderer::gpu::post
