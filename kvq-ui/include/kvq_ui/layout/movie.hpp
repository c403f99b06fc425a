#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "kvq_assets/game_data.hpp"
#include "kvq_formats/mad.hpp"
#include "kvq_renderer/images.hpp"
#include "kvq_renderer/scene.hpp"

// Looping MAD movies inside menu elements: opened from a file below FEData,
// advanced once per front-end frame into a texture, optionally with their
// own sound through the mixer.
namespace kvq_game::layout::screen {
struct Screen;
}

namespace kvq_game::layout::movie {

using kvq_renderer::images::ImageUpload;
using kvq_renderer::scene::TextureId;

// A movie's decoded sound, shared with the mixer; the sound service derives
// its own buffer from this.
class MovieSoundBuffer {
 public:
  virtual ~MovieSoundBuffer() = default;
  virtual std::uint32_t rate() const = 0;
  virtual std::uint32_t channels() const = 0;
};

// The values a movie's sound always starts with after its gain.
struct MovieStartValues {
  std::uint32_t value = 4096;
  std::array<std::uint8_t, 4> bytes{0, 1, 64, 127};
  friend bool operator==(const MovieStartValues&, const MovieStartValues&) = default;
};

// The set-gain command's kind on the mixer's ring.
inline constexpr std::uint8_t kSetGainCommand = 5;

// Movie sound through the mixer. `open` finds and decodes the file's sound
// stream (none when it has none); `start` answers the playing sound's ticket.
class MovieSound {
 public:
  virtual ~MovieSound() = default;
  virtual std::shared_ptr<const MovieSoundBuffer> open(std::span<const std::uint8_t> file) = 0;
  virtual std::uint32_t start(const std::shared_ptr<const MovieSoundBuffer>& buffer, float gain,
                              const MovieStartValues& values) = 0;
  virtual void set_gain(std::uint32_t ticket, float gain) = 0;
  virtual void stop(std::uint32_t ticket) = 0;
};

// Opens no sound: every movie plays silent (tests, and a run without output).
class NullMovieSound final : public MovieSound {
 public:
  std::shared_ptr<const MovieSoundBuffer> open(std::span<const std::uint8_t>) override { return nullptr; }
  std::uint32_t start(const std::shared_ptr<const MovieSoundBuffer>&, float, const MovieStartValues&) override {
    return 0;
  }
  void set_gain(std::uint32_t, float) override {}
  void stop(std::uint32_t) override {}
};

struct FrameChunk {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// A movie with sound decodes at most this many frames in one call and drops
// a larger backlog; a duration of 1/65536 ms would otherwise ask for millions.
inline constexpr std::uint64_t kMaxFramesPerCall = 64;

class FeMovie {
 public:
  FeMovie() = default;
  FeMovie(FeMovie&& o) noexcept;
  FeMovie& operator=(FeMovie&& o) noexcept;
  FeMovie(const FeMovie&) = delete;
  FeMovie& operator=(const FeMovie&) = delete;
  // Stops the sound when one plays.
  ~FeMovie();

  std::vector<std::uint8_t> file;
  std::vector<FrameChunk> chunks;
  kvq_formats::mad::MadDecoder decoder;
  std::uint64_t next_frame = 1;
  std::uint32_t frame_duration = 1;  // 1/65536 ms, never 0
  std::uint64_t time_accumulator = 0;  // 1/65536 ms
  float width = 0.0f, height = 0.0f;  // pixels
  std::shared_ptr<const MovieSoundBuffer> audio_buffer;
  std::uint32_t audio_ticket = 0;
  std::shared_ptr<MovieSound> audio_mixer;  // the output the sound plays on; none while silent
  TextureId texture = 0;
  bool level_known = false;
  std::uint8_t last_level = 0;  // 0..127
  bool wrapped = false;
  bool audio_enabled = false;
  std::vector<std::uint8_t> rgba;  // the frame buffer handed to the upload, kept between calls

 private:
  void stop_sound() noexcept;
};

// None when the file is missing or unreadable, the tables cannot be loaded
// (from the data root), the file has no frame, its first header is bad or
// the first frame is empty. `sound` opens the sound when `with_sound` is set;
// none plays silent.
std::optional<FeMovie> open_element_movie(ImageUpload& upload, const kvq_assets::GameDataRoot& root,
                                          std::string_view folder, std::string_view file, bool with_sound,
                                          MovieSound* sound);

// The same from the file's bytes and the decoder's tables.
std::optional<FeMovie> open_fe_movie_bytes(ImageUpload& upload, std::vector<std::uint8_t> bytes,
                                           const kvq_formats::mad::MadTables& tables, bool with_sound,
                                           MovieSound* sound);

// `output` none: no audio output, the movie plays silent and sends nothing.
void advance_fe_movie(FeMovie& movie, ImageUpload& upload, std::uint32_t elapsed_ms,
                      const std::shared_ptr<MovieSound>& output, std::uint8_t music_level);

// ---- a screen's element movies ----

// The element gets a player unless it already has one; a movie that cannot
// be opened leaves it without.
void start_element_movie(screen::Screen& screen, ImageUpload& upload, const kvq_assets::GameDataRoot& root,
                         std::uint64_t element, std::string_view folder, std::string_view file,
                         std::uint8_t flag, MovieSound* sound);

// Every movie of the screen and of each screen chained behind it (panels are
// not visited), and the era movie once its final stage began.
void update_screen_movies(screen::Screen& screen, ImageUpload& upload, std::uint32_t step_ms,
                          const std::shared_ptr<MovieSound>& output, std::uint8_t music_level);

// A movie's image handle and four status bytes: `next_frame`'s low 32 bits,
// little-endian.
struct MovieStatus {
  TextureId image = 0;
  std::array<std::uint8_t, 4> status{};
  friend auto operator<=>(const MovieStatus&, const MovieStatus&) = default;
};
MovieStatus movie_status_word(const FeMovie& movie) noexcept;

struct MovieElements {
  std::vector<MovieStatus> status_words;
  std::uint32_t picture_clock = 0;
};
MovieElements collect_movie_elements(const screen::Screen& screen);

}  // namespace kvq_game::layout::movie
