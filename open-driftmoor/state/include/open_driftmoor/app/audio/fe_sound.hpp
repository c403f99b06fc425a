#pragma once

// The menus' clicks and music: one front-end sound by slot, the screen hook
// that follows each screen's id and music pattern, the music panel's
// callbacks and the front end's clock. Everything opens the audio through
// `ensure_fe_audio`'s slots on first need and never fails the front end:
// without a device or a bank the menus are silent and the next call tries
// again. Nothing sounds while a scripted run is pending. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace open_driftmoor::app::state {
struct AppState;
}

namespace kvq_game::layout::movie {
class MovieSound;
}

namespace open_driftmoor::app::race_start::audio {
class RaceAudioLoaders;
}

namespace open_driftmoor::app::audio {

// What the screen hook and the music panel keep between calls.
struct FeMusicState {
  std::string last_screen_id;       // upper case; empty at start-up
  std::string last_music_pattern;   // empty at start-up
  std::int32_t highlighted_song = -1;
  std::uint64_t song_cursor = 0;
  // The rows picked in CDPlayer.AvailableList and CDPlayer.SelectedList.
  std::optional<std::size_t> available_row;
  std::optional<std::size_t> selected_row;
  // The front end's clock in 1/128 s since the front end began.
  std::uint64_t fe_ticks = 0;
  // Entering the main screen: the clock the idle time counts from.
  std::int64_t main_screen_clock = 0;
};

inline constexpr std::size_t kMaxPlaylistEntries = 40;

// The loaders the calls below use; the process's own by default. Tests put
// a scripted device here (null: back to the process's).
void set_fe_audio_loaders(race_start::audio::RaceAudioLoaders* loaders);
// The loaders set above, else the process's own.
race_start::audio::RaceAudioLoaders& fe_loaders(const state::AppState& app);

// Plays the slot of the front-end bank once.
void play_fe_sound(state::AppState& app, int slot);

// The volume of a front-end sound: L x L x F x 85 in 64 bits, >> 21, / 127,
// held to 0..1 (a level word above 194 would pass 1).
float fe_sound_volume(std::uint8_t sfx_level, std::uint32_t bank_level) noexcept;

// After a screen loads or the stack moves: true when the screen id changed.
bool sync_fe_screen(state::AppState& app);

// One music-panel callback; true when the name is one of the panel's ten.
bool run_music_callback(state::AppState& app, std::string_view action);
void select_music_song(state::AppState& app, std::uint64_t position);
void set_music_playlist(state::AppState& app, std::vector<std::uint64_t> playlist);

// The front end's output as the menus' movies' sound, made again when the
// output changes; none without one.
const std::shared_ptr<kvq_game::layout::movie::MovieSound>& fe_movie_sound(state::AppState& app);

// The front end's sound start (not while a start-up movie plays) and its
// clock in 1/128 s.
void fe_audio_and_clock(state::AppState& app);

// With a tick-clocked dump (KVQ_AUDIO_DUMP_TICKS) the menus' mix goes to the
// dump too, clocked by the front end's frames: one tick's share for each
// whole 1/64 s of `frame_ms` added up. Nothing without one.
void dump_fe_audio(state::AppState& app, std::uint32_t frame_ms);

}  // namespace open_driftmoor::app::audio
