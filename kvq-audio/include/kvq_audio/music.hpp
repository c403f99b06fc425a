#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "kvq_formats/fetxt.hpp"

// The audio keys of fe.txt: the music playlist, its order, the five sound
// levels and the audio quality. Levels stand as read (0..255); their users
// clamp.
namespace kvq_audio::music {

inline constexpr std::size_t kDefaultPlaylistSongs = 11;
inline constexpr std::uint32_t kMaxPlaylistSongs = 128;

struct AudioSettings {
  std::vector<std::uint64_t> playlist;
  bool random = false;
  std::uint8_t music = 127;
  std::uint8_t sfx = 127;
  std::uint8_t engine = 127;
  std::uint8_t speech = 127;
  std::uint8_t ambient = 127;
  std::uint8_t quality = 0;
  friend bool operator==(const AudioSettings&, const AudioSettings&) = default;
};

AudioSettings audio_settings_from_table(const kvq_formats::fetxt::FeTextTable& table);
// fe.txt of the folder, with the command line's override lines; never fails.
AudioSettings read_audio_settings(const std::filesystem::path& folder);

}  // namespace kvq_audio::music
