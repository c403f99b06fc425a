/*
 * Checks the core's fixed objects, meaning buffer sizes, formats, labels and a default texel, and
 * then the sampler descriptions. The first test reads the shared core and copies one texel back
 * from the GPU; the second needs no device, since sampler_descs returns plain descriptions. The
 * sizes are literals, so a change to a buffer's layout fails here until its number is changed too.
 */
#include <gtest/gtest.h>

#include "core_env.hpp"
#include "gpu_core_support.hpp"
#include "kvq_renderer/gpu/base.hpp"

namespace base_tests {

namespace base = kvq_renderer::gpu::base;
namespace layer = kvq_platform::gpu;
using gpu_core_support::GpuCoreTest;

TEST_F(GpuCoreTest, BaseObjectsSizesAndLabels) {
  auto& core = core_env::core();
  EXPECT_EQ(core.depth.texture.desc().label, "depth");
  // The shared core is expected at 64 x 48, so a test that resizes it has to put this size back,
  // as CommandsResize does.
  EXPECT_EQ(core.depth.width, 64u);
  EXPECT_EQ(core.depth.height, 48u);
  EXPECT_EQ(core.depth.format, layer::TextureFormat::Depth32Float);
  EXPECT_EQ(core.buffers.objects.size(), 8192u * 352u);
  EXPECT_EQ(core.buffers.globals.size(), 1520u);
  EXPECT_EQ(core.buffers.headlight_map.size(), 16384u);
  EXPECT_EQ(core.buffers.probe_sh_dummy.size(), 144u);
  EXPECT_EQ(core.buffers.refl_dummy.layers, 6u);
  EXPECT_EQ(core.buffers.soft_dummy.format, layer::TextureFormat::R32Float);
  EXPECT_EQ(core.csm.csm.size, 5952u);
  EXPECT_EQ(core.spot.spots.size, 368u);
  EXPECT_EQ(core.lamp_shadows.lamps.size, 1360u);
  EXPECT_EQ(core.contacts.size, 1552u);
  EXPECT_EQ(core.csm.light_slots.buffers.size(), 4u);
  EXPECT_TRUE(core.frame_bind_group);
  EXPECT_TRUE(core.mesh_pipeline_layout);
  // White with an alpha of 0, so a check of the colour alone would not be enough.
  EXPECT_EQ(gpu_core_support::read_level(core.device, core.buffers.projector_default.texture, 0, 1, 1),
            (std::vector<std::uint8_t>{255, 255, 255, 0}));
  // The full profile on lavapipe: 4 samples, BC textures.
  EXPECT_EQ(core.adapter_facts.msaa_counts, 4u);
  EXPECT_TRUE(core.adapter_facts.float_target);
  EXPECT_TRUE(core.supports_bc_textures());
  // A resize's target.
  const auto resized = base::create_depth_target(core.device, 1, 1);
  // The function is given only the device and returns its target, so the core's own depth target
  // keeps its size.
  EXPECT_EQ(resized.width, 1u);
  EXPECT_EQ(resized.sample_count, 1u);
}

TEST(GpuBaseSamplers, PointFilteringAndIndexRule) {
  using layer::AddressMode;
  using layer::FilterMode;
  for (const bool point : {false, true}) {
    const auto d = base::sampler_descs(point);
    const FilterMode f = point ? FilterMode::Nearest : FilterMode::Linear;
    EXPECT_EQ(d.projector_mip_linear.mag, f);
    // The point setting changes the filter within a level; the filter between levels stays as the
    // sampler's name says.
    EXPECT_EQ(d.projector_mip_linear.mipmap, FilterMode::Linear);
    EXPECT_EQ(d.projector_mip_nearest.mipmap, FilterMode::Nearest);
    EXPECT_EQ(d.scene[2].min, f);
    EXPECT_EQ(d.sprite.mag, f);
    // A largest level of 0 keeps the sampler on the first level, whatever the texture holds.
    EXPECT_EQ(d.sprite.lod_max, 0.0f);
    EXPECT_EQ(d.sprite.label, "sprite linear clamp");
    // The E2 sets keep their filters.
    EXPECT_EQ(d.e2[3].mag, FilterMode::Linear);
    EXPECT_EQ(d.e2_base[0].mag, FilterMode::Linear);
    EXPECT_EQ(d.e2_base[0].lod_max, 0.0f);
    EXPECT_EQ(d.e2_point_base[1].label, "scene point E2 level 0");
    EXPECT_EQ(d.scene_point[0].mag, FilterMode::Nearest);
  }
  // The checks fit an index read as bits: 1 clamps U, 2 clamps V and 4 takes the nearest level. So
  // 5 = 4 + 1 clamps U alone, 2 clamps V alone, and 0 repeats.
  const auto d = base::sampler_descs(false);
  // Index 5: U clamped, V repeating, nearest between levels.
  EXPECT_EQ(d.scene[5].address_u, AddressMode::ClampToEdge);
  EXPECT_EQ(d.scene[5].address_v, AddressMode::Repeat);
  EXPECT_EQ(d.scene[5].mipmap, FilterMode::Nearest);
  EXPECT_EQ(d.scene[2].address_u, AddressMode::Repeat);
  EXPECT_EQ(d.scene[2].address_v, AddressMode::ClampToEdge);
  EXPECT_EQ(d.scene[0].address_w, AddressMode::Repeat);
  EXPECT_EQ(d.projector_mip_linear.address_w, AddressMode::ClampToEdge);
}

}  // namespace base_tests
