/*
 * Drives the sprite pipelines directly with hand-built vertices, giving each alpha-test case its
 * own pixel column. A first pass draws tested quads and then a farther green cover, so green marks
 * the columns where the alpha test discarded. A second pass without depth loads that result and
 * adds a red quad. One row is then copied to a buffer, mapped after the GPU has finished, and
 * checked by column.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "core_env.hpp"
#include "gpu_core_support.hpp"
#include "kvq_renderer/gpu/sprites.hpp"

namespace sprite_set_tests {

using gpu_core_support::GpuCoreTest;
namespace sp = kvq_renderer::gpu::sprites;
namespace layer = kvq_platform::gpu;
namespace bu = layer::buffer_usage;
namespace tu = layer::texture_usage;

// Six columns hold the cases and the last one holds the quad without depth; column 6 stays clear.
constexpr std::uint32_t kColumns = 8;

// A quad over one pixel column: pos, uv, colour, alpha reference.
void column_quad(std::vector<float>& out, std::uint32_t column, float z, std::array<float, 4> colour, float ref) {
  // Clip space runs from -1 to 1, so column 3 of 8 spans -0.25 to 0.
  const float x0 = -1.0f + 2.0f * column / kColumns, x1 = -1.0f + 2.0f * (column + 1) / kColumns;
  const float corners[6][2] = {{x0, -1}, {x1, -1}, {x1, 1}, {x0, -1}, {x1, 1}, {x0, 1}};
  for (const auto& c : corners) {
    // Ten floats a vertex, in the order the pipelines read them; the draw calls divide by 10 to
    // get the vertex count. The constant uv samples one point of the white texture, so the vertex
    // colour decides the result.
    out.insert(out.end(), {c[0], c[1], z, 0.5f, 0.5f, colour[0], colour[1], colour[2], colour[3], ref});
  }
}

layer::Buffer vertex_buffer(const layer::Device& device, const std::vector<float>& v) {
  auto b = device.create_buffer({"sprite test vertices", v.size() * 4, bu::kVertex | bu::kCopyDst});
  device.write_buffer(b, 0, std::span(reinterpret_cast<const std::uint8_t*>(v.data()), v.size() * 4));
  return b;
}

// Alpha-tested sprites at depth 0.5 over a cleared depth, then an opaque
// green one at 0.7 through "sprite lessequal": green shows exactly where the
// test dropped the first (a dropped fragment writes no depth). Column 7 is
// drawn by "sprite (no depth)" in a pass without a depth attachment.
TEST_F(GpuCoreTest, SpriteAlphaTestAndDepthStates) {
  auto& core = core_env::core();
  const auto& device = core.device;
  const auto& set = core.sprite_set;
  for (const auto& p : set.pipelines) ASSERT_TRUE(p.raw() != nullptr);
  // Room for 8192 sprites: 8192 * 6 vertices * 10 floats * 4 bytes = 1966080.
  ASSERT_EQ(set.vertices.size(), 1966080u);
  const auto& texture = core.textures.at(core.default_texture_id);  // white
  ASSERT_TRUE(texture.sprite_bind_group);

  struct Case {
    float alpha, ref;
    bool passes;
  };
  // The reference is on a 0 to 255 scale and the comparison is strict: alpha 1 / 255 passes
  // reference 0, and 254 / 255 fails reference 254. Reference -1 lets even alpha 0 through.
  const Case cases[] = {{0.0f, -1, true},          {0.0f, 0, false}, {1.0f / 255, 0, true},
                        {254.0f / 255, 254, false}, {1.0f, 254, true}, {2.0f, 254, true}};
  std::vector<float> tested, cover;
  for (std::uint32_t i = 0; i < std::size(cases); ++i) {
    column_quad(tested, i, 0.5f, {1, 1, 1, cases[i].alpha}, cases[i].ref);
  }
  for (std::uint32_t i = 0; i < std::size(cases); ++i) column_quad(cover, i, 0.7f, {0, 1, 0, 1}, -1);
  std::vector<float> plain;
  column_quad(plain, 7, 0.0f, {1, 0, 0, 1}, -1);
  const auto tested_buffer = vertex_buffer(device, tested);
  const auto cover_buffer = vertex_buffer(device, cover);
  const auto plain_buffer = vertex_buffer(device, plain);

  layer::TextureDesc colour_desc;
  colour_desc.label = "sprite test colour";
  colour_desc.width = kColumns;
  // The attachment must have the format the pipelines were built for, or validation rejects the
  // pass.
  colour_desc.format = core.surface_config.format;
  colour_desc.usage = tu::kRenderAttachment | tu::kCopySrc;
  const auto colour = device.create_texture(colour_desc);
  layer::TextureDesc depth_desc = colour_desc;
  depth_desc.label = "sprite test depth";
  depth_desc.format = layer::TextureFormat::Depth32Float;
  depth_desc.usage = tu::kRenderAttachment;
  const auto depth = device.create_texture(depth_desc);

  auto encoder = device.create_command_encoder("sprite test");
  const layer::ColourAttachment clear{colour.create_view(), layer::Colour{0, 0, 0, 0}};
  {
    // Depth is cleared to 1, so the cover at 0.7 passes in untouched columns and fails where a
    // tested quad left 0.5.
    auto pass = encoder.begin_render_pass("sprite test depth", std::span(&clear, 1),
                                          layer::DepthAttachment{depth.create_view(), 1.0f});
    pass.set_bind_group(0, *texture.sprite_bind_group);
    pass.set_pipeline(set.pipelines[sp::kLessEqual]);
    pass.set_vertex_buffer(0, tested_buffer);
    pass.draw(static_cast<std::uint32_t>(tested.size() / 10));
    // The cover has to be drawn after the tested quads, as it reveals which of them wrote depth.
    pass.set_vertex_buffer(0, cover_buffer);
    pass.draw(static_cast<std::uint32_t>(cover.size() / 10));
    pass.end();
  }
  // No clear colour means the first pass's pixels are loaded and kept.
  const layer::ColourAttachment load{colour.create_view(), std::nullopt};
  {
    auto pass = encoder.begin_render_pass("sprite test no depth", std::span(&load, 1));
    pass.set_bind_group(0, *texture.sprite_bind_group);
    pass.set_pipeline(set.pipelines[sp::kNoDepth]);
    pass.set_vertex_buffer(0, plain_buffer);
    pass.draw(6);
    pass.end();
  }
  // WebGPU requires the row pitch of such a copy to be a multiple of 256 bytes, though the eight
  // pixels use only 32.
  const auto readback = device.create_buffer({"sprite test readback", 256, bu::kMapRead | bu::kCopyDst});
  encoder.copy_texture_to_buffer(colour, readback, 256, kColumns, 1);
  auto commands = encoder.finish();
  ASSERT_TRUE(commands) << commands.error().text;
  ASSERT_TRUE(device.wait_for(device.submit(*commands)));
  ASSERT_TRUE(readback.map_read(0, 256));
  const auto px = readback.mapped_range(0, 256);
  ASSERT_TRUE(px);
  for (std::uint32_t i = 0; i < std::size(cases); ++i) {
    // Red 0 with green 255 is the cover. A passing white quad leaves red at 255, or 0 in both
    // channels when its alpha is 0.
    const bool green = (*px)[i * 4 + 0] == 0 && (*px)[i * 4 + 1] == 255;
    EXPECT_EQ(green, !cases[i].passes) << "case " << i << " alpha " << cases[i].alpha << " ref " << cases[i].ref;
  }
  EXPECT_EQ((*px)[7 * 4 + 0], 255);
  EXPECT_EQ((*px)[7 * 4 + 1], 0);
  readback.unmap();
}

}  // namespace sprite_set_tests
