#include <gtest/gtest.h>

#include "core_env.hpp"
#include "gpu_core_support.hpp"
#include "kvq_base/processors.hpp"
#include "kvq_renderer/gpu/pipelines.hpp"

namespace scene_pipeline_gpu_tests {

using gpu_core_support::GpuCoreTest;
namespace pl = kvq_renderer::gpu::pipelines;

// Construction builds no set (a run that draws nothing needs none); the
// base set, key 1, is made when a frame first needs it, and each of its
// pipelines when first drawn.
TEST_F(GpuCoreTest, TheBaseSetIsBuiltWhenAFrameNeedsIt) {
  auto& core = core_env::core();
  EXPECT_EQ(core.gpu_error_mark, 0u) << "uncaptured GPU errors during construction";
  auto& p = core.scene_pipelines;
  ASSERT_TRUE(p.base_module);
  // Its builders are sized by the cores this process may run on.
  EXPECT_EQ(p.processors, kvq_base::usable_processors());
  pl::ensure_pipeline_set(p, pl::KeyFields{0, 1, false, false});
  EXPECT_TRUE(p.frames_asked);
  const auto it = p.sets.find(1);
  ASSERT_NE(it, p.sets.end());
  ASSERT_EQ(it->second.size(), 66u);
  EXPECT_FALSE(p.temporal_mesh_layout);
}

// A set made in the frame creates each pipeline on its first use, and the
// frame's slot copies share what is made.
TEST_F(GpuCoreTest, ASetMadeInTheFrameMakesEachPipelineWhenFirstDrawn) {
  auto& core = core_env::core();
  auto& p = core.scene_pipelines;
  const pl::PipelineList list = pl::PipelineList::on_demand(
      pl::PipelineContext{p.surface_format, false, p.device, p.mesh_layout, p.base_module, 4});
  ASSERT_EQ(list.size(), 78u);
  EXPECT_EQ(list.made_count(), 0u);
  const std::size_t index = pl::pipeline_index(1, 1, true);
  const pl::PipelineList copy = list;  // the frame's slot copy shares what is made
  EXPECT_TRUE(copy[index].raw() != nullptr);
  EXPECT_TRUE(list.is_made(index));
  EXPECT_EQ(list.made_count(), 1u);
  EXPECT_EQ(list[index].raw(), copy[index].raw());
  for (std::size_t i = 0; i < list.size(); ++i) EXPECT_TRUE(list[i].raw() != nullptr) << i;
  EXPECT_EQ(list.made_count(), 78u);
  EXPECT_EQ(core.gpu_error_mark, 0u);
}

// A pipeline for a draw's steps is made once on first use, shared by the
// frame's slot copies and apart from the general one; each entry compiles
// with every step left out (no GPU error).
TEST_F(GpuCoreTest, ASpecialisedPipelineIsMadeOnceOnFirstUse) {
  auto& core = core_env::core();
  auto& p = core.scene_pipelines;
  const pl::PipelineList list = pl::PipelineList::on_demand(
      pl::PipelineContext{p.surface_format, false, p.device, p.mesh_layout, p.base_module, 4});
  const pl::PipelineList copy = list;
  const std::size_t opaque = pl::pipeline_index(0, 0, true);
  const auto& sky_only = list.get(opaque, pl::kFeatureSky);
  ASSERT_TRUE(sky_only.raw() != nullptr);
  EXPECT_EQ(copy.get(opaque, pl::kFeatureSky).raw(), sky_only.raw());
  EXPECT_EQ(list.specialised_count(), 1u);
  EXPECT_EQ(list.made_count(), 0u);  // the general one is not made for it
  EXPECT_NE(list.get(opaque, pl::kAllFeatures).raw(), sky_only.raw());
  EXPECT_EQ(list.made_count(), 1u);
  EXPECT_EQ(list.specialised_count(), 1u);
  // Bits past the steps count for nothing.
  EXPECT_EQ(list.get(opaque, pl::kFeatureSky | (pl::kAllFeatures + 1)).raw(), sky_only.raw());
  // One variant of each entry (a2c, solid, blended, layered), every step off.
  for (const std::size_t v : {9u, 12u, 1u, 10u}) {
    EXPECT_TRUE(list.get(pl::pipeline_index(v, 0, true), 0).raw() != nullptr) << v;
  }
  EXPECT_EQ(list.specialised_count(), 5u);
  EXPECT_EQ(core.gpu_error_mark, 0u);
}

// A background set of every flag, multisampled, into the HDR target: it
// compiles its own module on the thread, and the frame adopts it.
TEST_F(GpuCoreTest, BackgroundSetOfAllFlags) {
  auto& p = core_env::core().scene_pipelines;
  const pl::KeyFields fields{0x1FFFF, 4, true, false};
  pl::begin_scene_frames(p);
  pl::want_pipeline_set(p, fields, false);
  while (!p.sets.contains(pl::set_key(fields))) {
    auto built = p.builder->results.recv();
    ASSERT_TRUE(built);
    pl::adopt_built_set(p, std::move(*built));
  }
  const auto it = p.sets.find(pl::set_key(fields));
  ASSERT_NE(it, p.sets.end());
  ASSERT_EQ(it->second.size(), 78u);
  EXPECT_EQ(it->second.made_count(), 78u);  // built whole on the thread
  for (std::size_t i = 0; i < it->second.size(); ++i) EXPECT_TRUE(it->second[i].raw() != nullptr) << i;
  EXPECT_TRUE(p.parts_modules.contains(0x1FFFF));
  EXPECT_TRUE(p.builder->pending.empty());
}

}  // namespace scene_pipeline_gpu_tests
