/*
 * Checks that the headless upload numbers images from 1 and records their sizes.
 */
#include "kvq_renderer/images.hpp"

#include <gtest/gtest.h>

namespace {

using namespace kvq_renderer::images;

TEST(HeadlessImageUpload, AnswersHandlesFromOneAndKeepsSizes) {
  HeadlessImageUpload up;
  const Image white = single_level_image({255, 255, 255, 255}, 1, 1);
  ASSERT_EQ(white.levels.size(), 1u);
  EXPECT_EQ(white.levels[0].size(), 4u);
  EXPECT_EQ(up.upload_image(white), 1u);
  EXPECT_EQ(up.upload_image(single_level_image(std::vector<std::uint8_t>(256 * 4 * 4), 256, 4)), 2u);
  // Only the update count changes: the second record still says 256 by 4 after this 1x1 image.
  up.update_image_levels(2, white);
  ASSERT_EQ(up.uploads().size(), 2u);
  EXPECT_EQ(up.uploads()[1].handle, 2u);
  EXPECT_EQ(up.uploads()[1].width, 256u);
  EXPECT_EQ(up.uploads()[1].height, 4u);
  EXPECT_EQ(up.uploads()[1].levels, 1u);
  EXPECT_EQ(up.updates(), 1u);
}

}  // namespace
