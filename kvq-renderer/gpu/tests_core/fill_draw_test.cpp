/*
 * Checks the CPU-side uniform fills against the real shader by drawing one quad and comparing its
 * centre pixel with a value worked out by hand. The fills turn a scene, a camera and a draw item
 * into the globals and object structs, which are written to the core's own buffers and reach the
 * shader through its bind groups. The quad is drawn into a small target, read back, and compared
 * channel by channel. The material must exist before the object is filled, because the fill looks
 * up its entry.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "core_env.hpp"
#include "draw_support.hpp"
#include "gpu_core_support.hpp"
#include "kvq_renderer/gpu/fill.hpp"
#include "kvq_renderer/gpu/materials.hpp"
#include "kvq_renderer/gpu/pipelines.hpp"
#include "kvq_renderer/gpu/resources.hpp"
#include "kvq_renderer/gpu/resources_commands.hpp"
#include "render_fixtures.hpp"

namespace fill_draw_tests {

using gpu_core_support::GpuCoreTest;
namespace layer = kvq_platform::gpu;
namespace front = kvq_renderer::front;
namespace gpu = kvq_renderer::gpu;
namespace fill = kvq_renderer::gpu::fill;
namespace res = kvq_renderer::gpu::resources;
namespace cam = kvq_renderer::camera;

// A layer-lit quad 10 m ahead in grey-blue fog, its uniforms made by the
// fills and drawn through the base set: the centre pixel is the fog mixed
// over the layer light by exp(-density x distance).
TEST_F(GpuCoreTest, FilledUniformsDrawFoggedLayerLight) {
  auto& core = core_env::core();
  auto scene = kvq_renderer::scene::default_scene();
  scene.fog = kvq_renderer::scene::Fog{{0.5f, 0.6f, 0.7f}, 0.05f};
  const cam::Camera camera{{0, 0, 0}, {0, 0, -1}, {0, 1, 0}, std::numbers::pi_v<float> / 2, 1.0f, 100.0f};

  // Holds plain pointers to the scene and camera, so both must stay alive until fill_globals has
  // run.
  fill::GlobalsFill g;
  // The aspect 1.0 fits the square 8 x 8 target.
  g.view_proj = cam::view_projection(camera, 1.0f, false);
  g.scene = &scene;
  g.camera = &camera;
  const gpu::Globals globals = fill::fill_globals(g);

  std::vector<front::RenderCommand> queue{front::CreateMaterial{render_fixtures::opaque_material(std::nullopt)}};
  std::vector<std::uint8_t> arena;
  res::run_render_commands(core, queue, arena);
  const auto material_id = static_cast<front::MaterialId>(core.materials.size() - 1);

  kvq_renderer::scene::DrawItem item;
  item.material = material_id;
  item.model = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -10, 1};
  item.layer_light = kvq_renderer::scene::LayerLight{{0.2f, 0.1f, 0.05f}, {0.4f, 0.3f, 0.2f}, {0, 0, -1}};
  fill::ObjectFill f;
  // The object is filled with the same matrix as the globals, so both describe one view.
  for (std::size_t i = 0; i < 16; ++i) f.view_proj[i] = globals.view_proj[i];
  f.near = camera.near;
  f.far = camera.far;
  const gpu::Object object =
      fill::fill_object(f, 0, item, fill::material_entry(core.materials, material_id), 0);

  const auto q = render_fixtures::quad(20.0f);
  const auto vertices = render_fixtures::vertex_bytes(q.vertices);
  const auto vb = core.device.create_buffer({"fill draw vb", vertices.size(), layer::buffer_usage::kVertex | layer::buffer_usage::kCopyDst});
  core.device.write_buffer(vb, 0, vertices);
  // 24 bytes are the quad's six 32-bit indices, the same six that draw_indexed asks for below.
  const auto ib = core.device.create_buffer({"fill draw ib", 24, layer::buffer_usage::kIndex | layer::buffer_usage::kCopyDst});
  core.device.write_buffer(ib, 0, std::span(reinterpret_cast<const std::uint8_t*>(q.indices.data()), 24));
  core.device.write_buffer(core.buffers.globals, 0, std::span(reinterpret_cast<const std::uint8_t*>(&globals), sizeof globals));
  core.device.write_buffer(core.buffers.objects, 0, std::span(reinterpret_cast<const std::uint8_t*>(&object), sizeof object));

  namespace pl = gpu::pipelines;
  // One key both builds the set and finds it again. at() throws if no set is stored under it.
  const pl::KeyFields key{0, 1, false, false};
  pl::ensure_pipeline_set(core.scene_pipelines, key);
  const auto& pipeline = core.scene_pipelines.sets.at(pl::set_key(key))[pl::pipeline_index(0, 1, true)];
  const auto target = draw_support::make_target(core, 8, 8);
  auto encoder = core.device.create_command_encoder("fill draw");
  {
    // Neither attachment gets a clear value, because make_target has already cleared both.
    const layer::ColourAttachment colour{target.colour.create_view(), std::nullopt};
    auto pass = encoder.begin_render_pass("fill draw", std::span(&colour, 1),
                                          layer::DepthAttachment{target.depth.create_view(), std::nullopt});
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, core.frame_bind_group);
    pass.set_bind_group(1, core.buffers.objects_bind_group);
    pass.set_bind_group(2, core.materials[material_id].bind_group);
    pass.set_bind_group(3, gpu::materials::sky_bind_group(core, core.default_texture_id));
    pass.set_vertex_buffer(0, vb);
    pass.set_index_buffer_u32(ib, 0, 24);
    pass.draw_indexed(6, 1, 0, 0, 0);
    pass.end();
  }
  auto commands = encoder.finish();
  ASSERT_TRUE(commands) << commands.error().text;
  (void)core.device.wait_for(core.device.submit(*commands));
  const auto pixels = draw_support::read_target(core, target);
  // Stops on a failed read-back, which comes back empty, before the centre pixel is indexed.
  ASSERT_EQ(pixels.size(), 8u * 8 * 4);

  const float a[3] = {0.2f, 0.1f, 0.05f}, d[3] = {0.4f, 0.3f, 0.2f}, fog[3] = {0.5f, 0.6f, 0.7f};
  // exp(-0.5) is about 0.607, so some 61 % of the light gets through and the fog supplies the
  // rest.
  const float share = std::exp(-0.05f * 10.0f);
  // Row 4, column 4 of the 8 x 8 image: pixel 36, byte 144.
  const std::uint8_t* centre = pixels.data() + (4 * 8 + 4) * 4;
  for (int c = 0; c < 3; ++c) {
    // The light is the sum of both colours, rounded to a whole 8-bit step and capped at 255. Blue:
    // 12.75 + 51 = 63.75 becomes 64, or 0.251. Red: 51 + 102 = 153, or 0.6, which the fog then
    // takes to 0.5 + 0.1 * 0.607 = 0.561, about 143 of 255.
    const float light = std::min(std::floor(a[c] * 255 + d[c] * 255 + 0.5f), 255.0f) / 255;
    const float expected = fog[c] + (light - fog[c]) * share;
    // The margin of 1.5 steps leaves room for rounding in the shader and in the target's 8-bit
    // storage.
    EXPECT_NEAR(centre[c], expected * 255, 1.5) << c;
  }
  EXPECT_EQ(centre[3], 255);
}

}  // namespace fill_draw_tests
