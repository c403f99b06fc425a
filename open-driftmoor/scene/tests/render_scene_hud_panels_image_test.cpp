/*
 * Draws HUD panels through a GPU front and checks the 640 by 480 RGBA picture that comes back.
 * Each test fills in the shared art state, has a draw function append to a sprite list, and passes
 * that list to the fixture for rendering. Flat areas and the map are compared with a picture
 * computed on the CPU, while single pixels are probed where only a rough colour matters. A test
 * skips itself when the fixture reports a failure, and it must do so before it touches the art.
 */
#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "hud_gpu.hpp"
#include "hud_fixture.hpp"
#include "kvq_testkit/image_compare.hpp"
#include "open_driftmoor/app/loading.hpp"
#include "open_driftmoor/hud/race/info.hpp"
#include "open_driftmoor/hud/race/map_image.hpp"
#include "open_driftmoor/hud/race/replay_bar.hpp"
#include "open_driftmoor/hud/race/tables.hpp"

namespace render_scene_hud_panels_image_test {
namespace {

namespace geo = open_driftmoor::hud::geometry;
namespace hr = open_driftmoor::hud::race;
namespace th = open_driftmoor::testing::hud;
namespace ic = kvq_testkit::image_compare;
namespace fr = kvq_renderer::front;

// The art pointer can be null when the fixture could not start, hence the test in the constructor.
// The replay bar's backdrop is turned off for every test built on this fixture.
struct GpuPanels : th::GpuHud {
  GpuPanels() : GpuHud(640, 480) {
    if (art) art->replay_bar_backdrop = false;
  }
};

// Alpha is dropped and the channels are widened to int, so tests can subtract and add them without
// wrapping. The row length is fixed at 640 and nothing checks the bounds.
std::array<int, 3> at(const std::vector<std::uint8_t>& p, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (std::size_t{y} * 640 + x) * 4;
  return {p[i], p[i + 1], p[i + 2]};
}

// The crop (x, y, w, h) of a 640-wide picture.
std::vector<std::uint8_t> crop(const std::vector<std::uint8_t>& p, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                               std::uint32_t h) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t r = 0; r < h; ++r) {
    // The rectangle must lie inside the picture. The map's crop starts at row 358 and is 120 high,
    // so its last row is 477 of 479.
    const auto* row = &p[(std::size_t{y + r} * 640 + x) * 4];
    out.insert(out.end(), row, row + std::size_t{w} * 4);
  }
  return out;
}

// Alpha is 255 throughout, matching an opaque rendered picture.
std::vector<std::uint8_t> solid(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 3> c) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t i = 0; i < w * h; ++i) out.insert(out.end(), {c[0], c[1], c[2], 255});
  return out;
}

TEST(HudPanelsImage, MapWithThreeMarkersAndATurnedOutline) {
  GpuPanels g;
  if (!g.failure.empty()) GTEST_SKIP() << "no GPU core: " << g.failure;
  auto& art = *g.art;
  fr::ImageLevels blank;
  blank.levels = {std::vector<std::uint8_t>(120 * 120 * 4, 0)};
  blank.width = blank.height = 120;
  art.track_map = open_driftmoor::hud::art::TrackMap{fr::upload_image(*g.front, blank), 0.0f, 0.0f, 600.0f};
  // A corner lies 300 * sqrt(2), about 424 units, from the centre, which is 42 pixels at 0.1 pixel
  // per unit. Turned by an eighth, the top corner therefore falls near row 60 - 42 = 18 of the
  // map, beside the row 17 probed at the end.
  art.track_map_points = {{-300, -300}, {300, -300}, {300, 300}, {-300, 300}};
  art.radar.present = false;  // markers as flat squares
  ASSERT_TRUE(hr::update_map_image(art, *g.front, std::array<float, 2>{1.0f, 1.0f}, true, {}));
  std::array<hr::MapMarker, 3> markers{};
  const std::array<std::array<float, 3>, 3> places{{{0, 0, 0}, {-200, 0, 100}, {150, 0, -250}}};
  for (std::size_t i = 0; i < 3; ++i) {
    markers[i].half_extents = {40.0f, 40.0f};
    markers[i].position = places[i];
    markers[i].orientation = {0, 0, 1};
    // All three are full red without green, which the centre probes rely on; only the blue part
    // differs between them.
    markers[i].corners.fill({1.0f, 0.0f, static_cast<float>(i) * 0.5f, 1.0f});
  }
  geo::Sprites sprites;
  hr::draw_map(art, sprites, 1.0f, 0.0f, 358.0f, std::nullopt, markers, 1.0f, false);
  const auto p = g.draw(sprites);
  ASSERT_EQ(p.size(), 640u * 480u * 4u);
  // This pixel is outside the map's area, columns 0 to 119 and rows 358 to 477, so it yields the
  // plain clear colour needed for the blend.
  const auto clear = at(p, 300, 100);
  // Expected: the map image over the clear colour; the markers' squares are
  // not compared, their centres are probed.
  std::vector<std::uint8_t> expected(120 * 120 * 4), skip(120 * 120, 0);
  const auto& image = art.map_image->levels[0];
  for (std::uint32_t i = 0; i < 120 * 120; ++i) {
    const float a = image[i * 4 + 3] / 255.0f;
    for (int c = 0; c < 3; ++c)
      expected[i * 4 + c] = static_cast<std::uint8_t>(std::lround(image[i * 4 + c] * a + clear[c] * (1.0f - a)));
    expected[i * 4 + 3] = 255;
  }
  const auto h = art.map_view_heading;
  for (const auto& m : markers) {
    // The markers turn with the same heading as the map image. With a unit heading of (0.71,
    // 0.71), the marker at (-200, 100) gives dx = -212 and dz = 71, thus pixel (38, 67).
    const float dx = m.position[0] * h[1] - m.position[2] * h[0], dz = -(m.position[2] * h[1] + m.position[0] * h[0]);
    const int px = static_cast<int>(dx * 0.1f + 60.0f), pz = static_cast<int>(dz * 0.1f + 60.0f);
    // A half extent of 40 units is 4 pixels, or 5.7 out to a corner when turned, so a margin of 6
    // masks the whole square.
    for (int y = pz - 6; y <= pz + 6; ++y)
      for (int x = px - 6; x <= px + 6; ++x)
        if (x >= 0 && y >= 0 && x < 120 && y < 120) skip[static_cast<std::size_t>(y) * 120 + static_cast<std::size_t>(x)] = 1;
    const auto c = at(p, static_cast<std::uint32_t>(px), static_cast<std::uint32_t>(358 + pz));
    EXPECT_GT(c[0], 200) << px << "," << pz;
    EXPECT_LT(c[1], 60);
  }
  const auto actual = crop(p, 0, 358, 120, 120);
  const auto outcome = ic::compare_images("hud_map", {120, 120, actual}, {120, 120, expected}, 4, skip);
  EXPECT_TRUE(outcome.same) << outcome.message;
  // The outline is turned an eighth: a corner lies on the centre's column.
  EXPECT_GT(at(p, 60, 358 + 17)[0], 150);
}

TEST(HudPanelsImage, ResultsPageFullyOpen) {
  GpuPanels g;
  if (!g.failure.empty()) GTEST_SKIP() << "no GPU core: " << g.failure;
  auto& art = *g.art;
  art.box_height = 325.0f;
  std::vector<hr::ResultRow> rows(3);
  for (auto& r : rows) r.time_b = 4000;
  const std::array<std::string_view, 3> labels{"1", "2", "3"};
  const std::array<float, 4> widths{30, 90, 140, 80};
  const std::array<std::string_view, 3> heads{"", "", ""};
  hr::StandingsBox box;
  box.rows = rows;
  box.labels = labels;
  // Counted from 0, so this is the second row.
  box.highlighted_row = 1;
  box.widths = widths;
  box.heading_texts = heads;
  hr::TableScratch scratch;
  geo::Sprites sprites;
  hr::draw_standings_box(art, sprites, 1.0f, {"RESULTS", "", "", ""}, box, scratch);
  const auto p = g.draw(sprites);
  ASSERT_FALSE(p.empty());
  // The heading band's inside is flat amber.
  const float left = hr::table_left(widths);
  const auto x = static_cast<std::uint32_t>(left) + 6;
  const auto band = crop(p, x, 155, 300, 9);
  const auto outcome = ic::compare_images("hud_results_band", {300, 9, band}, {300, 9, solid(300, 9, {250, 180, 0})}, 3);
  EXPECT_TRUE(outcome.same) << outcome.message;
  // The highlighted row (the second) is more amber than the first.
  const auto first = at(p, x + 200, 180), second = at(p, x + 200, 200);
  // Red minus blue measures the amber: 250 for the pure heading colour, 0 for any grey.
  EXPECT_GT(second[0] - second[2], first[0] - first[2] + 20);
  // The table's black rule under the heading.
  const auto rule = at(p, x + 100, 169);
  EXPECT_LT(rule[0] + rule[1] + rule[2], 30);
}

TEST(HudPanelsImage, ReplayBarWithButtonTwoHovered) {
  GpuPanels g;
  if (!g.failure.empty()) GTEST_SKIP() << "no GPU core: " << g.failure;
  hr::ReplayBarInput in;
  const float y0 = 450.0f;
  // The pointer lands at (269, 459), 10 pixels right of button 2's left side at 259 and 9 below
  // the bar's top.
  in.mouse = std::array<float, 2>{157.0f + 102.0f + 10.0f, y0 + 9.0f};
  geo::Sprites sprites;
  hr::draw_replay_bar(*g.art, sprites, 1.0f, in);
  const auto p = g.draw(sprites);
  ASSERT_FALSE(p.empty());
  // Button 2's top edge is lit amber; button 0's is the faint outline.
  const auto lit = crop(p, 259 + 1, 450, 20, 1);
  const auto outcome = ic::compare_images("hud_replay_bar_hover", {20, 1, lit}, {20, 1, solid(20, 1, {250, 180, 0})}, 3);
  EXPECT_TRUE(outcome.same) << outcome.message;
  const auto faint = at(p, 160, 450);
  EXPECT_LT(faint[0], 150);
}

}  // namespace
}  // namespace render_scene_hud_panels_image_test
