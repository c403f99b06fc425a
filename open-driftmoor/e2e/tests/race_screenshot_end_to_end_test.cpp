/*
 * Starts the game executable as a child with a screenshot path and checks what it leaves: its exit
 * code, its log lines and the picture files. Each test writes demo data into its own temporary
 * directory, and the child's environment points its home, save and data paths there, so runs share
 * no files. One test decodes the pictures and counts their colours, the other expects a .bmp path
 * to be refused.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kvq_platform/image/png.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/process.hpp"
#include "kvq_testkit/temp_dir.hpp"

namespace race_screenshot_end_to_end_test {
namespace {

namespace fs = std::filesystem;

kvq_testkit::EnvChanges run_env(const kvq_testkit::TempDir& dir, const fs::path& data) {
  fs::create_directories(dir.path() / "run");
  // The XDG specification wants the runtime directory open to its owner alone, so the mode is
  // replaced, not added to what the umask left. This happens before the child starts, as the
  // environment is built for its launch.
  fs::permissions(dir.path() / "run", fs::perms::owner_all, fs::perm_options::replace);
  return {{"KVQ_NO_FOCUS", "1"},
          {"SDL_VIDEODRIVER", "dummy"},
          {"WGPU_BACKEND", "vulkan"},
          {"NODEVICE_SELECT", "1"},
          {"XDG_RUNTIME_DIR", (dir.path() / "run").string()},
          {"KVQ5_SAVE_DIR", (dir.path() / "save").string()},
          {"HOME", (dir.path() / "home").string()},
          {"XDG_DATA_HOME", (dir.path() / "xdg").string()},
          {"KVQ5_GAME_PATH", data.string()},
          {"KVQ_SHOT_SIZE", "160x120"},
          {"KVQ_SHOT_SEQ", "2"},
          {"KVQ_ENH", kvq_testkit::demo::kSoftwareRasteriserLevels},
          {"KVQ_LOG", std::nullopt},
          {"KVQ_NO_LOG_FILE", "1"}};
}

std::optional<kvq_platform::image::RgbaImage> read_png(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened leaves the vector empty, so the decoder is handed no bytes.
  const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  return kvq_platform::image::decode_png_rgba(file);
}

// A start with a track and a screenshot path races no tick: it draws the
// placed race on lavapipe, benches it, writes the picture and its sequence,
// and ends by itself.
TEST(RaceScreenshotEndToEnd, TrackStartWritesTheRaceAndItsSequence) {
  kvq_testkit::TempDir dir;
  const fs::path data = dir.path() / "title";
  kvq_testkit::demo::write_demo_data(data);
  const fs::path out = dir.path() / "shot.png";
  const auto r = kvq_testkit::run_child(KVQ_EXE_PATH,
                                        {"--screenshot", out.string(), "--perf-bench", "1", kvq_testkit::demo::kDemoTrack,
                                         kvq_testkit::demo::kDemoCar},
                                        run_env(dir, data));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("screenshot written"), std::string::npos) << r.err;
  // The size comes from KVQ_SHOT_SIZE in run_env and the one frame from the --perf-bench argument,
  // so changing either means changing this text.
  EXPECT_NE(r.err.find("PERF size=160x120 frames=1 warmup=10 tput_ms="), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("PERFSTAGE "), std::string::npos) << r.err;
  // KVQ_SHOT_SEQ is 2, which gives the numbered files seq0 and seq1 beside the main picture.
  for (const char* name : {"shot.png", "shot.seq0.png", "shot.seq1.png"}) {
    const auto image = read_png(dir.path() / name);
    ASSERT_TRUE(image) << name;
    EXPECT_EQ(image->width, 160u);
    EXPECT_EQ(image->height, 120u);
    // Sky, road and car: far more than a cleared picture's one colour.
    std::set<std::uint32_t> colours;
    // Alpha is left out of the key, so pixels that differ only in it count once: red 1, green 2,
    // blue 3 becomes 0x030201. At 160x120 the last pixel starts at byte 76,796 of 76,800.
    for (std::size_t i = 0; i + 3 < image->pixels.size(); i += 4)
      colours.insert(image->pixels[i] | image->pixels[i + 1] << 8 | image->pixels[i + 2] << 16);
    EXPECT_GT(colours.size(), 50u) << name;
  }
}

TEST(RaceScreenshotEndToEnd, OnlyPngIsWritten) {
  kvq_testkit::TempDir dir;
  const fs::path data = dir.path() / "title";
  kvq_testkit::demo::write_demo_data(data);
  const fs::path out = dir.path() / "shot.bmp";
  const auto r = kvq_testkit::run_child(KVQ_EXE_PATH, {"--screenshot", out.string(), kvq_testkit::demo::kDemoTrack,
                                                       kvq_testkit::demo::kDemoCar},
                                        run_env(dir, data));
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("write png: unsupported image format"), std::string::npos) << r.err;
  // The refusal must also leave no file under the requested name, not even an empty one.
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace race_screenshot_end_to_end_test
