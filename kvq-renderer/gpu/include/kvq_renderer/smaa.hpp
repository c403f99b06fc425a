#pragma once

// SMAA 1x over the finished, tone-mapped picture: luma edges, blending
// weights from an area table generated here, and neighbourhood blending
// into the output. The tone map draws into "smaa ldr" first.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kvq_platform/gpu.hpp"

namespace kvq_renderer::smaa {

namespace layer = kvq_platform::gpu;

// The table's shape: 33 distances (0..32) a side, 16 end-pattern pairs.
inline constexpr std::uint32_t kAreaRun = 33;
inline constexpr std::uint32_t kAreaWidth = kAreaRun;
inline constexpr std::uint32_t kAreaHeight = kAreaRun * 16;

// The area table, two bytes a texel (the areas above and below the
// reconstructed line, doubled): column l, row (left pattern x 4 + right
// pattern) x 33 + r.
std::vector<std::uint8_t> area_table();

// The "smaa" module's text.
std::string smaa_wgsl();

struct SmaaImages {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  layer::Texture ldr;  // the output format; the tone map draws here
  layer::TextureView ldr_view;
  layer::Texture edges;  // Rg8Unorm
  layer::TextureView edges_view;
  layer::Texture weights;  // Rgba8Unorm
  layer::TextureView weights_view;
  layer::BindGroup edges_group;
  layer::BindGroup weights_group;
  layer::BindGroup blend_group;
};

struct SmaaPipelines {
  layer::ShaderModule module;
  layer::BindGroupLayout edges_layout;
  layer::BindGroupLayout weights_layout;
  layer::BindGroupLayout blend_layout;
  layer::RenderPipeline edges;
  layer::RenderPipeline weights;
  layer::RenderPipeline blend;
  layer::Texture area;  // "smaa area"
  layer::TextureView area_view;
  layer::Sampler sampler;  // "smaa": linear, clamped
  layer::TextureFormat format = layer::TextureFormat::Rgba8Unorm;
  std::optional<SmaaImages> images;
};

struct LdrTarget {
  layer::Texture texture;
  layer::TextureView view;
};

// The pipelines for the output format, with the area table uploaded.
SmaaPipelines create_smaa(const layer::Device& device, layer::TextureFormat format);

// The "smaa ldr" image of the size, the images and groups made again when
// there are none or the size differs.
LdrTarget ensure_smaa_images(SmaaPipelines& smaa, const layer::Device& device, std::uint32_t width,
                             std::uint32_t height);

// The three passes from "smaa ldr" into the output; nothing without images.
void run_smaa(const SmaaPipelines& smaa, layer::CommandEncoder& encoder, const layer::TextureView& output);

}  // namespace kvq_renderer::smaa
