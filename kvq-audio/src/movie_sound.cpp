/*
 * Turns a movie's bytes into a playable mixer patch in two steps: the first gathers and decodes
 * the audio, the second wraps the decoded sound at full volume with the movie priority.
 */
#include "kvq_audio/movie_sound.hpp"

#include <memory>
#include <utility>
#include <vector>

#include "kvq_formats/mad.hpp"
#include "kvq_formats/schl.hpp"

namespace kvq_audio::movie_sound {

std::optional<DecodedSound> decode_fe_movie_sound(std::span<const std::uint8_t> movie) {
  const std::vector<std::uint8_t> sound = kvq_formats::mad::collect_movie_audio(movie);
  const auto header = kvq_formats::schl::parse_schl_header(sound);
  // A bad header and a failed decode look the same to the caller: nullopt.
  if (!header) return std::nullopt;
  auto decoded = kvq_formats::schl::decode_schl_stream(*header, sound);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

mixer::patch::SharedPatch movie_sound_patch(DecodedSound sound) {
  mixer::patch::Patch p = mixer::patch::patch_from_bank(std::move(sound));
  p.volume = 1.0f;
  p.priority = kMoviePriority;
  return std::make_shared<const mixer::patch::Patch>(std::move(p));
}

}  // namespace kvq_audio::movie_sound
