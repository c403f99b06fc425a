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

// The process's profiler is dropped with its own device only (the core's
// destructor), so no buffer of it outlives the device.
TEST_F(GpuCoreTest, ProcessProfilerGoesWithItsDeviceOnly) {
  const auto& device = core_env::core().device;
  ASSERT_TRUE(device.has_feature(layer::Feature::TimestampQuery));
  prof::init_gpu_profiler(device, {});
  ASSERT_NE(prof::gpu_profiler(), nullptr);
  prof::release_gpu_profiler(layer::Device{});
  EXPECT_NE(prof::gpu_profiler(), nullptr);
  prof::release_gpu_profiler(device);
  EXPECT_EQ(prof::gpu_profiler(), nullptr);
  prof::init_gpu_profiler(device, {});  // as the shared core had it
}

// Stage marks in a bracketed submission read back on lavapipe: each stage
// is credited once and the stages add up to the bracket's time.
TEST_F(GpuCoreTest, BenchMarksReadBack) {
  const auto& device = core_env::core().device;
  ASSERT_TRUE(prof::arm_bench_marks(device, false));
  const auto start = prof::reset_bench_marks();
  auto encoder = device.create_command_encoder("bench frame");
  EXPECT_TRUE(prof::bench_mark_stage(encoder, 0));
  EXPECT_TRUE(prof::bench_mark_stage(encoder, 6));
  auto commands = prof::finish_encoder(encoder);
  ASSERT_TRUE(commands) << commands.error().text;
  prof::submit_with_bench_marks(device, std::move(*commands));
  EXPECT_EQ(prof::bench_mark_count(), 4u);
  const auto report = prof::read_bench_marks(device, start);
  prof::disarm_bench_marks();
  EXPECT_EQ(prof::bench_mark_count(), 0u);
  ASSERT_EQ(report.stages.size(), 3u);
  EXPECT_EQ(report.stages[0].first, "uploads");
  EXPECT_EQ(report.stages[1].first, "main pass");
  EXPECT_EQ(report.stages[2].first, prof::kBenchRestLabel);
  double sum = 0;
  for (const auto& [label, ms] : report.stages) sum += ms;
  EXPECT_GE(report.gpu_ms, 0.0);
  EXPECT_NEAR(sum, report.gpu_ms, 1e-6);
  EXPECT_LE(report.cpu_ms, report.cpu_ms_idle);
  EXPECT_GE(report.finish_ms, 0.0);
}

}  // namespace prof_gpu_tests
