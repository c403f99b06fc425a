// End to end: the program on the demo tree asked for the quick-race screen
// and a screenshot draws the screen's rows with their named values (the
// track, the laps, the opponents and the traffic) in the demo tree's dot
// font.
// KVQ_UPDATE_REFERENCE=1 rewrites the reference picture.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "demo_child_env.hpp"
#include "fe_image.hpp"
#include "kvq_platform/image/png.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/process.hpp"
#include "kvq_testkit/temp_dir.hpp"

namespace quickrace_screenshot_end_to_end_test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kWidth = 640;
constexpr std::uint32_t kHeight = 480;
// The GPU's blending and filtering may differ by a step or two.
constexpr std::uint8_t kTolerance = 6;

kvq_testkit::EnvChanges run_env(const kvq_testkit::TempDir& dir, const fs::path& data) {
  return open_driftmoor::testing::demo_child_env(dir.path(), data);
}

TEST(QuickRaceScreenshotEndToEnd, ShowsTheTrackLapsAndOpponents) {
  kvq_testkit::TempDir dir;
  const fs::path data = dir.path() / "title";
  kvq_testkit::demo::write_demo_data(data);
  fs::create_directories(dir.path() / "run");
  fs::permissions(dir.path() / "run", fs::perms::owner_all, fs::perm_options::replace);
  const fs::path out = dir.path() / "qr.png";
  const auto r =
      kvq_testkit::run_child(KVQ_EXE_PATH, {"--fe=quickrace", "--screenshot", out.string()}, run_env(dir, data));
  ASSERT_EQ(r.exit_code, 0) << r.err;

  std::ifstream in(out, std::ios::binary);
  ASSERT_TRUE(in);
  const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  const auto image = kvq_platform::image::decode_png_rgba(file);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width, kWidth);
  ASSERT_EQ(image->height, kHeight);
  open_driftmoor::testing::expect_matches_reference(
      image->pixels, kWidth, kHeight, fs::path(__FILE__).parent_path() / "data" / "fe_quickrace_640x480.png",
      "the quick-race screen", kTolerance);
}

}  // namespace
}  // namespace quickrace_screenshot_end_to_end_test
