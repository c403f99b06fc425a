#pragma once

// The race tick's sound service on the race audio: each odd tick gathers the
// race audio's view of the race state and runs the audio tick; the offline
// dump's tick runs after each race tick. Installed only where an audio output
// exists; the null sound stays the default everywhere else.

#include <cstdint>
#include <memory>
#include <vector>

#include "open_driftmoor/app/race_audio/binding.hpp"
#include "open_driftmoor/app/race_audio/race_view.hpp"
#include "open_driftmoor/app/services/sound.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::race_audio {

class AudioRaceSound final : public services::RaceSound {
 public:
  // `app` outlives the service (it owns it).
  AudioRaceSound(const state::AppState& app, RaceAudioBinding binding);

  void race_audio_tick(std::uint64_t tick) override;
  bool has_audio_dump() const override;
  void dump_audio_tick() override;

  RaceAudioBinding& binding() noexcept { return binding_; }

 private:
  const state::AppState& app_;
  RaceAudioBinding binding_;
  RaceAudioViewStore store_;
  std::vector<TyreListEntry> tyres_;
};

// Installs the race audio over `components` as the race's sound when they
// hold an audio output; without one the service is left as it is. True when
// installed.
bool install_race_sound(state::AppState& app, RaceAudioComponents components, AudioLevels levels = {});

}  // namespace open_driftmoor::app::race_audio
