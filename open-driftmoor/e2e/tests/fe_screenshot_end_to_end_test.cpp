// End to end: the program on the demo tree under SDL's dummy driver with a
// screenshot request writes the start screens ("gamesetup" with
// "selectname" over it) drawn by the GPU core, and ends with exit code 0.
//
// The reference picture is tests/data/fe_start_640x480.png. After a change
// to the demo tree's screens, templates or font, write it anew: run this
// test with KVQ_UPDATE_REFERENCE=1 set, for example
//   KVQ_UPDATE_REFERENCE=1 open_driftmoor_tests --gtest_filter='FeScreenshotEndToEnd.*'
// from the build folder's open-driftmoor directory: the test then writes
// the picture it got over the reference before comparing. Look at the new
// picture before committing it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "demo_child_env.hpp"
#include "fe_image.hpp"
#include "kvq_platform/image/png.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/process.hpp"
#include "kvq_testkit/temp_dir.hpp"

namespace fe_screenshot_end_to_end_test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kWidth = 640;
constexpr std::uint32_t kHeight = 480;
// The GPU's blending and filtering may differ by a step or two.
constexpr std::uint8_t kTolerance = 6;

kvq_testkit::EnvChanges run_env(const kvq_testkit::TempDir& dir, const fs::path& data) {
  return open_driftmoor::testing::demo_child_env(dir.path(), data);
}

TEST(FeScreenshotEndToEnd, WritesTheStartScreensDrawnByTheGpuCore) {
  kvq_testkit::TempDir dir;
  const fs::path data = dir.path() / "title";
  kvq_testkit::demo::write_demo_data(data);
  fs::create_directories(dir.path() / "run");
  fs::permissions(dir.path() / "run", fs::perms::owner_all, fs::perm_options::replace);
  const fs::path out = dir.path() / "fe.png";
  const auto r = kvq_testkit::run_child(KVQ_EXE_PATH, {"--screenshot", out.string()}, run_env(dir, data));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("front-end screenshot written"), std::string::npos) << r.err;
  // Nothing but the picture is left in the folder (no temporary file).
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir.path()))
    if (e.is_regular_file()) ++files;
  EXPECT_EQ(files, 1u);

  std::ifstream in(out, std::ios::binary);
  ASSERT_TRUE(in);
  const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  const auto image = kvq_platform::image::decode_png_rgba(file);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width, kWidth);
  ASSERT_EQ(image->height, kHeight);
  // The menus are drawn: more than the clear colour shows.
  std::set<std::uint32_t> colours;
  for (std::size_t i = 0; i + 3 < image->pixels.size(); i += 4)
    colours.insert(std::uint32_t{image->pixels[i]} | std::uint32_t{image->pixels[i + 1]} << 8 |
                   std::uint32_t{image->pixels[i + 2]} << 16);
  EXPECT_GE(colours.size(), 3u);
  open_driftmoor::testing::expect_matches_reference(image->pixels, kWidth, kHeight,
                                                    fs::path(__FILE__).parent_path() / "data" / "fe_start_640x480.png",
                                                    "the start screens", kTolerance);
}

// KVQ_FE_SEQ: one picture a frame, named by the frame number.
TEST(FeScreenshotEndToEnd, SequenceOfThreeFrames) {
  kvq_testkit::TempDir dir;
  const fs::path data = dir.path() / "title";
  kvq_testkit::demo::write_demo_data(data);
  fs::create_directories(dir.path() / "run");
  fs::permissions(dir.path() / "run", fs::perms::owner_all, fs::perm_options::replace);
  const fs::path out = dir.path() / "seq";
  fs::create_directories(out);
  auto env = run_env(dir, data);
  env["KVQ_FE_SEQ"] = "1";
  env["KVQ_FE_SEQ_FRAMES"] = "3";
  env["KVQ_FE_FRAMES"] = "0";
  const auto r = kvq_testkit::run_child(KVQ_EXE_PATH, {"--screenshot", out.string()}, env);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(out)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"f0000.png", "f0001.png", "f0002.png"}));
}

// A request in a folder that does not exist ends with the error and leaves no file.
TEST(FeScreenshotEndToEnd, UnwritablePathFails) {
  kvq_testkit::TempDir dir;
  const fs::path data = dir.path() / "title";
  kvq_testkit::demo::write_demo_data(data);
  fs::create_directories(dir.path() / "run");
  fs::permissions(dir.path() / "run", fs::perms::owner_all, fs::perm_options::replace);
  const fs::path out = dir.path() / "missing" / "fe.png";
  const auto r = kvq_testkit::run_child(KVQ_EXE_PATH, {"--screenshot", out.string()}, run_env(dir, data));
  EXPECT_NE(r.exit_code, 0) << r.err;
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

}  // namespace
}  // namespace fe_screenshot_end_to_end_test
