/*
 * Runs the motion-record and temporal-target code on the shared test core. The first test draws
 * the same two items for two frames, moving one in between, and compares the returned ids and
 * records with the state the core holds. The second builds a set of targets and watches the GPU
 * error count.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "core_env.hpp"
#include "kvq_renderer/temporal.hpp"
#include "kvq_renderer/temporal_targets.hpp"

namespace temporal_entries_tests {

namespace gpu = kvq_renderer::gpu;
namespace temporal = kvq_renderer::temporal;

TEST(TemporalEntries, MotionRecordsFollowTheStateAcrossFrames) {
  gpu::Core& core = core_env::core();
  const auto& passes = core.scene_passes;
  ASSERT_TRUE(passes.temporal_motion_ids && passes.end_temporal_frame);
  // The core's own state is put back whatever the test finds.
  auto kept = std::exchange(core.enhanced.temporal, std::nullopt);
  const kvq_renderer::camera::Camera cam{{0, 2, -10}, {0, 2, 0}, {0, 1, 0}, 1.0f, 0.1f, 1000.0f};
  std::vector<kvq_renderer::scene::DrawItem> items(2);
  items[0].draw_id = 5;
  items[1].draw_id = 6;
  const std::vector<std::uint8_t> sky{0, 0};
  std::span<const gpu::scene_passes::MotionRecord> records;
  std::vector<std::uint32_t> ids;
  for (int frame = 0; frame < 2; ++frame) {
    // Only the second item moves, so after this frame it alone has a nonzero id: 2 for item index
    // 1, and 0 for the item that stood still.
    if (frame == 1) items[1].model[12] = 1.0f;
    passes.temporal_motion_ids(core, items, sky, cam, 1.5f, false, records, ids);
    passes.end_temporal_frame(core);
  }
  ASSERT_TRUE(core.enhanced.temporal.has_value());  // made on first use
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{0, 2}));
  ASSERT_EQ(records.size(), 3u);
  const auto& matrices = core.enhanced.temporal->matrices;
  // The span is compared with the live state's matrices, so this has to come before the kept state
  // is moved back.
  EXPECT_EQ(std::memcmp(records.data(), matrices.data(), records.size() * sizeof(records[0])), 0);
  core.enhanced.temporal = std::move(kept);
}

TEST(TemporalEntries, TargetsAreMadeForTheRenderSize) {
  gpu::Core& core = core_env::core();
  const std::uint32_t errors = gpu::gpu_error_count();
  const auto t = temporal::create_temporal_targets(core.device, 16, 8);
  EXPECT_EQ(t.width, 16u);
  EXPECT_EQ(t.height, 8u);
  for (const auto& view : t.views) EXPECT_NE(view.raw(), nullptr);
  EXPECT_EQ(gpu::gpu_error_count(), errors);
}

}  // namespace temporal_entries_tests
