/*
 * Copies the five volume settings into audio levels, capping each at 127 (200 gives 127), and
 * passes the quality value through unchanged.
 */
#include "open_driftmoor/app/race_audio/audio_part.hpp"

#include <algorithm>

namespace open_driftmoor::app::race_audio {

AudioLevels audio_levels_of(const kvq_audio::music::AudioSettings& s) noexcept {
  const auto level = [](std::uint8_t v) { return std::min<std::uint8_t>(v, 127); };
  return AudioLevels{level(s.music), level(s.sfx), level(s.engine), level(s.speech), level(s.ambient), s.quality};
}

}  // namespace open_driftmoor::app::race_audio
