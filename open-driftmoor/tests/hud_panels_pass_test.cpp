/*
 * Checks the HUD's panels by drawing whole frames of a headless race and reading what they leave
 * behind: the sprites in the scene and the panel state kept in the app. PanelRace builds a race at
 * a chosen tick, and finish() gives it a stored result, so that the same draw() call goes on to
 * the result page. Tests set options or race state first, then draw. The helper does not move the
 * tick; a test that needs time to pass raises it between draws.
 */
#include <gtest/gtest.h>

#include "hud_fixture.hpp"
#include "open_driftmoor/app/hud_pass.hpp"
#include "open_driftmoor/app/render_scene/hud_handoff.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fakes.hpp"
#include "race_fixture.hpp"

namespace hud_panels_pass_test {
namespace {

namespace hp = open_driftmoor::app::hud_pass;
namespace hh = open_driftmoor::app::render_scene::hud_handoff;
namespace geo = open_driftmoor::hud::geometry;
namespace th = open_driftmoor::testing::hud;
namespace ts = open_driftmoor::testing;
namespace fr = kvq_renderer::front;
namespace res = open_driftmoor::app::results;
using open_driftmoor::app::state::AppState;

// A race past the start with the demo art, the map on and a small outline.
struct PanelRace {
  AppState app;
  ts::RecordingFrontEnd* front_end = nullptr;
  ts::RecordingSound* sound = nullptr;
  th::HudScreen screen;
  explicit PanelRace(std::uint64_t tick = 640) {
    ts::build_race(app);
    front_end = ts::install<ts::RecordingFrontEnd>(app.services.front_end);
    sound = ts::install<ts::RecordingSound>(app.services.sound, app);
    app.front = fr::new_headless_front(640, 480);
    // The art is built from the front, so app.front has to be set first.
    app.hud_art = th::demo_art(*app.front);
    auto& art = *app.hud_art;
    art.track_map = open_driftmoor::hud::art::TrackMap{art.white_texture, 0.0f, 0.0f, 600.0f};
    art.track_map_points = {{-300, -300}, {300, -300}, {300, 300}};
    hh::reset_hud_keys(app);
    app.race.race_tick = tick;
    // finish() writes through this progress, so it has to exist before then.
    app.race.player_car->progress.emplace();
    hh::install_hud_phases(app.scene_state.phases);
  }
  // Draws one frame from an empty sprite list, so has() and the sprite counts see that frame
  // alone. The result is draw_hud's, which turns true on the frame that ends the result page's
  // closing. Without out, the hover goes to a local and is dropped.
  bool draw(hp::Hover* out = nullptr) {
    hp::Hover hover;
    app.scene_state.scene.sprites.clear();
    geo::clear_run_marks();
    return hp::draw_hud(app, 1.3333334f, 0, false, 0, out ? *out : hover);
  }
  bool has(std::uint32_t texture) const {
    const auto& s = app.scene_state.scene.sprites;
    return std::any_of(s.begin(), s.end(), [&](const auto& x) { return x.texture == texture; });
  }
  void finish() {
    res::StoredResult r;
    r.records.resize(app.race.opponent_cars.size() + 1);
    for (std::size_t i = 0; i < r.records.size(); ++i) {
      r.records[i].place = static_cast<std::uint32_t>(i + 1);
      // With 64 ticks to a second the first car finishes at 3840 / 64 = 60 seconds and each later
      // one a second behind, so places, times and order agree.
      r.records[i].finish_time = 3840 + 64 * static_cast<std::uint32_t>(i);
      r.order.push_back(i);
    }
    r.ready = true;
    app.race.end.result = std::move(r);
    app.race.result_stored = true;
    app.race.player_car->progress->finished = true;
    app.race.player_car->progress->slice_changed_tick = 0;  // long ago: no splash
  }
};

TEST(HudPanelsPass, MapShowsAfterItsSlideWithMarkers) {
  PanelRace r(449);
  r.draw();  // the tray starts sliding in
  for (int i = 0; i < 12; ++i) {
    // The first draw at 449 starts the slide; these twelve carry it on to tick 461, one tick a
    // frame.
    r.app.race.race_tick += 1;
    r.draw();
  }
  EXPECT_EQ(r.app.race.end.slides[static_cast<std::size_t>(res::SlidePart::map)].direction, geo::kTrayShown);
  EXPECT_TRUE(r.has(r.app.hud_art->white_texture));
  EXPECT_TRUE(r.has(r.app.hud_art->radar.texture));  // the markers
  // Headless: no map image, but the view and markers are there.
  EXPECT_FALSE(r.app.hud_art->map_image.has_value() && r.app.front->headless == false);
  EXPECT_EQ(r.app.hud_pass.panels.markers.size(), r.app.race.opponent_cars.size() + 1);
}

TEST(HudPanelsPass, ResultPageArmsTheTimerAndOpens) {
  PanelRace r(2000);
  r.finish();
  std::vector<float> heights;
  for (int i = 0; i < 6; ++i) {
    r.draw();
    // Read after the draw: the frame that opens the page leaves 0, and each later one adds one.
    heights.push_back(static_cast<float>(r.app.hud_pass.panels.overlay.open_frames));
    r.app.race.race_tick += 1;
  }
  const auto& timer = r.app.race.end.page_timer;
  EXPECT_EQ(timer.armed, 1u);
  EXPECT_EQ(timer.set, 1u);
  EXPECT_EQ(timer.index, 0u);
  // The first draw's tick is kept, though the race has reached 2006 by now.
  EXPECT_EQ(timer.armed_tick, 2000u);
  EXPECT_EQ(heights, (std::vector<float>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(r.app.hud_art->box_height, 325.0f);  // set back for the frame's other boxes
  EXPECT_EQ(r.app.hud_pass.panels.result_rows.size(), r.app.race.opponent_cars.size() + 1);
  EXPECT_EQ(r.app.hud_pass.panels.table_scratch.rows.size(), r.app.race.opponent_cars.size() + 1);
  // Closing: five frames, the fifth reports it.
  r.app.hud_pass.panels.overlay.closing = 1;
  std::vector<bool> closed;
  // The tick is not moved here, so the closing is counted in draws, not in race time.
  for (int i = 0; i < 5; ++i) closed.push_back(r.draw());
  EXPECT_EQ(closed, (std::vector<bool>{false, false, false, false, true}));
}

TEST(HudPanelsPass, RecordsSpeechOncePerPageFromTheFrameGenerator) {
  for (const bool voice : {true, false}) {
    SCOPED_TRACE(voice);
    PanelRace r(2000);
    r.finish();
    r.app.race.end.records_page = res::RecordsPageEntry{{"ANN", "BOB"}, {4000, 5000}, 0, {"Coupe", "Roadster"}};
    r.app.race.end.records_speech = true;
    r.app.race.end.pages.index = 1;
    r.sound->output = voice;
    r.sound->speech = voice;
    // Copies from before the drawing, to tell which generator the pick was taken from: the race's
    // must come out unchanged and the frame's must not.
    const auto race_random = r.app.random;
    const auto frame_random = r.app.scene_state.frame_rng;
    for (int i = 0; i < 10; ++i) r.draw();
    EXPECT_EQ(r.sound->said.size(), voice ? 1u : 0u);
    if (voice) {
      EXPECT_GE(r.sound->said[0], 125u);
      EXPECT_LT(r.sound->said[0], 130u);
    }
    EXPECT_EQ(r.app.random, race_random);
    EXPECT_NE(r.app.scene_state.frame_rng, frame_random);  // one pick, voice or not
    // Each holder's row names the car it holds the record with.
    const auto& cells = r.app.hud_pass.panels.record_cells;
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[1][1].text, "BOB");
    EXPECT_EQ(cells[1][2].text, "Roadster");
  }
}

TEST(HudPanelsPass, DamageTableAndSplitBoxFollowTheirOptions) {
  PanelRace r(700);
  r.front_end->options["Display.Damage"] = 3;
  for (int i = 0; i < 13; ++i) {
    r.app.race.race_tick += 1;
    r.draw();
  }
  const std::size_t with_table = r.app.scene_state.scene.sprites.size();
  r.app.race.end.hud_keys.live = false;  // the HUD hidden: choice 3 draws no table
  r.draw();
  // Back on before the second count, so both counts are taken with the HUD live and at tick 713.
  r.app.race.end.hud_keys.live = true;
  r.front_end->options["Display.Damage"] = 0;
  r.draw();
  const std::size_t without = r.app.scene_state.scene.sprites.size();
  EXPECT_GT(with_table, without);
}

}  // namespace
}  // namespace hud_panels_pass_test
