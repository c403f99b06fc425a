/*
 * Builds AudioSettings from a key/value text table, either passed in or loaded from a folder.
 * Numbers that are missing or malformed fall back to a default instead of failing.
 */
#include "kvq_audio/music.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include "kvq_formats/level_files.hpp"

namespace kvq_audio::music {

namespace fetxt = kvq_formats::fetxt;

namespace {

// An optional "+" then digits only, within `max`.
std::optional<std::uint64_t> read_number(std::string_view text, std::uint64_t max) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(ch - '0');
    // Tested after each digit, so a long digit string stops early and v cannot overflow with the
    // limits used here.
    if (v > max) return std::nullopt;
  }
  return v;
}

std::uint8_t level(const fetxt::FeTextTable& table, std::string_view key, std::uint8_t fallback) {
  const auto v = fetxt::fetxt_get(table, key);
  if (!v) return fallback;
  // A value over 255 counts as malformed: "300" gives the fallback, not 255.
  return static_cast<std::uint8_t>(read_number(*v, 255).value_or(fallback));
}

}  // namespace

AudioSettings audio_settings_from_table(const fetxt::FeTextTable& table) {
  AudioSettings s;
  if (const auto v = fetxt::fetxt_get(table, "playlist")) {
    s.playlist = kvq_formats::level_files::parse_uint_list(*v);
  }
  if (s.playlist.empty()) {
    for (std::uint64_t i = 0; i < kDefaultPlaylistSongs; ++i) s.playlist.push_back(i);
  }
  std::uint64_t limit = s.playlist.size();
  if (const auto v = fetxt::fetxt_get(table, "numplaylistsongs")) {
    limit = read_number(*v, UINT32_MAX).value_or(limit);
  }
  limit = std::min<std::uint64_t>(limit, kMaxPlaylistSongs);
  // The limit can shorten the list but not pad it: with 10 songs, 4 keeps the first four and 0
  // empties the list, while a limit above the length changes nothing.
  if (limit <= s.playlist.size()) s.playlist.resize(static_cast<std::size_t>(limit));
  // Text other than exactly "0" turns this on; without the key the struct's default stays.
  if (const auto v = fetxt::fetxt_get(table, "randomplaylist")) s.random = *v != "0";
  s.music = level(table, "musiclevel", 127);
  s.sfx = level(table, "sfxlevel", 127);
  s.engine = level(table, "enginelevel", 127);
  s.speech = level(table, "speechlevel", 127);
  s.ambient = level(table, "ambientlevel", 127);
  s.quality = level(table, "audioquality", 0);
  return s;
}

AudioSettings read_audio_settings(const std::filesystem::path& folder) {
  return audio_settings_from_table(fetxt::load_fe_txt(folder));
}

}  // namespace kvq_audio::music
