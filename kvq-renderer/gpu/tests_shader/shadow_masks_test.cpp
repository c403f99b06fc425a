#include <gtest/gtest.h>

#include <string>

#include "kvq_platform/gpu/testing.hpp"
#include "kvq_renderer/gpu/classes.hpp"

namespace shadow_mask_tests {

namespace gpu = kvq_platform::gpu;
using namespace kvq_renderer::gpu::classes;

void expect_mask_compiles(std::uint32_t mask) {
  const auto module = gpu::testing::compile_wgsl("mesh shader", build_scene_shader(mask));
  EXPECT_TRUE(module) << "mask " << mask << ": " << (module ? "" : module.error().text);
}

// The shadow pieces lean on one another across flags: every pair of flags
// and every mask with one flag left out must still compile.
TEST(ShadowShaderMasks, EveryPairAndEveryAllButOne) {
  ASSERT_TRUE(gpu::testing::test_device());
  for (std::size_t i = 0; i < kSceneShaderFlags.size(); ++i) {
    expect_mask_compiles(kAllSceneShaderFlags & ~kSceneShaderFlags[i].bits);
    for (std::size_t j = i + 1; j < kSceneShaderFlags.size(); ++j) {
      expect_mask_compiles(kSceneShaderFlags[i].bits | kSceneShaderFlags[j].bits);
    }
  }
}

}  // namespace shadow_mask_tests
