#pragma once

// The operations that bracket a race's sound: the stop that silences and
// clears everything the race audio holds, the pause that follows the race's
// pause state (acting only when it changes), and the reopen that applies the
// audio quality and restarts the music after a race or a settings change.

#include <memory>
#include <optional>

#include "kvq_audio/fesfx.hpp"
#include "kvq_audio/music/player.hpp"
#include "kvq_audio/speech.hpp"
#include "open_driftmoor/app/race_audio/audio_part.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::race_start::audio {
class RaceAudioLoaders;
}

namespace open_driftmoor::app::audio {

using race_audio::RaceAudioComponents;
using race_audio::RaceAudioState;

// Also without an audio output the slots are freed and the queues emptied.
void stop_race_audio(RaceAudioState& state, RaceAudioComponents& audio);

struct PauseInput {
  bool paused = false;           // the race's pause flag
  bool quit_to_results = false;  // counts as paused
  bool race_running = false;     // the player's progress record and car exist (the music resumes)
};
// Called every race frame; posts only on the frame the pause state changes.
void pause_race_audio(RaceAudioState& state, RaceAudioComponents& audio, const PauseInput& input);

void reopen_fe_sound(RaceAudioState& state, RaceAudioComponents& audio);
// The same on an output and the players it feeds: `startup_quality` is set
// first while `reopened_once` is false, then `quality`; on a change the
// speech ticket is dropped and the music starts again from `random`.
void reopen_fe_sound(kvq_audio::mixer::output::AudioOutput& out, kvq_audio::music::player::MusicPlayer* music,
                     kvq_audio::speech::SpeechPlayer* speech, std::uint8_t startup_quality, bool& reopened_once,
                     std::uint8_t quality, kvq_audio::music::player::MusicRandom& random);

// The song's stream stopped and its decoder released; the player stopped.
// Nothing without a music player, an output or a song.
void stop_music_song(RaceAudioComponents& audio);

// ---- the front end's audio ----

// What the front end opens on first need and a race launch takes over: the
// output, the music player, the speech player and the front-end bank.
struct FeAudio {
  std::optional<kvq_audio::mixer::output::AudioOutput> output;
  std::optional<kvq_audio::music::player::MusicPlayer> music;
  std::unique_ptr<kvq_audio::speech::SpeechPlayer> speech;
  std::optional<kvq_audio::fesfx::FeSoundBank> bank;
  std::uint8_t bank_quality = 0;  // the quality the bank was loaded for
  // The music's own draws, never the game's generator.
  kvq_audio::music::player::MusicRandom music_random;
  bool output_failed_logged = false;
  // The menus' share of a tick-clocked dump: their clock in ms, and the
  // 1/64 s ticks of it written so far.
  std::uint64_t dump_ms = 0;
  std::uint64_t dump_ticks = 0;
};

// The output started when there is none ("audio disabled" on failure), its
// quality applied, and the music player opened from Music and Sounds below
// GameData when there is none ("music unavailable" on failure). Nothing is
// opened while a screenshot or scripted run is pending. True when both the
// output and the player are there afterwards.
bool ensure_fe_audio(state::AppState& app, race_start::audio::RaceAudioLoaders& loaders);
// The same over the process's loaders.
bool ensure_fe_audio(state::AppState& app);
// A screenshot or scripted run holds its plan until its race: the front
// end's sound and music stay silent until then.
bool scripted_plan_held(const state::AppState& app);

// Moves the front end's slots into a launch's kept components (slots the
// launch already holds stay).
void hand_fe_audio_to_race(FeAudio& fe, RaceAudioComponents& kept);

}  // namespace open_driftmoor::app::audio
