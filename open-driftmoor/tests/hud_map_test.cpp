/*
 * Checks the race map from its pixels to the sprites on screen. The image tests draw the track
 * outline into a 120 x 120 picture and count texture writes in a recording front, since an upload
 * should follow only a change of pixels. The art set carries the state between calls: the last
 * image and the view's centre, scale and heading. The later tests cover zoom radii, marker sizes
 * and colours, the police flash, and how markers are placed using that stored view.
 */
#include <gtest/gtest.h>

#include "hud_fixture.hpp"
#include "kvq_base/numeric.hpp"
#include "open_driftmoor/hud/race/info.hpp"
#include "open_driftmoor/hud/race/map_image.hpp"
#include "open_driftmoor/hud/race/race_map.hpp"

namespace hud_map_test {
namespace {

namespace hr = open_driftmoor::hud::race;
namespace geo = open_driftmoor::hud::geometry;
namespace th = open_driftmoor::testing::hud;
namespace fr = kvq_renderer::front;
using open_driftmoor::hud::art::HudArt;

// Counts the texture writes queued in the front's command list; clearing the list restarts the
// count.
std::size_t level_writes(const fr::RendererFront& front) {
  return static_cast<std::size_t>(std::count_if(front.commands.begin(), front.commands.end(), [](const auto& c) {
    return std::holds_alternative<fr::TextureLevel>(c);
  }));
}

// A recording front (not headless) and an art set with a square track.
struct MapArt {
  fr::RendererFront front = fr::new_headless_front(640, 480);
  HudArt art;
  MapArt() {
    art = th::demo_art(front);
    front.headless = false;
    art.track_map = open_driftmoor::hud::art::TrackMap{art.white_texture, 0.0f, 0.0f, 600.0f};
    // The track radius of 600 spans 60 pixels from the centre, 0.1 pixel per unit, so a corner at
    // -300 lands on 60 - 30 = 30.
    art.track_map_points = {{-300, -300}, {300, -300}, {300, 300}, {-300, 300}};
    // Drops what the set-up queued, so a test's first count starts from zero.
    front.commands.clear();
  }
  // Needs an earlier update_map_image call, which fills map_image. Pixels are four bytes each in
  // rows of 120.
  std::array<std::uint8_t, 4> pixel(std::uint32_t x, std::uint32_t y) const {
    const auto& p = art.map_image->levels[0];
    const std::size_t i = (std::size_t{y} * 120 + x) * 4;
    return {p[i], p[i + 1], p[i + 2], p[i + 3]};
  }
};

TEST(HudMapImage, UploadsOnlyWhenThePixelsChange) {
  MapArt m;
  EXPECT_TRUE(hr::update_map_image(m.art, m.front, std::nullopt, true, {}));
  EXPECT_EQ(level_writes(m.front), 1u);
  EXPECT_EQ(m.pixel(30, 30), (std::array<std::uint8_t, 4>{255, 255, 255, 220}));  // a corner of the square
  EXPECT_EQ(m.pixel(60, 30), (std::array<std::uint8_t, 4>{255, 255, 255, 220}));
  EXPECT_EQ(m.pixel(20, 50), (std::array<std::uint8_t, 4>{255, 255, 255, 76}));   // the grid
  EXPECT_EQ(m.pixel(50, 50), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_FALSE(hr::update_map_image(m.art, m.front, std::nullopt, true, {}));
  EXPECT_EQ(level_writes(m.front), 1u);
  // A heading of length 0.00005 counts as none: nothing changes.
  EXPECT_FALSE(hr::update_map_image(m.art, m.front, std::array<float, 2>{0.00005f, 0.0f}, true, {}));
  EXPECT_EQ(m.art.map_view_heading, (std::array<float, 2>{0.0f, 0.0f}));
  // Turned an eighth: the outline moves and uploads.
  m.front.commands.clear();
  EXPECT_TRUE(hr::update_map_image(m.art, m.front, std::array<float, 2>{1.0f, 1.0f}, true, {}));
  EXPECT_EQ(level_writes(m.front), 1u);
  // The heading is stored at unit length, so (1, 1) becomes 0.7071 in each part.
  EXPECT_FLOAT_EQ(m.art.map_view_heading[0], std::sqrt(0.5f));
  // Grid only: the first frame uploads, the next does not.
  EXPECT_TRUE(hr::update_map_image(m.art, m.front, std::nullopt, false, {}));
  // This pixel lies on the square's edge, which ran from 30 to 90 in this row, and off the grid,
  // so zero shows that the old outline was wiped.
  EXPECT_EQ(m.pixel(50, 30), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
  m.front.commands.clear();
  EXPECT_FALSE(hr::update_map_image(m.art, m.front, std::nullopt, false, {}));
  EXPECT_EQ(level_writes(m.front), 0u);
  // A zoomed view stores its centre and scale.
  hr::update_map_image(m.art, m.front, std::nullopt, true, {true, {10.0f, 20.0f}, 185.0f});
  EXPECT_EQ(m.art.map_view_centre, (std::array<float, 2>{10.0f, 20.0f}));
  // Half the image, 60 pixels, covers the zoom radius of 185 units.
  EXPECT_FLOAT_EQ(m.art.map_view_scale, 60.0f / 185.0f);
}

TEST(HudMapImage, LongSegmentsAreSkippedAndSaturatedPointsDoNotOverflow) {
  std::vector<std::uint8_t> pixels(120 * 120 * 4, 0);
  // Looks for the outline's own alpha of 220; the grid's 76 would not count.
  const auto lit = [&](std::size_t x, std::size_t y) { return pixels[(y * 120 + x) * 4 + 3] == 220; };
  // 61 pixels across: skipped; 60: drawn.
  const std::vector<std::array<std::int32_t, 2>> long_one{{0, 10}, {61, 10}};
  hr::draw_map_outline(pixels, long_one);
  EXPECT_FALSE(lit(30, 10));
  const std::vector<std::array<std::int32_t, 2>> edge{{0, 10}, {60, 10}};
  hr::draw_map_outline(pixels, edge);
  EXPECT_TRUE(lit(30, 10));
  // Saturated at opposite ends: a 32-bit difference would wrap to a short segment.
  const auto far = hr::map_pixel(1e30f, -1e30f, {0, 0}, 1.0f, {0, 0});
  EXPECT_EQ(far, (std::array<std::int32_t, 2>{INT32_MAX, INT32_MIN}));
  std::fill(pixels.begin(), pixels.end(), 0);
  const std::vector<std::array<std::int32_t, 2>> ends{{INT32_MIN, 5}, {INT32_MAX, 5}};
  // In 32 bits INT32_MAX - INT32_MIN wraps to -1, which would pass the 60-pixel limit, so the
  // length has to be taken in a wider type.
  hr::draw_map_outline(pixels, ends);
  EXPECT_TRUE(std::none_of(pixels.begin(), pixels.end(), [](std::uint8_t b) { return b != 0; }));
}

TEST(HudRaceMap, ZoomMarkersAndFlashes) {
  struct Case {
    std::uint64_t mode, scale;
    float radius, marker;
  };
  // In mode 1, scales 4 and 7 both show the whole track at radius 600 and use the 60 marker; scale
  // 3 is a partial view and uses 20. Mode 3 ignores scale 4 and keeps its own radius of 20.
  for (const auto& c : {Case{1, 4, 600.0f, 60.0f}, Case{1, 3, 458.9f, 20.0f}, Case{1, 7, 600.0f, 60.0f},
                        Case{2, 0, 185.0f, 20.0f}, Case{3, 4, 20.0f, 1.0f}}) {
    SCOPED_TRACE(c.scale);
    const auto z = hr::map_zoom(c.mode, c.scale);
    EXPECT_FLOAT_EQ(z.radius, c.radius);
    EXPECT_EQ(hr::marker_size(c.mode, z.whole_track), c.marker);
  }
  // A nearly black colour is replaced by dark grey, while a blue of 20 is already bright enough to
  // stay.
  EXPECT_EQ(hr::marker_colour({0, 0, 10}), geo::rgba_bytes(32, 32, 32, 255));
  EXPECT_EQ(hr::marker_colour({0, 0, 20}), geo::rgba_bytes(0, 0, 20, 255));
  std::vector<hr::PoliceFlash> flashes;
  std::vector<std::uint32_t> seen;
  // Asking for index 2 of an empty list grows it to three entries, and the same entry then carries
  // its phase from tick to tick.
  for (std::uint64_t tick = 0; tick <= 100; ++tick) seen.push_back(hr::step_police_flash(flashes, 2, tick).colour);
  EXPECT_EQ(flashes.size(), 3u);
  EXPECT_EQ(seen[0], hr::kPoliceBlue);
  EXPECT_EQ(seen[32], hr::kPoliceBlue);
  EXPECT_EQ(seen[33], hr::kPoliceRed);  // 33 ticks blue
  EXPECT_EQ(seen[65], hr::kPoliceRed);
  EXPECT_EQ(seen[66], hr::kPoliceBlue);  // then 33 red
}

TEST(HudInfo, MapMarkersAtTheEdgeAndTheirSize) {
  th::HudScreen screen;
  fr::RendererFront front = fr::new_headless_front(640, 480);
  HudArt art = th::demo_art(front);
  art.track_map = open_driftmoor::hud::art::TrackMap{77, 0.0f, 0.0f, 600.0f};
  art.map_view_centre = {0.0f, 0.0f};
  // The view is set by hand in place of an update_map_image call; 0.1 is the 60 / 600 of a
  // whole-track view.
  art.map_view_scale = 0.1f;
  art.map_view_heading = {0.0f, 0.0f};
  // With the backdrop off, the sprite counts below cover the map and its markers alone.
  art.replay_bar_backdrop = false;
  hr::MapMarker at_edge;
  at_edge.half_extents = {1.0f, 1.0f};
  at_edge.position = {600.0f, 0.0f, 0.0f};  // pixel 120
  at_edge.orientation = {0.0f, 0.0f, 1.0f};
  at_edge.corners.fill({1, 0, 0, 1});
  hr::MapMarker past = at_edge;
  past.position[0] = 600.1f;  // 120.01
  geo::Sprites sprites;
  // The edge itself still counts: 60 + 600 x 0.1 = 120 is drawn, and 120.01 is left out.
  const std::array<hr::MapMarker, 2> markers{at_edge, past};
  hr::draw_map(art, sprites, 1.0f, 0.0f, 358.0f, std::nullopt, markers, 1.0f, false);
  ASSERT_EQ(sprites.size(), 2u);  // the map texture and one marker
  EXPECT_EQ(sprites[0].texture, 77u);
  const auto& m = sprites[1];
  EXPECT_FLOAT_EQ(m.size[0] * 480.0f, 1.0f);  // 2 x 1 x 1 x 0.1 = 0.2: the 1-unit minimum
  // The sprite's position is its corner: 120 less half of the 1-unit size.
  EXPECT_FLOAT_EQ(m.pos[0] * 640.0f, 119.5f);
  EXPECT_FLOAT_EQ(m.rotation, 0.5f);  // forward is +z, which the map draws downwards
  EXPECT_EQ(m.per_corner, 0);
  // Collapsed: only the backdrop, and only with backdrops on.
  sprites.clear();
  hr::draw_map(art, sprites, 1.0f, 0.0f, 358.0f, std::nullopt, markers, 1.0f, true);
  EXPECT_TRUE(sprites.empty());
}

}  // namespace
}  // namespace hud_map_test
