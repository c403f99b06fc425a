#pragma once

// The race tick's sound service on the race audio: each odd tick gathers the
// race audio's view of the race state and runs the audio tick; the offline
// dump's tick runs after each race tick. The null sound stays the default of
// a new application state; a race installs this one with or without an audio
// output, because the audio tick draws the physics generator (the body-roll
// loop) whether or not anything can be heard.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "open_driftmoor/app/glue/pa_trace/trace_files.hpp"
#include "open_driftmoor/app/race_audio/binding.hpp"
#include "open_driftmoor/app/race_audio/race_view.hpp"
#include "open_driftmoor/app/services/sound.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::race_audio {

class AudioRaceSound final : public services::RaceSound {
 public:
  // `app` outlives the service (it owns it). The tick takes the sky's flash
  // event out of it; everything else it only reads.
  AudioRaceSound(state::AppState& app, RaceAudioBinding binding);

  void race_audio_tick(std::uint64_t tick) override;
  bool has_audio_dump() const override;
  void dump_audio_tick() override;
  void stop_race_audio() override;
  // The music resumes only while the player's car and progress record exist.
  void pause_race_audio(bool paused, bool quit_to_results) override;
  void reopen_fe_sound() override;
  void stop_music_song() override;
  // The race end's and the racers' calls, each on its component.
  bool has_audio_output() const override;
  bool has_speech_player() const override;
  bool has_music_player() const override;
  bool speech_busy() const override;
  void say_speech_id(std::uint32_t id) override;
  // A jingle's playlist ("win*", "lose*"), played once.
  void music_set_playlist(std::string_view pattern) override;
  bool speech_ready() const override;
  void queue_speech(std::string_view bank, bool priority) override;

  RaceAudioBinding& binding() noexcept { return binding_; }

 private:
  state::AppState& app_;
  mutable RaceAudioBinding binding_;  // speech_busy asks the speech player, which updates itself
  RaceAudioViewStore store_;
  std::vector<TyreListEntry> tyres_;
  std::vector<glue::pa_trace::trace_files::SoundCommandRow> rows_;

  // The tick's race sound commands into the loops trace (KVQ_PA_LOOPS).
  void trace_tick_sounds(const RaceAudioView& view);
};

// Installs the race audio over `components` as the race's sound. Without an
// audio output it posts nothing but draws the same numbers. True when the
// components hold an output.
bool install_race_sound(state::AppState& app, RaceAudioComponents components, AudioLevels levels = {});

}  // namespace open_driftmoor::app::race_audio
