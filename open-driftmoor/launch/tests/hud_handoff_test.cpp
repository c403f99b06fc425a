/*
 * Checks how pause, mouse and timer state turn into HUD sprites, selections and sounds. The first
 * tests call the small helpers directly with literal values, while the later ones run whole frames
 * through the Race fixture. A frame clears the sprite list and runs the race HUD, dialog and hover
 * sound phases in that order. State carries over between frames in the app, so the sequence of
 * frames in a test is part of what it checks.
 */
#include <gtest/gtest.h>

#include "hud_fixture.hpp"
#include "open_driftmoor/app/render_scene/hud_handoff.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fakes.hpp"
#include "race_fixture.hpp"

namespace hud_handoff_test {
namespace {

namespace hh = open_driftmoor::app::render_scene::hud_handoff;
namespace hp = open_driftmoor::app::hud_pass;
namespace th = open_driftmoor::testing::hud;
namespace ts = open_driftmoor::testing;
namespace fr = kvq_renderer::front;
using open_driftmoor::app::state::AppState;

TEST(HudHandoff, BlinkRunsOnTicksAndIgnoresARewind) {
  open_driftmoor::app::hud::BlinkTimer t;  // the launch's: count 0, phase 1
  t.last_tick = 449;
  std::vector<std::uint8_t> phases;
  // Ticks 450 to 548 give 99 samples. Index 64 is the 65th step and the first in phase 0; 33 steps
  // later, index 97 is back in phase 1.
  for (std::uint64_t tick = 450; tick <= 449 + 65 + 33 + 1; ++tick) {
    hh::step_blink(t, tick);
    phases.push_back(t.phase);
  }
  // 65 ticks in state 1, then 33 in state 0, then 1 again.
  EXPECT_EQ(std::count(phases.begin(), phases.begin() + 64, 1), 64);
  EXPECT_EQ(phases[64], 0);
  EXPECT_EQ(phases[64 + 33], 1);
  // A replay rewind moves the tick back: nothing is added, the state holds.
  const auto before = t;
  hh::step_blink(t, 100);
  EXPECT_EQ(t.phase, before.phase);
  EXPECT_EQ(t.count, before.count);
  // last_tick follows the rewind, so later steps count from 100 and not from the old, higher tick.
  EXPECT_EQ(t.last_tick, 100u);
}

TEST(HudHandoff, DialogMouseRows) {
  struct Case {
    std::uint8_t variant;
    float x, y;
    std::optional<std::uint8_t> row;
  };
  // The pairs probe the edges: x 250 is inside while 249.9 and 391 are outside, and in variant 0 y
  // 264 falls in the gap before row 1, which has begun by 265.
  const Case cases[] = {{0, 250, 240, 0}, {0, 391, 240, std::nullopt}, {0, 249.9f, 240, std::nullopt},
                        {0, 300, 265, 1},  {0, 300, 264, std::nullopt}, {1, 300, 282.9f, 1},
                        {2, 300, 227, 0},  {2, 300, 253, 1},            {3, 300, 255, 2},
                        {3, 300, 285, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.y);
    EXPECT_EQ(hh::dialog_row_at(c.variant, false, c.x, c.y), c.row);
  }
  // The same point in variant 3 hits nothing without the flag and row 3 with it.
  EXPECT_EQ(hh::dialog_row_at(3, true, 300, 285), 3);
}

TEST(HudHandoff, HoverSoundOncePerNewRow) {
  hp::Hover stored{0, 0, {}, 0};
  const hp::Hover row0{1, 0, {}, 0}, row1{1, 0, {}, 1}, away{0, 0, {}, 0}, none{};
  EXPECT_TRUE(hh::hover_changes(stored, row0));
  EXPECT_FALSE(hh::hover_changes(stored, row0));
  EXPECT_TRUE(hh::hover_changes(stored, row1));
  EXPECT_FALSE(hh::hover_changes(stored, row1));
  // Leaving the rows makes no sound but still clears the stored hover, which is why returning to
  // row 1 counts as new.
  EXPECT_FALSE(hh::hover_changes(stored, away));
  EXPECT_TRUE(hh::hover_changes(stored, row1));
  EXPECT_FALSE(hh::hover_changes(stored, none));
  EXPECT_EQ(stored.kind, 0u);
}

// The art is built from the headless front, so the front has to exist first, and the phases must
// be installed before frame() can call them.
struct Race {
  AppState app;
  ts::RecordingFrontEnd* front_end = nullptr;
  th::HudScreen screen;
  Race() {
    ts::build_race(app);
    front_end = ts::install<ts::RecordingFrontEnd>(app.services.front_end);
    app.front = fr::new_headless_front(640, 480);
    app.hud_art = th::demo_art(*app.front);
    hh::install_hud_phases(app.scene_state.phases);
  }
  void frame() {
    auto& s = app.scene_state;
    // Emptied by hand so that each sprite check sees one frame's output and not the sum of
    // several.
    s.scene.sprites.clear();
    s.phases.race_hud(app);
    s.phases.horn_dialogs_overlay(app);
    s.phases.hover_sound(app);
  }
};

TEST(HudHandoff, QuestionBoxMouseSelectsAndPlaysSoundNineOnce) {
  Race r;
  auto& d = r.app.hud_handoff.dialog;
  d.open = true;
  d.variant = 0;
  d.mouse = std::array<float, 2>{300, 240};
  r.frame();
  EXPECT_EQ(d.selected, 0);
  EXPECT_FALSE(r.app.scene_state.scene.sprites.empty());
  d.mouse = std::array<float, 2>{300, 270};
  r.frame();
  r.frame();
  EXPECT_EQ(d.selected, 1);
  // Three frames give two sounds, one for row 0 and one for row 1; the third frame rests on row 1
  // and stays silent.
  EXPECT_EQ(r.front_end->sounds, (std::vector<std::uint32_t>{9, 9}));
}

TEST(HudHandoff, ThePauseOpensItsMenuAndQuestionOverTheFrozenRace) {
  Race r;
  auto& d = r.app.hud_handoff.dialog;
  auto& menu = r.app.replay_state.pause_menu;
  r.app.race.pause.paused = true;
  menu.pause_selection = 2;
  r.frame();
  EXPECT_TRUE(d.open);
  EXPECT_EQ(d.variant, 3);
  EXPECT_EQ(d.selected, 2);
  const std::size_t with_menu = r.app.scene_state.scene.sprites.size();
  menu.pause_confirm = true;
  menu.pause_confirm_choice = true;  // stay
  r.frame();
  EXPECT_EQ(d.variant, 0);
  // The confirm choice maps to the rows: true, to stay, is row 1 and false, to quit, is row 0.
  EXPECT_EQ(d.selected, 1);
  // The mouse on the question's first row chooses "quit" for the keys too.
  r.app.window_loop.pointer = {true, 300.0f, 245.0f};
  r.app.window_loop.race_overlay_present = true;
  r.frame();
  EXPECT_EQ(d.selected, 0);
  EXPECT_FALSE(menu.pause_confirm_choice);
  // The menu again; the pause's end closes it and the frame has no box.
  menu.pause_confirm = false;
  r.app.window_loop.pointer.valid = false;
  r.frame();
  EXPECT_EQ(d.variant, 3);
  r.app.race.pause.paused = false;
  r.frame();
  EXPECT_FALSE(d.open);
  EXPECT_LT(r.app.scene_state.scene.sprites.size(), with_menu);
}

// A mouse resting over the menu (where the pause found it, or since it
// last moved) leaves the keys' choice alone; a moved one picks its row.
TEST(HudHandoff, OnlyAMovedMouseTakesThePauseMenusSelection) {
  Race r;
  auto& d = r.app.hud_handoff.dialog;
  auto& menu = r.app.replay_state.pause_menu;
  r.app.window_loop.race_overlay_present = true;
  r.app.window_loop.pointer = {true, 300.0f, 233.0f};  // over "restart"
  // A frame before the pause lets the pointer's resting place be known, so the pause does not take
  // it for a move.
  r.frame();
  r.app.race.pause.paused = true;
  r.frame();
  EXPECT_EQ(menu.pause_selection, 0);
  menu.pause_selection = 2;  // the keys' "quit"
  r.frame();
  r.frame();
  EXPECT_EQ(menu.pause_selection, 2);
  EXPECT_EQ(d.selected, 2);
  // One pixel sideways on the same row is enough to count as a move.
  r.app.window_loop.pointer = {true, 301.0f, 233.0f};
  r.frame();
  EXPECT_EQ(menu.pause_selection, 1);
  // The question opens under the resting mouse with "stay" kept.
  menu.pause_confirm = true;
  menu.pause_confirm_choice = true;
  r.app.window_loop.pointer = {true, 300.0f, 245.0f};  // over its "quit" row
  // The pointer's y has changed from 233 to 245, so this frame counts as a move and takes the quit
  // row. Only once the pointer rests does a choice set by the keys survive.
  r.frame();
  EXPECT_FALSE(menu.pause_confirm_choice);
  r.frame();
  menu.pause_confirm_choice = true;
  r.frame();
  EXPECT_TRUE(menu.pause_confirm_choice);
}

TEST(HudHandoff, PhotoModeCutsTheHud) {
  Race r;
  r.app.race.race_tick = 640;
  // The frame without photo mode proves that there are sprites to cut.
  r.frame();
  EXPECT_FALSE(r.app.scene_state.scene.sprites.empty());
  r.app.window_loop.photo.on = true;
  r.frame();
  EXPECT_TRUE(r.app.scene_state.scene.sprites.empty());
}

TEST(HudHandoff, OverlayBoxSitsUnderItsLines) {
  Race r;
  th::HudScreen wide(1280, 720);
  std::vector<open_driftmoor::hud::geometry::Sprite> sprites;
  const std::array<std::string_view, 2> lines{"12", "345"};
  hh::draw_overlay_lines(*r.app.hud_art, sprites, lines);
  // One box plus one sprite for each of the five characters.
  ASSERT_EQ(sprites.size(), 1u + 5u);
  EXPECT_EQ(sprites[0].texture, r.app.hud_art->white_texture);
  EXPECT_FLOAT_EQ(sprites[0].pos[0] * 1280.0f, 10.0f);
  EXPECT_FLOAT_EQ((sprites[0].pos[1] + sprites[0].size[1]) * 720.0f, 710.0f);
  // Two lines of 17 pixels plus 6 make 40, so with its bottom at 710 the box starts at 670. Sprite
  // values are fractions of the screen and are scaled back to pixels here.
  EXPECT_FLOAT_EQ(sprites[0].size[1] * 720.0f, 17.0f * 2 + 6);
}

}  // namespace
}  // namespace hud_handoff_test
