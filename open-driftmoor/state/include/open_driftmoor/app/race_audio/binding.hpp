#pragma once

// The race's sound on the audio engine: the race audio tick, the offline
// audio dump's tick, speech, one-shot effect patches and the music
// playlists, each on the component that serves it. Without a component its
// calls do nothing (and `speech_busy` answers no).

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "kvq_audio/mixer/rt_cmd.hpp"
#include "open_driftmoor/app/audio.hpp"
#include "open_driftmoor/app/race_audio/audio_part.hpp"
#include "open_driftmoor/app/race_audio/view.hpp"

namespace open_driftmoor::app::race_audio {

class RaceAudioBinding {
 public:
  explicit RaceAudioBinding(RaceAudioComponents components, AudioLevels levels = {});

  void tick(const RaceAudioView& view, std::uint16_t view_kind, std::vector<TyreListEntry>& tyres);
  // One game tick of the offline dump, after each race tick.
  void dump_tick(std::uint64_t game_tick);

  void queue_speech(std::string_view bank, bool priority);
  void say_speech_id(std::uint32_t id);
  bool speech_busy();
  void speech_stop();

  // None without an audio output.
  std::optional<kvq_audio::mixer::rt_cmd::SoundTicket> start_patch(kvq_audio::mixer::rt_cmd::PatchStart start);
  void stop_patch(kvq_audio::mixer::rt_cmd::SoundTicket ticket);

  // A playlist by name pattern ("win*", "lose*"); the music draws its own numbers.
  void set_playlist(std::string_view pattern, std::uint8_t mode);

  // The race audio's stop, its per-frame pause and the front end's reopen.
  void stop_race_audio();
  void pause_race_audio(const audio::PauseInput& input);
  void reopen_fe_sound();
  // The playing song stopped and its stream released (nothing without music).
  void stop_music_song();

  RaceAudioState& state() noexcept { return state_; }
  RaceAudioComponents& components() noexcept { return audio_; }
  const RaceAudioComponents& components() const noexcept { return audio_; }

 private:
  RaceAudioComponents audio_;
  RaceAudioState state_;
};

}  // namespace open_driftmoor::app::race_audio
