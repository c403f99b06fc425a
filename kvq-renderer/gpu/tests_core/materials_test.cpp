/*
 * Creates and derives materials on a core that the tests share, through direct calls and through
 * core.execute, and then reads the core's tables to see what was stored. Textures come first
 * because descriptors and overrides name them by id, and a material id is an index into
 * core.materials. The later tests cover the bind groups kept for sky textures, the frame group and
 * which commands submit the recorded work. Since later tests see the same core, a switch or
 * optional texture that a test sets is put back at its end.
 */
#include <gtest/gtest.h>

#include "core_env.hpp"
#include "gpu_core_support.hpp"
#include "kvq_renderer/gpu/materials.hpp"
#include "kvq_renderer/gpu/resources.hpp"

namespace materials_tests {

namespace gpu = kvq_renderer::gpu;
namespace mats = kvq_renderer::gpu::materials;
namespace res = kvq_renderer::gpu::resources;
namespace front = kvq_renderer::front;
using gpu_core_support::GpuCoreTest;

// Uploads one 4 x 4 level of 4 * 4 * 4 = 64 bytes, each 200. The id it returns can be a reused
// one, if the core has freed ids waiting.
front::TextureId small_texture(gpu::Core& core, std::uint8_t mode) {
  const std::vector<std::vector<std::uint8_t>> level{std::vector<std::uint8_t>(64, 200)};
  return res::insert_texture(core, res::upload_texture(res::upload_context(core), 4, 4, level, mode, 0));
}

TEST_F(GpuCoreTest, MaterialDescriptorsAreStoredClamped) {
  auto& core = core_env::core();
  front::MaterialDesc d;
  d.env_weight = 0.7f;
  // The values from here to clamp_v are out of range on purpose: 7 must be stored as 2 and 9 as 3,
  // while the clamp pair 3 and 2 must give address flags of 1.
  d.sky_map_index = 7;
  d.blend_mode = 9;
  d.clamp_u = 3;
  d.clamp_v = 2;
  d.alt_group = 1;
  d.scene_flag = 1;
  const auto id = mats::create_material(core, d);
  const auto& m = core.materials[id];
  EXPECT_EQ(m.base_texture, core.default_texture_id);
  EXPECT_EQ(m.env_texture, core.default_texture_id);
  EXPECT_EQ(m.env_weight, 0.0f);  // no environment texture
  EXPECT_EQ(m.sky_map_index, 2u);
  EXPECT_EQ(m.blend_mode, 3);
  EXPECT_EQ(m.address_flags, 1u);
  EXPECT_TRUE(m.alt_bind_group.has_value());
  EXPECT_EQ(m.scene_flag, 1);

  const auto tex = small_texture(core, 2);
  // The same descriptor with an environment texture keeps its 0.7, so the 0 above came from the
  // absent texture and not from a limit on the weight.
  d.env_texture = tex;
  const auto with_env = mats::create_material(core, d);
  EXPECT_EQ(core.materials[with_env].env_weight, 0.7f);

  // Only the base texture is replaced; the address flags and the alternate group follow the source
  // material. An id past the table gives an empty result, not a new material.
  const auto derived = mats::derive_material(core, id, tex);
  ASSERT_TRUE(derived);
  EXPECT_EQ(core.materials[*derived].base_texture, tex);
  EXPECT_EQ(core.materials[*derived].address_flags, 1u);
  EXPECT_TRUE(core.materials[*derived].alt_bind_group.has_value());
  EXPECT_FALSE(mats::derive_material(core, 1000000, tex));
}

TEST_F(GpuCoreTest, CommandsThirteenTwentyAndTwentyOne) {
  auto& core = core_env::core();
  const auto base = small_texture(core, 0);
  const auto twin = small_texture(core, 2);
  // This is also the id of the next material, as long as no freed material id is waiting to be
  // reused.
  const auto before = core.materials.size();
  front::MaterialDesc d;
  d.base_texture = base;
  core.execute(front::CreateMaterial{d}, {});
  core.execute(front::DeriveMaterial{static_cast<front::MaterialId>(before), twin}, {});
  core.execute(front::DeriveMaterial{1000000, twin}, {});  // ignored
  EXPECT_EQ(core.materials.size(), before + 2);
  core.levels[gpu::kE41Index] = 1;
  // Copied before the override, since the entry's own group is replaced in place. The entry goes
  // on naming the base texture, so the override can be taken away again.
  const auto old_group = core.materials[before].bind_group;
  core.execute(front::TextureOverride{base, twin}, {});
  EXPECT_FALSE(core.materials[before].bind_group == old_group);  // rebuilt with the twin
  EXPECT_EQ(core.materials[before].base_texture, base);
  core.execute(front::TextureOverride{base, std::nullopt}, {});
  EXPECT_TRUE(core.enhanced_textures.empty());
  core.levels[gpu::kE41Index] = 0;
  EXPECT_EQ(core.material_textures().size(), core.materials.size());
}

TEST_F(GpuCoreTest, SkyGroupsGrowAndReusedIdsDropThem) {
  auto& core = core_env::core();
  while (core.textures.size() < 41) small_texture(core, 2);
  core.sky_bind_groups.clear();
  // Ten empty slots, so that asking for id 40 has to grow the table to 41 entries. The slots in
  // between, such as 20, must stay empty.
  core.sky_bind_groups.resize(10);
  (void)mats::sky_bind_group(core, 40);
  ASSERT_EQ(core.sky_bind_groups.size(), 41u);
  EXPECT_FALSE(core.sky_bind_groups[20].has_value());
  EXPECT_TRUE(core.sky_bind_groups[40].has_value());
  // Freed by hand, so the next texture lands on id 40. A group kept from the old texture would go
  // on showing it under the new id.
  core.free_texture_ids.push_back(40);
  EXPECT_EQ(small_texture(core, 2), 40u);
  EXPECT_FALSE(core.sky_bind_groups[40].has_value());
}

TEST_F(GpuCoreTest, FrameGroupFallsBackToTheProjectorDefault) {
  auto& core = core_env::core();
  // An id far beyond the textures made here, so the group can only be built with a fallback.
  core.projector_texture = 99999;
  core.headlight_texture = core.default_texture_id;
  core.special_fx_full = 1;
  mats::rebuild_frame_bind_group(core);
  EXPECT_TRUE(core.frame_bind_group);
  core.projector_texture.reset();
  core.headlight_texture.reset();
  // The group stays in the core after this test, so it is built once more from the restored state
  // for whoever binds it next.
  core.special_fx_full = 0;
  mats::rebuild_frame_bind_group(core);
}

}  // namespace materials_tests

namespace materials_tests {

TEST_F(GpuCoreTest, OnlyStagingKindsLeaveRecordedWorkUnsubmitted) {
  auto& core = core_env::core();
  // An open encoder and an empty last submission make a submit visible: it takes the encoder away
  // and fills the other.
  core.frame_encoder = core.device.create_command_encoder("frame");
  core.last_submission.reset();
  // White, as the default texture is: later tests on this core sample it.
  const std::vector<std::uint8_t> level(16, 255);
  core.execute(front::TextureLevel{core.default_texture_id, 0, 1, 1, 0, 4}, std::span(level).first(4));
  core.execute(front::MeshBytes{0, 0, 0}, {});
  EXPECT_TRUE(core.frame_encoder.has_value());
  EXPECT_FALSE(core.last_submission.has_value());
  core.execute(front::Gamma{2.0f}, {});  // not executed yet, but it submits first
  EXPECT_FALSE(core.frame_encoder.has_value());
  EXPECT_TRUE(core.last_submission.has_value());
  core.throttle_frames_in_flight();
  core.poll_readbacks();
  EXPECT_FALSE(core.encode_frame({}, {}).has_value());  // writes the staged level
  EXPECT_TRUE(core.staged_texture_writes.empty());
}

}  // namespace materials_tests
