/*
 * Sends release commands to the shared core and checks what is left in its tables. A freed
 * texture, mesh or material keeps its slot, now holding a stub or a bare material, so an id still
 * in use stays valid. CommitFrees then puts the ids on a free stack, and the next creation takes
 * the last one. Uploads queued for a released texture or mesh are dropped. One test also draws a
 * mesh before and after its release to compare the pixels. Tests that free meshes take the ids
 * back, because later ones predict new ids from the table size.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core_env.hpp"
#include "draw_support.hpp"
#include "gpu_core_support.hpp"
#include "kvq_renderer/gpu/fill.hpp"
#include "kvq_renderer/gpu/materials.hpp"
#include "kvq_renderer/gpu/pipelines.hpp"
#include "kvq_renderer/gpu/resources.hpp"
#include "kvq_renderer/gpu/resources_commands.hpp"
#include "kvq_renderer/gpu/resources_release.hpp"
#include "render_fixtures.hpp"

namespace release_tests {

using gpu_core_support::GpuCoreTest;
namespace layer = kvq_platform::gpu;
namespace front = kvq_renderer::front;
namespace gpu = kvq_renderer::gpu;
namespace res = kvq_renderer::gpu::resources;

// The arena holds the bytes that upload commands point into by offset and length; a queue that
// carries no data can leave it empty.
void run(std::vector<front::RenderCommand> queue, std::vector<std::uint8_t> arena = {}) {
  res::run_render_commands(core_env::core(), queue, arena);
}

// The mesh takes the last freed id if there is one, which the tests below use to empty the free
// stack again.
front::MeshId arena_quad(gpu::Core& core) {
  const auto q = render_fixtures::quad();
  return res::create_gpu_resource(core, render_fixtures::vertex_bytes(q.vertices), q.indices);
}

// The mesh drawn over the whole of a 4 x 4 target (model = clip space) in
// the base set's opaque pipeline; the target's pixels.
std::vector<std::uint8_t> draw_mesh(gpu::Core& core, front::MeshId id) {
  const auto target = draw_support::make_target(core, 4, 4, {0, 0, 1, 1});
  gpu::Globals globals{};
  globals.sun_dir = {0, 0, 1, 0};
  globals.ambient = {1, 0, 0, 0};
  globals.headlight = globals.beacon = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  gpu::Object object{};
  // Column-major: x and y pass through, the z column is all zeros and the translation puts every
  // vertex at depth 0.5.
  object.model = object.mvp = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0.5f, 1};
  object.light = {1, 1, 1, 1};
  core.device.write_buffer(core.buffers.globals, 0, std::span(reinterpret_cast<const std::uint8_t*>(&globals), sizeof globals));
  core.device.write_buffer(core.buffers.objects, 0, std::span(reinterpret_cast<const std::uint8_t*>(&object), sizeof object));
  namespace pl = gpu::pipelines;
  const pl::KeyFields key{0, 1, false, false};
  pl::ensure_pipeline_set(core.scene_pipelines, key);
  // The set is looked up with the key it was just built for; at() throws if that set does not
  // exist.
  const auto& pipeline = core.scene_pipelines.sets.at(pl::set_key(key))[pl::pipeline_index(0, 1, true)];
  const auto material = gpu::materials::build_material_bind_group(core, core.default_texture_id, 0, core.default_texture_id);
  const auto& mesh = core.meshes.at(id);
  res::encode_pending_uploads(core);
  // A buffer must not be mapped when submitted work uses it, so this comes before the submission
  // below.
  res::unmap_arena(core);
  auto encoder = core.device.create_command_encoder("release draw");
  {
    // No clear value is given for colour or depth, so the pass draws over what make_target left
    // there: blue wherever nothing is drawn.
    const layer::ColourAttachment colour{target.colour.create_view(), std::nullopt};
    auto pass = encoder.begin_render_pass("release draw", std::span(&colour, 1),
                                          layer::DepthAttachment{target.depth.create_view(), std::nullopt});
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, core.frame_bind_group);
    pass.set_bind_group(1, core.buffers.objects_bind_group);
    pass.set_bind_group(2, material);
    pass.set_bind_group(3, gpu::materials::sky_bind_group(core, core.default_texture_id));
    // A released mesh points to a stub buffer of 8 bytes. The lower limit of 8 keeps the bound
    // range from being empty and still fits that buffer.
    pass.set_vertex_buffer(0, mesh.vertex_buffer, mesh.vertex_offset, std::max<std::uint64_t>(mesh.vertex_bytes, 8));
    pass.set_index_buffer_u32(mesh.index_buffer, mesh.index_offset, std::max<std::uint64_t>(mesh.index_bytes, 8));
    // For a released mesh the index count is 0, so the same calls run and no pixel changes.
    pass.draw_indexed(mesh.index_count, 1, 0, 0, 0);
    pass.end();
  }
  auto commands = encoder.finish();
  if (commands) (void)core.device.wait_for(core.device.submit(*commands));
  return draw_support::read_target(core, target);
}

TEST_F(GpuCoreTest, ReleaseTextures) {
  auto& core = core_env::core();
  const auto before = core.released_texture_ids.size();
  // Both frees must be ignored: the default texture is needed as a fallback elsewhere, and the
  // second id is one past the end of the table.
  run({front::FreeTexture{core.default_texture_id},
       front::FreeTexture{static_cast<front::TextureId>(core.textures.size())}});
  EXPECT_EQ(core.released_texture_ids.size(), before);

  // A level queued before the release is dropped: the slot shows the white stub.
  const auto id = draw_support::add_texture(core, 2, 2, render_fixtures::flat_texture(2, 2, {255, 0, 0, 255}));
  (void)gpu::materials::sky_bind_group(core, id);
  const auto green = render_fixtures::flat_texture(2, 2, {0, 255, 0, 255});
  // The level is staged and the texture freed within one queue, so the staged write has to be
  // taken out again. The second free of the same id must not list it twice, or two later textures
  // could share the slot.
  run({front::TextureLevel{id, 0, 2, 2, 0, green.size()}, front::FreeTexture{id}, front::FreeTexture{id}}, green);
  EXPECT_TRUE(core.staged_texture_writes.empty());
  EXPECT_FALSE(core.sky_bind_groups.at(id).has_value());
  EXPECT_EQ(std::count(core.released_texture_ids.begin(), core.released_texture_ids.end(), id), 1);
  // A write after the release never reaches the shared stub.
  const std::vector<std::uint8_t> black{0, 0, 0, 255};
  run({front::TextureLevel{id, 0, 1, 1, 0, 4}}, black);
  EXPECT_TRUE(core.staged_texture_writes.empty());
  res::encode_pending_uploads(core);
  const auto& entry = core.textures[id];
  // The raw handles match, so the slot holds the one shared stub. A write let through here would
  // show in every released slot.
  EXPECT_EQ(entry.texture.raw(), core.stub_texture->texture.raw());
  EXPECT_TRUE(entry.sprite_bind_group.has_value());
  EXPECT_EQ(gpu_core_support::read_level(core.device, entry.texture, 0, 1, 1),
            (std::vector<std::uint8_t>{255, 255, 255, 255}));

  run({front::CommitFrees{}});
  EXPECT_TRUE(core.released_texture_ids.empty());
  EXPECT_EQ(std::count(core.free_texture_ids.begin(), core.free_texture_ids.end(), id), 1);
  // The next texture takes the freed id.
  EXPECT_EQ(draw_support::add_texture(core, 1, 1, {1, 2, 3, 4}), id);
  // Once a new texture owns the id, the id no longer counts as released.
  EXPECT_FALSE(core.released_textures.contains(id));
}

TEST_F(GpuCoreTest, ReleaseMeshes) {
  auto& core = core_env::core();
  const auto a = arena_quad(core);
  const auto b = arena_quad(core);
  // Counted after both quads were placed, so that only the chunks given back by the frees show up
  // below.
  const auto chunks = core.free_chunks.size();
  const auto bytes = render_fixtures::vertex_bytes(render_fixtures::quad().vertices);
  // The repeated free of a and the id one past the table must change nothing: two chunks come
  // back, not three or four.
  run({front::MeshBytes{a, 0, bytes.size()}, front::FreeMesh{a}, front::FreeMesh{a}, front::FreeMesh{b},
       front::FreeMesh{static_cast<front::MeshId>(core.meshes.size())}},
      bytes);
  EXPECT_TRUE(core.staged_mesh_writes.empty());
  const auto& stub = core.meshes[a];
  EXPECT_EQ(stub.released, 1);
  EXPECT_EQ(stub.index_count, 0u);
  // The stub has a small buffer of its own, so a released mesh can still be bound.
  EXPECT_EQ(stub.vertex_buffer.size(), 8u);
  EXPECT_EQ(stub.vertex_identity, core.released_mesh_stub->identity);
  EXPECT_EQ(core.meshes[b].vertex_buffer.raw(), stub.vertex_buffer.raw());  // one shared stub
  EXPECT_EQ(core.free_chunks.size(), chunks + 2);
  run({front::CommitFrees{}});
  // Checked first because the lines below index from the end: with fewer than two entries, size()
  // - 2 would wrap around.
  ASSERT_GE(core.free_mesh_ids.size(), 2u);
  EXPECT_EQ(core.free_mesh_ids.back(), b);  // the second released on top
  EXPECT_EQ(core.free_mesh_ids[core.free_mesh_ids.size() - 2], a);
  // Reuse them so that later tests start from a clean stack.
  EXPECT_EQ(arena_quad(core), b);
  EXPECT_EQ(arena_quad(core), a);
}

TEST_F(GpuCoreTest, ReleasedMeshDrawsNothing) {
  auto& core = core_env::core();
  const auto id = arena_quad(core);
  const auto drawn = draw_mesh(core, id);
  ASSERT_EQ(drawn.size(), 64u);
  // The first byte is red, which is 0 in the blue clear, so 255 can only come from the quad.
  EXPECT_EQ(drawn[0], 255);  // the white quad covers the blue clear
  run({front::FreeMesh{id}});
  // Drawn between the free and the commit, while the id is still held back from reuse.
  const auto released = draw_mesh(core, id);
  const auto clear = render_fixtures::flat_texture(4, 4, {0, 0, 255, 255});
  EXPECT_EQ(released, clear);
  run({front::CommitFrees{}});
  (void)arena_quad(core);
}

TEST_F(GpuCoreTest, DynamicMeshes) {
  auto& core = core_env::core();
  // The x values -1 and 3 give a centre of (-1 + 3) / 2 = 1, and the alpha of 0.5 on the second
  // vertex makes the mesh count as not opaque.
  std::vector<render_fixtures::Vertex> v{render_fixtures::make_vertex(-1, 0, 0, 0, 1, 0, 0, 0),
                                         render_fixtures::make_vertex(3, 0, 0, 0, 1, 0, 0, 0, {1, 1, 1, 0.5f})};
  const auto buffer_bytes = core.mesh_buffer_bytes;
  const auto identity = core.next_buffer_identity;
  // This holds only if no freed mesh id is waiting; otherwise the first mesh would take that one.
  const auto expected_id = static_cast<front::MeshId>(core.meshes.size());
  run({front::CreateDynamicMesh{front::DynamicMesh{render_fixtures::vertex_bytes(v), {0, 1, 1}}},
       front::CreateDynamicMesh{}});
  ASSERT_EQ(core.meshes.size(), expected_id + 2u);
  const auto& m = core.meshes[expected_id];
  EXPECT_EQ(m.sphere, (std::array<float, 4>{1, 0, 0, 2.5f}));
  EXPECT_EQ(m.opaque, 0);
  EXPECT_EQ(m.index_count, 3u);
  // Two vertices of 48 bytes, and below three indices of 4 bytes.
  EXPECT_EQ(m.vertex_bytes, 96u);
  EXPECT_EQ(m.index_bytes, 12u);
  EXPECT_EQ(m.arena_backed, 0);
  EXPECT_EQ(m.vertex_identity, identity);
  const auto& empty = core.meshes[expected_id + 1];
  // A mesh without data still gets buffers of 4 bytes each, and these count in the total: 96 + 12
  // + 4 + 4 = 116.
  EXPECT_EQ(empty.vertex_bytes, 4u);
  EXPECT_EQ(empty.index_bytes, 4u);
  EXPECT_EQ(empty.index_count, 0u);
  EXPECT_EQ(empty.opaque, 1);
  EXPECT_EQ(empty.sphere, (std::array<float, 4>{}));
  EXPECT_EQ(core.mesh_buffer_bytes, buffer_bytes + 96 + 12 + 4 + 4);
  // Released, its bytes leave the total.
  run({front::FreeMesh{expected_id}, front::FreeMesh{expected_id + 1}, front::CommitFrees{}});
  EXPECT_EQ(core.mesh_buffer_bytes, buffer_bytes);
  // A dynamic mesh takes the last freed id, as the front does; a mesh made
  // at once the one before.
  run({front::CreateDynamicMesh{}});
  // The table does not grow, because the new mesh takes expected_id + 1, the last id freed, and
  // leaves expected_id on the stack.
  EXPECT_EQ(core.meshes.size(), expected_id + 2u);
  EXPECT_EQ(core.meshes[expected_id + 1].released, 0);
  EXPECT_EQ(core.free_mesh_ids, (std::vector<front::MeshId>{expected_id}));
  EXPECT_EQ(arena_quad(core), expected_id);
  (void)arena_quad(core);
}

// A freed material drops its groups on its textures (they would keep a freed
// texture alive) for a bare one on the default texture; its id is taken
// again only after the committed frees, in the order the front takes them.
TEST_F(GpuCoreTest, ReleaseMaterials) {
  auto& core = core_env::core();
  const auto red = draw_support::add_texture(core, 2, 2, render_fixtures::flat_texture(2, 2, {255, 0, 0, 255}));
  const auto first = static_cast<front::MaterialId>(core.materials.size());
  front::MaterialDesc desc;
  desc.base_texture = red;
  desc.env_texture = red;
  desc.alt_group = 1;
  // The second command derives from a material that the first one creates, so it relies on the
  // queue running in order.
  run({front::CreateMaterial{desc}, front::DeriveMaterial{first, red}});
  ASSERT_EQ(core.materials.size(), first + 2u);
  ASSERT_TRUE(core.materials[first].alt_bind_group.has_value());
  // Kept from before the release, to show later that the slot's group was really replaced.
  const auto held = core.materials[first].bind_group.raw();

  run({front::FreeMaterial{first}, front::FreeMaterial{first},
       front::FreeMaterial{static_cast<front::MaterialId>(core.materials.size())}});
  // The second free and the id past the table leave no trace: the list holds the id once.
  EXPECT_EQ(core.released_material_ids, (std::vector<front::MaterialId>{first}));
  const auto& bare = core.materials[first];
  EXPECT_EQ(bare.base_texture, core.default_texture_id);
  EXPECT_EQ(bare.env_texture, core.default_texture_id);
  EXPECT_FALSE(bare.alt_bind_group.has_value());
  EXPECT_NE(bare.bind_group.raw(), held);
  // Before the commit a new material takes a new slot.
  run({front::CreateMaterial{}});
  EXPECT_EQ(core.materials.size(), first + 3u);
  // By the time of this free the commit has already put the id on the free stack, so it must not
  // enter either list again.
  run({front::CommitFrees{}, front::FreeMaterial{first}});
  EXPECT_EQ(core.free_material_ids, (std::vector<front::MaterialId>{first}));
  EXPECT_TRUE(core.released_material_ids.empty());
  // The source is the neighbour, first + 1, and the result goes into the freed slot: the table
  // keeps its size and the alternate group follows the source.
  run({front::DeriveMaterial{first + 1, red}});
  EXPECT_EQ(core.materials.size(), first + 3u);
  EXPECT_EQ(core.materials[first].base_texture, red);
  EXPECT_TRUE(core.materials[first].alt_bind_group.has_value());
  EXPECT_TRUE(core.free_material_ids.empty());
}

}  // namespace release_tests
