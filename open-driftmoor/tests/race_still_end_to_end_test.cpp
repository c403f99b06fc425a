/*
 * Runs the real executable as a child process on demo data and checks the picture it writes. The
 * environment points the game, save, home and runtime folders into one temporary directory and
 * asks for a still at tick 64. The test then decodes that file and looks at its size, its number
 * of colours and its first pixel.
 */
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

namespace race_still_end_to_end_test {
namespace {

namespace fs = std::filesystem;

// The demo race under SDL's dummy driver on the surfaceless GPU core: the
// listed tick's still is written; its top row is the demo sky's colour and
// the road and verge below it make more colours.
TEST(RaceStillEndToEnd, ShotTicksWriteTheRaceFrame) {
  kvq_testkit::TempDir dir;
  const fs::path data = dir.path() / "title";
  kvq_testkit::demo::write_demo_data(data);
  fs::create_directories(dir.path() / "run");
  // The runtime directory is expected to be accessible to its owner alone, so the permissions are
  // replaced and not added to.
  fs::permissions(dir.path() / "run", fs::perms::owner_all, fs::perm_options::replace);
  const fs::path shots = dir.path() / "shots";
  fs::create_directories(shots);
  const kvq_testkit::EnvChanges env{{"KVQ_NO_FOCUS", "1"},
                                    {"SDL_VIDEODRIVER", "dummy"},
                                    {"WGPU_BACKEND", "vulkan"},
                                    {"NODEVICE_SELECT", "1"},
                                    {"XDG_RUNTIME_DIR", (dir.path() / "run").string()},
                                    {"KVQ5_SAVE_DIR", (dir.path() / "save").string()},
                                    {"HOME", (dir.path() / "home").string()},
                                    {"XDG_DATA_HOME", (dir.path() / "xdg").string()},
                                    {"KVQ5_GAME_PATH", data.string()},
                                    {"KVQ_SHOT_TICKS", (shots / "race").string() + "@64"},
                                    {"KVQ_SHOT_SIZE", "160x120"},
                                    {"KVQ_ENH", std::nullopt},
                                    {"KVQ_LOG", std::nullopt},
                                    {"KVQ_NO_LOG_FILE", "1"}};
  const auto r = kvq_testkit::run_child(KVQ_EXE_PATH, {"alps", "abc", "--autotest", "2"}, env);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The name is built from the request: the prefix race and tick 64 give race.t64.png.
  std::ifstream in(shots / "race.t64.png", std::ios::binary);
  ASSERT_TRUE(in) << r.err;
  const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  const auto image = kvq_platform::image::decode_png_rgba(file);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width, 160u);
  ASSERT_EQ(image->height, 120u);
  std::set<std::uint32_t> colours;
  for (std::size_t i = 0; i + 3 < image->pixels.size(); i += 4) {
    // Red, green and blue are packed into one number and alpha is left out, so pixels that differ
    // only in alpha count as one colour. The sky's 150, 190, 235 becomes 0xEBBE96.
    colours.insert(std::uint32_t{image->pixels[i]} | std::uint32_t{image->pixels[i + 1]} << 8 |
                   std::uint32_t{image->pixels[i + 2]} << 16);
  }
  EXPECT_GE(colours.size(), 3u);
  const std::vector<std::uint8_t> sky{150, 190, 235};
  // The first three bytes are the top left pixel, compared exactly. The size checks above make
  // sure that they exist.
  EXPECT_EQ(std::vector<std::uint8_t>(image->pixels.begin(), image->pixels.begin() + 3), sky);
}

}  // namespace
}  // namespace race_still_end_to_end_test
