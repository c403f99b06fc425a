#include <gtest/gtest.h>

#include "core_env.hpp"
#include "gpu_core_support.hpp"
#include "kvq_renderer/gpu/prof.hpp"

namespace prof_gpu_tests {

using gpu_core_support::GpuCoreTest;
namespace prof = kvq_renderer::gpu::prof;
namespace layer = kvq_platform::gpu;

// Three flushes a frame, each with timed passes: the second and third
// resolve from below the 256-byte boundary, and the report reads them back.
TEST_F(GpuCoreTest, ProfilerThreeFlushesAFrame) {
  auto& core = core_env::core();
  const auto& device = core.device;
  ASSERT_TRUE(device.has_feature(layer::Feature::TimestampQuery));
  prof::PassProfiler p(device, true);
  layer::TextureDesc desc;
  desc.label = "prof target";
  desc.usage = layer::texture_usage::kRenderAttachment;
  const auto target = device.create_texture(desc);
  for (int frame = 0; frame < 2; ++frame) {
    for (int flush = 0; flush < 3; ++flush) {
      auto encoder = device.create_command_encoder("prof flush");
      for (int pass = 0; pass < 3; ++pass) {
        const auto t = p.mark("pass " + std::to_string(pass));
        ASSERT_TRUE(t);
        const layer::ColourAttachment colour{target.create_view(), layer::Colour{}};
        auto rp = encoder.begin_render_pass("prof pass", std::span(&colour, 1), std::nullopt, *t);
        rp.end();
      }
      p.resolve(encoder);
      auto commands = encoder.finish();
      ASSERT_TRUE(commands) << commands.error().text;
      ASSERT_TRUE(device.wait_for(device.submit(*commands)));
    }
    EXPECT_EQ(p.resolved(), 9u);
    p.print(device);
    EXPECT_EQ(p.marks(), 0u);
  }
  EXPECT_EQ(p.entries().at("pass 0").second, 6u);
  EXPECT_EQ(p.frames(), 2u);
}

}  // namespace prof_gpu_tests
