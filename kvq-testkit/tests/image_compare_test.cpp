/*
 * Compares two-pixel RGBA pictures under a tolerance, a skip mask and wrong sizes, and checks
 * which failure pictures reach the disk. Those go to the current folder, so the test first moves
 * into a temporary one.
 */
#include "kvq_testkit/image_compare.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "kvq_testkit/temp_dir.hpp"

namespace image_compare_tests {

namespace ic = kvq_testkit::image_compare;

// Runs in the folder while it lives.
struct InFolder {
  explicit InFolder(const std::filesystem::path& p) : old(std::filesystem::current_path()) {
    std::filesystem::current_path(p);
  }
  ~InFolder() { std::filesystem::current_path(old); }
  std::filesystem::path old;
};

TEST(ImageCompare, ToleranceSkipMaskAndFailurePictures) {
  const kvq_testkit::TempDir dir;
  // Declared after dir, so it is destroyed first and the process has left the folder before dir's
  // destructor runs.
  const InFolder in(dir.path());
  const std::vector<std::uint8_t> a{10, 20, 30, 255, 0, 0, 0, 255};
  std::vector<std::uint8_t> b = a;
  b[0] = 12;  // within 2
  auto same = ic::compare_images("near", {2, 1, a}, {2, 1, b}, 2);
  EXPECT_TRUE(same.same) << same.message;
  EXPECT_FALSE(std::filesystem::exists("near_actual.png"));

  b[5] = 200;  // pixel 1, green
  const auto differ = ic::compare_images("far", {2, 1, a}, {2, 1, b}, 2);
  EXPECT_FALSE(differ.same);
  EXPECT_EQ(differ.mismatched, 1u);
  EXPECT_NE(differ.message.find("(1, 0)"), std::string::npos) << differ.message;
  for (const char* f : {"far_actual.png", "far_expected.png", "far_diff.png"}) {
    EXPECT_TRUE(std::filesystem::exists(f)) << f;
    EXPECT_GT(std::filesystem::file_size(f), 8u);
  }
  // One byte per pixel, not per channel: the 1 skips pixel 1, the one that differs.
  const std::vector<std::uint8_t> skip{0, 1};
  EXPECT_TRUE(ic::compare_images("skipped", {2, 1, a}, {2, 1, b}, 2, skip).same);

  // Both sizes need eight bytes and 255 would accept any value, so the shape alone must fail this.
  const auto sizes = ic::compare_images("size", {2, 1, a}, {1, 2, b}, 255);
  EXPECT_FALSE(sizes.same);
  EXPECT_NE(sizes.message.find("sizes differ"), std::string::npos);
  const auto short_bytes = ic::compare_images("short", {2, 1, std::span(a).first(5)}, {2, 1, b}, 255);
  EXPECT_FALSE(short_bytes.same);
}

}  // namespace image_compare_tests
