/*
 * Sends render commands to the shared core and checks the state they leave, through the core's
 * fields, the captured log or bytes copied back from the GPU. Most tests go through run, which
 * also checks that the queue and the arena come back empty. The core outlives each test, so values
 * such as size, gamma and levels are put back, and new ids are taken from the current table sizes.
 * Staged uploads are encoded at the end of the tests that leave them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core_env.hpp"
#include "draw_support.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "gpu_core_support.hpp"
#include "kvq_renderer/gpu/levels.hpp"
#include "kvq_renderer/gpu/resources.hpp"
#include "kvq_renderer/gpu/resources_commands.hpp"
#include "render_fixtures.hpp"

namespace commands_tests {

using gpu_core_support::GpuCoreTest;
namespace layer = kvq_platform::gpu;
namespace front = kvq_renderer::front;
namespace gpu = kvq_renderer::gpu;
namespace res = kvq_renderer::gpu::resources;

using Queue = std::vector<front::RenderCommand>;

// Both lists are taken by value because the call empties them; a caller can pass the same bytes
// twice, as the opaque flag test does.
void run(Queue queue, std::vector<std::uint8_t> arena = {}) {
  res::run_render_commands(core_env::core(), queue, arena);
  EXPECT_TRUE(queue.empty());
  EXPECT_TRUE(arena.empty());
}

// Records a small copy into the frame encoder, as a frame's uploads would.
void record_work(gpu::Core& core) {
  // Static, so that repeated calls share one pair of buffers, which stay alive while recorded
  // commands still name them.
  static const auto scratch = core.device.create_buffer(
      {"test recorded work", 256, layer::buffer_usage::kCopyDst | layer::buffer_usage::kCopySrc});
  static const auto source = core.device.create_buffer(
      {"test recorded source", 256, layer::buffer_usage::kCopyDst | layer::buffer_usage::kCopySrc});
  // An encoder that is already open is kept, since replacing it would lose the work recorded in
  // it.
  if (!core.frame_encoder) core.frame_encoder = core.device.create_command_encoder("frame");
  core.frame_encoder->copy_buffer_to_buffer(source, 0, scratch, 0, 256);
}

// The night map's bytes, copied out of the uniform buffer by a compute pass.
std::vector<std::uint8_t> read_night_map(const gpu::Core& core) {
  const auto& device = core.device;
  auto module = device.create_shader_module("read night map", R"(
@group(0) @binding(0) var<uniform> night: array<vec4<u32>, 1024>;
@group(0) @binding(1) var<storage, read_write> out: array<vec4<u32>, 1024>;
@compute @workgroup_size(64)
fn main(@builtin(global_invocation_id) id: vec3<u32>) { out[id.x] = night[id.x]; }
)");
  if (!module) {
    ADD_FAILURE() << module.error().text;
    return {};
  }
  auto pipeline = device.create_compute_pipeline({"read night map", *module, "main"});
  // An empty result is enough of a signal here: the caller compares it with a full map, so the
  // test fails.
  if (!pipeline) return {};
  const auto storage = device.create_buffer(
      {"night map out", front::kNightMapBytes, layer::buffer_usage::kStorage | layer::buffer_usage::kCopySrc});
  const layer::BindGroupEntry entries[2] = {{0, core.buffers.headlight_map, 0, 0, {}, {}}, {1, storage, 0, 0, {}, {}}};
  const auto group = device.create_bind_group("read night map", pipeline->bind_group_layout(0), entries);
  auto encoder = device.create_command_encoder("read night map");
  auto pass = encoder.begin_compute_pass("read night map");
  pass.set_pipeline(*pipeline);
  pass.set_bind_group(0, group);
  // 16 groups of 64 invocations make 1024, one for each 16-byte vector, and so cover the map's
  // 16384 bytes. A larger map would need the array sizes in the shader changed as well.
  pass.dispatch(16);
  pass.end();
  auto commands = encoder.finish();
  if (!commands) return {};
  (void)device.wait_for(device.submit(*commands));
  return gpu_core_support::read_buffer(device, storage, 0, front::kNightMapBytes);
}

// The alpha goes to every vertex, so the default of 1 makes a mesh that the core marks opaque.
front::MeshId quad_mesh(gpu::Core& core, float alpha = 1.0f) {
  const auto q = render_fixtures::quad(1.0f, 0.0f, {1, 1, 1, alpha});
  const auto bytes = render_fixtures::vertex_bytes(q.vertices);
  return res::create_gpu_resource(core, bytes, q.indices);
}

TEST_F(GpuCoreTest, CommandsSubmitRecordedWorkFirst) {
  auto& core = core_env::core();
  record_work(core);
  const auto before = core.last_submission;
  std::vector<std::uint8_t> map(front::kNightMapBytes);
  // Multiples of 7 cut to a byte run 0, 7, ... 252, 3, so neighbouring bytes differ and a shifted
  // copy would show.
  for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<std::uint8_t>(i * 7);
  run({front::NightMap{map}, front::NightMap{std::vector<std::uint8_t>(100, 1)}});  // the second is ignored
  // The night map's command has to close and submit the open encoder, so that the copy recorded
  // earlier runs before the new bytes arrive. A changed last_submission shows that it was really
  // submitted and not just dropped.
  EXPECT_FALSE(core.frame_encoder);
  EXPECT_NE(core.last_submission, before);
  EXPECT_EQ(read_night_map(core), map);

  // 0, 1, 23 and 24 submit nothing; 25 does.
  const auto mesh = quad_mesh(core);
  record_work(core);
  const auto vertex = render_fixtures::vertex_bytes(render_fixtures::quad().vertices);
  std::vector<std::uint8_t> arena(vertex.begin(), vertex.end());
  const std::vector<std::uint8_t> white(4, 255);
  // The arena holds the payloads end to end and the commands name them by offset and length: the
  // vertices from 0, then the white texel's 4 bytes from vertex.size().
  arena.insert(arena.end(), white.begin(), white.end());
  arena.reserve(4096);
  // Taken after the reserve, which may move the storage; an earlier pointer would fail the
  // comparison below for no reason.
  const auto* storage = arena.data();
  Queue queue{front::MeshBytes{mesh, 0, vertex.size()},
              front::TextureLevel{core.default_texture_id, 0, 1, 1, vertex.size(), 4},
              front::OffscreenRenderCommand{}, front::EnvFaces{}};
  queue.reserve(16);
  // Called directly and not through run, which would work on its own copies and hide whether the
  // caller's storage is kept.
  res::run_render_commands(core, queue, arena);
  EXPECT_TRUE(core.frame_encoder.has_value());
  // The mesh bytes are only staged: the write waits for the next encoding of uploads, so the open
  // encoder need not be submitted.
  EXPECT_EQ(core.staged_mesh_writes.size(), 1u);
  EXPECT_TRUE(queue.empty());
  EXPECT_GE(queue.capacity(), 16u);
  EXPECT_TRUE(arena.empty());
  EXPECT_EQ(arena.data(), storage);  // the arena keeps its storage
  // Six faces of 4 x 4 texels with four floats each, 64 floats a face. This command does need the
  // earlier work submitted, so the encoder is gone afterwards.
  run({front::EnvCubeFromFaces{4, std::vector<std::vector<float>>(6, std::vector<float>(64, 0.5f))}});
  EXPECT_FALSE(core.frame_encoder);
  res::encode_pending_uploads(core);
}

TEST_F(GpuCoreTest, CommandsMeshBytesOpaqueFlag) {
  auto& core = core_env::core();
  const auto mesh = quad_mesh(core);
  ASSERT_EQ(core.meshes[mesh].opaque, 1);
  const auto version = core.meshes[mesh].version;
  // An empty range is no change, so the version stays. Each real write raises it by one.
  run({front::MeshBytes{mesh, 0, 0}});
  EXPECT_EQ(core.meshes[mesh].version, version);
  const auto opaque = render_fixtures::vertex_bytes(render_fixtures::quad(1.0f, 0.0f, {1, 1, 1, 1.0f}).vertices);
  run({front::MeshBytes{mesh, 0, opaque.size()}}, opaque);
  EXPECT_EQ(core.meshes[mesh].version, version + 1);
  EXPECT_EQ(core.meshes[mesh].opaque, 1);
  auto translucent = render_fixtures::quad().vertices;
  // One vertex just below 1 is enough to make the whole mesh translucent.
  translucent[2].colour[3] = 0.999f;
  const auto bytes = render_fixtures::vertex_bytes(translucent);
  run({front::MeshBytes{mesh, 0, bytes.size()}}, bytes);
  EXPECT_EQ(core.meshes[mesh].opaque, 0);
  // The flag can only be cleared by a write: opaque bytes written over translucent ones do not set
  // it again.
  run({front::MeshBytes{mesh, 0, opaque.size()}}, opaque);
  EXPECT_EQ(core.meshes[mesh].opaque, 0);  // cleared for good
  res::encode_pending_uploads(core);
}

TEST_F(GpuCoreTest, CommandsTextureLevelLowersMinAlpha) {
  auto& core = core_env::core();
  // The lowest alpha in each lane of the four-pixel scan and in the tail.
  for (const auto& [edge, pixel] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{{4, 13}, {4, 2}, {5, 24}, {5, 0}}) {
    // Pixels 13, 2 and 0 fall in lanes 1, 2 and 0 of their groups of four. A 5 x 5 level has 25
    // pixels, so pixel 24 is the one left over after six groups. The texture starts with alpha
    // 255, so the 7 can only come from the new level.
    const auto id = draw_support::add_texture(core, edge, edge, render_fixtures::flat_texture(edge, edge, {9, 9, 9, 255}));
    auto level = render_fixtures::flat_texture(edge, edge, {9, 9, 9, 200});
    level[pixel * 4 + 3] = 7;
    level[pixel * 4 + 2] = 1;  // a colour byte lower still is not an alpha
    run({front::TextureLevel{id, 0, edge, edge, 0, level.size()}}, level);
    EXPECT_EQ(core.textures[id].min_alpha, 7) << edge << " " << pixel;
  }
  res::encode_pending_uploads(core);
}

TEST_F(GpuCoreTest, CommandsStoreTheirValues) {
  auto& core = core_env::core();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const auto& [in, out] : std::vector<std::pair<float, float>>{
           {-1.0f, 0.0f}, {2.5f, 2.5f}, {4.0f, 4.0f}, {7.0f, 4.0f}, {nan, 4.0f}}) {
    // Gamma is held to the range 0 to 4: -1 becomes 0 and 7 becomes 4. NaN ends at the upper limit
    // and is never stored.
    run({front::Gamma{in}});
    EXPECT_EQ(core.gamma, out) << in;
  }
  run({front::MirrorFlag{1}, front::EffectsMode{2}, front::PipelineSetSwitch{1}, front::UpscalerReset{}});
  EXPECT_EQ(core.mirror_pass, 1);
  EXPECT_EQ(core.effects_mode, 2);
  EXPECT_EQ(core.pipeline_set_switch, 1);
  // Held, so that a new group cannot take the old one's address.
  const auto frame_group = core.frame_bind_group;
  run({front::ProjectorTexture{core.default_texture_id}, front::HeadlightTexture{std::nullopt}});
  EXPECT_EQ(core.projector_texture, core.default_texture_id);
  // The frame group binds the projector's texture, so choosing another one must build a new group
  // and not just store the id.
  EXPECT_NE(core.frame_bind_group.raw(), frame_group.raw());
  run({front::MirrorFlag{0}, front::EffectsMode{0}, front::PipelineSetSwitch{0}, front::Gamma{1.0f},
       front::ProjectorTexture{std::nullopt}});
}

TEST_F(GpuCoreTest, CommandsRebuildOnlyOnChange) {
  auto& core = core_env::core();
  // A new material is appended, so the table's size before the command is its id.
  front::MaterialId id = static_cast<front::MaterialId>(core.materials.size());
  run({front::CreateMaterial{render_fixtures::opaque_material(std::nullopt)}});
  ASSERT_EQ(core.materials.size(), id + 1u);
  // Groups are held, so that a new group cannot take an old one's address.
  const auto group = [&] { return core.materials[id].bind_group; };
  const auto first = group();
  run({front::SpecialFxFull{core.special_fx_full}});  // the value already held
  EXPECT_EQ(group(), first);
  // Flipping the lowest bit gives a different value whatever the core holds. The same expression
  // two steps down reads the flipped value and so restores the first one.
  run({front::SpecialFxFull{static_cast<std::uint8_t>(core.special_fx_full ^ 1u)}});
  EXPECT_NE(group(), first);
  run({front::SpecialFxFull{static_cast<std::uint8_t>(core.special_fx_full ^ 1u)}});

  // 13 with E41 off stores the entry and rebuilds nothing; equal entries rebuild nothing either.
  const auto twin = draw_support::add_texture(core, 1, 1, {10, 20, 30, 255});
  const auto base = core.materials[id].base_texture;
  // Taken again here, because switching the value back has rebuilt the group once more.
  const auto second = group();
  ASSERT_EQ(core.levels[gpu::levels::kE41], 0);
  run({front::TextureOverride{base, twin}});
  EXPECT_EQ(core.enhanced_textures.at(base), twin);
  EXPECT_EQ(group(), second);
  // Set directly and not by a command, so that this change alone rebuilds nothing. The entry sent
  // next equals the stored one and must leave the group alone; removing it changes what the
  // material shows, so that does rebuild.
  core.levels[gpu::levels::kE41] = 1;
  run({front::TextureOverride{base, twin}});
  EXPECT_EQ(group(), second);
  run({front::TextureOverride{base, std::nullopt}});
  EXPECT_NE(group(), second);
  core.levels[gpu::levels::kE41] = 0;
  EXPECT_FALSE(core.enhanced_textures.contains(base));
}

TEST_F(GpuCoreTest, CommandsRefuseStrayIds) {
  auto& core = core_env::core();
  (void)quad_mesh(core);
  kvq_testkit::LogCapture log;
  const auto textures = static_cast<front::TextureId>(core.textures.size());
  // The table's size is the first id outside it, which tests the edge; the quad made above ensures
  // that meshes - 1 exists.
  const auto meshes = static_cast<front::MeshId>(core.meshes.size());
  const auto materials = core.materials.size();
  run({front::TextureOverride{textures, core.default_texture_id}, front::TextureOverride{4000000000u, std::nullopt},
       front::TextureOverride{core.default_texture_id, 4000000000u}, front::MeshOverride{meshes, 0},
       front::MeshOverride{4000000000u, std::nullopt}, front::DeriveMaterial{1000000, core.default_texture_id}});
  // Three texture commands are refused but give one line between them, and the two mesh commands
  // likewise, so bad ids cannot flood the log.
  EXPECT_EQ(log.count("texture override outside the texture table"), 1u);
  EXPECT_EQ(log.count("mesh override outside the mesh table"), 1u);
  EXPECT_EQ(log.count("derive material: the source is outside the material table"), 1u);
  EXPECT_FALSE(core.enhanced_textures.contains(textures));
  EXPECT_FALSE(core.enhanced_textures.contains(core.default_texture_id));
  // The rounded table grows to fit an id, so an id of 4000000000 must be turned away before the
  // growth and not after it.
  EXPECT_LE(core.rounded_meshes.size(), core.meshes.size());
  EXPECT_EQ(core.materials.size(), materials);
  // A mesh inside the table grows the rounded table up to it.
  run({front::MeshOverride{meshes - 1, 0}});
  ASSERT_EQ(core.rounded_meshes.size(), std::size_t{meshes});
  EXPECT_EQ(core.rounded_meshes.back(), 0u);
  run({front::MeshOverride{meshes - 1, std::nullopt}});
  EXPECT_FALSE(core.rounded_meshes.back());
}

TEST_F(GpuCoreTest, CommandsResize) {
  auto& core = core_env::core();
  kvq_testkit::LogCapture log;
  const auto depth = core.depth.texture.raw();
  // A 0 in either dimension drops the whole command: the size stays, and the unchanged handle
  // shows that the depth target was not made again.
  run({front::Resize{100, 0}, front::Resize{0, 30}});
  EXPECT_EQ(core.surface_config.width, 64u);
  EXPECT_EQ(core.surface_config.height, 48u);
  EXPECT_EQ(core.depth.texture.raw(), depth);
  // Each dimension is clamped by itself: 9000 becomes 8192 while the height stays 20, and the
  // depth target follows the surface.
  run({front::Resize{9000, 20}});
  EXPECT_EQ(log.count("resize beyond the largest surface: clamped"), 1u);
  EXPECT_EQ(core.surface_config.width, 8192u);
  EXPECT_EQ(core.depth.width, 8192u);
  EXPECT_EQ(core.depth.height, 20u);
  // Puts the shared core's size back. The readback command adds the copy usage to the surface, and
  // the one below takes it away again.
  run({front::Resize{64, 48}, front::LensReadback{1}});
  EXPECT_EQ(core.depth.width, 64u);
  EXPECT_EQ(core.surface_copy_src, 1);
  EXPECT_EQ(core.surface_config.usage, layer::texture_usage::kRenderAttachment | layer::texture_usage::kCopySrc);
  run({front::LensReadback{0}});
  EXPECT_EQ(core.surface_config.usage, layer::texture_usage::kRenderAttachment);
}

// No GpuCoreTest: this test makes the GPU report an error.
TEST(GpuCommandFallback, FirstErrorTurnsEnhancementsOff) {
  auto& core = core_env::core();
  kvq_testkit::LogCapture log;
  // A level that is on beforehand, so that the zeros expected later are a real change.
  core.levels[gpu::levels::kE9] = 1;
  // An invalid copy (size not a multiple of 4): the encoder fails, its error
  // reaches the hook, nothing is submitted.
  const auto a = core.device.create_buffer({"test bad copy", 16, layer::buffer_usage::kCopyDst | layer::buffer_usage::kCopySrc});
  const auto b = core.device.create_buffer({"test bad copy", 16, layer::buffer_usage::kCopyDst | layer::buffer_usage::kCopySrc});
  core.frame_encoder = core.device.create_command_encoder("frame");
  core.frame_encoder->copy_buffer_to_buffer(a, 0, b, 0, 3);
  const auto errors = gpu::gpu_error_count();
  front::LevelBytes all{};
  all.fill(1);
  run({front::Gamma{2.0f}});  // submits the failing encoder
  EXPECT_GT(gpu::gpu_error_count(), errors);
  EXPECT_FALSE(core.enhancements_disabled);  // the error shows at the next run
  // The queue itself asks for every level to be 1, yet the levels end at 0: the run finds the new
  // error, turns the enhancements off and stores zeros after the queue's own commands.
  run({front::EnhancementLevels{all}});
  EXPECT_TRUE(core.enhancements_disabled);
  EXPECT_EQ(core.levels, front::LevelBytes{});  // the appended command ran last
  EXPECT_EQ(log.count("the GPU reported errors: every enhancement is turned off for this run"), 1u);
  EXPECT_EQ(core.gpu_error_mark, gpu::gpu_error_count());
  // A later command 10 stores zeros; a second error only moves the mark.
  run({front::EnhancementLevels{all}});
  EXPECT_EQ(core.levels, front::LevelBytes{});
  // Lowering the mark by one makes the count look newer than it. The run must catch the mark up
  // but log nothing more, as the enhancements are already off.
  core.gpu_error_mark -= 1;  // as if another error had come
  run({});
  EXPECT_EQ(core.gpu_error_mark, gpu::gpu_error_count());
  EXPECT_EQ(log.count("the GPU reported errors"), 1u);
  // The core is shared, so the switch is cleared by hand for whatever test runs next.
  core.enhancements_disabled = false;
  run({front::Gamma{1.0f}});
}

}  // namespace commands_tests
