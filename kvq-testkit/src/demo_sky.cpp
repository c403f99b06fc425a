// The demo tracks' skies: two cloud layers, a horizon of hills and a steady
// rain with lightning, day and night.
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kvq_testkit/car.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/fsh.hpp"
#include "kvq_testkit/sky.hpp"

namespace kvq_testkit::demo {
namespace {

using SkyRgba = std::array<std::uint8_t, 4>;

void write_sky_text(const std::filesystem::path& path, const std::string& text) {
  write_bytes(path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

struct SkyLook {
  SkyRgba low_clouds, high_clouds, hills, hill_light;
  // How bright a lightning flash may light a cloud; white (no "ltmp" palette)
  // when absent.
  std::optional<SkyRgba> flash;
  std::array<float, 3> clear;
  // The sun's ground offset (x, z); (0, 0) is no sun.
  std::array<float, 2> sun;
};

// A low sun (about 17 degrees up) ahead of the start, so the day has sun
// glare, shafts and long shadows.
// Its lightning only pales the clouds: a flash lit to white is a soft round
// glow that reads as a second sun in a day sky.
constexpr SkyLook kDayLook{{120, 130, 150, 255}, {200, 205, 215, 150}, {70, 95, 80, 255}, {150, 170, 160, 255},
                           SkyRgba{205, 210, 225, 255}, {150, 190, 235}, {250.0f, -40.0f}};
// The layers' colour grids tint their white images: night clouds stay dark.
constexpr SkyLook kNightLook{{18, 20, 34, 255}, {36, 40, 60, 140}, {14, 18, 26, 255}, {40, 46, 70, 255},
                             std::nullopt, {8, 10, 22}, {0.0f, 0.0f}};

fsh::ShpiEntryPlan rgba_entry(const std::string& name, std::uint16_t w, std::uint16_t h,
                              const std::vector<std::uint8_t>& rgba) {
  fsh::ShpiEntryPlan e;
  e.name = name;
  e.blocks.push_back(fsh::image_block_rgba(fsh::PixelFormat::Argb32, w, h, rgba));
  return e;
}

// A layer's 16 x 16 colour grid: its colour, a little lighter overhead.
std::vector<std::uint8_t> colour_grid(SkyRgba c) {
  std::vector<std::uint8_t> px;
  for (int m = 0; m < 16; ++m)
    for (int w = 0; w < 16; ++w) {
      const float d = std::hypot(static_cast<float>(m) - 7.5f, static_cast<float>(w) - 7.5f) / 10.6f;
      const float k = 1.15f - 0.3f * d;
      for (int b = 0; b < 3; ++b)
        px.push_back(static_cast<std::uint8_t>(std::fmin(255.0f, static_cast<float>(c[b]) * k)));
      px.push_back(c[3]);
    }
  return px;
}

// Cloud images: white puffs whose cover is `cover` of the sky.
std::vector<std::uint8_t> cloud_image(float cover, float phase) {
  std::vector<std::uint8_t> px;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const float a = 6.2831853f / 32.0f;
      const float n = 0.5f + 0.25f * std::sin(a * x * 2 + phase) * std::cos(a * y * 3) +
                      0.25f * std::sin(a * (x + y) * 1 + 2 * phase);
      const float v = std::fmin(1.0f, std::fmax(0.0f, (n - (1.0f - cover)) * 3.0f));
      const auto g = static_cast<std::uint8_t>(180 + 75 * v);
      px.insert(px.end(), {g, g, g, static_cast<std::uint8_t>(255 * v)});
    }
  return px;
}

// Four tiles of hills side by side, opaque below the ridge. The horizon's
// quads sample 0.01 and 0.98 of the tile's height, so the image is tall
// enough (64 rows) for both to lie more than half a texel inside: a short
// one blends the opaque bottom row into the top edge, a dark line along the
// sky.
constexpr int kHorizonRows = 64;

std::vector<std::uint8_t> horizon_image(SkyRgba hills) {
  std::vector<std::uint8_t> px;
  for (int y = 0; y < kHorizonRows; ++y)
    for (int x = 0; x < 64; ++x) {
      const float a = 6.2831853f * static_cast<float>(x) / 64.0f;
      const float ridge = (7.0f + 3.0f * std::sin(a * 3) + 2.0f * std::sin(a * 7 + 1)) * (kHorizonRows / 16.0f);
      const bool ground = static_cast<float>(y) > ridge;
      px.insert(px.end(), {hills[0], hills[1], hills[2], static_cast<std::uint8_t>(ground ? 255 : 0)});
    }
  return px;
}

// The horizon's colours: top row, bottom row.
std::vector<std::uint8_t> horizon_colours(SkyRgba top, SkyRgba bottom) {
  std::vector<std::uint8_t> px;
  for (const SkyRgba& c : {top, bottom})
    for (int x = 0; x < 16; ++x) px.insert(px.end(), c.begin(), c.end());
  return px;
}

// One level for every detail setting ("all"): two layers, their images.
std::string sky_description() {
  const std::vector<std::string> part = {"skc1", "skc2", "none", "3", "2", "1", "3", "2", "1", "0",
                                         "1.5", "3",   "0",    "60", "200", "0", "0", "0"};
  std::vector<std::string> lines = {"# the demo sky", "begin", "all_sky", "multinormal", "no"};
  for (int p = 0; p < 2; ++p) lines.insert(lines.end(), part.begin(), part.end());
  for (const char* n : {"ski1", "ski2", "none"}) lines.push_back(n);
  lines.push_back("end");
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  return text;
}

SkyBinImage sky_settings(const SkyLook& look) {
  SkyBinImage s;
  s.lead_value = 3;
  s.levels[0].present = 1;
  s.levels[0].pair_a = {look.clear[0], look.clear[1], look.clear[2], look.clear[0], look.clear[1], look.clear[2]};
  s.levels[0].pair_b = s.levels[0].pair_a;
  // Rotation, size, curvature, height; the horizon: offset, 4 x 1 tiles, its band.
  s.params_a = {0.0f, 900.0f, 0.0002f, 90.0f};
  // The sun stands at (x, height - curvature * (x^2 + z^2), z) times the scale.
  s.tail_words = {std::bit_cast<std::uint32_t>(look.sun[0]), std::bit_cast<std::uint32_t>(look.sun[1])};
  s.tail_scale = 1.0f;
  s.lead_indices = {0, 4, 1};
  s.lead_range = {-20.0f, 60.0f};
  for (std::size_t i = 0; i < 16; ++i) {
    s.segments[2 * i] = static_cast<std::uint8_t>(i % 4);
    s.segments[2 * i + 1] = static_cast<std::uint8_t>(i % 3 == 0);
  }
  // Rain 0.6 and lightning all the way round the lap.
  for (const std::int32_t time : {0, 65535}) {
    SkyKeyRow row;
    row.time = time;
    row.value(5, 0.6f).value(6, 0.7f);
    s.keyframes.push_back(row);
    // Flag keys of 0: the layers draw in a level view too, not only looking up.
    s.marks.push_back({time, 0, {}});
  }
  return s;
}

void write_one_sky(const std::filesystem::path& sky, const std::string& track, const SkyLook& look) {
  fsh::ShpiFilePlan plan;
  plan.entries.push_back(rgba_entry("skc1", 16, 16, colour_grid(look.low_clouds)));
  plan.entries.push_back(rgba_entry("skc2", 16, 16, colour_grid(look.high_clouds)));
  plan.entries.push_back(rgba_entry("ski1", 32, 32, cloud_image(0.8f, 0.0f)));
  plan.entries.push_back(rgba_entry("ski2", 32, 32, cloud_image(0.45f, 1.7f)));
  plan.entries.push_back(rgba_entry("horz", 64, kHorizonRows, horizon_image(look.hills)));
  plan.entries.push_back(rgba_entry("hzcl", 16, 2, horizon_colours(look.hill_light, look.hills)));
  // The lightning palette: 7 x 7 caps, one for each offset from the flash's centre.
  if (look.flash) {
    std::vector<std::uint8_t> caps;
    for (int i = 0; i < 49; ++i) caps.insert(caps.end(), look.flash->begin(), look.flash->end());
    plan.entries.push_back(rgba_entry("ltmp", 7, 7, caps));
  }
  write_bytes(sky / (track + ".fsh"), fsh::write_shpi(plan).bytes);
  write_sky_text(sky / (track + ".txt"), sky_description());
  write_bytes(sky / (track + ".bin"), sky_default_bin(sky_settings(look)));
}

}  // namespace

void write_demo_sky(const std::filesystem::path& root) {
  const auto sky = root / "GameData" / "Track" / "Sky";
  write_one_sky(sky, kDemoTrack, kDayLook);
  write_one_sky(sky, kDemoNightTrack, kNightLook);
  write_bytes(sky / "default.bin", sky_default_bin(sky_settings(kDayLook)));
}

void write_demo_sky_without_sun(const std::filesystem::path& root) {
  SkyLook look = kDayLook;
  look.sun = {0.0f, 0.0f};
  write_bytes(root / "GameData" / "Track" / "Sky" / (std::string(kDemoTrack) + ".bin"), sky_default_bin(sky_settings(look)));
}

}  // namespace kvq_testkit::demo
