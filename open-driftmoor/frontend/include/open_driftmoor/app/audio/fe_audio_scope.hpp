#pragma once

// The front end's audio loaders for a stretch of work: a window loop given
// its own audio (a test's stand-in) has every front-end sound, frame and
// click alike, go through it while it handles an event.

namespace open_driftmoor::app::race_start::audio {
class RaceAudioLoaders;
}

namespace open_driftmoor::app::audio {

// Puts `loaders` in the front end's loader slot (`set_fe_audio_loaders`)
// for its lifetime and puts back what was there; null leaves the slot.
class ScopedFeAudioLoaders {
 public:
  explicit ScopedFeAudioLoaders(race_start::audio::RaceAudioLoaders* loaders);
  ~ScopedFeAudioLoaders();
  ScopedFeAudioLoaders(const ScopedFeAudioLoaders&) = delete;
  ScopedFeAudioLoaders& operator=(const ScopedFeAudioLoaders&) = delete;

 private:
  race_start::audio::RaceAudioLoaders* previous_ = nullptr;
  bool set_ = false;
};

}  // namespace open_driftmoor::app::audio
