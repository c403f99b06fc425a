#pragma once

// The program's race-sound loaders: the audio engine's own, over the
// platform's default output device and the process's audio switches. A
// start whose device cannot open runs muted: the reason is logged once
// (WARN "audio disabled") and the race gets a mixer without a device, which
// later launches keep, so the race sounds still load and tick. A
// re-simulation opens no sound at all.

#include <expected>

#include "kvq_platform/audio.hpp"
#include "kvq_platform/env.hpp"
#include "open_driftmoor/app/race_start/audio.hpp"

namespace open_driftmoor::app::race_start::audio {

class DeviceAudioLoaders final : public RaceAudioLoaders {
 public:
  DeviceAudioLoaders(kvq_platform::audio::AudioHost& host, const kvq_platform::env::Environment& env, bool resim)
      : host_(host), env_(env), resim_(resim) {}
  std::expected<ka::mixer::output::AudioOutput, Error> start_output() override;
  // The platform's default input device when KVQ_MIC asks for it; a
  // re-simulation opens none.
  std::optional<ka::voicechat::capture::VoiceCapture> voice_capture() override;

 private:
  kvq_platform::audio::AudioHost& host_;
  const kvq_platform::env::Environment& env_;
  bool resim_;
};

// The process's loaders over SDL2's audio, made on the first call; `resim`
// of the first call holds for the process.
RaceAudioLoaders& program_audio_loaders(bool resim);

}  // namespace open_driftmoor::app::race_start::audio
