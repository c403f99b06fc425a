// The screen hook and the music panel: screen ids and music patterns
// tracked from the layouts, the panel's playlist operations and song
// cursor, and the set-up sliders' grid.
#include <gtest/gtest.h>

#include "fe_fixture.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "open_driftmoor/app/audio/fe_sound.hpp"
#include "open_driftmoor/app/carsetup/slider_grid.hpp"
#include "open_driftmoor/app/fe_screens.hpp"
#include "open_driftmoor/app/state.hpp"

namespace fe_music_test {

namespace au = open_driftmoor::app::audio;
namespace cs = open_driftmoor::app::carsetup;
using open_driftmoor::app::state::AppState;

// A value outside a slider's range ends on its nearest end: on row 7, 45 becomes 44 and -100
// becomes 25. NaN must be caught separately, since every ordered comparison with it is false; row
// 2 answers it with 30.
TEST(FeMusic, TheSlidersGridSnaps) {
  struct Case {
    std::size_t row;
    float value;
    float snapped;
  };
  const Case cases[] = {
      {7, 37.4f, 37.0f},   {7, 45.0f, 44.0f},   {9, 0.52f, 0.45f},   {10, 0.0249f, 0.0f},
      {7, -100.0f, 25.0f}, {0, 100.0f, 99.0f},  {12, 0.405f, 0.35f}, {2, std::numeric_limits<float>::quiet_NaN(), 30.0f},
  };
  for (const auto& c : cases) {
    const float v = cs::snap_to_slider(cs::kSetupSliders[c.row], c.value);
    EXPECT_FLOAT_EQ(v, c.snapped) << c.row << " " << c.value;
  }
  // The snapped near-zero point is exactly 0, not a few billionths.
  EXPECT_EQ(cs::snap_to_slider(cs::kSetupSliders[10], 0.0249f), 0.0f);
  // Both ends count: 25 to 44 in steps of one is 20 points, not 19.
  EXPECT_EQ(cs::slider_points(cs::kSetupSliders[7]), 20);
}

// Four small screens for the hook: two without an id, one with a lower-case id and its own music
// pattern, and one whose pattern is NONE.
struct FeScreenHook : ::testing::Test {
  open_driftmoor::testing::FeTree t;
  AppState app;
  FeScreenHook() {
    open_driftmoor::testing::fe_app(app, t);
    // Silent: the plan of a scripted run is held.
    app.options.screenshot = std::string("shot.png");
    t.screen("plain", "");
    t.screen("plain2", "");
    t.screen("options", "id_optionsscreen", {}, {{"musicfile", "opt*"}});
    t.screen("main", "ID_MAINSCREEN", {}, {{"musicfile", "NONE"}});
  }
  // The screen must be stored in app.fe before the sync, because the sync reads it from there. The
  // result tells whether the hook saw a change, and a screen that fails to load throws from
  // value().
  bool show(const char* name) {
    app.fe.fe_screen = open_driftmoor::app::fe_screens::set_background_screen(app, name).value();
    return au::sync_fe_screen(app);
  }
};

// The hook compares screen ids, not screen names. An empty id counts as ID_NONE, so going from
// plain to plain2 is no change, and ids are kept in upper case. A change sets the highlighted song
// back to -1, while a repeat leaves it at 4.
TEST_F(FeScreenHook, ScreenIdsAndMusicPatternsAreTrackedWithoutSound) {
  kvq_testkit::LogCapture log;
  EXPECT_FALSE(au::sync_fe_screen(app));  // no screen
  EXPECT_TRUE(show("plain"));
  EXPECT_EQ(app.fe_music.last_screen_id, "ID_NONE");
  EXPECT_FALSE(show("plain2"));  // ID_NONE again: no change, same "menu*"
  EXPECT_EQ(log.count({"front end: music (0x4D1BD0)", "menu*"}), 1u);
  app.fe_music.highlighted_song = 4;
  EXPECT_TRUE(show("options"));
  EXPECT_EQ(app.fe_music.last_screen_id, "ID_OPTIONSSCREEN");
  EXPECT_EQ(app.fe_music.highlighted_song, -1);
  app.fe_music.highlighted_song = 4;
  EXPECT_FALSE(show("options"));  // twice in a row counts once
  EXPECT_EQ(app.fe_music.highlighted_song, 4);
  EXPECT_TRUE(show("main"));
  EXPECT_EQ(app.fe_music.last_music_pattern, "NONE");
  // One line for each pattern: "menu*", "opt*" and "NONE".
  EXPECT_EQ(log.count("front end: music (0x4D1BD0)"), 3u);
  EXPECT_FALSE(app.fe_audio.output);
}

// Three of the five songs are game songs, at places 1, 3 and 4; the match ignores case, or
// "GAME-three" would be missed. Cursor and rows count within those three, while playlists and the
// highlight use places in the whole list.
struct FeMusicPanel : ::testing::Test {
  AppState app;
  FeMusicPanel() {
    app.options.screenshot = std::string("shot.png");
    kvq_audio::music::player::MusicPlayer p;
    p.songs = {"menu-a", "game-one", "win-x", "game-two", "GAME-three"};
    app.fe_audio.music = std::move(p);
  }
  std::vector<std::uint64_t>& list() { return app.prepared.config.audio.playlist; }
};

// Back from cursor 0 wraps to 2, which is song 4 of the whole list. A cursor of 40 is first taken
// as the last one, 2, so forward gives 0 and back gives 1.
TEST_F(FeMusicPanel, SkipsWrapAndStartFromTheLastSongPastTheEnd) {
  EXPECT_TRUE(au::run_music_callback(app, "SKIPBK"));
  EXPECT_EQ(app.fe_music.song_cursor, 2u);
  EXPECT_EQ(app.fe_music.highlighted_song, 4);  // numbers are places in the whole list
  EXPECT_TRUE(au::run_music_callback(app, "SKIPFWD"));
  EXPECT_EQ(app.fe_music.song_cursor, 0u);
  app.fe_music.song_cursor = 40;
  au::run_music_callback(app, "SKIPFWD");
  EXPECT_EQ(app.fe_music.song_cursor, 0u);
  app.fe_music.song_cursor = 40;
  au::run_music_callback(app, "SKIPBK");
  EXPECT_EQ(app.fe_music.song_cursor, 1u);
}

TEST_F(FeMusicPanel, ThePlaylistsOperations) {
  // Row 1 is the second game song, so the playlist receives 3, its place in the whole list.
  app.fe_music.available_row = 1;
  EXPECT_TRUE(au::run_music_callback(app, "ADDSONG"));
  EXPECT_TRUE(au::run_music_callback(app, "ADDSONG"));  // the same song twice
  EXPECT_EQ(list(), (std::vector<std::uint64_t>{3, 3}));
  EXPECT_EQ(app.fe_audio.music->playlist, (std::vector<std::size_t>{3, 3}));
  // One short of the limit of 40, so the next add fits and the one after it is refused with a
  // dialog. This writes only the configured list, not the player's copy.
  list().assign(39, 1);
  au::run_music_callback(app, "ADDSONG");
  EXPECT_EQ(list().size(), 40u);
  au::run_music_callback(app, "ADDSONG");
  EXPECT_EQ(list().size(), 40u);
  ASSERT_TRUE(app.fe.dialog);
  EXPECT_EQ(app.fe.dialog_action, 2);
  // A reset fills the list with all the game songs in their order.
  EXPECT_TRUE(au::run_music_callback(app, "RESETLIST"));
  EXPECT_EQ(list(), (std::vector<std::uint64_t>{1, 3, 4}));
  EXPECT_TRUE(au::run_music_callback(app, "REMOVESONG"));  // no row: handled, nothing removed
  EXPECT_EQ(list().size(), 3u);
  app.fe_music.selected_row = 1;
  au::run_music_callback(app, "REMOVESONG");
  EXPECT_EQ(list(), (std::vector<std::uint64_t>{1, 4}));
  // Past the end of the two songs left, so nothing is removed.
  app.fe_music.selected_row = 9;
  au::run_music_callback(app, "REMOVESONG");
  EXPECT_EQ(list().size(), 2u);
  EXPECT_TRUE(au::run_music_callback(app, "CLEARALL"));
  EXPECT_TRUE(list().empty());
  // Scripted: handled, nothing opened.
  EXPECT_TRUE(au::run_music_callback(app, "PLAYSONG"));
  EXPECT_TRUE(au::run_music_callback(app, "STOPSONG"));
  EXPECT_FALSE(app.fe_audio.output);
  // Names must match exactly, in case and in full; false means the callback was not a music one.
  EXPECT_FALSE(au::run_music_callback(app, "addsong"));
  EXPECT_FALSE(au::run_music_callback(app, "PLAY"));
}

}  // namespace fe_music_test
