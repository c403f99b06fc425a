#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kvq_platform/image/png.hpp"
#include "kvq_testkit/car.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/fsh.hpp"
#include "kvq_testkit/process.hpp"
#include "kvq_testkit/temp_dir.hpp"

namespace race_still_end_to_end_test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kShotWidth = 160;
constexpr std::uint32_t kShotHeight = 120;

// How much the pixel at byte `i` of `a` is brighter than in `b`, summed over
// its three channels (negative: darker).
int change_at(const kvq_platform::image::RgbaImage& a, const kvq_platform::image::RgbaImage& b, std::size_t i) {
  int d = 0;
  for (int c = 0; c < 3; ++c) d += a.pixels[i + c] - b.pixels[i + c];
  return d;
}

int channel_change(const kvq_platform::image::RgbaImage& a, const kvq_platform::image::RgbaImage& b, std::uint32_t x,
                   std::uint32_t y) {
  return change_at(a, b, (std::size_t{y} * kShotWidth + x) * 4);
}

// The number of pixels of `a` brighter than in `b` by more than 12 (summed
// over the channels), and the number darker by more than 12.
std::pair<int, int> brighter_and_darker(const kvq_platform::image::RgbaImage& a,
                                        const kvq_platform::image::RgbaImage& b) {
  int brighter = 0, darker = 0;
  for (std::size_t i = 0; i + 3 < a.pixels.size(); i += 4) {
    const int d = change_at(a, b, i);
    brighter += d > 12 ? 1 : 0;
    darker += d < -12 ? 1 : 0;
  }
  return {brighter, darker};
}

// The still of tick 64 of the demo race run under SDL's dummy driver on the
// surfaceless GPU core, its car drawn or not.
kvq_platform::image::RgbaImage demo_race_still(kvq_testkit::TempDir& dir, bool car_drawn,
                                               const char* track = "alps", std::string* log = nullptr,
                                               std::optional<std::string> enhancements = kvq_testkit::demo::kSoftwareRasteriserLevels,
                                               const std::function<void(const fs::path&)>& edit = {},
                                               const kvq_testkit::EnvChanges& more_env = {}) {
  const fs::path data = dir.path() / "title";
  kvq_testkit::demo::write_demo_data(data);
  if (edit) edit(data);
  if (!car_drawn) {
    // The same car (the same bounds, so the same race and camera) whose
    // parts no pass draws.
    kvq_testkit::car::PlainCarShape hidden;
    hidden.drawn = false;
    hidden.headlights = true;  // the lamps are no body part: both stills show them
    kvq_testkit::car::write_bytes(data / "GameData" / "CarModel" / (std::string(kvq_testkit::demo::kDemoCar) + ".crp"),
                                  kvq_testkit::car::car_crp(kvq_testkit::car::plain_car_crp(hidden)));
  }
  fs::create_directories(dir.path() / "run");
  fs::permissions(dir.path() / "run", fs::perms::owner_all, fs::perm_options::replace);
  const fs::path shots = dir.path() / "shots";
  fs::create_directories(shots);
  kvq_testkit::EnvChanges env{{"KVQ_NO_FOCUS", "1"},
                                    {"SDL_VIDEODRIVER", "dummy"},
                                    {"WGPU_BACKEND", "vulkan"},
                                    {"NODEVICE_SELECT", "1"},
                                    {"XDG_RUNTIME_DIR", (dir.path() / "run").string()},
                                    {"KVQ5_SAVE_DIR", (dir.path() / "save").string()},
                                    {"HOME", (dir.path() / "home").string()},
                                    {"XDG_DATA_HOME", (dir.path() / "xdg").string()},
                                    {"KVQ5_GAME_PATH", data.string()},
                                    {"KVQ_SHOT_TICKS", (shots / "race").string() + "@64"},
                                    // A frame drawn at every tick (the camera log's): the camera
                                    // steps with the drawn frames, so without it two runs frame
                                    // the car by how fast each drew.
                                    {"KVQ_CAM_LOG", (dir.path() / "camera.txt").string() + ":64"},
                                    {"KVQ_SHOT_SIZE", fmt::format("{}x{}", kShotWidth, kShotHeight)},
                                    {"KVQ_ENH", enhancements},
                                    {"KVQ_LOG", std::nullopt},
                                    {"KVQ_NO_LOG_FILE", "1"}};
  for (const auto& [name, value] : more_env) env[name] = value;
  const auto r = kvq_testkit::run_child(KVQ_EXE_PATH, {track, "abc", "--autotest", "2"}, env);
  if (log != nullptr) *log = r.err;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::ifstream in(shots / "race.t64.png", std::ios::binary);
  EXPECT_TRUE(in) << r.err;
  const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  auto image = kvq_platform::image::decode_png_rgba(file);
  if (!image) return {};
  return std::move(*image);
}

// The still is written: the demo sky's clouds and clear colour, and the road
// and verge below them make more colours.
TEST(RaceStillEndToEnd, ShotTicksWriteTheRaceFrame) {
  kvq_testkit::TempDir dir;
  // The title's own frame: the HDR scene's tone curve and bloom would move
  // the sky's clear colour further than the sun's glow does, and on a
  // software rasteriser the pipeline sets the enhancements warm up take the
  // sanitized program past the run's limit on a small machine.
  const auto image = std::make_optional(demo_race_still(dir, true, "alps", nullptr, "off"));
  ASSERT_EQ(image->width, kShotWidth);
  ASSERT_EQ(image->height, kShotHeight);
  std::set<std::uint32_t> colours;
  for (std::size_t i = 0; i + 3 < image->pixels.size(); i += 4) {
    colours.insert(std::uint32_t{image->pixels[i]} | std::uint32_t{image->pixels[i + 1]} << 8 |
                   std::uint32_t{image->pixels[i + 2]} << 16);
  }
  EXPECT_GE(colours.size(), 3u);
  // The cloud layers cover the top of the picture; the sky's own colour shows
  // in the band between their edge and the hills, a little lighter where the
  // low sun ahead glows.
  const auto clear_share = [&](std::uint32_t y) {
    std::uint32_t n = 0;
    const auto near = [](std::uint8_t v, int c) { return std::abs(int{v} - c) <= 16; };
    for (std::uint32_t x = 0; x < kShotWidth; ++x) {
      const std::size_t i = (std::size_t{y} * kShotWidth + x) * 4;
      n += near(image->pixels[i], 150) && near(image->pixels[i + 1], 190) && near(image->pixels[i + 2], 235) ? 1 : 0;
    }
    return static_cast<float>(n) / static_cast<float>(kShotWidth);
  };
  EXPECT_LT(clear_share(0), 0.25f) << "the top row is cloud";
  float band = 0.0f;
  for (std::uint32_t y = 0; y < kShotHeight / 2; ++y) band = std::max(band, clear_share(y));
  EXPECT_GT(band, 0.25f) << "a band of the demo sky's clear colour below the clouds";
}

// Seen from behind (TailCam0), the car is drawn where it stands: the still
// differs from the same frame with the car's parts undrawn, and only in the
// middle of the picture, where the car's box projects.
TEST(RaceStillEndToEnd, TheCarsBoxDiffersFromTheFrameWithTheCarHidden) {
  kvq_testkit::TempDir shown_dir;
  kvq_testkit::TempDir hidden_dir;
  // The title's own frame: on a software rasteriser the enhancements' passes
  // and the pipeline sets they warm up take the sanitized program past the
  // run's limit on a small machine, and the car's box is the same without them.
  const auto shown = demo_race_still(shown_dir, true, "alps", nullptr, "off");
  const auto hidden = demo_race_still(hidden_dir, false, "alps", nullptr, "off");
  ASSERT_EQ(shown.width, kShotWidth);
  ASSERT_EQ(hidden.width, kShotWidth);
  ASSERT_EQ(shown.pixels.size(), hidden.pixels.size());
  std::uint32_t x0 = kShotWidth, y0 = kShotHeight, x1 = 0, y1 = 0;
  std::size_t changed = 0;
  for (std::uint32_t y = 0; y < kShotHeight; ++y) {
    for (std::uint32_t x = 0; x < kShotWidth; ++x) {
      const std::size_t i = (std::size_t{y} * kShotWidth + x) * 4;
      int d = 0;
      for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(shown.pixels[i + c] - hidden.pixels[i + c]));
      if (d <= 2) continue;
      ++changed;
      x0 = std::min(x0, x);
      y0 = std::min(y0, y);
      x1 = std::max(x1, x);
      y1 = std::max(y1, y);
    }
  }
  // A car 1.8 wide seen from a few metres behind covers a good part of the
  // picture's middle and nothing at its edges.
  EXPECT_GT(changed, std::size_t{kShotWidth} * kShotHeight / 50);
  EXPECT_GT(x0, kShotWidth / 5);
  EXPECT_LT(x1, kShotWidth * 4 / 5);
  EXPECT_GT(y0, kShotHeight / 10);
  EXPECT_LT(y1, kShotHeight * 9 / 10);
  EXPECT_LT(x0, kShotWidth / 2);
  EXPECT_GT(x1, kShotWidth / 2);
}

// The street lamps by the road ahead draw their flare sprite, a warm glow:
// against the same frame with the lamps' flare colour made clear, some
// pixels are brighter and none darker.
TEST(RaceStillEndToEnd, TheStreetLampsFlaresShow) {
  kvq_testkit::TempDir lit_dir;
  kvq_testkit::TempDir clear_dir;
  const auto lit = demo_race_still(lit_dir, true, "alps", nullptr, "off");
  const auto clear = demo_race_still(clear_dir, true, "alps", nullptr, "off", [](const fs::path& data) {
    // The third 140-byte record is the lamps'; its first layer's colour is
    // the ARGB word at 28, alpha in the high byte.
    const fs::path file = data / "GameData" / "Render" / "flare.dat";
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    in.close();
    ASSERT_EQ(bytes.size(), 3u * 140u);
    bytes[2 * 140 + 31] = 0;
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  });
  ASSERT_EQ(lit.width, kShotWidth);
  ASSERT_EQ(lit.pixels.size(), clear.pixels.size());
  const auto [brighter, darker] = brighter_and_darker(lit, clear);
  EXPECT_GE(brighter, 4) << "the lamps' glow";
  EXPECT_EQ(darker, 0);
}

// The car's ground shadow is a dark soft blob: against the same frame with
// the shadow image clear, the road round the car's rear is darker and
// nothing is brighter.
TEST(RaceStillEndToEnd, TheCarsShadowDarkensTheRoad) {
  kvq_testkit::TempDir dark_dir;
  kvq_testkit::TempDir clear_dir;
  const auto dark = demo_race_still(dark_dir, true, "alps", nullptr, "off");
  const auto clear = demo_race_still(clear_dir, true, "alps", nullptr, "off", [](const fs::path& data) {
    auto plan = kvq_testkit::demo::common_effect_images();
    for (auto& e : plan.entries) {
      if (e.name != "SHAD") continue;
      const std::vector<std::uint8_t> none(8 * 8 * 4, 0);
      e.blocks = {kvq_testkit::fsh::image_block_rgba(kvq_testkit::fsh::PixelFormat::Argb32, 8, 8, none)};
    }
    kvq_testkit::car::write_bytes(data / "GameData" / "Render" / "common.fsh", kvq_testkit::fsh::write_shpi(plan).bytes);
  });
  ASSERT_EQ(dark.width, kShotWidth);
  ASSERT_EQ(dark.pixels.size(), clear.pixels.size());
  const auto [brighter, darker] = brighter_and_darker(dark, clear);
  EXPECT_GE(darker, 50) << "the shadow round the car's rear";
  EXPECT_EQ(brighter, 0);
}

// The sky's low sun stands ahead of the chase camera: with E9 on, the car's
// cast shadow darkens the road between the car and the camera (the bottom of
// the picture, below the car) against the same frame with E9 off, where the
// ground blob stands in for it. The demo road is baked dark, so the cars'
// own layers (E51) draw the car's shadow on it; the sky keeps its colour and
// nothing gets brighter.
TEST(RaceStillEndToEnd, TheSunsCastShadowDarkensTheRoadBehindTheCar) {
  kvq_testkit::TempDir sun_dir;
  kvq_testkit::TempDir off_dir;
  const auto sun = demo_race_still(sun_dir, true, "alps", nullptr, "E9=1,E51=1");
  const auto off = demo_race_still(off_dir, true, "alps", nullptr, "E9=0,E51=1");
  ASSERT_EQ(sun.width, kShotWidth);
  ASSERT_EQ(sun.pixels.size(), off.pixels.size());
  std::size_t road = 0, sky = 0, brighter = 0;
  for (std::uint32_t y = 0; y < kShotHeight; ++y) {
    for (std::uint32_t x = 0; x < kShotWidth; ++x) {
      const int d = channel_change(sun, off, x, y);
      brighter += d > 12 ? 1 : 0;
      if (d >= -12) continue;
      road += y >= kShotHeight * 3 / 4 ? 1 : 0;
      sky += y < kShotHeight * 3 / 8 ? 1 : 0;
    }
  }
  EXPECT_GE(road, 200u) << "the car's shadow on the road behind it";
  EXPECT_EQ(sky, 0u);
  EXPECT_EQ(brighter, 0u);
}

// The night copy of the demo track: its covered stretches are looked for
// (it has none), and with the headlights lighting the scene the road ahead
// of the car, in the middle of the picture (the chase camera looks over the
// car at it), is brighter than without. The car's body is left undrawn (its
// lamps stay), so that only the road's light is compared.
TEST(RaceStillEndToEnd, TheNightTracksStillShowsTheHeadlightPool) {
  kvq_testkit::TempDir lit_dir;
  kvq_testkit::TempDir unlit_dir;
  std::string log;
  const auto lit = demo_race_still(lit_dir, false, kvq_testkit::demo::kDemoNightTrack, &log, "E15=2");
  const auto unlit = demo_race_still(unlit_dir, false, kvq_testkit::demo::kDemoNightTrack, nullptr, "E15=0");
  ASSERT_EQ(lit.width, kShotWidth);
  ASSERT_EQ(lit.pixels.size(), unlit.pixels.size());
  EXPECT_NE(log.find("covered stretches"), std::string::npos) << log;
  const auto luma = [](const kvq_platform::image::RgbaImage& image, std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (std::size_t{y} * kShotWidth + x) * 4;
    return image.pixels[i] + image.pixels[i + 1] + image.pixels[i + 2];
  };
  EXPECT_LT(luma(lit, kShotWidth / 2, 0), 3 * 40) << "a dark sky";
  std::int64_t brighter = 0;
  for (std::uint32_t y = kShotHeight * 3 / 8; y < kShotHeight * 5 / 8; ++y) {
    for (std::uint32_t x = kShotWidth / 4; x < kShotWidth * 3 / 4; ++x) {
      brighter += luma(lit, x, y) - luma(unlit, x, y);
    }
  }
  EXPECT_GT(brighter, std::int64_t{kShotWidth} * kShotHeight / 8 * 10) << "on average 10 levels over the middle";
}

// The demo track under a sky whose sun stands straight overhead, its data
// giving no sun of its own: the KVQ_DATA_SUN switch's sun (light from the
// side, 45 degrees up) becomes the track's data sun, for E9's whole frame.
// It shades the frame: the road, lit at a slant, is darker than under the
// same sky without it. Its sun shadows take over from the car's ground blob:
// against the same frame with E9 off only the road under the car differs,
// and only brighter.
TEST(RaceStillEndToEnd, TheDataSunShadesATrackWhoseSkyHasNone) {
  const auto sunless = [](const fs::path& data) { kvq_testkit::demo::write_demo_sky_without_sun(data); };
  const auto still = [&](kvq_testkit::TempDir& dir, std::optional<std::string> data_sun, const char* levels,
                         std::string* log) {
    return demo_race_still(dir, true, "alps", log, levels, sunless, {{"KVQ_DATA_SUN", std::move(data_sun)}});
  };
  kvq_testkit::TempDir sun_dir, shadowless_dir, plain_dir;
  std::string log, plain_log;
  const auto sun = still(sun_dir, "0,45", "E9=1", &log);
  const auto shadowless = still(shadowless_dir, "0,45", "E9=0", nullptr);
  const auto plain = still(plain_dir, std::nullopt, "E9=1", &plain_log);
  ASSERT_EQ(sun.width, kShotWidth);
  ASSERT_EQ(sun.pixels.size(), shadowless.pixels.size());
  ASSERT_EQ(sun.pixels.size(), plain.pixels.size());
  const std::string frame = "the data sun's frame (ENHANCEMENT E9 full / E51 cars-only)";
  EXPECT_NE(log.find(frame + " source=Bake full=Some(Shape)"), std::string::npos) << log;
  EXPECT_EQ(plain_log.find(frame), std::string::npos) << plain_log;

  // Beyond 12 counts as changed.
  std::size_t darker_road = 0, road = 0;
  for (std::uint32_t y = kShotHeight * 7 / 8; y < kShotHeight; ++y) {
    for (std::uint32_t x = 0; x < kShotWidth; ++x) {
      ++road;
      darker_road += channel_change(sun, plain, x, y) < -12 ? 1 : 0;
    }
  }
  EXPECT_GT(darker_road, road * 9 / 10) << "the road below the car, lit at a slant";

  std::size_t brighter = 0, darker = 0, outside = 0;
  for (std::uint32_t y = 0; y < kShotHeight; ++y) {
    for (std::uint32_t x = 0; x < kShotWidth; ++x) {
      const int d = channel_change(sun, shadowless, x, y);
      if (d > 12) {
        ++brighter;
        // The car stands in the middle of the lower half.
        const bool under_car = y > kShotHeight / 2 && x > kShotWidth / 4 && x < kShotWidth * 3 / 4;
        outside += under_car ? 0 : 1;
      }
      darker += d < -12 ? 1 : 0;
    }
  }
  EXPECT_GE(brighter, 50u) << "the blob under the car gives way to the sun's shadows";
  EXPECT_EQ(outside, 0u);
  EXPECT_EQ(darker, 0u);
}

}  // namespace
}  // namespace race_still_end_to_end_test
