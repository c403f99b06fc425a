/*
 * Checks, on the CPU alone, the test of a bounding sphere against the view and the filter that
 * takes unseen records out of the draw lists. The first two tests hand outside_view a matrix and a
 * sphere; the third gives drop_unseen its lists and one byte a record. They share nothing but the
 * box matrix, so their order does not matter.
 */
#include "kvq_renderer/gpu/view_cull.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace view_cull_tests {

namespace gpu = kvq_renderer::gpu;
namespace vc = kvq_renderer::gpu::view_cull;

// Clip coordinates equal to the position, w = 1: the view is the box
// -1 <= x, y <= 1, 0 <= z <= 1.
constexpr gpu::Mat4 kBox{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST(GpuViewCull, SpheresAgainstEachPlane) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::array<float, 4> sphere;
    bool outside;
  };
  // A sphere is outside only when all of it lies past one plane. At x = 1.5 a radius of 0.6
  // reaches back to 0.9, so it stays; at z = 1.5 a radius of 0.5 ends exactly on the far plane,
  // and touching counts as inside. A NaN radius must also keep the object.
  const Case cases[] = {
      {"inside", {0, 0, 0.5f, 0.1f}, false},
      {"past the right plane", {3, 0, 0.5f, 1}, true},
      {"past the left plane", {-3, 0, 0.5f, 1}, true},
      {"past the top plane", {0, 2.5f, 0.5f, 1}, true},
      {"past the bottom plane", {0, -2.5f, 0.5f, 1}, true},
      {"before the near plane", {0, 0, -0.5f, 0.4f}, true},
      {"beyond the far plane", {0, 0, 1.6f, 0.5f}, true},
      {"straddling the right plane", {1.5f, 0, 0.5f, 0.6f}, false},
      {"touching the far plane", {0, 0, 1.5f, 0.5f}, false},
      {"huge around the view", {100, 100, 100, 1000}, false},
      {"no radius yet", {3, 0, 0.5f, nan}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(vc::outside_view(kBox, c.sphere), c.outside) << c.name;
}

TEST(GpuViewCull, AFarPlaneObjectIsNeverPastTheFarPlane) {
  // The sky drawn on the far plane: its z row is its w row.
  gpu::Mat4 far = kBox;
  // Elements 2, 6, 10 and 14 are the z row and 3, 7, 11 and 15 the w row, so z equals w at any
  // position and z = 600 is not too far. The side planes still work: x = 5 is dropped.
  far[2] = far[3];
  far[6] = far[7];
  far[10] = far[11];
  far[14] = far[15];
  EXPECT_FALSE(vc::outside_view(far, {0, 0, 600, 1}));
  EXPECT_TRUE(vc::outside_view(far, {5, 0, 600, 1}));
}

TEST(GpuViewCull, DroppingKeepsTheOrderOfTheRest) {
  gpu::lists::DrawLists lists;
  lists.lists[gpu::lists::kSky] = {0, 5};
  lists.lists[gpu::lists::kOpaque] = {4, 1, 2, 3};
  lists.lists[gpu::lists::kOverlay] = {6};
  std::vector<std::uint32_t> far{2, 3};
  // The bytes are indexed by record number, not by place in a list: records 2 and 4 hold 0, so {4,
  // 1, 2, 3} becomes {1, 3} and the far list {2, 3} becomes {3}.
  const std::vector<std::uint8_t> seen{1, 1, 0, 1, 0, 1};  // record 6 has no byte: kept
  vc::drop_unseen(lists, far, seen);
  EXPECT_EQ(lists.lists[gpu::lists::kSky], (std::vector<std::uint32_t>{0, 5}));
  EXPECT_EQ(lists.lists[gpu::lists::kOpaque], (std::vector<std::uint32_t>{1, 3}));
  EXPECT_TRUE(lists.lists[gpu::lists::kBlended].empty());
  EXPECT_EQ(lists.lists[gpu::lists::kOverlay], (std::vector<std::uint32_t>{6}));
  EXPECT_EQ(far, (std::vector<std::uint32_t>{3}));
}

}  // namespace view_cull_tests
