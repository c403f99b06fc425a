// End to end: the program on the demo tree opens the quick-race screen (the
// empty stage) and then the garage screen (the garage room) in a front-end
// sequence: the empty stage fades out before the garage fades in.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <fmt/format.h>

#include "demo_child_env.hpp"
#include "kvq_platform/image/png.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/process.hpp"
#include "kvq_testkit/temp_dir.hpp"

namespace fe_room_fade_end_to_end_test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kWidth = 160, kHeight = 120;
constexpr std::uint32_t kFrames = 80;

kvq_testkit::EnvChanges run_env(const kvq_testkit::TempDir& dir, const fs::path& data) {
  auto e = open_driftmoor::testing::demo_child_env(dir.path(), data, fmt::format("{}x{}", kWidth, kHeight));
  e["KVQ_FE_FRAMES"] = std::nullopt;
  e["KVQ_FE_SEQ"] = "1";
  e["KVQ_FE_SEQ_FRAMES"] = std::to_string(kFrames);
  e["KVQ_FE_SEQ_SCRIPT"] = "2:open:garage:0";
  return e;
}

// The pixels of the band under the screen's rows, where the car stands.
std::vector<std::uint8_t> car_band(const fs::path& png) {
  std::ifstream in(png, std::ios::binary);
  const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  const auto image = kvq_platform::image::decode_png_rgba(file);
  if (!image || image->width != kWidth || image->height != kHeight) {
    ADD_FAILURE() << png;
    return {};
  }
  const std::size_t row = std::size_t{kWidth} * 4;
  return {image->pixels.begin() + static_cast<std::ptrdiff_t>(row * (kHeight * 5 / 8)),
          image->pixels.begin() + static_cast<std::ptrdiff_t>(row * (kHeight * 7 / 8))};
}

std::uint64_t difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) sum += a[i] > b[i] ? a[i] - b[i] : b[i] - a[i];
  return sum;
}

std::uint64_t brightness(const std::vector<std::uint8_t>& band) {
  std::uint64_t sum = 0;
  for (const std::uint8_t v : band) sum += v;
  return sum;
}

// The screen changes at frame 2; the old room stays through its fade-out
// (three frames' wait, then 500 ms of 1/60 s frames) before the garage
// comes, with its own car place and light.
TEST(FeRoomFadeEndToEnd, AnotherRoomsScreenSwapsTheRoomAfterTheFadeOut) {
  kvq_testkit::TempDir dir;
  const fs::path data = dir.path() / "title";
  kvq_testkit::demo::write_demo_data(data);
  fs::create_directories(dir.path() / "run");
  fs::permissions(dir.path() / "run", fs::perms::owner_all, fs::perm_options::replace);
  const fs::path out = dir.path() / "seq";
  fs::create_directories(out);
  const auto r =
      kvq_testkit::run_child(KVQ_EXE_PATH, {"--fe=quickrace", "--screenshot", out.string()}, run_env(dir, data));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::vector<std::uint8_t>> bands;
  std::vector<std::uint64_t> light;
  for (std::uint32_t f = 0; f < kFrames; ++f) {
    bands.push_back(car_band(out / fmt::format("f{:04}.png", f)));
    light.push_back(brightness(bands.back()));
  }
  SCOPED_TRACE(::testing::PrintToString(light));
  // The room's light is the car's: the old room at its brightest, then its
  // fade-out to the darkest picture, where the rooms swap, then the garage's
  // fade-in. The darkest is sought after the brightest: the car's chrome
  // keeps a faint reflection at the swap, a little above the empty band of
  // the first frames' wait.
  const auto first = light.begin() + 4;
  const auto shown = std::max_element(first, light.begin() + 2 + 3 + 29);
  const auto darkest = *std::min_element(shown, light.end());
  const auto swap = static_cast<std::uint32_t>(std::find(shown, light.end(), darkest) - light.begin());
  EXPECT_GE(swap, 2u + 3u + 29u);
  EXPECT_LE(swap, 2u + 3u + 32u);
  EXPECT_GT(*shown, darkest);
  EXPECT_GT(light.back(), darkest) << "the garage fades in";
  EXPECT_GT(difference(bands.front(), bands.back()), 0u);
}

}  // namespace
}  // namespace fe_room_fade_end_to_end_test
