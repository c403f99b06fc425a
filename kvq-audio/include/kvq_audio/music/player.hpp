#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kvq_audio/mixer/output.hpp"
#include "kvq_audio/music.hpp"
#include "kvq_audio/music/stream.hpp"
#include "kvq_base/error.hpp"

// The music player: a play order of song numbers, one song streamed at a
// time, fades on switches and stops, the music level, and the next song when
// one ends. It lives on the main thread.
namespace kvq_audio::music::player {

inline constexpr std::size_t kMaxSelectedSongs = 128;
inline constexpr std::uint32_t kDefaultMusicScale = 80;
inline constexpr std::uint8_t kMaxLevel = 127;

// A source of draws for the shuffles.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual std::int32_t next() = 0;
};

// The player's own generator, so that whether music plays never changes the
// race's draws: each draw is the generator's next value plus the wall-clock
// milliseconds since 1970 (wrapping; the value alone before 1970).
class MusicRandom final : public RandomSource {
 public:
  MusicRandom();  // seeded from the clock
  explicit MusicRandom(std::uint64_t seed) : state_(seed) {}
  std::int32_t next() override;
  std::uint32_t next_value() noexcept;  // the generator alone

 private:
  std::uint64_t state_;
};

enum class MusicStateKind : std::uint8_t { Steady, FadingOut, Switching };
struct MusicState {
  MusicStateKind kind = MusicStateKind::Steady;
  std::size_t target = 0;  // Switching only
  friend bool operator==(const MusicState&, const MusicState&) = default;
};

struct MusicPlayer {
  std::filesystem::path music_dir;
  std::vector<std::string> songs;
  std::vector<std::size_t> playlist;
  std::vector<std::size_t> order;  // never shortened; order_len entries form the order
  std::size_t order_len = 0;
  std::size_t current = 0;
  MusicState state;
  std::optional<stream::MusicStream> stream;
  bool starting = false;
  std::uint8_t start_level = 0;
  bool active = false;
  bool music_on = false;
  bool random_setting = false;
  bool shuffle_override = false;
  bool shuffle = false;
  std::uint8_t music_level = 127;
  std::uint32_t music_scale = kDefaultMusicScale;
  std::uint32_t fade_ms = 0;
  // Released songs' decoders, joined by the tick once ended and all when the
  // player goes.
  std::vector<stream::MusicDecoder> retired;
};

// `replay_active`: the scale comes from replay.spl instead of game.spl.
std::expected<MusicPlayer, kvq_base::Error> open_music_player(const std::filesystem::path& music_dir,
                                                              const std::filesystem::path& sounds_dir,
                                                              const AudioSettings& settings, bool replay_active);

using mixer::output::AudioOutput;

void music_play_all(MusicPlayer& p, AudioOutput& out, RandomSource& random);
bool music_play(MusicPlayer& p, AudioOutput& out, RandomSource& random);
void music_set_playlist(MusicPlayer& p, AudioOutput& out, std::string_view pattern, std::uint8_t mode,
                        RandomSource& random);
void music_stop(MusicPlayer& p, AudioOutput& out);
void music_fade(MusicPlayer& p, AudioOutput& out, std::uint32_t ms);
void music_set_level(MusicPlayer& p, AudioOutput& out, std::uint8_t level, RandomSource& random);
void music_switch(MusicPlayer& p, AudioOutput& out, RandomSource& random);
void music_tick(MusicPlayer& p, AudioOutput& out, RandomSource& random);

// (level x scale) >> 7 in 64 bits, at most 127.
std::uint8_t effective_level(std::uint8_t level, std::uint32_t scale) noexcept;
bool music_audible(std::uint8_t level, std::uint32_t scale) noexcept;
// The level itself for win/lose/vic songs, else the effective level; at most 127.
std::uint8_t song_volume(std::string_view name, std::uint8_t level, std::uint32_t scale);

// Both lower-cased; "?" one character, "*" any run; the whole name.
bool song_name_matches(std::string_view name, std::string_view pattern);
// "prefix-title-artist" into the title and the artist, trimmed.
std::pair<std::string, std::string> split_song_title(std::string_view name);

std::expected<std::vector<std::string>, kvq_base::Error> list_music_songs(const std::filesystem::path& music_dir);
// Each entry's size x 10 / 348.
std::expected<std::vector<std::uint32_t>, kvq_base::Error> music_song_lengths(
    const std::filesystem::path& music_dir);

}  // namespace kvq_audio::music::player
