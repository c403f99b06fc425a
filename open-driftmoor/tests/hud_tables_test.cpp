/*
 * Tests the HUD's tables, result box and replay bar on their own, without a race being run. Most
 * tests hand plain values to a hud::race function and check its return value, or turn the sprites
 * it adds back into frame units and look for a known size, texture or alpha. The last test goes
 * one level up: a fake career feeds an AppState, and the cells built for the overlay are read from
 * the app's panels.
 */
#include <gtest/gtest.h>

#include "hud_fixture.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fakes.hpp"
#include "open_driftmoor/hud/race/replay_bar.hpp"
#include "open_driftmoor/hud/race/results.hpp"
#include "open_driftmoor/hud/race/tables.hpp"

namespace hud_tables_test {
namespace {

namespace hr = open_driftmoor::hud::race;
namespace geo = open_driftmoor::hud::geometry;
namespace th = open_driftmoor::testing::hud;
namespace fr = kvq_renderer::front;
using open_driftmoor::hud::art::HudArt;

using TableArt = th::HeadlessArt;

TEST(HudTables, WidthsBandAndRows) {
  TableArt t;
  const std::array<float, 4> widths{40, 100, 120, 100};
  // The table is centred in a frame 640 wide: the widths add up to 360, so it starts at (640 -
  // 360) / 2 = 140 and its band ends at 500.
  EXPECT_FLOAT_EQ(hr::table_left(widths), 140.0f);
  const std::array<hr::TableCell, 1> heading{hr::TableCell{"H", {}}};
  // Eleven rows, the first with more cells than widths and an alpha-0 swatch.
  std::array<hr::TableCell, 6> wide{};
  // Red with alpha 0, yet the swatch is expected in opaque black below.
  wide[1].swatch = hr::Rgba{1, 0, 0, 0};
  std::vector<hr::TableRow> rows(11, hr::TableRow(wide));
  hr::draw_hud_table(t.art, t.sprites, 1.0f, widths, heading, rows, false, 0);
  const auto band = t.rect(t.sprites[0]);
  EXPECT_FLOAT_EQ(band[0], 140.0f);
  EXPECT_FLOAT_EQ(band[0] + band[2], 500.0f);
  std::size_t swatches = 0;
  bool black = false;
  for (const auto& s : t.sprites) {
    const auto r = t.rect(s);
    if (s.texture == t.art.white_texture && std::abs(r[2] - 18.0f) < 1e-3f && std::abs(r[3] - 6.0f) < 1e-3f) {
      ++swatches;
      black = s.colour == hr::Rgba{0, 0, 0, 1};
    }
  }
  EXPECT_EQ(swatches, 8u);  // eight rows drawn
  EXPECT_TRUE(black);
}

TEST(HudTables, StandingsCells) {
  TableArt t;
  std::string forty(40, 'N');
  // Two bytes replace two, so the name stays 40 bytes long but has 39 characters. A cut by
  // characters must not split the first one.
  forty.replace(0, 2, "\xC3\xA9");  // a two-byte first character
  std::vector<hr::ResultRow> rows(11);
  rows[0].name = forty;
  rows[0].detail = "ABCDEFGHIJKLMNOPQRST";
  rows[0].time_a = 3840;
  std::string out;
  hr::time_cell_text(std::nullopt, out);
  EXPECT_EQ(out, std::string(14, '-'));
  EXPECT_EQ(hr::first_name_characters(forty, 31).size(), 32u);  // 31 characters, one of them two bytes
  // A lead byte with nothing after it is kept as it stands while the limit allows, and is left out
  // once two characters are taken.
  EXPECT_EQ(hr::first_name_characters("AB\xC3", 31), "AB\xC3");
  EXPECT_EQ(hr::first_name_characters("AB\xC3", 2), "AB");
  const std::array<std::string_view, 1> labels{"1st"};
  const std::array<float, 6> widths{30, 90, 140, 100, 80, 60};
  const std::array<std::string_view, 5> heads{"a", "b", "c", "d", "e"};
  hr::StandingsBox box;
  box.rows = rows;
  box.labels = labels;
  box.first_label = 0;
  box.time_a_shown = true;
  box.points_shown = true;
  box.widths = widths;
  box.heading_texts = heads;
  hr::TableScratch scratch;
  hr::draw_standings_box(t.art, t.sprites, 1.0f, {"T", "R", "L", "F"}, box, scratch);
  ASSERT_EQ(scratch.rows.size(), 11u);
  const auto& first = scratch.rows[0];
  ASSERT_EQ(first.size(), 6u);
  EXPECT_EQ(first[0].text, "1st");
  EXPECT_EQ(first[2].text, "ABCDEFGHIJKLMNO");
  EXPECT_EQ(first[3].text, "01:00.00");
  EXPECT_EQ(first[4].text, std::string(14, '-'));
  // The points checked here fit 8 less the row's index with a floor of 1: row 6 gives 2, row 7
  // gives 1 and row 10 stays at 1.
  EXPECT_EQ(first[5].text, "8");
  EXPECT_EQ(scratch.rows[10][0].text, "");   // past the labels
  EXPECT_EQ(scratch.rows[10][5].text, "1");  // label index 10: points 1
  EXPECT_EQ(scratch.rows[7][5].text, "1");
  EXPECT_EQ(scratch.rows[6][5].text, "2");
}

TEST(HudTables, DetailsPanelBorderIsStrict) {
  TableArt t;
  const std::array<hr::DetailEntry, 1> details{hr::DetailEntry{1, 2, 3}};
  hr::EventPage page;
  page.highlight = 0;
  page.panel = true;
  page.highlighted = hr::EventRow{details, std::nullopt, 5};
  // The fourth column's left edge: the widths add up to 330, so the table starts at 155, and the
  // three columns before it bring this to 385.
  const float x4 = hr::table_left(std::array<float, 4>{40, 90, 100, 100}) + 230.0f;
  // Both side edges are outside: 385 and 485 leave the panel shut while 386 opens it. The height
  // counts too, as 169 is too high up and 188 still opens it.
  for (const auto& [mx, my, open] : {std::tuple{x4, 175.0f, false}, std::tuple{x4 + 1.0f, 175.0f, true},
                                     std::tuple{x4 + 100.0f, 175.0f, false}, std::tuple{x4 + 50.0f, 169.0f, false},
                                     std::tuple{x4 + 50.0f, 188.0f, true}}) {
    SCOPED_TRACE(mx);
    page.mouse = std::array<float, 2>{mx, my};
    EXPECT_EQ(hr::draw_event_results_box(t.art, t.sprites, 1.0f, {}, page), open);
  }
}

TEST(HudResults, BoxOpensOverFourFramesAndClosesOverFive) {
  hr::OverlayPage o;
  // The false step starts the box at 105; each true step adds 65 up to the cap, so 300 + 65 = 365
  // becomes 325.
  std::vector<float> heights{hr::step_result_box(o, false).height};
  for (int i = 0; i < 5; ++i) heights.push_back(hr::step_result_box(o, true).height);
  EXPECT_EQ(heights, (std::vector<float>{105, 170, 235, 300, 325, 325}));
  o.closing = 1;
  std::vector<float> closing;
  bool closed = false;
  // The way back takes 65 a step from 325; the fifth would reach 0, shows 40 instead and reports
  // closed, which ends the loop.
  for (int i = 0; i < 5 && !closed; ++i) {
    const auto s = hr::step_result_box(o, true);
    closing.push_back(s.height);
    closed = s.closed;
  }
  EXPECT_EQ(closing, (std::vector<float>{260, 195, 130, 65, 40}));
  EXPECT_TRUE(closed);
  EXPECT_EQ(hr::summary_title(1), 18175u);
  EXPECT_EQ(hr::summary_title(2), 18169u);
  EXPECT_EQ(hr::summary_title(9), 18129u);
}

TEST(HudReplayBar, ShareHoverIconsAndCorner) {
  // State 1 is half way at 24 past its start, and state 2 has run out by 60; states 3 and 0 give
  // full and none.
  EXPECT_EQ(hr::replay_bar_share(1, 100, 124), 50);
  EXPECT_EQ(hr::replay_bar_share(2, 100, 160), 0);
  EXPECT_EQ(hr::replay_bar_share(3, 100, 100), 100);
  EXPECT_EQ(hr::replay_bar_share(0, 100, 160), 0);
  th::HudScreen screen;
  const float y0 = 480.0f - 30.0f;
  EXPECT_EQ(hr::replay_bar_hovered(157.0f, y0, false), 0u);
  // The right edge belongs to the button: 157 + 21 = 178 is still on it, 179 is not.
  EXPECT_EQ(hr::replay_bar_hovered(178.0f, y0 + 18.0f, false), 0u);
  EXPECT_EQ(hr::replay_bar_hovered(179.0f, y0, false), std::nullopt);
  EXPECT_EQ(hr::replay_bar_hovered(157.0f + 153.0f, y0, true), std::nullopt);  // button 3 in viewer mode
  EXPECT_EQ(hr::replay_bar_icon(4, false, false, 0), 5u);
  EXPECT_EQ(hr::replay_bar_icon(4, false, false, 7), 7u);
  EXPECT_EQ(hr::replay_bar_icon(4, false, false, 12), 8u);
  EXPECT_EQ(hr::replay_bar_icon(2, false, true, 0), 10u);
  EXPECT_EQ(hr::replay_bar_icon(2, true, true, 0), 11u);
  EXPECT_EQ(hr::replay_bar_icon(2, false, false, 0), 1u);
  th::HudScreen wide(1280, 720);
  fr::RendererFront front = fr::new_headless_front(1280, 720);
  HudArt art = th::demo_art(front);
  art.replay_bar_backdrop = false;
  geo::Sprites sprites;
  hr::ReplayBarInput in;
  hr::draw_replay_bar(art, sprites, 1.0f, in);
  ASSERT_FALSE(sprites.empty());
  // Centred at its own pixel size, not scaled: a width of 326 gives (1280 - 326) / 2 = 477 here
  // and 157 at 640, the edge used above. The top is 720 - 30 = 690.
  EXPECT_FLOAT_EQ(sprites[0].pos[0] * 1280.0f, 477.0f);
  EXPECT_FLOAT_EQ(sprites[0].pos[1] * 720.0f, 690.0f);
}

TEST(HudReplayBar, FadeViewerAndTooltips) {
  TableArt t;
  hr::ReplayBarInput in;
  in.fade_percent = 50;
  in.tooltips[1] = "RESTART";
  in.record.hover[1] = 40;
  hr::draw_replay_bar(t.art, t.sprites, 1.0f, in);
  // Points into the sprite list, so it is good only until the list is cleared or drawn into again.
  const auto* bar = &t.sprites[1];  // the bar's upper half
  EXPECT_FLOAT_EQ(bar->colour[3], 0.5f);
  bool outline = false, icon = false, tip = false;
  for (const auto& s : t.sprites) {
    outline = outline || std::abs(s.colour[3] - 38.0f / 255.0f) < 1e-6f;
    icon = icon || (s.texture != t.art.white_texture && std::abs(s.colour[3] - 127.0f / 255.0f) < 1e-6f);
    tip = tip || std::abs(s.colour[3] - 64.0f / 255.0f) < 1e-6f;
  }
  EXPECT_TRUE(outline);
  EXPECT_TRUE(icon);
  EXPECT_TRUE(tip);
  // Viewer mode: four buttons, four outlines each.
  t.sprites.clear();
  t.art.replay_bar_backdrop = false;
  in.viewer = true;
  in.record.hover[1] = 0;
  hr::draw_replay_bar(t.art, t.sprites, 1.0f, in);
  // No hover count is left and the backdrop is off, so the white sprites are the outlines alone: 4
  // * 4 = 16.
  const auto outlines = std::count_if(t.sprites.begin(), t.sprites.end(), [&](const auto& s) { return s.texture == t.art.white_texture; });
  EXPECT_EQ(outlines, 16);
  // Fade 0: the bar's sprites are clear, a tooltip keeps its alpha.
  t.sprites.clear();
  in.fade_percent = 0;
  in.record.hover[0] = 41;
  in.tooltips[0] = "CAM";
  hr::draw_replay_bar(t.art, t.sprites, 1.0f, in);
  EXPECT_FLOAT_EQ(t.sprites[0].colour[3], 0.0f);
  EXPECT_TRUE(std::any_of(t.sprites.begin(), t.sprites.end(), [](const auto& s) { return s.colour[3] > 0.2f; }));
}

// The standings page of a tournament race: the career's standings in the
// event results box, the player's row highlighted, the points and money.
TEST(ResultOverlay, TheStandingsPageShowsTheCareersStandings) {
  TableArt t;
  open_driftmoor::app::state::AppState app;
  namespace ot = open_driftmoor::testing;
  ot::install<ot::RecordingFrontEnd>(app.services.front_end);
  auto* career = ot::install<ot::RecordingCareer>(app.services.career);
  career->view = open_driftmoor::app::services::CareerView{true, 0, 0, 4, 0};
  career->entry = open_driftmoor::app::services::TournamentEntry{4, "Cup"};
  career->standings = {1, 0};
  open_driftmoor::app::services::TournamentHudPage page;
  // Driver 0 is the player and driver 1 the first opponent, so BOB leads with 20 points and ANNA
  // follows with 16 points and 2000 in money.
  page.standings = {{1, 20, 3000, 0}, {0, 16, 2000, 0}};
  page.earnings = {{1, 2000, 0}};
  page.player_earned = 2000;
  app.race.driver_name = "ANNA";
  app.race.opponent_names = {"BOB"};
  auto& stored = app.race.end.result.emplace();
  stored.order = {1, 0};
  stored.records.resize(2);
  app.race.end.pages.index = 1;  // Summary, then Standings
  app.hud_art = std::move(t.art);
  geo::Sprites sprites;
  open_driftmoor::app::hud_pass::Hover hover;
  const auto& panels = app.hud_pass.panels;
  // The pass without a page comes first, while no standings rows exist; the second leaves the
  // cells checked after the loop.
  for (const bool given : {false, true}) {
    if (given) career->hud_page = page;
    (void)hr::draw_result_overlay(app, sprites, {}, hover);
    // Without the career's page the summary is drawn in its place.
    EXPECT_EQ(panels.standings_rows.size(), given ? 2u : 0u);
  }
  ASSERT_EQ(panels.standings_cells.size(), 2u);
  EXPECT_EQ(panels.standings_cells[0][1].text, "BOB");
  EXPECT_EQ(panels.standings_cells[1][1].text, "ANNA");
  EXPECT_EQ(panels.standings_cells[1][2].text, "16");
  EXPECT_EQ(panels.standings_cells[1][3].text, "2000");
  ASSERT_EQ(panels.standings_details.size(), 1u);
  EXPECT_EQ(panels.standings_details[0].first, 2000u);
}

}  // namespace
}  // namespace hud_tables_test
