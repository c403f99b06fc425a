/*
 * Checks draw_shadow_casters from two sides: the calls it makes on a pass and the depth it leaves
 * in a target. The first test hands it a pass that writes the calls down as text and compares them
 * with an exact list, so a redundant state change shows up as an extra line. The second runs it on
 * the device through LayerShadowPass, copies the depth target into a buffer and reads four pixels
 * back. Both use a local Core for meshes and materials but borrow the shared core's objects bind
 * group.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core_env.hpp"
#include "gpu_core_support.hpp"
#include "kvq_renderer/gpu/classes.hpp"
#include "kvq_renderer/gpu/globals.hpp"
#include "kvq_renderer/gpu/prof_counters.hpp"
#include "kvq_renderer/gpu/shadow_casters.hpp"

namespace shadow_caster_tests {

using gpu_core_support::GpuCoreTest;
namespace layer = kvq_platform::gpu;
namespace sc = kvq_renderer::gpu::shadow_casters;
namespace bu = layer::buffer_usage;
using kvq_renderer::gpu::Core;

// Writes down what the draws record, naming handles by the test's labels.
struct Recorder final : sc::ShadowPass {
  std::map<const void*, std::string> names;
  std::vector<std::string> calls;
  // An unlabelled handle reads as "?", so an unexpected binding fails the comparison; the contains
  // check keeps the lookup from adding blank entries to the map.
  std::string name(const void* raw) { return names.contains(raw) ? names[raw] : "?"; }
  void set_pipeline(const layer::RenderPipeline& p) override { calls.push_back("pipeline " + name(p.raw())); }
  void set_bind_group(std::uint32_t group, const layer::BindGroup& g) override {
    calls.push_back("group " + std::to_string(group) + " " + name(g.raw()));
  }
  void set_vertex_buffer(const layer::Buffer& b, std::uint64_t offset, std::uint64_t size) override {
    calls.push_back("vertices " + name(b.raw()) + " " + std::to_string(offset) + " " + std::to_string(size));
  }
  void set_index_buffer(const layer::Buffer& b, std::uint64_t offset, std::uint64_t size) override {
    calls.push_back("indices " + name(b.raw()) + " " + std::to_string(offset) + " " + std::to_string(size));
  }
  void draw_indexed(std::uint32_t indices, std::uint32_t first_instance) override {
    calls.push_back("draw " + std::to_string(indices) + " " + std::to_string(first_instance));
  }
};

// A quad at depth z over x0..x0+1 as 48-byte vertices, and its indices.
std::vector<float> quad_vertices(float x0, float z) {
  std::vector<float> v;
  for (const auto& c : std::array<std::array<float, 2>, 4>{{{x0, -1}, {x0 + 1, -1}, {x0 + 1, 1}, {x0, 1}}}) {
    // Twelve floats in groups of 3, 3, 2 and 4, starting at bytes 0, 12, 24 and 32, which is the
    // vertex layout the depth test declares. Four corners come to 4 * 48 = 192 bytes.
    v.insert(v.end(), {c[0], c[1], z, 0, 0, 1, 0, 0, 1, 1, 1, 1});
  }
  return v;
}
constexpr std::uint32_t kQuadIndices[6] = {0, 1, 2, 0, 2, 3};

// Puts vertices and indices at the same byte offset, each in a buffer of its own. A buffer has 256
// bytes past the offset, so neither array may be longer than that; a quad needs 192 and 24. Empty
// arrays still give real buffers and a real offset, with zero sizes and nothing written.
kvq_renderer::gpu::MeshResource make_mesh(const layer::Device& device, const std::vector<float>& vertices,
                                          std::span<const std::uint32_t> indices, std::uint64_t offset) {
  kvq_renderer::gpu::MeshResource m;
  m.vertex_buffer = device.create_buffer({"caster vertices", offset + 256, bu::kVertex | bu::kCopyDst});
  m.index_buffer = device.create_buffer({"caster indices", offset + 256, bu::kIndex | bu::kCopyDst});
  m.vertex_offset = offset;
  m.index_offset = offset;
  m.vertex_bytes = vertices.size() * 4;
  m.index_bytes = indices.size() * 4;
  m.index_count = static_cast<std::uint32_t>(indices.size());
  if (!vertices.empty()) {
    device.write_buffer(m.vertex_buffer, offset,
                        std::span(reinterpret_cast<const std::uint8_t*>(vertices.data()), vertices.size() * 4));
    device.write_buffer(m.index_buffer, offset,
                        std::span(reinterpret_cast<const std::uint8_t*>(indices.data()), indices.size() * 4));
  }
  return m;
}

TEST_F(GpuCoreTest, ShadowCasterStateSkipping) {
  const auto& device = core_env::core().device;
  Core local;
  local.buffers.objects_bind_group = core_env::core().buffers.objects_bind_group;
  local.meshes.push_back(make_mesh(device, quad_vertices(-1, 0.25f), kQuadIndices, 0));
  local.meshes.push_back(make_mesh(device, quad_vertices(0, 0.5f), kQuadIndices, 256));
  // The empty mesh sits at a nonzero offset, so the expected list can show that its offset is kept
  // while its zero byte sizes are raised to 4.
  local.meshes.push_back(make_mesh(device, {}, {}, 16));
  local.materials.resize(2);
  local.materials[0].bind_group = core_env::core().frame_bind_group;  // any distinct handles
  local.materials[1].bind_group = core_env::core().csm.light_slots.bind_groups[1];
  local.materials[1].alpha_mode = 1;
  // Recorder only looks at handles, so two sprite pipelines serve here as long as they are
  // different objects.
  sc::ShadowPipelines pipelines{core_env::core().sprite_set.pipelines[0], core_env::core().sprite_set.pipelines[1]};

  Recorder r;
  r.names = {{pipelines.opaque.raw(), "opaque"}, {pipelines.cutout.raw(), "cut"},
             {local.buffers.objects_bind_group.raw(), "objects"}, {local.materials[0].bind_group.raw(), "m0"},
             {local.materials[1].bind_group.raw(), "m1"},
             {local.meshes[0].vertex_buffer.raw(), "v0"}, {local.meshes[0].index_buffer.raw(), "i0"},
             {local.meshes[1].vertex_buffer.raw(), "v1"}, {local.meshes[1].index_buffer.raw(), "i1"},
             {local.meshes[2].vertex_buffer.raw(), "v2"}, {local.meshes[2].index_buffer.raw(), "i2"}};
  // Items left alone use mesh 0 and material 0. Item 4 keeps both and asks for the cutout through
  // its own alpha_test, while items 1 and 2 get it from material 1's alpha_mode.
  std::vector<kvq_renderer::scene::DrawItem> items(5);
  items[1].material = 1;
  items[2].material = 1;
  items[2].mesh = 1;
  items[3].mesh = 2;
  items[4].alpha_test = 1;
  const std::uint32_t casters[] = {0, 1, 2, 3, 4};
  // Looked up by item and shorter than the item list: entry 2 makes item 2 opaque in spite of its
  // material, and items 3 and 4, past the end, count as not solid.
  const std::uint8_t solid[] = {0, 0, 1};

  auto& counters = kvq_renderer::gpu::prof::counters();
  // The counters are shared by the whole process, so they start from zero here, and profiling is
  // on only around the one call being counted.
  counters.draws = 0;
  counters.triangles = 0;
  counters.profiling = true;
  sc::draw_shadow_casters(local, pipelines, r, items, casters, solid);
  counters.profiling = false;
  // Item 1 shares item 0's mesh, so only the pipeline and group 2 change. Items 2 and 3 are opaque
  // and bind no material. Item 4 needs group 2 again because m1 was bound last, and v0 and i0
  // again because mesh 2 came between. The last number of a draw is the item's index, passed as
  // first instance.
  EXPECT_EQ(r.calls, (std::vector<std::string>{
                         "group 1 objects", "pipeline opaque", "vertices v0 0 192", "indices i0 0 24", "draw 6 0",
                         "pipeline cut", "group 2 m1", "draw 6 1",
                         "pipeline opaque", "vertices v1 256 192", "indices i1 256 24", "draw 6 2",
                         "vertices v2 16 4", "indices i2 16 4", "draw 0 3",
                         "pipeline cut", "group 2 m0", "vertices v0 0 192", "indices i0 0 24", "draw 6 4"}));
  // The empty mesh counts as a draw but adds no triangles: four quads of 2 make 8.
  EXPECT_EQ(counters.draws.load(), 5u);
  EXPECT_EQ(counters.triangles.load(), 8u);

  // Without casters the objects group is still bound, but no pipeline or buffer is.
  Recorder empty;
  empty.names = r.names;
  sc::draw_shadow_casters(local, pipelines, empty, items, {}, solid);
  EXPECT_EQ(empty.calls, (std::vector<std::string>{"group 1 objects"}));
}

// Two items of one mesh drawn into a depth target with a depth-only
// pipeline of the shadow shader: each at its own model's depth.
TEST_F(GpuCoreTest, ShadowCastersDrawDepth) {
  auto& core = core_env::core();
  const auto& device = core.device;
  Core local;
  local.buffers.objects_bind_group = core.buffers.objects_bind_group;
  local.meshes.push_back(make_mesh(device, quad_vertices(-1, 0.25f), kQuadIndices, 0));
  local.materials.resize(1);

  auto module = device.create_shader_module(
      "shadow shader", kvq_renderer::gpu::shadowmap::shadow_shader_source(kvq_renderer::gpu::classes::object_struct_wgsl()));
  ASSERT_TRUE(module) << module.error().text;
  // The opaque draw binds no material: its layout has groups 0 and 1.
  const layer::BindGroupLayout groups[2] = {core.csm.light_layout, core.layouts.object};
  layer::RenderPipelineDesc desc;
  desc.label = "shadow opaque";
  desc.module = *module;
  desc.layout = device.create_pipeline_layout("shadow test", groups);
  desc.buffers = {layer::VertexBufferLayout{48,
                                            {{layer::VertexFormat::Float32x3, 0, 0},
                                             {layer::VertexFormat::Float32x3, 12, 1},
                                             {layer::VertexFormat::Float32x2, 24, 2},
                                             {layer::VertexFormat::Float32x4, 32, 3}}}};
  desc.depth = layer::DepthState{};
  desc.no_fragment = true;
  auto opaque = device.create_render_pipeline(desc);
  ASSERT_TRUE(opaque) << opaque.error().text;

  kvq_renderer::gpu::Object objects[2];
  objects[0].model = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  objects[1].model = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0.25f, 1};  // x + 1, z + 0.25
  device.write_buffer(core.buffers.objects, 0, std::span(reinterpret_cast<const std::uint8_t*>(objects), sizeof objects));
  // With an identity light matrix world space is clip space: the first quad covers x -1 to 0, the
  // left two of the four pixels, and the second x 0 to 1, the right two.
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  device.write_buffer(core.csm.light_slots.buffers[0], 0, std::span(reinterpret_cast<const std::uint8_t*>(identity), 64));

  layer::TextureDesc depth_desc;
  depth_desc.label = "caster depth";
  depth_desc.width = 4;
  depth_desc.format = layer::TextureFormat::Depth32Float;
  depth_desc.usage = layer::texture_usage::kRenderAttachment | layer::texture_usage::kCopySrc;
  const auto depth = device.create_texture(depth_desc);
  std::vector<kvq_renderer::scene::DrawItem> items(2);
  const std::uint32_t casters[] = {0, 1};
  auto encoder = device.create_command_encoder("casters");
  {
    // Depth clears to 1, so a pixel no quad reached would read 1 and not 0.25 or 0.5. The pass has
    // to end before the encoder can record the copy.
    auto pass = encoder.begin_render_pass("caster pass", {}, layer::DepthAttachment{depth.create_view(), 1.0f});
    // Group 0 is the caller's job; draw_shadow_casters sets only groups 1 and 2.
    pass.set_bind_group(0, core.csm.light_slots.bind_groups[0]);
    sc::LayerShadowPass shadow_pass(pass);
    // One pipeline fills both slots, as neither item is cut out.
    sc::draw_shadow_casters(local, sc::ShadowPipelines{*opaque, *opaque}, shadow_pass, items, casters, {});
    pass.end();
  }
  // WebGPU wants rows of a texture copy aligned to 256 bytes, so the single row takes 256 although
  // its four floats fill only 16.
  const auto readback = device.create_buffer({"caster readback", 256, bu::kMapRead | bu::kCopyDst});
  encoder.copy_texture_to_buffer(depth, readback, 256, 4, 1);
  auto commands = encoder.finish();
  ASSERT_TRUE(commands) << commands.error().text;
  ASSERT_TRUE(device.wait_for(device.submit(*commands)));
  ASSERT_TRUE(readback.map_read(0, 256));
  const auto range = readback.mapped_range(0, 256);
  ASSERT_TRUE(range);
  float d[4];
  // Copied out before unmap, which ends the life of the mapped range.
  std::memcpy(d, range->data(), 16);
  readback.unmap();
  // The quad's own z is 0.25; the second model adds 0.25, giving 0.5 on the right half.
  EXPECT_FLOAT_EQ(d[0], 0.25f);
  EXPECT_FLOAT_EQ(d[1], 0.25f);
  EXPECT_FLOAT_EQ(d[2], 0.5f);
  EXPECT_FLOAT_EQ(d[3], 0.5f);
}

}  // namespace shadow_caster_tests
