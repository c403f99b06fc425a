#include "kvq_renderer/gpu/csm/cover.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace cover_tests {

using namespace kvq_renderer::gpu;
using namespace kvq_renderer::gpu::csm;
using namespace kvq_renderer::gpu::csm::cover;
namespace scene = kvq_renderer::scene;

scene::CoverBox tunnel(Vec3 centre) {
  scene::CoverBox b;
  b.centre = centre;
  b.forward = {0, 0, 1};
  b.lateral = {1, 0, 0};
  b.up = {0, 1, 0};
  b.half_length = 20.0f;
  b.nominal_half_length = 20.0f;
  b.half_width = 6.0f;
  b.ceiling = 5.0f;
  b.weight_back = 1.0f;
  b.weight_front = 1.0f;
  return b;
}

// A view-projection that keeps everything in view: |x|, |y| < w, z in 0..w.
Mat4 wide_view() {
  Mat4 m{};
  m[0] = 1e-4f;
  m[5] = 1e-4f;
  m[10] = 1e-4f;
  m[14] = 0.5f;
  m[15] = 1.0f;
  return m;
}

TEST(CoverBox, FadeWeightAlongTheBox) {
  auto b = tunnel({0, 0, 0});
  b.weight_back = 0.0f;
  b.weight_front = 1.0f;
  struct Case {
    Vec3 p;
    float w;
  };
  const std::vector<Case> cases{{{0, 1, 0}, 0.5f},   {{0, 1, -20}, 0.0f}, {{0, 1, 10}, 0.75f},
                                {{0, 1, 21}, 0.0f},  {{7, 1, 0}, 0.0f},   {{0, -2.5f, 0}, 0.0f},
                                {{0, 5.5f, 0}, 0.0f}, {{0, -1.9f, 0}, 0.5f}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(box_fade_weight(b, c.p), c.w) << c.p[0] << " " << c.p[1] << " " << c.p[2];
  // A box of nominal length 0 has a finite weight.
  b.nominal_half_length = 0.0f;
  for (const auto& p : {Vec3{0, 1, 0}, Vec3{0, 1, 5}, Vec3{0, 1, -5}}) {
    const float w = box_fade_weight(b, p);
    EXPECT_TRUE(w >= 0.0f && w <= 1.0f) << w;
  }
}

TEST(CoverBox, CornersAndDegenerateAxes) {
  auto b = tunnel({100, 0, 0});
  const auto corners = cover_box_corners(b);
  ASSERT_TRUE(corners);
  float lo = 1e9f, hi = -1e9f;
  for (const auto& c : *corners) {
    lo = std::min(lo, c[1]);
    hi = std::max(hi, c[1]);
    EXPECT_FLOAT_EQ(std::fabs(c[0] - 100.0f), 6.0f);
    EXPECT_FLOAT_EQ(std::fabs(c[2]), 20.0f);
  }
  EXPECT_EQ(lo, -2.0f);
  EXPECT_EQ(hi, 5.0f);
  b.up = b.forward;
  EXPECT_FALSE(cover_box_corners(b));
}

TEST(CoverBox, SeventyBoxesKeepTheNearestSixtyFour) {
  std::vector<scene::CoverBox> boxes;
  for (int i = 0; i < 70; ++i) boxes.push_back(tunnel({0, 0, static_cast<float>(400 - 5 * i)}));
  Csm c{};
  std::vector<std::pair<float, std::size_t>> scratch;
  EXPECT_EQ(upload_cover_boxes(c, boxes, {0, 0, 0}, wide_view(), scratch), 64u);
  EXPECT_EQ(c.misc[0], 64.0f);
  // Nearest first: box 69 at z 55 leads, box 6 at z 370 is the last kept.
  EXPECT_EQ(c.cover[0][2], 55.0f);
  EXPECT_EQ(c.cover[5 * 63][2], 370.0f);
  EXPECT_FLOAT_EQ(c.cover_lo[2], 55.0f - 20.0f - 0.05f);
  EXPECT_FLOAT_EQ(c.cover_hi[2], 370.0f + 20.0f + 0.05f);
  EXPECT_EQ(c.cover[4], (Vec4{5.0f, 20.0f, 0.0f, 0.0f}));
}

TEST(CoverBox, OutOfReachOutOfViewAndWeightless) {
  // The camera looks down +z with a plain perspective (near 1).
  Mat4 vp{};
  vp[0] = 1.0f;
  vp[5] = 1.0f;
  vp[10] = 1.0f;
  vp[11] = 1.0f;
  vp[14] = -1.0f;
  std::vector<scene::CoverBox> boxes{tunnel({0, 0, 100}), tunnel({0, 0, 500}), tunnel({0, 0, -200}),
                                     tunnel({0, 0, 60})};
  boxes[3].weight_back = 0.0f;
  boxes[3].weight_front = 0.0f;
  Csm c{};
  std::vector<std::pair<float, std::size_t>> scratch;
  EXPECT_EQ(upload_cover_boxes(c, boxes, {0, 0, 0}, vp, scratch), 1u);
  EXPECT_EQ(c.cover[0][2], 100.0f);
  // Just behind the camera but within the 30 m margin: kept.
  boxes = {tunnel({0, 0, -40})};
  EXPECT_EQ(upload_cover_boxes(c, boxes, {0, 0, 0}, vp, scratch), 1u);
  // No box: the bounds stay empty.
  EXPECT_EQ(upload_cover_boxes(c, {}, {0, 0, 0}, vp, scratch), 0u);
  EXPECT_GT(c.cover_lo[0], c.cover_hi[0]);
  // A degenerate box opens the bounds to everything.
  boxes = {tunnel({0, 0, 100})};
  boxes[0].up = boxes[0].forward;
  EXPECT_EQ(upload_cover_boxes(c, boxes, {0, 0, 0}, vp, scratch), 1u);
  EXPECT_LT(c.cover_lo[0], -1e30f);
  EXPECT_GT(c.cover_hi[0], 1e30f);
}

}  // namespace cover_tests
