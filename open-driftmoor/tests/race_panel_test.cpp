/*
 * Checks the race panel from its figures to its pixels. Frame records in a ring and a GPU profile
 * are reduced to statistics, a view combines these with the enhancement rows, and layout and
 * drawing turn the view into sprites. The early tests call the text, layout and statistics helpers
 * directly with fixed numbers. The state tests go through the application, where showing, hiding
 * and losing the race must keep the panel, its ring and the window loop's flag in step. The last
 * test renders a panel over a frame and reads the pixels back.
 */
#include <chrono>
#include <cmath>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fe_image.hpp"
#include "gpu_front.hpp"
#include "kvq_formats/fnt.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_renderer/gpu/prof.hpp"
#include "kvq_renderer/images.hpp"
#include "kvq_settings/enhanced/settings.hpp"
#include "kvq_settings/enhanced/strings.hpp"
#include "kvq_testkit/fnt.hpp"
#include "kvq_ui/text.hpp"
#include "open_driftmoor/app/race_panel/draw.hpp"
#include "open_driftmoor/app/race_panel/layout.hpp"
#include "open_driftmoor/app/race_panel/panel.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fakes.hpp"
#include "race_fixture.hpp"

namespace race_panel_test {
namespace {

namespace rp = open_driftmoor::app::race_panel;
namespace es = kvq_game::enhanced::settings;
namespace ts = open_driftmoor::testing;
using open_driftmoor::app::frame::PanelFrame;
using open_driftmoor::app::state::AppState;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Every byte code 32..255 one 4 x 8 glyph of advance 5, base height 8.
kvq_game::text::FeFont panel_font(kvq_renderer::images::ImageUpload& upload) {
  // With one advance for every code, a text's width is simply its number of glyphs times 5, scaled
  // by size / 8, which keeps the expected widths below easy to work out.
  std::vector<kvq_testkit::FntGlyph> glyphs;
  for (std::uint16_t c = 32; c < 256; ++c) glyphs.push_back({c, 4, 8, 0, 0, 5, 0, 0});
  kvq_testkit::FntAtlas atlas;
  atlas.width = 8;
  atlas.height = 8;
  // 64 pixels fill the 8 x 8 atlas, each at 15, the highest value four bits can hold.
  atlas.pixels = kvq_testkit::pack_nibbles(std::vector<std::uint8_t>(64, 15));
  auto font = kvq_formats::fnt::parse_fntf_font(kvq_testkit::fntf_font(glyphs, atlas));
  EXPECT_TRUE(font);
  return kvq_game::text::load_fe_font(upload, std::move(*font));
}

// The member order matters: the font is loaded through the upload and the context is built from
// the font, and members are initialised in the order they are declared. The 7 sits where the image
// test passes the id of its white texture.
struct FontFixture {
  kvq_renderer::images::HeadlessImageUpload upload;
  kvq_game::text::FeFont font = panel_font(upload);
  rp::PanelDrawContext ctx{font, 7, 1280.0f, 720.0f};
};

TEST(RacePanelText, NumberTexts) {
  struct Count {
    std::uint64_t n;
    const char* want;
  };
  // Counts stay whole up to 9999. From 10000 they are cut to thousands with one decimal, from a
  // million to millions with two.
  for (const auto& c : {Count{0, "0"}, Count{9999, "9999"}, Count{10000, "10.0k"}, Count{12345, "12.3k"},
                        Count{1000000, "1.00M"}, Count{2500000, "2.50M"}})
    EXPECT_EQ(rp::count_text(c.n), c.want) << c.n;
  // The argument counts from zero and the text from one, so -5 reads -4. The largest 32-bit value
  // still gains its one, which needs a wider type for the sum.
  EXPECT_EQ(rp::number_or_dash(0), "1");
  EXPECT_EQ(rp::number_or_dash(-5), "-4");
  EXPECT_EQ(rp::number_or_dash(std::nullopt), "-");
  EXPECT_EQ(rp::number_or_dash(2147483647), "2147483648");
  EXPECT_EQ(rp::opt_f32_text(16.66f), "16.7");
  EXPECT_EQ(rp::opt_f32_text(std::nullopt), "-");
  // Font sizes: 720 rows give 15; small and huge outputs are held to 11..40.
  EXPECT_EQ(rp::panel_font_size(720.0f), 15.0f);
  // In proportion to 15 at 720 rows, 480 rows would give 10 and 4000 about 83, so both limits are
  // reached.
  EXPECT_EQ(rp::panel_font_size(480.0f), 11.0f);
  EXPECT_EQ(rp::panel_font_size(4000.0f), 40.0f);
  // Graph bars: green to 17.666666 ms, amber to 34.333332, red above.
  EXPECT_EQ(rp::graph_bar_colour(17.666666f)[1], 0.9f);
  EXPECT_EQ(rp::graph_bar_colour(20.0f)[0], 0.98f);
  EXPECT_EQ(rp::graph_bar_colour(60.0f)[0], 0.95f);
}

TEST(RacePanelText, FitRemovesWholeCharacters) {
  FontFixture f;
  // 5 font pixels an advance at size 8 (base 8): "abc" ends its pen at 15.
  EXPECT_FLOAT_EQ(rp::text_width(f.ctx, "abc", 8.0f), 15.0f);
  // A width that is exactly filled still fits: three advances of 5 make 15. A fourth letter would
  // need 20.
  EXPECT_EQ(rp::fit_text_to_width(f.ctx, "abcdef", 8.0f, 15.0f), "abc");
  // Not even one letter fits in 1 pixel, and the result is then an empty text.
  EXPECT_EQ(rp::fit_text_to_width(f.ctx, "abc", 8.0f, 1.0f), "");
  EXPECT_EQ(rp::fit_text_to_width(f.ctx, "abc", 8.0f, 100.0f), "abc");
  // A Cyrillic row, encoded for the fonts: each letter one byte code (two UTF-8 bytes).
  const std::string row = kvq_game::enhanced::strings::encode_cp1252("Тени машин");
  // Nine letters of two bytes and one space.
  ASSERT_EQ(row.size(), 19u);
  // Four letters take 20 of the 24 pixels and a fifth would need 25. The cut must fall between
  // letters, since one at an odd byte would leave half a letter for the font to look up.
  const std::string fitted = rp::fit_text_to_width(f.ctx, row, 8.0f, 24.0f);
  EXPECT_EQ(fitted, row.substr(0, 8));  // four letters
  EXPECT_LE(rp::text_width(f.ctx, fitted, 8.0f), 24.0f);
}

TEST(RacePanelText, GlyphsLandOnWholePixels) {
  FontFixture f;
  rp::Sprites sprites;
  // Size 12 on a base height of 8 scales by 1.5. The returned advance is the exact pen distance, 2
  // * 5 * 1.5 = 15, without the rounding applied to the glyphs.
  const float advance = rp::emit_panel_text(f.ctx, sprites, "ab", 10.3f, 20.0f, 12.0f, {1, 1, 1, 1});
  ASSERT_EQ(sprites.size(), 2u);
  EXPECT_FLOAT_EQ(advance, 15.0f);  // 10 font pixels at 12 / 8
  // Positions and sizes are stored as fractions of the output, so they are multiplied back to
  // pixels here. The second glyph's pen is at 10.3 + 7.5 = 17.8, which lands on 18.
  EXPECT_FLOAT_EQ(sprites[1].pos[0] * 1280.0f, std::round(10.3f + 5.0f * 1.5f));
  EXPECT_FLOAT_EQ(sprites[0].size[0] * 720.0f, 6.0f);
  EXPECT_FLOAT_EQ(sprites[0].size[1] * 720.0f, 12.0f);
  EXPECT_EQ(sprites[0].texture, f.font.texture);
}

TEST(RacePanelLayout, ShownRowsFollowTheSelection) {
  struct Case {
    std::size_t fit, n, selected, scroll;
    // In the order rows, first, selected.
    rp::ShownRows want;
    std::string_view marks;
  };
  // The list scrolls only as far as the selection requires. Selecting 46 from scroll 0 makes it
  // the last of ten rows, so the first is 37. A selection of 20 is already inside 15..24 and
  // leaves the scroll alone, while 3 lies above it and becomes the first row. When all 47 rows
  // fit, a scroll of 60 falls back to 0.
  const Case cases[] = {
      {10, 47, 46, 0, {10, 37, 46}, "^"},
      {10, 47, 0, 0, {10, 0, 0}, "v"},
      {10, 47, 20, 15, {10, 15, 20}, "^v"},
      {10, 47, 3, 15, {10, 3, 3}, "^v"},
      {0, 47, 99, 0, {3, 44, 46}, "^"},  // at least three rows; a selection past the list is clamped
      {100, 47, 5, 60, {47, 0, 5}, ""},
      {10, 2, 1, 0, {2, 0, 1}, ""},
      {10, 0, 4, 0, {0, 0, 0}, ""},
  };
  for (const auto& c : cases) {
    const auto got = rp::shown_rows(c.fit, c.n, c.selected, c.scroll);
    EXPECT_EQ(got, c.want) << c.fit << " " << c.n << " " << c.selected;
    // "^" stands for rows hidden above and "v" for rows hidden below, so a list that fits
    // completely has no marks.
    EXPECT_EQ(rp::scroll_marks(got.first, got.rows, c.n), c.marks);
  }
}

TEST(RacePanelLayout, SizesOfA1280x720Window) {
  FontFixture f;
  const auto rows = rp::race_panel_row_texts(es::ENHANCEMENT_TABLE, 0, es::default_enhancement_levels(), false, false);
  rp::RacePanelStats stats;
  rp::PanelView v;
  // The view holds only a pointer to the figures, so they have to outlive it.
  v.stats = &stats;
  v.rows = rows;
  const auto lay = rp::layout_panel(v, f.ctx, rp::panel_font_size(720.0f));
  EXPECT_EQ(lay.pad, 8.0f);
  // The text column is at most 34% of the window less 16 pixels: 435.2 - 16 = 419.2.
  EXPECT_LE(lay.text_w, 0.34f * 1280.0f - 16.0f);
  EXPECT_GE(lay.K, 8.0f);
  EXPECT_LE(lay.K, 15.0f);
  // A narrow window shrinks the text, never below 8.
  rp::PanelDrawContext narrow{f.font, 7, 320.0f, 720.0f};
  const auto small = rp::layout_panel(v, narrow, 15.0f);
  EXPECT_EQ(small.K, 8.0f);
  // The bound used above would be 0.34 * 320 - 16 = 92.8 here, so the column is held at 100
  // instead.
  EXPECT_EQ(small.text_w, 100.0f);
  // Graph bars: a 100-pixel column gives bars 1 wide; 700 pixels give 2.
  EXPECT_EQ(rp::graph_bar_width(100.0f), 1.0f);
  EXPECT_EQ(rp::graph_bar_width(700.0f), 2.0f);
}

TEST(RacePanelLayout, StatisticsRows) {
  rp::RacePanelStats stats;
  stats.fps = 60.0f;
  stats.avg_ms = 16.66f;
  stats.worst_ms = 18.2f;
  stats.tris = 12345;
  // Each stage adds a row of its own, so this one makes eight rows out of seven.
  stats.top_stages = {{"scene", 1.5}};
  rp::PanelView v;
  v.stats = &stats;
  v.race_tick = 200;
  v.track = "alps";
  v.car_id = 7;
  // 10 units a second are shown as 36 km/h, a factor of 3.6.
  v.velocity = std::array<float, 3>{10.0f, 0.0f, 0.0f};
  // Laps count from zero, and a lap count of zero is shown as one, so this reads "lap 1/1".
  v.lap = 0;
  v.lap_count = 0;
  auto rows = rp::statistics_rows(v, 1280.0f, 720.0f);
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows[0].first, "FPS 60   frame 16.7 / 18.2 ms");
  EXPECT_EQ(rows[1].first, "1% low - fps   tick/s -");
  EXPECT_EQ(rows[2].first, "GPU - ms   draws -   tris 12.3k");
  EXPECT_EQ(rows[3].first, "  scene  1.50 ms");
  EXPECT_EQ(rows[4].first, "3D 1280x720   window 1280x720");
  EXPECT_EQ(rows[5].first, "-");
  EXPECT_EQ(rows[6].first, "tick 200   km/h 36   lap 1/1");
  EXPECT_EQ(rows[7].first, "track alps   car 7");
  // FSR 3.1 with HDR sets its own inner size; render scale 5 doubles the window.
  v.levels.level[*es::find_enhancement_row("E38")] = 2;
  v.levels.level[*es::find_enhancement_row("E7")] = 1;
  EXPECT_EQ(rp::statistics_rows(v, 1280.0f, 720.0f)[4].first, "3D -   window 1280x720");
  // Back to no choices, or the inner size set by the previous two levels would still hide the
  // scaled one.
  v.levels = {};
  v.levels.level[*es::find_enhancement_row("E3")] = 5;
  EXPECT_EQ(rp::statistics_rows(v, 1280.0f, 720.0f)[4].first, "3D 2560x1440   window 1280x720");
  // Missing values turn into dashes one by one; the tick and the track on the same rows stay.
  // Without a lap the total is dropped too.
  v.velocity.reset();
  v.lap.reset();
  v.car_id.reset();
  rows = rp::statistics_rows(v, 1280.0f, 720.0f);
  EXPECT_EQ(rows[6].first, "tick 200   km/h -   lap -");
  EXPECT_EQ(rows[7].first, "track alps   car -");
}

TEST(RacePanelStats, FiguresFromTheRing) {
  const auto t0 = Clock::now();
  const kvq_renderer::gpu::prof::PanelProfile profile{
      2.5, {{"a", 0.5}, {"b", 1.5}, {"c", 1.0}, {"d", 1.5}}, 40, 9};
  rp::RacePanel p;
  std::deque<PanelFrame> ring{{t0, 0.016f}};
  // One frame in the last second: no rate; the profile's three largest, stable.
  ASSERT_TRUE(rp::refresh_panel_stats(p, ring, t0, 0, profile));
  EXPECT_FALSE(p.numbers.fps);
  EXPECT_FALSE(p.numbers.avg_ms);
  EXPECT_FALSE(p.numbers.low1);
  ASSERT_EQ(p.numbers.top_stages.size(), 3u);
  // "b" and "d" both took 1.5 ms and keep the order of the profile; "c" comes third and "a" is
  // left out.
  EXPECT_EQ(p.numbers.top_stages[0].first, "b");
  EXPECT_EQ(p.numbers.top_stages[1].first, "d");
  EXPECT_EQ(p.numbers.gpu_ms, 2.5);
  // At most every 250 ms.
  EXPECT_FALSE(rp::refresh_panel_stats(p, ring, t0 + milliseconds(249), 0, profile));

  // 99 records: no 1% low; 250: the mean of the two longest.
  ring.clear();
  // All 99 records lie within the second before t1, so the rate equals their number. Durations are
  // in seconds and the average is in milliseconds: 0.01 becomes 10.
  for (int i = 0; i < 99; ++i) ring.push_back({t0 + milliseconds(i), 0.01f});
  const auto t1 = t0 + milliseconds(250);
  ASSERT_TRUE(rp::refresh_panel_stats(p, ring, t1, 0, profile));
  EXPECT_FALSE(p.numbers.low1);
  EXPECT_FLOAT_EQ(*p.numbers.fps, 99.0f);
  EXPECT_FLOAT_EQ(*p.numbers.avg_ms, 10.0f);
  ring.clear();
  // One percent of 250 frames is 2.5, cut to two: the 0.1 and the 0.05.
  for (int i = 0; i < 250; ++i) ring.push_back({t0, i == 10 ? 0.1f : i == 20 ? 0.05f : 0.01f});
  ring.push_back({t0, std::nanf("")});
  // Removes an ordinary 0.01 from the front, so the ring holds 250 again and both long frames
  // remain in it.
  ring.pop_front();
  // The NaN sorts above every duration: the longest two have no mean.
  ASSERT_TRUE(rp::refresh_panel_stats(p, ring, t1 + milliseconds(250), 64, profile));
  EXPECT_FALSE(p.numbers.low1);

  ring.pop_back();
  ring.push_back({t0, 0.01f});
  // A fresh panel has no time of a last update, so it accepts t0 although the other panel was
  // already refreshed later than that.
  rp::RacePanel q;
  ASSERT_TRUE(rp::refresh_panel_stats(q, ring, t0, 0, profile));
  // The mean of 0.1 and 0.05 is 0.075 s, or about 13.3 frames a second.
  EXPECT_FLOAT_EQ(*q.numbers.low1, 1.0f / 0.075f);
  EXPECT_FALSE(q.numbers.tps);
  // Ticks a second once a whole second passed; kept between updates.
  ASSERT_TRUE(rp::refresh_panel_stats(q, ring, t0 + milliseconds(500), 32, profile));
  EXPECT_FALSE(q.numbers.tps);
  ASSERT_TRUE(rp::refresh_panel_stats(q, ring, t0 + milliseconds(2000), 128, profile));
  // 128 ticks in 2 seconds.
  EXPECT_FLOAT_EQ(*q.numbers.tps, 64.0f);
  // Only two ticks came in the last half second, too short a span to measure, so the earlier rate
  // stays.
  ASSERT_TRUE(rp::refresh_panel_stats(q, ring, t0 + milliseconds(2500), 130, profile));
  EXPECT_FLOAT_EQ(*q.numbers.tps, 64.0f);
}

TEST(RacePanelRows, TextsFollowTheLevels) {
  auto levels = es::default_enhancement_levels();
  levels.level[37] = 1;
  levels.level[0] = 200;  // past the options
  const auto rows = rp::race_panel_row_texts(es::ENHANCEMENT_TABLE, 0, levels, false, false);
  ASSERT_EQ(rows.size(), 47u);
  EXPECT_EQ(rows[0].name, es::ENHANCEMENT_TABLE[0].name_en);
  // A level with no matching option gives an empty value rather than reading past the options.
  EXPECT_TRUE(rows[0].value.empty());
  // Without an HD pack the enhanced-textures row reads its first option.
  EXPECT_EQ(rows[37].value, es::ENHANCEMENT_TABLE[37].options[0].en);
  // The last argument says whether an HD pack is there; with one, the stored level 1 shows its own
  // option.
  const auto with_pack = rp::race_panel_row_texts(es::ENHANCEMENT_TABLE, 0, levels, false, true);
  EXPECT_EQ(with_pack[37].value, es::ENHANCEMENT_TABLE[37].options[1].en);
  // A row is marked as blocked exactly when the levels fail a requirement of its enhancement.
  for (std::size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(rows[i].blocked.has_value(), es::find_unmet_requirement(levels, es::ENHANCEMENT_TABLE[i].id).has_value());
  const auto ru = rp::race_panel_row_texts(es::ENHANCEMENT_TABLE, 0, levels, true, false);
  // The Russian names are stored as UTF-8 and have to be encoded for the fonts before they are
  // compared.
  EXPECT_EQ(ru[1].name, kvq_game::enhanced::strings::encode_cp1252(es::ENHANCEMENT_TABLE[1].name_ru));
}

TEST(RacePanelState, ShowingClearsFiguresAndHidesWithoutARace) {
  AppState app;
  ts::build_race(app, {.opponents = 1, .track_world = false});
  app.front = kvq_renderer::front::new_headless_front(64, 48);
  auto& p = app.race_panel;
  rp::set_race_panel_visible(app, true);
  EXPECT_TRUE(app.window_loop.race_panel_shown);
  const auto t0 = Clock::now();
  // Two records, because a single one gives no rate and the checks below could not tell cleared
  // figures from missing ones.
  app.frame.panel_frame_ring = {{t0, 0.02f}, {t0, 0.02f}};
  rp::race_panel_pass(app, t0);
  EXPECT_TRUE(p.numbers.fps);
  EXPECT_FALSE(p.font_tried);  // a headless front loads nothing
  EXPECT_TRUE(app.scene_state.scene.sprites.empty());
  rp::set_race_panel_visible(app, true);  // already shown: nothing changes
  EXPECT_TRUE(p.numbers.fps);
  rp::set_race_panel_visible(app, false);
  // Hiding drops the figures, the ring and the time mark together, so the next showing starts
  // measuring from nothing.
  EXPECT_FALSE(p.numbers.fps);
  EXPECT_TRUE(app.frame.panel_frame_ring.empty());
  EXPECT_FALSE(p.stats_mark);

  // Shown when the race goes: hidden silently, the script starts over.
  rp::set_race_panel_visible(app, true);
  p.script.cursor = 3;
  // Without a player car there is no race for the panel. The next pass has to notice that by
  // itself, as nobody calls the hide function here.
  app.race.player_car.reset();
  rp::race_panel_pass(app, t0);
  EXPECT_FALSE(p.visible);
  EXPECT_FALSE(app.window_loop.race_panel_shown);
  EXPECT_EQ(p.script.cursor, 0u);
}

TEST(RacePanelState, RowStepsOnTheSelectedRow) {
  AppState app;
  ts::build_race(app, {.opponents = 1, .track_world = false});
  auto fe = std::make_unique<ts::RecordingFrontEnd>();
  // Ownership moves to the app below; this pointer is kept to read what was recorded.
  auto* rec = fe.get();
  rec->enhancement_rows = {"Enh.E1"};
  app.services.front_end = std::move(fe);
  const auto t0 = Clock::now();
  // The table has 47 rows, so the last valid index is 46.
  app.window_loop.race_panel_row = 47;  // past the table: nothing
  rp::apply_race_panel_row(app, 1, t0);
  EXPECT_TRUE(rec->row_changes.empty());
  EXPECT_FALSE(app.frame.panel_row_watch);
  app.window_loop.race_panel_row = 0;
  rp::apply_race_panel_row(app, -1, t0);
  ASSERT_EQ(rec->row_changes.size(), 1u);
  EXPECT_EQ(rec->row_changes[0], (std::pair<std::string, std::int32_t>{"Enh.E1", -1}));
  ASSERT_TRUE(app.frame.panel_row_watch);
  // The watch holds the bare id without the "Enh." prefix that the front end's row name carries.
  // Logging the change then uses the watch up.
  EXPECT_EQ(app.frame.panel_row_watch->row, "E1");
  rp::log_race_panel_row_change(app);
  EXPECT_FALSE(app.frame.panel_row_watch);
}

// Lavapipe: the panel's box darkens the top-left corner of a bright frame
// and leaves the rest as it was.
TEST(RacePanelImage, PanelOverAFrame) {
  auto front = ts::headless_gpu_front(320, 240);
  ASSERT_TRUE(front) << front.error().full_message();
  ts::FrontUpload upload(*front);
  const auto font = panel_font(upload);
  // A single white pixel, whose texture id the draw context takes for the panel's plain boxes.
  kvq_renderer::front::ImageLevels white;
  white.levels.push_back({255, 255, 255, 255});
  white.width = white.height = 1;
  const auto white_id = kvq_renderer::front::upload_image(*front, white);
  const rp::PanelDrawContext ctx{font, white_id, 320.0f, 240.0f};
  const auto rows = rp::race_panel_row_texts(es::ENHANCEMENT_TABLE, 0, es::default_enhancement_levels(), false, false);
  rp::RacePanelStats stats;
  rp::PanelView v;
  v.stats = &stats;
  v.rows = rows;
  rp::Sprites sprites;
  // 240 rows would give a font size of 5, so the lower limit of 11 applies.
  rp::draw_panel(v, ctx, sprites, rp::panel_font_size(240.0f));
  auto scene = kvq_renderer::scene::default_scene();
  scene.clear_colour = {0.8, 0.8, 0.8, 1.0};
  scene.sprites = sprites;
  kvq_renderer::camera::Camera view;
  view.eye = {0, 0, -1};
  view.up = {0, 1, 0};
  const auto pixels = kvq_renderer::front::read_frame_pixels(*front, scene, view, 320, 240);
  ASSERT_TRUE(pixels) << pixels.error().full_message();
  // Four bytes a pixel, rows of 320 from the top. The first channel is enough, since the clear
  // colour is grey.
  const auto at = [&](int x, int y) { return (*pixels)[(static_cast<std::size_t>(y) * 320 + x) * 4]; };
  // The same view, context and font size as in the drawing, so these measures match the box on the
  // image.
  const auto lay = rp::layout_panel(v, ctx, rp::panel_font_size(240.0f));
  // Inside the box but left of the text column: background only.
  EXPECT_LT(at(static_cast<int>(lay.pad2) + 1, static_cast<int>(lay.pad2) + 1), 120);
  EXPECT_GT(at(319, 239), 180);
  // Four pixels to the right of the box the frame must still be bright, which catches a box drawn
  // too wide.
  EXPECT_GT(at(static_cast<int>(lay.pad2 + lay.panel_w) + 4, 4), 180);
}

}  // namespace
}  // namespace race_panel_test
