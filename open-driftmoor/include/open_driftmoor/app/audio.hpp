#pragma once

// The operations that bracket a race's sound: the stop that silences and
// clears everything the race audio holds, the pause that follows the race's
// pause state (acting only when it changes), and the reopen that applies the
// audio quality and restarts the music after a race or a settings change.

#include "open_driftmoor/app/race_audio/audio_part.hpp"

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

// The song's stream stopped and its decoder released; the player stopped.
// Nothing without a music player, an output or a song.
void stop_music_song(RaceAudioComponents& audio);

}  // namespace open_driftmoor::app::audio
