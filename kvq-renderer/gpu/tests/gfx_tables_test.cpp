/*
 * Checks the small lookups behind the post-processing pipelines: bloom strength by level, the
 * shader entry point by sample count, a table that builds each pipeline once per key, and the
 * assembled motion blur shader text.
 */
#include "kvq_renderer/gfx/tables.hpp"

#include <gtest/gtest.h>

#include <string>

namespace gfx_tables_tests {

namespace gfx = kvq_renderer::gfx;

TEST(GfxTables, BloomIntensityByLevel) {
  EXPECT_EQ(gfx::bloom_intensity(0), 0.0);
  EXPECT_EQ(gfx::bloom_intensity(1), 0.25);
  // This is 0.4f widened to double, so a table holding the double 0.4 would fail the exact
  // comparison.
  EXPECT_EQ(gfx::bloom_intensity(2), 0.4000000059604645);
  EXPECT_EQ(gfx::bloom_intensity(7), gfx::bloom_intensity(2));
  const auto constants = gfx::eye_measure_bloom_constants(2, true);
  ASSERT_EQ(constants.size(), 2u);
  EXPECT_EQ(constants[0].name, "BLOOM_INTENSITY");
  EXPECT_EQ(constants[1].name, "BLOOM_DIRT");
  EXPECT_EQ(constants[1].value, 70.0);
  EXPECT_EQ(gfx::eye_measure_bloom_constants(1, false)[1].value, 0.0);
}

TEST(GfxTables, AoApplyEntryBySampleCount) {
  EXPECT_EQ(gfx::ao_apply_entry(1), "fs_apply_1");
  for (const std::uint32_t samples : {2u, 4u, 8u}) EXPECT_EQ(gfx::ao_apply_entry(samples), "fs_apply_ms");
}

TEST(GfxTables, EachKeyIsBuiltOnceAndKept) {
  gfx::PipelineTable<gfx::HazeKey, int> table;
  // Each build returns its running number, so the value shows which build an entry came from.
  // Getting 1 and 3 again at the end proves that later keys displaced nothing.
  int builds = 0;
  const auto get = [&](gfx::HazeKey key) { return gfx::pipeline_for(table, key, [&] { return ++builds; }); };
  EXPECT_EQ(get({4, gfx::DepthKind::Soft, 32}), 1);
  EXPECT_EQ(get({4, gfx::DepthKind::Soft, 16}), 2);
  EXPECT_EQ(get({1, gfx::DepthKind::Soft, 32}), 3);
  EXPECT_EQ(get({4, gfx::DepthKind::Soft, 32}), 1);
  EXPECT_EQ(get({1, gfx::DepthKind::Soft, 32}), 3);
}

TEST(GfxTables, MotionBlurTextPiecesInOrder) {
  for (const bool ms : {false, true}) {
    const std::string text = gfx::motion_blur_wgsl(ms);
    const auto depth = text.find(ms ? "texture_depth_multisampled_2d" : "texture_depth_2d;");
    // A missing declaration gives npos, the largest value, which would satisfy the first
    // comparison below.
    ASSERT_NE(depth, std::string::npos);
    EXPECT_LT(text.find("fn vs("), depth);
    EXPECT_LT(depth, text.find("fn dload("));
    EXPECT_LT(text.find("fn dload("), text.find("fn proj_dist("));
    EXPECT_LT(text.find("fn proj_dist("), text.find("fn ndc_of_uv("));
    EXPECT_LT(text.find("fn ndc_of_uv("), text.find("fn fs("));
  }
}

}  // namespace gfx_tables_tests
