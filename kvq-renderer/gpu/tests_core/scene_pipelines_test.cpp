#include <gtest/gtest.h>

#include "core_env.hpp"
#include "gpu_core_support.hpp"
#include "kvq_base/processors.hpp"
#include "kvq_renderer/gpu/pipelines.hpp"

namespace scene_pipeline_gpu_tests {

using gpu_core_support::GpuCoreTest;
namespace pl = kvq_renderer::gpu::pipelines;

// Construction builds no set (a run that draws nothing needs none); the
// base set, key 1, is built when a frame first needs it.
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
  for (const auto& pipeline : it->second) EXPECT_TRUE(pipeline.raw() != nullptr);
  EXPECT_FALSE(p.temporal_mesh_layout);
}

// A background set of every flag, multisampled, into the HDR target: it
// compiles its own module on the thread, and the frame adopts it.
TEST_F(GpuCoreTest, BackgroundSetOfAllFlags) {
  auto& p = core_env::core().scene_pipelines;
  const pl::KeyFields fields{0x1FFFF, 4, true, false};
  pl::want_pipeline_set(p, fields, false);
  pl::ensure_pipeline_set(p, fields);
  const auto it = p.sets.find(pl::set_key(fields));
  ASSERT_NE(it, p.sets.end());
  ASSERT_EQ(it->second.size(), 78u);
  for (const auto& pipeline : it->second) EXPECT_TRUE(pipeline.raw() != nullptr);
  EXPECT_TRUE(p.parts_modules.contains(0x1FFFF));
  EXPECT_TRUE(p.builder->pending.empty());
}

}  // namespace scene_pipeline_gpu_tests
