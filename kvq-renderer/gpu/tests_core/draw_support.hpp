/*
 * Gives the image tests a cleared target to draw into, a way to get its pixels back on the CPU,
 * and textures and quads to draw. A test makes a target, draws with its own encoder or the core's
 * frame encoder, submits, and then reads the target. The helpers that submit also wait for the
 * GPU, so their results are ready when they return. Textures and materials are registered on the
 * core passed in and stay there after the helper returns.
 */
#pragma once

// Render targets, read-backs and textures for the image tests of the core.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kvq_renderer/gpu/core.hpp"
#include "kvq_renderer/gpu/resources.hpp"
#include "kvq_renderer/gpu/resources_commands.hpp"
#include "render_fixtures.hpp"

namespace draw_support {

namespace layer = kvq_platform::gpu;

struct Target {
  layer::Texture colour;
  layer::Texture depth;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Colour (the surface format) and depth, cleared to the colour and depth 1.
inline Target make_target(const kvq_renderer::gpu::Core& core, std::uint32_t w, std::uint32_t h,
                          layer::Colour clear = {0, 0, 0, 1}) {
  Target t;
  t.width = w;
  t.height = h;
  layer::TextureDesc desc;
  desc.label = "test target";
  desc.width = w;
  desc.height = h;
  desc.format = core.surface_config.format;
  // kCopySrc is what lets read_target copy the colour image out. The depth image is never read
  // back, so it does without.
  desc.usage = layer::texture_usage::kRenderAttachment | layer::texture_usage::kCopySrc;
  t.colour = core.device.create_texture(desc);
  desc.label = "test depth";
  desc.format = layer::TextureFormat::Depth32Float;
  desc.usage = layer::texture_usage::kRenderAttachment;
  t.depth = core.device.create_texture(desc);
  auto encoder = core.device.create_command_encoder("test clear");
  const layer::ColourAttachment colour{t.colour.create_view(), clear};
  // The pass holds no draws: beginning and ending it is enough to clear both images.
  auto pass = encoder.begin_render_pass("test clear", std::span(&colour, 1),
                                        layer::DepthAttachment{t.depth.create_view(), 1.0f});
  pass.end();
  auto commands = encoder.finish();
  if (commands) (void)core.device.wait_for(core.device.submit(*commands));
  return t;
}

// The colour target's pixels, rows from the top, 4 bytes each.
inline std::vector<std::uint8_t> read_target(const kvq_renderer::gpu::Core& core, const Target& t) {
  // A texture-to-buffer copy needs rows that start on multiples of 256 bytes, so the row size is
  // rounded up: width 8 gives 32 bytes and a pitch of 256, width 65 gives 260 and a pitch of 512.
  const std::uint32_t pitch = (t.width * 4 + 255) / 256 * 256;
  const std::uint64_t size = std::uint64_t{pitch} * t.height;
  const auto buffer = core.device.create_buffer(
      {"test read", size, layer::buffer_usage::kMapRead | layer::buffer_usage::kCopyDst});
  auto encoder = core.device.create_command_encoder("test read");
  encoder.copy_texture_to_buffer(t.colour, buffer, pitch, t.width, t.height);
  auto commands = encoder.finish();
  if (!commands) {
    ADD_FAILURE() << commands.error().text;
    return {};
  }
  (void)core.device.wait_for(core.device.submit(*commands));
  // A failed map gives an empty vector, so callers must check the size before they index the
  // pixels.
  if (!buffer.map_read(0, size)) return {};
  const auto range = buffer.mapped_range(0, size);
  std::vector<std::uint8_t> out;
  for (std::uint32_t y = 0; y < t.height; ++y) {
    // Steps by the padded pitch but copies only width * 4 bytes, so the result is tightly packed.
    const auto* row = range->data() + std::uint64_t{y} * pitch;
    out.insert(out.end(), row, row + t.width * 4);
  }
  buffer.unmap();
  return out;
}

// Submits the core's frame encoder (with the staging belt) and waits.
inline void submit_frame(kvq_renderer::gpu::Core& core) {
  kvq_renderer::gpu::resources::flush_staged_writes(core);
  // Without a submission on record there is nothing to wait for.
  if (core.last_submission) (void)core.device.wait_for(*core.last_submission);
}

// A texture of the given RGBA8 pixels, registered on the core.
inline kvq_renderer::front::TextureId add_texture(kvq_renderer::gpu::Core& core, std::uint32_t w, std::uint32_t h,
                                                  std::vector<std::uint8_t> pixels) {
  namespace res = kvq_renderer::gpu::resources;
  const std::vector<std::vector<std::uint8_t>> levels{std::move(pixels)};
  return res::insert_texture(core, res::upload_texture(res::upload_context(core), w, h, levels, 2, 0));
}

// A 20-unit quad filling the view `distance` ahead, drawn with a new
// material of `desc`.
inline kvq_renderer::scene::DrawItem material_quad(kvq_renderer::gpu::Core& core,
                                                   const kvq_renderer::front::MaterialDesc& desc,
                                                   float distance = 10.0f) {
  namespace res = kvq_renderer::gpu::resources;
  namespace front = kvq_renderer::front;
  std::vector<front::RenderCommand> queue{front::CreateMaterial{desc}};
  std::vector<std::uint8_t> arena;
  res::run_render_commands(core, queue, arena);
  const auto q = render_fixtures::quad(20.0f);
  kvq_renderer::scene::DrawItem item;
  // The new material is taken to be the last one, so nothing may add another between the command
  // above and this line.
  item.material = static_cast<front::MaterialId>(core.materials.size() - 1);
  item.mesh = res::create_gpu_resource(core, render_fixtures::vertex_bytes(q.vertices), q.indices);
  // Column by column, with the translation in the last four values: distance 10 puts the quad at z
  // = -10, ahead of a camera at the origin that looks down -z.
  item.model = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -distance, 1};
  return item;
}

}  // namespace draw_support
