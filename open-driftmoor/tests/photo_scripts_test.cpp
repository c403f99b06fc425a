/*
 * Drives the race-key script and the photo-mode script against a race loop with a headless front,
 * then checks the app state, the hook calls and the log lines they leave. Two rigs share the loop
 * rig. One installs recording hooks, so a test can read the order in which a key reaches photo
 * mode, the enhancements and the race hotkeys; the other sets a known camera, so that the photo
 * pose can be worked out by hand. State carries over between scripts played on one rig, so later
 * expectations in a test build on the earlier scripts.
 */
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kvq_renderer/front.hpp"
#include "kvq_settings/enhanced/settings.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "open_driftmoor/app/loop_state.hpp"
#include "open_driftmoor/app/photo/race_keys.hpp"
#include "open_driftmoor/app/photo/script.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_loop_support.hpp"

namespace photo_scripts_test {
namespace {

namespace rk = open_driftmoor::app::photo::race_keys;
namespace ps = open_driftmoor::app::photo::script;
namespace settings = kvq_game::enhanced::settings;
using K = kvq_platform::keys::KeyCode;
using open_driftmoor::app::state::AppState;
using open_driftmoor::testing::loops::LoopRig;

// The window loop's hooks with the panel and the hotkeys recorded; photo
// mode's own key handling stays.
class RecordingHooks final : public open_driftmoor::app::loop_state::FrameHooks {
 public:
  std::vector<std::string> calls;
  // Records first and then runs the base handling, whose answer decides how far the key goes. When
  // photo mode takes the key, neither the enhancements nor the race hotkeys are called for it,
  // which the "up" case with photo mode on relies on.
  bool photo_mode_key(AppState& app, K key, bool pressed, bool repeat) override {
    calls.push_back("photo " + std::to_string(static_cast<int>(key)));
    return FrameHooks::photo_mode_key(app, key, pressed, repeat);
  }
  void enhancements_hotkey(AppState&, K key, bool, bool) override {
    calls.push_back("enh " + std::to_string(static_cast<int>(key)));
  }
  void handle_race_hotkeys(AppState& app) override {
    calls.push_back("hotkeys");
    // Sampled inside the call because the script has released its keys again by the time it
    // returns.
    held_during_hotkeys = app.input.held_scancodes.count();
  }
  // Does not call the base. The tests still see race_panel_shown change, so the script runner sets
  // that flag itself and this hook is just told about it.
  void set_race_panel_visible(AppState&, bool visible) override {
    calls.push_back(visible ? "panel on" : "panel off");
  }
  void apply_race_panel_row(AppState&, std::int32_t row, std::int32_t delta) override {
    calls.push_back("apply " + std::to_string(row) + " " + std::to_string(delta));
  }
  std::size_t held_during_hotkeys = 0;
};

// The app owns the hooks through its window loop, and the raw pointer is a view for the tests. It
// stays good as long as the window loop keeps this hooks object.
struct KeysRig : LoopRig {
  KeysRig() : LoopRig({}) {
    auto owned = std::make_unique<RecordingHooks>();
    hooks = owned.get();
    app.window_loop.hooks = std::move(owned);
    app.front = kvq_renderer::front::new_headless_front(64, 48);
  }
  void play(std::string_view script) { rk::run_race_key_script(app, loop, script); }
  RecordingHooks* hooks = nullptr;
};

std::string code(K k) { return std::to_string(static_cast<int>(k)); }

TEST(RaceKeyScript, PiecesAndTheirLines) {
  kvq_testkit::LogCapture log;
  KeysRig rig;
  // Pieces are split at semicolons and trimmed, so this script gives "pause", an empty piece and
  // "esc". The pause token sets the state directly and reaches no hook; esc goes down the whole
  // chain as a key press.
  rig.play("  pause ; ; esc  ");
  EXPECT_TRUE(rig.app.race.pause.paused);
  EXPECT_EQ(rig.hooks->calls, (std::vector<std::string>{"photo " + code(K::Escape), "enh " + code(K::Escape),
                                                          "hotkeys"}));
  EXPECT_EQ(log.count("KVQ_RACE_KEYS"), 2u);  // the empty piece is silent
  EXPECT_EQ(log.count({"KVQ_RACE_KEYS", "tok=\"pause\"", "paused=true", "sel=0"}), 1u);
  EXPECT_EQ(log.count({"KVQ_RACE_KEYS", "tok=\"esc\"", "horizon="}), 1u);
  EXPECT_EQ(log.count("unknown token"), 0u);

  rig.hooks->calls.clear();
  // Token names are case-sensitive. An unknown token is reported, presses nothing, and still gets
  // the ordinary line for its piece.
  rig.play("Esc");
  EXPECT_TRUE(rig.hooks->calls.empty());
  EXPECT_EQ(log.count({"KVQ_RACE_KEYS: unknown token", "tok=\"Esc\""}), 1u);
  EXPECT_EQ(log.count({"KVQ_RACE_KEYS", "tok=\"Esc\"", "photo="}), 1u);
  rig.play("   ");
  // One line each for pause and esc and two for "Esc" make four; the blank script adds none.
  EXPECT_EQ(log.count("tok="), 4u);
}

TEST(RaceKeyScript, PanelTokens) {
  KeysRig rig;
  auto& wl = rig.app.window_loop;
  rig.play("bq");
  EXPECT_TRUE(wl.race_panel_shown);
  wl.race_panel_row = 0;
  // From row 0, lb wraps to the last row, 46, and comma lowers that row by one. The first rb wraps
  // back to 0, the second reaches 1, and period raises row 1. Brackets move the selection without
  // applying anything.
  rig.play("lb;comma;rb;rb;period");
  EXPECT_EQ(wl.race_panel_row, 1);
  EXPECT_EQ(rig.hooks->calls, (std::vector<std::string>{"panel on", "apply 46 -1", "apply 1 1"}));

  // The replay bar open: a plain Backquote press; a hidden panel: plain brackets.
  rig.hooks->calls.clear();
  rig.app.race.end.replay_bar_open = true;
  rig.play("bq");
  EXPECT_TRUE(wl.race_panel_shown);
  EXPECT_EQ(rig.hooks->calls,
            (std::vector<std::string>{"photo " + code(K::Backquote), "enh " + code(K::Backquote), "hotkeys"}));
  rig.app.race.end.replay_bar_open = false;
  wl.race_panel_shown = false;
  rig.hooks->calls.clear();
  rig.play("lb");
  // With the panel hidden the bracket is passed on as a key, so the row chosen earlier stays where
  // it was.
  EXPECT_EQ(wl.race_panel_row, 1);
  EXPECT_EQ(rig.hooks->calls.front(), "photo " + code(K::BracketLeft));
}

TEST(RaceKeyScript, MenuKeysPhotoModeAndAlt) {
  KeysRig rig;
  // The selection starts at 0, so two downs reach 2 and the up below returns to 1.
  rig.play("pause;down;down");
  EXPECT_EQ(rig.app.replay_state.pause_menu.pause_selection, 2);
  rig.play("up");
  EXPECT_EQ(rig.app.replay_state.pause_menu.pause_selection, 1);

  // In photo mode the arrow is photo mode's, and it does not stay held there.
  rig.app.window_loop.photo.on = true;
  rig.hooks->calls.clear();
  rig.play("up");
  EXPECT_EQ(rig.app.replay_state.pause_menu.pause_selection, 1);
  // The list has one entry: photo mode took the key, so the chain ended there and the pause menu
  // did not move.
  EXPECT_EQ(rig.hooks->calls, std::vector<std::string>{"photo " + code(K::ArrowUp)});
  EXPECT_TRUE(rig.app.photo_controls.held_keys.empty());
  rig.app.window_loop.photo.on = false;

  // Not paused: the arrow is an ordinary key press.
  rig.app.race.pause.paused = false;
  rig.hooks->calls.clear();
  // Alt is held around the P press but does not travel the chain itself, which is why the list
  // names KeyP alone.
  rig.play("altp");
  EXPECT_EQ(rig.hooks->calls, (std::vector<std::string>{"photo " + code(K::KeyP), "enh " + code(K::KeyP), "hotkeys"}));
  EXPECT_GE(rig.hooks->held_during_hotkeys, 1u);  // AltLeft, and KeyP when it has a scancode
  // Both keys must be let go before the script returns, or later input would still see Alt as
  // held.
  EXPECT_TRUE(rig.app.input.held_scancodes.none());
}

TEST(RaceKeyScript, DirectActions) {
  KeysRig rig;
  rig.app.race.player_car->light_switch = 1;
  // These tokens act on the race state without a key press. The first steps the light switch from
  // 1 to 2; the second opens the replay bar in its end variant, which replaysave then turns off.
  rig.play("lights;replayover");
  EXPECT_EQ(rig.app.race.player_car->light_switch, 2);
  EXPECT_TRUE(rig.app.race.end.replay_bar_open);
  EXPECT_TRUE(rig.app.race.end.replay_bar_end_variant);
  rig.play("replaysave");
  EXPECT_FALSE(rig.app.race.end.replay_bar_end_variant);
  rig.play("results");
  // A fatal check, because the next line reads through the result.
  ASSERT_TRUE(rig.app.race.end.result);
  EXPECT_TRUE(rig.app.race.end.result->ready);
  // The frame count runs from the start of the rig, so the four tokens together draw 60 frames.
  EXPECT_EQ(rig.scene->frames, 60);
}

// ---- the photo-mode script ----

struct PhotoRig : LoopRig {
  PhotoRig() : LoopRig({}) {
    app.front = kvq_renderer::front::new_headless_front(64, 48);
    // The row is looked up by its id, so the rig depends on E7 being in the enhancement table.
    app.enhancements.level[*settings::find_enhancement_row("E7")] = 1;  // depth of field offered
    auto& cam = app.scene_state.camera;
    // The eye sits at height 2 and looks level along +z, which photo mode reads as yaw 0 and pitch
    // 0. The expected angles and positions below start from this pose.
    cam.eye = {0.0f, 2.0f, 0.0f};
    cam.target = {0.0f, 2.0f, 10.0f};
    cam.up = {0.0f, 1.0f, 0.0f};
    cam.fov = 0.9f;
  }
  void play(std::string_view script) { ps::run_photo_script(app, script); }
  // Reads through the stored pose, so call it after a script has entered photo mode.
  open_driftmoor::app::photo::PhotoPose& pose() { return *app.photo_controls.pose; }
};

TEST(PhotoScript, CameraOperations) {
  kvq_testkit::LogCapture log;
  PhotoRig rig;
  rig.play("yaw=-90;pitch=120;fov=200");
  ASSERT_TRUE(rig.app.window_loop.photo.on);
  EXPECT_TRUE(rig.app.photo_controls.scripted_still);
  EXPECT_FALSE(rig.app.race.pause.paused);  // the pause was for the entry only
  // Yaw is a turn added to the current angle and wrapped into one circle: 0 - 90 gives 270
  // degrees, or 3 pi / 2.
  EXPECT_NEAR(rig.pose().yaw, 3.0f * std::numbers::pi_v<float> / 2.0f, 1e-5f);
  // Pitch stops at 89 degrees either way, short of straight up or down, so 120 ends here and -400
  // ends at the negative limit.
  EXPECT_EQ(rig.pose().pitch, 1.553343f);
  // Unlike yaw, fov sets the value itself. It is given in degrees, kept from 10 to 110 and stored
  // in radians, so 200 gives 110 and the 5 below gives 10.
  EXPECT_NEAR(rig.pose().fov, 110.0f * 0.017453292f, 1e-6f);
  rig.play("fov=5");
  EXPECT_NEAR(rig.pose().fov, 10.0f * 0.017453292f, 1e-6f);
  // The yaw turn starts from the 270 degrees left by the first script and ends at 90. Names are
  // not trimmed before the equals sign, so "up = 3" is unknown, while "up=x" is a move of zero.
  rig.play("pitch=-400;yaw=-180;fov=x;up = 3;up=x");
  EXPECT_EQ(rig.pose().pitch, -1.553343f);
  EXPECT_NEAR(rig.pose().yaw, std::numbers::pi_v<float> / 2.0f, 1e-5f);
  EXPECT_NEAR(rig.pose().fov, 10.0f * 0.017453292f, 1e-6f);  // x reads as 0
  EXPECT_NEAR(rig.pose().position[1], 2.0f, 1e-6f);             // "up " is no operation
  EXPECT_EQ(log.count({"KVQ_PHOTO: unknown op", "op=\"up \""}), 1u);

  // Moves along the view (yaw 3 pi / 2: looking down -x) and across it.
  PhotoRig moved;
  // A new rig starts again from the entry pose. After the turn, two steps forward take x from 0 to
  // -2, one step right takes z from 0 to 1, and up raises y from 2 to 3.
  moved.play("yaw=-90;fwd=2;right=1;up=1;roll=30");
  EXPECT_NEAR(moved.pose().position[0], -2.0f, 1e-5f);
  EXPECT_NEAR(moved.pose().position[2], 1.0f, 1e-5f);
  EXPECT_NEAR(moved.pose().position[1], 3.0f, 1e-5f);
  EXPECT_NEAR(moved.pose().roll, 30.0f * 0.017453292f, 1e-6f);
}

TEST(PhotoScript, DepthOfFieldOverlayAndShots) {
  kvq_testkit::LogCapture log;
  PhotoRig rig;
  auto& p = rig.app.photo_controls;
  // The first number is the focus distance and the second the aperture; 0.5 comes out as 1.2.
  rig.play("dof=2,0.5");
  EXPECT_EQ(p.focus_distance, 2.0f);
  EXPECT_EQ(p.aperture, 1.2f);
  EXPECT_TRUE(p.f_flag);
  // A distance of 1000 is cut to 700, and without a second number the aperture stays as it was.
  // The space in "dof = off" makes it an unknown operation, so depth of field remains on.
  rig.play("dof=1000;dof = off");
  EXPECT_EQ(p.focus_distance, 700.0f);
  EXPECT_EQ(p.aperture, 1.2f);
  EXPECT_TRUE(p.f_flag);
  EXPECT_EQ(log.count("KVQ_PHOTO: unknown op"), 1u);
  rig.play("dof=off");
  EXPECT_FALSE(p.f_flag);
  rig.play("hud=on");
  EXPECT_TRUE(p.hint_shown);
  // The value is compared exactly: "ON" is not "on", so it hides the hint instead of showing it.
  rig.play("hud=ON");
  EXPECT_FALSE(p.hint_shown);

  // shot=3 draws and takes nothing; shot=2.9 takes a still at factor 2
  // (which this headless front cannot render).
  const int before = rig.scene->frames;
  rig.play("shot=3");
  EXPECT_EQ(rig.scene->frames, before + 2);  // the shot's frame, then the script's last
  EXPECT_EQ(log.count("still could not be rendered"), 0u);
  // The factor is cut to a whole number, so 2.9 asks for 2. The negative and not-a-number values
  // take no still, which keeps the count at one.
  rig.play("shot=2.9;shot=-1;shot=nan");
  EXPECT_EQ(log.count({"still could not be rendered", "scale=2"}), 1u);
  EXPECT_EQ(log.count("still could not be rendered"), 1u);
}

TEST(PhotoScript, NotAvailable) {
  kvq_testkit::LogCapture log;
  PhotoRig rig;
  // This game type refuses photo mode before entry is tried, so the message differs from the one
  // for a failed entry and no frame is drawn.
  rig.app.race.settings.game_type = 3;
  rig.play("fov=50");
  EXPECT_EQ(log.count("KVQ_PHOTO: photo mode is not available here"), 1u);
  EXPECT_FALSE(rig.app.window_loop.photo.on);
  EXPECT_EQ(rig.scene->frames, 0);
  // Lifts the first obstacle, so that the next failure can come from the lack of a front alone.
  rig.app.race.settings.game_type.reset();
  rig.app.front.reset();  // no front: entering fails
  rig.play("fov=50");
  EXPECT_EQ(log.count("KVQ_PHOTO: photo mode could not be entered"), 1u);
  EXPECT_EQ(rig.scene->frames, 0);
  rig.play("  ");
  // One line from each failure above; a blank script does not even try to enter.
  EXPECT_EQ(log.count("KVQ_PHOTO"), 2u);
  // A running network race is not paused for the entry: it cannot enter.
  rig.app.front = kvq_renderer::front::new_headless_front(64, 48);
  rig.fe->flag = 1;
  rig.fe->state = 3;
  rig.play("fov=50");
  EXPECT_EQ(log.count("KVQ_PHOTO: photo mode could not be entered"), 2u);
  // The flag stays set. With the state back at 0 the same script can enter, so the flag alone does
  // not block it.
  rig.fe->state = 0;
  rig.play("fov=50");
  EXPECT_TRUE(rig.app.window_loop.photo.on);
}

}  // namespace
}  // namespace photo_scripts_test
