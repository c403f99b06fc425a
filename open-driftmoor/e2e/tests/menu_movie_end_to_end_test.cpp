// The demo tree's menu movie through the program: the menus opened on the
// options screen with their mix dumped tick by tick (KVQ_AUDIO_DUMP with
// KVQ_AUDIO_DUMP_TICKS), read back and measured against the same run whose
// movie has no sound track, and two stills of the movie box a few frames
// apart.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "demo_child_env.hpp"
#include "kvq_platform/image/png.hpp"
#include "kvq_testkit/car.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/demo_profile.hpp"
#include "kvq_testkit/movie.hpp"
#include "kvq_testkit/process.hpp"
#include "kvq_testkit/temp_dir.hpp"

namespace menu_movie_end_to_end_test {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The dump's 16-bit stereo frames, both channels.
double rms_of_last(const std::string& bytes, double fraction) {
  const std::size_t frames = bytes.size() / 4;
  const auto from = static_cast<std::size_t>(static_cast<double>(frames) * (1.0 - fraction));
  double sum = 0.0;
  for (std::size_t k = from * 2; k < frames * 2; ++k) {
    const auto lo = static_cast<std::uint8_t>(bytes[2 * k]);
    const auto hi = static_cast<std::uint8_t>(bytes[2 * k + 1]);
    const double v = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
    sum += v * v;
  }
  return frames > from ? std::sqrt(sum / static_cast<double>((frames - from) * 2)) : 0.0;
}

struct Still {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> px;
  // The colour of a 9 x 9 patch: 'r', 'g', 'b' where one channel leads the
  // other two, 'w' where all three are bright, '-' otherwise.
  char patch(int cx, int cy) const {
    double c[3] = {0, 0, 0};
    for (int y = cy - 4; y <= cy + 4; ++y)
      for (int x = cx - 4; x <= cx + 4; ++x)
        for (int k = 0; k < 3; ++k) c[k] += px[(static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4 + k];
    for (double& v : c) v /= 81.0;
    if (c[0] > 180 && c[1] > 180 && c[2] > 180) return 'w';
    for (int k = 0; k < 3; ++k)
      if (c[k] > 150 && c[k] > c[(k + 1) % 3] + 80 && c[k] > c[(k + 2) % 3] + 80) return "rgb"[k];
    return '-';
  }
};

Still read_still(const fs::path& png) {
  const std::string file = slurp(png);
  const auto image = kvq_platform::image::decode_png_rgba(std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));
  if (!image) return {};
  return {image->width, image->height, image->pixels};
}

struct MenuRun {
  kvq_testkit::ChildResult child;
  std::string dump;
  Still first, later;
};

// The options screen for 1.5 s after a second on the main menu (whose song
// has ended by then), a still, 200 ms more (two movie frames) and a second.
MenuRun options_screen_run(bool movie_sound) {
  kvq_testkit::TempDir dir;
  const fs::path data = dir.path() / "title";
  kvq_testkit::demo::write_demo_data(data);
  if (!movie_sound) {
    auto plan = kvq_testkit::movie::menu_movie_plan();
    plan.with_sound = false;
    kvq_testkit::car::write_bytes(data / "FEData" / "Movies" / "ch6.mad", kvq_testkit::movie::startup_movie(plan));
  }
  fs::create_directories(dir.path() / "run");
  fs::permissions(dir.path() / "run", fs::perms::owner_all, fs::perm_options::replace);
  kvq_testkit::demo::write_demo_profile(data);
  fs::copy(kvq_testkit::demo::demo_save_folder(data), dir.path() / "save", fs::copy_options::recursive);
  auto env = open_driftmoor::testing::demo_child_env(dir.path(), data);
  const fs::path dump = dir.path() / "menus.raw", first = dir.path() / "first.png", later = dir.path() / "later.png";
  env["KVQ_AUDIO_DUMP"] = dump.string();
  env["KVQ_AUDIO_DUMP_TICKS"] = "1";
  env["KVQ_FE_KEYS"] = "cb:CANCELCREATEPLAYER,frames:1000,open:options:0,frames:1500,shot:" + first.string() +
                       ",frames:200,shot:" + later.string() + ",exit";
  MenuRun r;
  r.child = kvq_testkit::run_child(KVQ_EXE_PATH, {}, env);
  r.dump = slurp(dump);
  r.first = read_still(first);
  r.later = read_still(later);
  return r;
}

constexpr const char* kStart = "FEMovie audio: start (0x56CA20/0x56CA00)";

TEST(MenuMovieEndToEnd, TheOptionsScreensMovieIsHeardInTheMenusMixAndSeenMoving) {
  const MenuRun heard = options_screen_run(true);
  ASSERT_EQ(heard.child.exit_code, 0) << heard.child.err;
  EXPECT_NE(heard.child.err.find(kStart), std::string::npos) << heard.child.err;
  const MenuRun silent = options_screen_run(false);
  ASSERT_EQ(silent.child.exit_code, 0) << silent.child.err;
  EXPECT_EQ(silent.child.err.find(kStart), std::string::npos);

  // The last third of the dump is all options screen: the movie's track
  // loops there; without it the menus are quiet.
  ASSERT_GT(heard.dump.size(), 4u * 32000u) << heard.child.err;
  const double level = rms_of_last(heard.dump, 1.0 / 3.0);
  const double quiet = rms_of_last(silent.dump, 1.0 / 3.0);
  EXPECT_GT(level, 300.0);
  EXPECT_LT(quiet, level / 10.0);

  // The box (300,64 to 556,192 at 640 x 480) shows the four bars, one a
  // quarter; two frames later each quarter shows another colour.
  ASSERT_EQ(heard.first.width, 640u);
  ASSERT_EQ(heard.later.width, 640u);
  std::string bars_first, bars_later;
  for (int q = 0; q < 4; ++q) {
    bars_first += heard.first.patch(332 + 64 * q, 150);
    bars_later += heard.later.patch(332 + 64 * q, 150);
  }
  for (const char c : std::string("rgbw")) {
    EXPECT_NE(bars_first.find(c), std::string::npos) << bars_first;
    EXPECT_NE(bars_later.find(c), std::string::npos) << bars_later;
  }
  for (int q = 0; q < 4; ++q) EXPECT_NE(bars_first[q], bars_later[q]) << bars_first << " then " << bars_later;
}

}  // namespace
}  // namespace menu_movie_end_to_end_test
