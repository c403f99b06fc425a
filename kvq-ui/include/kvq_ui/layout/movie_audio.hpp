#pragma once
// Front-end movie sound played through the mixer.

#include "kvq_audio/mixer/handle.hpp"
#include "kvq_ui/layout/movie.hpp"

namespace kvq_game::layout::movie_audio {

// `open` decodes the file's SCHl sound into one shared patch; `start` plays it
// with the movie's fixed start values at the given gain.
class MixerMovieSound final : public movie::MovieSound {
 public:
  explicit MixerMovieSound(kvq_audio::mixer::rt_cmd::MixerHandle mixer) : mixer_(std::move(mixer)) {}

  std::shared_ptr<const movie::MovieSoundBuffer> open(std::span<const std::uint8_t> file) override;
  std::uint32_t start(const std::shared_ptr<const movie::MovieSoundBuffer>& buffer, float gain,
                      const movie::MovieStartValues& values) override;
  void set_gain(std::uint32_t ticket, float gain) override;
  void stop(std::uint32_t ticket) override;

 private:
  kvq_audio::mixer::rt_cmd::MixerHandle mixer_;
};

// Decodes a movie's sound without an output: a movie opened before the
// menus' output exists keeps its sound buffer and is heard once an output
// is given to its advance. Starts nothing.
movie::MovieSound& movie_sound_decoder();

}  // namespace kvq_game::layout::movie_audio
