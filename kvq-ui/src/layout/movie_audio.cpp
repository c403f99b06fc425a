/*
 * Connects movies to the mixer: open decodes a movie file's sound into a patch, start plays that
 * patch and returns a ticket, and set_gain and stop address the playing sound by that ticket. With
 * no mixer handle, decoding still works and the playing calls do nothing.
 */
#include "kvq_ui/layout/movie_audio.hpp"

#include "kvq_audio/movie_sound.hpp"

namespace kvq_game::layout::movie_audio {

namespace {

namespace rt = kvq_audio::mixer::rt_cmd;

// The decoded sound as the movie holds it: the mixer's patch with its format.
class PatchBuffer final : public movie::MovieSoundBuffer {
 public:
  explicit PatchBuffer(kvq_audio::mixer::patch::SharedPatch patch) : patch_(std::move(patch)) {}
  std::uint32_t rate() const override { return patch_->sample_rate; }
  std::uint32_t channels() const override { return patch_->channels; }
  const kvq_audio::mixer::patch::SharedPatch& patch() const { return patch_; }

 private:
  kvq_audio::mixer::patch::SharedPatch patch_;
};

}  // namespace

// Null means the file gave no decodable sound; the movie then plays silently.
std::shared_ptr<const movie::MovieSoundBuffer> MixerMovieSound::open(std::span<const std::uint8_t> file) {
  auto sound = kvq_audio::movie_sound::decode_fe_movie_sound(file);
  if (!sound) return nullptr;
  return std::make_shared<PatchBuffer>(kvq_audio::movie_sound::movie_sound_patch(std::move(*sound)));
}

std::uint32_t MixerMovieSound::start(const std::shared_ptr<const movie::MovieSoundBuffer>& buffer, float gain,
                                     const movie::MovieStartValues& values) {
  // The cast gives null for a null buffer and for one made by another MovieSoundBuffer class,
  // since those carry no patch to play. Ticket 0 is returned without a start.
  const auto* own = dynamic_cast<const PatchBuffer*>(buffer.get());
  if (own == nullptr || !mixer_) return 0;
  rt::PatchStart start;
  start.patch = own->patch();
  start.volume = gain;
  // Pitch is 16 bits wide in the command, so a larger value is held at 65535 and does not wrap:
  // 70000 would otherwise become 4464.
  start.pitch = static_cast<std::uint16_t>(values.value > 0xFFFF ? 0xFFFF : values.value);
  start.looping = values.bytes[0] != 0;
  start.pausable = values.bytes[1] != 0;
  start.bend = values.bytes[2];
  start.key = values.bytes[3];
  return rt::audio_start_patch(*mixer_, std::move(start));
}

void MixerMovieSound::set_gain(std::uint32_t ticket, float gain) {
  if (!mixer_) return;
  // The command carries volume and pitch together, so a gain change sends the same fixed pitch
  // values along with it.
  rt::audio_send_command(*mixer_, rt::SetVolumePitch{ticket, gain, 4096, 64});
}

void MixerMovieSound::stop(std::uint32_t ticket) {
  if (mixer_) rt::audio_stop(*mixer_, ticket);
}

movie::MovieSound& movie_sound_decoder() {
  // Without a mixer its start, gain and stop send nothing; it holds no state.
  static MixerMovieSound decoder{kvq_audio::mixer::rt_cmd::MixerHandle{}};
  return decoder;
}

}  // namespace kvq_game::layout::movie_audio
