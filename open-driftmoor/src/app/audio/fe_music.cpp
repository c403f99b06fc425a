// The screen hook that follows each screen's id and music, and the music
// panel's callbacks, song choice and playlist.
#include <algorithm>
#include <string>

#include "kvq_assets/game_data.hpp"
#include "kvq_base/log.hpp"
#include "kvq_formats/lc.hpp"
#include "kvq_ui/layout/panels.hpp"
#include "open_driftmoor/app/audio/fe_sound.hpp"
#include "open_driftmoor/app/fe_flow.hpp"
#include "open_driftmoor/app/fe_screens.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::audio {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::audio");

using kvq_base::log::field;
namespace mp = kvq_audio::music::player;

constexpr std::uint32_t kScreenFade = 1500;
constexpr std::uint32_t kSilentFade = 150;
constexpr std::uint32_t kPlaylistFullText = 815;

// `number` is the place in the player's full song list, not in the filtered panel list. With songs
// menu1, game1, game2 the panel's row 0 is game1 with number 1. Playlists and highlighted_song
// hold numbers; song_cursor holds a panel row.
struct Song {
  std::uint64_t number = 0;
  std::string name;
};

// The game songs of the archive, in its order, by their place in it.
std::vector<Song> panel_songs(const state::AppState& app) {
  std::vector<Song> out;
  const auto* names = app.fe_audio.music ? &app.fe_audio.music->songs : nullptr;
  if (!names) return out;
  for (std::size_t i = 0; i < names->size(); ++i)
    if (mp::song_name_matches((*names)[i], "game*")) out.push_back({i, (*names)[i]});
  return out;
}

// The output and the player, when both can be had.
bool prepare_music(state::AppState& app) {
  (void)ensure_fe_audio(app, fe_loaders(app));
  // Looks at the slots themselves, because the returned flag is also false for a screenshot run
  // whose slots are filled.
  return app.fe_audio.output.has_value() && app.fe_audio.music.has_value();
}

// Call only after prepare_music returned true: both optionals are dereferenced unchecked.
void play_pattern(state::AppState& app, std::string_view pattern) {
  auto& fe = app.fe_audio;
  mp::music_stop(*fe.music, *fe.output);
  mp::music_set_playlist(*fe.music, *fe.output, pattern, 0, fe.music_random);
}

// Points into app state, so fetch it again after any call that may replace the screen.
const kvq_game::layout::screen::Screen* hook_screen(const state::AppState& app) {
  return app.fe.fe_screen ? &*app.fe.fe_screen : nullptr;
}

// Only the first element's "musicfile" counts; a missing or empty one gives the menu songs. The
// value "NONE" is passed through and means silence to sync_fe_screen.
std::string music_pattern(const kvq_game::layout::screen::Screen& screen) {
  if (screen.elements.empty()) return "menu*";
  const auto v = kvq_formats::lc::lc_element_str(screen.elements.front(), "musicfile");
  if (!v || v->empty()) return "menu*";
  return std::string(*v);
}

void switch_panel(state::AppState& app, std::string_view off, std::string_view on) {
  auto& fe = app.fe;
  if (!fe.fe_screen) return;
  fe_screens::FeUpload upload(app.front);
  const kvq_assets::GameDataRoot root{app.game_data_root};
  (void)kvq_game::layout::panels::load_panel_layout(upload, root, *fe.fe_screen, off, false, fe.layout_env);
  (void)kvq_game::layout::panels::load_panel_layout(upload, root, *fe.fe_screen, on, true, fe.layout_env);
}

}  // namespace

// Writes the config and, if a player is open, its own copy, so the two stay equal. The song now
// playing is not restarted.
void set_music_playlist(state::AppState& app, std::vector<std::uint64_t> playlist) {
  app.prepared.config.audio.playlist = playlist;
  if (auto& music = app.fe_audio.music) {
    music->playlist.clear();
    for (const auto n : playlist) music->playlist.push_back(static_cast<std::size_t>(n));
  }
}

// `position` is a panel row; one past the end picks the last song, so 9 of 5 songs gives row 4.
void select_music_song(state::AppState& app, std::uint64_t position) {
  const auto songs = panel_songs(app);
  if (songs.empty()) return;
  const std::size_t i = static_cast<std::size_t>(std::min<std::uint64_t>(position, songs.size() - 1));
  auto& m = app.fe_music;
  m.song_cursor = i;
  app.selected_song_index = i;
  const auto number = static_cast<std::int32_t>(songs[i].number);
  // Choosing the same song again does not restart it. Opening the options screen sets
  // highlighted_song to -1, so the first choice there always counts as new.
  if (number != m.highlighted_song) {
    m.highlighted_song = number;
    if (const auto* screen = hook_screen(app);
        screen && fe::page_hook(screen) == "ID_OPTIONSSCREEN" && !scripted_plan_held(app)) {
      if (prepare_music(app)) play_pattern(app, songs[i].name);
    }
  }
  app.fe.services->refresh_fe_lists(app);
}

// Returns false only for an action it does not know; a known one that finds nothing to do still
// returns true. The playlist edits work on a copy, which is kept only when `store` is set.
bool run_music_callback(state::AppState& app, std::string_view action) {
  const auto songs = panel_songs(app);
  const std::size_t n = songs.size();
  auto& m = app.fe_music;
  std::vector<std::uint64_t> list = app.prepared.config.audio.playlist;
  bool store = false;
  if (action == "SKIPBK" || action == "SKIPFWD") {
    if (n != 0) {
      const std::size_t c = static_cast<std::size_t>(std::min<std::uint64_t>(m.song_cursor, n - 1));
      // Wraps at both ends: with 5 songs, back from row 0 is (0 + 5 - 1) % 5 = 4. Adding n first
      // keeps the unsigned value from going below zero.
      select_music_song(app, action == "SKIPBK" ? (c + n - 1) % n : (c + 1) % n);
    }
  } else if (action == "ADDSONG") {
    if (m.available_row && *m.available_row < n) {
      // A song already in the playlist may be added again; only the length is limited.
      if (list.size() < kMaxPlaylistEntries) {
        list.push_back(songs[*m.available_row].number);
        store = true;
      } else {
        // Not raised again while the notice is open.
        fe_flow::show_fe_dialog(app, false, kPlaylistFullText, 0, 2);
      }
    }
  } else if (action == "PLAYSONG") {
    // Compared as signed, so a highlighted_song of -1 matches no song and the player starts
    // without a pattern being set.
    const auto it = std::find_if(songs.begin(), songs.end(), [&](const Song& s) {
      return static_cast<std::int64_t>(s.number) == m.highlighted_song;
    });
    if (!scripted_plan_held(app) && prepare_music(app)) {
      auto& fe = app.fe_audio;
      mp::music_stop(*fe.music, *fe.output);
      if (it != songs.end()) {
        mp::music_set_playlist(*fe.music, *fe.output, it->name, 0, fe.music_random);
      } else {
        (void)mp::music_play(*fe.music, *fe.output, fe.music_random);
      }
    }
  } else if (action == "STOPSONG") {
    // The order matters: `active` can be read only after prepare_music has made sure there is a
    // player.
    if (!scripted_plan_held(app) && prepare_music(app) && app.fe_audio.music->active)
      mp::music_fade(*app.fe_audio.music, *app.fe_audio.output, 0);
  } else if (action == "CLEARALL") {
    list.clear();
    store = true;
  } else if (action == "RESETLIST") {
    list.clear();
    for (const auto& s : songs) list.push_back(s.number);
    store = true;
  } else if (action == "REMOVESONG") {
    // The row is a place in the playlist, not in the panel's songs, so only that entry goes when a
    // song is listed twice.
    if (m.selected_row && *m.selected_row < list.size()) {
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(*m.selected_row));
      store = true;
    }
  } else if (action == "SHOWPLAYLISTPANEL" || action == "HIDEPLAYLISTPANEL") {
    if (action == "SHOWPLAYLISTPANEL") {
      switch_panel(app, "ID_MAINSCREENPANEL", "ID_PLAYLISTPANEL");
    } else {
      switch_panel(app, "ID_PLAYLISTPANEL", "ID_MAINSCREENPANEL");
    }
    app.fe.services->refresh_fe_lists(app);
  } else {
    return false;
  }
  if (store) {
    set_music_playlist(app, std::move(list));
    app.fe.services->refresh_fe_lists(app);
  }
  return true;
}

// Acts on differences from the last call, and returns true only when the screen id changed, not
// for a change of music alone. Without a screen it leaves the remembered id, so coming back to the
// same screen is no change.
bool sync_fe_screen(state::AppState& app) {
  const auto* screen = hook_screen(app);
  if (!screen) return false;
  auto& m = app.fe_music;
  const std::string id = fe::page_hook(screen);
  bool changed = false;
  if (id != m.last_screen_id) {
    changed = true;
    // Moved out, so last_screen_id has no dependable value until it is set at the end of this
    // block.
    const std::string old = std::move(m.last_screen_id);
    if (old == "ID_VICTORYSCREEN" || old == "ID_FDVICTORYSCREEN") fe_flow::refresh_screen_buttons(app);
    // Leaving the set-up screen snaps the career car's set-up to the
    // sliders' grid: the career's cars are read-only from here, so that
    // step is the set-up screen's own (carsetup).
    if (id == "ID_MAINSCREEN") {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                            app.fe.fe_start_time)
                          .count();
      // Milliseconds to ticks of 128 a second, the same scale as fe_ticks: 2500 ms gives 320.
      m.main_screen_clock = ms <= 0 ? 0 : ms * 128 / 1000;
    } else if (id == "ID_OPTIONSSCREEN") {
      if (!scripted_plan_held(app) && prepare_music(app))
        mp::music_fade(*app.fe_audio.music, *app.fe_audio.output, kScreenFade);
      m.highlighted_song = -1;
    }
    m.last_screen_id = id;
  }
  // The screen may have gone with a callback above.
  screen = hook_screen(app);
  // With no screen left the last pattern stands, so the music is not touched.
  const std::string pattern = screen ? music_pattern(*screen) : m.last_music_pattern;
  // Compares patterns, not screens: moving between two screens with the same pattern lets the song
  // play on.
  if (pattern != m.last_music_pattern) {
    if (!scripted_plan_held(app) && prepare_music(app)) {
      auto& fe = app.fe_audio;
      fe.music->shuffle_override = true;
      mp::music_fade(*fe.music, *fe.output, kScreenFade);
      if (pattern != "NONE") mp::music_set_playlist(*fe.music, *fe.output, pattern, 0, fe.music_random);
    }
    KVQ_INFO("front end: music (0x4D1BD0)", field("pattern", pattern));
    // Remembered even if the music could not be opened or a script holds it, so the switch is not
    // tried again until the pattern changes.
    m.last_music_pattern = pattern;
  }
  // Checked on each call and not just on a change, so music that starts later on a silent screen
  // is faded too. The `active` test ends the repeats once nothing plays.
  if (pattern == "NONE" && !scripted_plan_held(app) && prepare_music(app) && app.fe_audio.music->active)
    mp::music_fade(*app.fe_audio.music, *app.fe_audio.output, kSilentFade);
  return changed;
}

}  // namespace open_driftmoor::app::audio
