#pragma once

// The title's gamma ramp: a last full-screen pass from the "gamma source"
// the frame was drawn into onto the output, through a 16-bit ramp.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "kvq_platform/gpu.hpp"

namespace kvq_renderer::gpu::post {

namespace layer = kvq_platform::gpu;

// The "gamma" module's text.
std::string_view gamma_shader();

struct GammaSource {
  layer::Texture texture;  // "gamma source"
  layer::TextureView view;
  layer::BindGroup bind_group;  // "gamma"
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct GammaRamp {
  layer::ShaderModule module;
  layer::BindGroupLayout layout;
  layer::PipelineLayout pipeline_layout;
  layer::RenderPipeline pipeline;
  layer::Buffer uniform;  // "gamma", 16 bytes
  layer::TextureFormat format = layer::TextureFormat::Rgba8Unorm;
  std::shared_ptr<GammaSource> source;
};

GammaRamp create_gamma_ramp(const layer::Device& device, layer::TextureFormat format);
// The source of that size, made again when the size differs.
std::shared_ptr<GammaSource> ensure_gamma_source(GammaRamp& ramp, const layer::Device& device,
                                                 layer::TextureFormat format, std::uint32_t width,
                                                 std::uint32_t height);

// The ramp's value of an 8-bit channel (what the pass computes).
std::uint8_t gamma_ramp_value(std::uint8_t channel, float factor);

}  // namespace kvq_renderer::gpu::post
