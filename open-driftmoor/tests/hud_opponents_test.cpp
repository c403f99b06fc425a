/*
 * Checks the opponents list and the side boxes of the race HUD. The small helpers come first: gap
 * texts, a cheap speed estimate, progress gaps and car colours. A race with three opponents is
 * then gathered into panel rows, which have to follow the order of the results code. The last test
 * covers damage averages, the matching of option names and the split time text. Times are in
 * ticks, 64 to the second.
 */
#include <gtest/gtest.h>

#include "hud_fixture.hpp"
#include "open_driftmoor/app/hud_pass.hpp"
#include "open_driftmoor/app/render_scene/hud_handoff.hpp"
#include "open_driftmoor/app/results/records.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/hud/race/opponents.hpp"
#include "open_driftmoor/hud/race/side_boxes.hpp"
#include "race_fakes.hpp"
#include "race_fixture.hpp"

namespace hud_opponents_test {
namespace {

namespace hr = open_driftmoor::hud::race;
namespace ts = open_driftmoor::testing;

TEST(HudOpponents, GapTexts) {
  struct Case {
    std::int32_t gap;
    bool distance;
    float player, row;
    const char* text;
  };
  for (const auto& c : {Case{37, true, 0, 0, "37"}, Case{-12, true, 0, 0, "-12"}, Case{0, true, 50, 60, "-----"},
                        Case{100, false, 50, 60, "+00:02.00"}, Case{-100, false, 50, 60, "-00:01.67"},
                        Case{100, false, 13.0f, 60, "-----"}, Case{100, false, 13.39f, 60, "-----"},
                        Case{0, false, 50, 60, "-----"},
                        // d = max(P, R / 2): a slow player ahead of a fast car (t = 4096 / 40).
                        Case{64, false, 20, 80, "+00:01.59"},
                        // The cap: 59:59.99 once |t| reaches 234,240 ticks.
                        Case{30000000, false, 14, 0, "+59:59.99"}}) {
    SCOPED_TRACE(c.gap);
    // In time mode the gap is divided by a speed: 100 / 50 gives 2.00 s when ahead, and -100 uses
    // the row's 60 for 1.67 s. A zero gap gives dashes in both modes. So does a player speed of
    // 13.39 or less here, whatever the row's speed; 14 is enough for a time.
    EXPECT_EQ(hr::gap_text(c.gap, c.distance, c.player, c.row), c.text);
  }
}

TEST(HudOpponents, SpeedGapAndColour) {
  // Height is ignored. The larger of |x| and |z| plus a quarter of the smaller stands in for the
  // length: 4 + 3 / 4 = 4.75, where the true value is 5.
  EXPECT_FLOAT_EQ(hr::speed_estimate({3.0f, 100.0f, -4.0f}), 4.75f);
  EXPECT_FLOAT_EQ(hr::speed_estimate({-3.0f, 0.0f, std::numeric_limits<float>::quiet_NaN()}), 3.75f);  // NaN: |vx| both ways
  const std::array<std::int32_t, 3> progress{100, 137, 90};
  EXPECT_EQ(hr::progress_gap(progress, 1), 37);
  EXPECT_EQ(hr::progress_gap(progress, 2), -10);
  EXPECT_EQ(hr::progress_gap(progress, 0), 0);
  // A car past the end of the list counts as progress 0, giving 0 - 100.
  EXPECT_EQ(hr::progress_gap(progress, 7), -100);
  EXPECT_EQ(hr::progress_gap({}, 1), 0);
  const std::array<std::array<std::uint8_t, 3>, 1> table{{{255, 0, 0}}};
  EXPECT_EQ(hr::car_colour(table, 0), (hr::Rgba{1.0f, 0.0f, 0.0f, 1.0f}));
  // Past the end of the table a fixed blue is used.
  EXPECT_EQ(hr::car_colour(table, 3), open_driftmoor::hud::geometry::rgba_bytes(32, 64, 192, 255));
}

// The demo race with three opponents in race order 2, player, 1, 3.
struct OpponentRace {
  open_driftmoor::app::state::AppState app;
  // Borrowed from the state's services, which own the front end.
  ts::RecordingFrontEnd* front_end = nullptr;
  OpponentRace() {
    ts::RaceShape shape;
    shape.opponents = 3;
    ts::build_race(app, shape);
    front_end = ts::install<ts::RecordingFrontEnd>(app.services.front_end);
    app.race.player_car->progress.emplace();
    for (auto& c : app.race.opponent_cars) c.progress.emplace();
    app.race.driver_name = "ME";
    app.race.opponent_names = {"ANN", "BOB", "CY"};
    // Opponent 1 alone has a colour, so the rows of the others show the fallback.
    app.race.opponent_colours = {{10, 20, 30}};
    // Index 0 is the player. Sorted downwards, 150, 100, 40, 20 gives the order 2, 0, 1, 3 set
    // below.
    app.race.hud_progress = {100, 40, 150, 20};
    app.race.race_order.order = {2, 0, 1, 3};
  }
};

TEST(HudOpponents, GathersRowsInRaceOrder) {
  OpponentRace r;
  r.front_end->options["Display.OppList"] = 1;
  auto& cars = r.app.race.opponent_cars;
  cars[2].progress->finished = true;
  // A finished car shows a time instead of a gap. The expected 01:00.00 is 3840 ticks, 448 fewer
  // than the tick stored here.
  cars[2].progress->slice_changed_tick = 4288;
  hr::PanelState panels;
  hr::gather_opponents(r.app, panels);
  // The order comes from the results code and not from a fixed list, so the two screens are held
  // to the same sequence.
  const auto keys = open_driftmoor::app::results::race_result_rows(r.app);
  ASSERT_EQ(panels.opponent_rows.size(), keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const auto& row = panels.opponent_rows[i];
    SCOPED_TRACE(i);
    switch (keys[i]) {
      // own_row counts from 1, which leaves 0 to mean that the player has no row.
      case 0: EXPECT_EQ(row.name, "ME"); EXPECT_EQ(row.value, "-----"); EXPECT_EQ(panels.own_row, i + 1); break;
      case 1: EXPECT_EQ(row.value, "-60"); EXPECT_EQ(row.colour, open_driftmoor::hud::geometry::rgba_bytes(10, 20, 30, 255)); break;
      case 2: EXPECT_EQ(row.value, "50"); EXPECT_EQ(row.colour, open_driftmoor::hud::geometry::rgba_bytes(32, 64, 192, 255)); break;
      case 3: EXPECT_EQ(row.name, "CY"); EXPECT_EQ(row.value, "01:00.00"); break;
      default: ADD_FAILURE();
    }
  }
  // A knocked-out car leaves a knockout race's list; the player's own row with it.
  r.app.race.settings.knockout = true;
  r.app.race.player_out = 1;
  // The same panel state is passed again, so the call must replace the old rows and clear own_row.
  hr::gather_opponents(r.app, panels);
  EXPECT_EQ(panels.opponent_rows.size(), keys.size() - 1);
  EXPECT_EQ(panels.own_row, 0u);
}

TEST(HudSideBoxes, DamageValuesAndChoiceSwitch) {
  std::array<float, 10> d;
  d.fill(25.0f);
  EXPECT_EQ(hr::front_damage_value(d), 25);
  EXPECT_EQ(hr::body_damage_value(d), 18);
  EXPECT_EQ(hr::damage_average(d), 25);
  d.fill(std::numeric_limits<float>::infinity());
  // The sum is clamped to the largest 32-bit value before the division by ten, so infinite damage
  // still gives a defined number.
  EXPECT_EQ(hr::damage_average(d), std::numeric_limits<std::int32_t>::max() / 10);
  EXPECT_TRUE(hr::choice_names_option("A=1,Display.SplitTimes=2", "Display.SplitTimes"));
  EXPECT_TRUE(hr::choice_names_option("Display.SplitTimes", "Display.SplitTimes"));
  // The name must match a whole entry up to its "=" or its end; a longer name with the same start
  // is another option.
  EXPECT_FALSE(hr::choice_names_option("Display.SplitTimesX=1", "Display.SplitTimes"));
  EXPECT_FALSE(hr::choice_names_option(std::nullopt, "Display.SplitTimes"));
  std::string t;
  // The cap starts at 61 minutes, 3660 x 64 = 234240 ticks. One tick earlier still reads 60:59.98,
  // so the text drops back to 59:59.99 there.
  for (const auto& [ticks, text] : {std::pair<std::uint64_t, const char*>{0, "00:00.00"}, {3840, "01:00.00"},
                                    {234239, "60:59.98"}, {234240, "59:59.99"}}) {
    hr::split_time_text(ticks, t);
    EXPECT_EQ(t, text);
  }
}

}  // namespace
}  // namespace hud_opponents_test
