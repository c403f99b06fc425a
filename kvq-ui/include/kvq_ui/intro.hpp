#pragma once

// The player of one start-up movie: it keeps up to six decoded frames ahead
// of the picture, shows the newest frame whose time has come, passes over
// MADe frames and jumps to the next key frame when decoding falls behind.
// Decoding and skip requests come through callbacks, so the schedule is
// driven here and tested without a decoder.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "kvq_formats/mad.hpp"

namespace kvq_game::intro {

// A borrowed callable: no allocation, valid for the call it is passed to.
template <typename Signature>
class FunctionRef;
template <typename R, typename... Args>
class FunctionRef<R(Args...)> {
 public:
  template <typename F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef>)
  FunctionRef(F&& f) noexcept  // NOLINT: implicit on purpose
      : object_(const_cast<void*>(static_cast<const void*>(&f))),
        call_([](void* o, Args... args) -> R { return (*static_cast<std::remove_reference_t<F>*>(o))(args...); }) {}
  R operator()(Args... args) const { return call_(object_, args...); }

 private:
  void* object_;
  R (*call_)(void*, Args...);
};

enum class MoviePhase : std::uint8_t { Check = 0, Decode = 1, Drain = 2, Finish = 3, Done = 4 };

inline constexpr std::uint8_t kKeyFrame = 0;    // MADk
inline constexpr std::uint8_t kDeltaFrame = 1;  // MADm
inline constexpr std::uint8_t kEndFrame = 2;    // MADe: no other frame refers to it
inline constexpr std::size_t kMaxQueuedFrames = 6;
// A chunk due no more than this far ahead of the movie's time is late.
inline constexpr std::int32_t kLateMs = 66;
// |drift| from which the sync moves the movie's base time.
inline constexpr std::int32_t kDriftLimit = 265;
// The largest picture side a movie may claim.
inline constexpr std::int32_t kMaxMovieSide = 4096;
// A frame's RGBA bytes may be at most this many times the file's size: real
// key frames stay far below it, and a tiny file claiming a huge picture then
// never sizes six frame buffers.
inline constexpr std::uint64_t kMaxFrameBytesPerFileByte = kvq_formats::mad::kMaxPictureBytesPerFileByte;

struct MovieFrame {
  std::int32_t pts = 0;               // presentation time, ms
  std::vector<std::uint8_t> pixels;   // RGBA, rows from the top
};

struct MovieClock {
  std::int32_t now_ms = 0;  // the run's clock
  std::int32_t audio_ms = 0;
  bool audio_done = true;
};

struct MoviePlayback {
  std::optional<std::uint64_t> next_chunk;
  std::vector<std::uint8_t> kinds;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;  // start, end
  std::vector<std::uint8_t> file;
  kvq_formats::mad::MadDecoder decoder;
  // Queued frames in time order in slots [0, queued); the slots after them
  // and `shown` keep their buffers for reuse.
  std::array<MovieFrame, kMaxQueuedFrames> frames;
  std::size_t queued = 0;
  MovieFrame shown;  // the frame last taken
  std::int32_t base_ms = 0;
  std::int32_t last_audio_ms = 0;
  std::int32_t drift = 0;
  bool has_audio = false;
  std::uint32_t frame_duration = 0;  // ms, 16.16
  std::int32_t next_pts = 0;
  std::uint32_t pts_fraction = 0;
  std::uint32_t dropped = 0;
  std::uint32_t dropped_e = 0;
  bool skip_requested = false;
  MoviePhase phase = MoviePhase::Check;
  std::int32_t width = 0;   // from the header
  std::int32_t height = 0;
};

// Decodes chunk i into the buffer (resized as needed).
using DecodeFn = FunctionRef<void(std::uint64_t, std::vector<std::uint8_t>&)>;
using SkipFn = FunctionRef<bool()>;

// Splits the file into its MAD chunks and builds the decoder from the first
// one's header; the error text says why the movie cannot be played.
std::expected<MoviePlayback, std::string> open_movie_playback(std::vector<std::uint8_t> file,
                                                              const kvq_formats::mad::MadTables& tables);

// Chunk i's bytes and up to 64 after it (never past the file) through the
// decoder; a broken frame shows the previous picture again.
void decode_movie_chunk(MoviePlayback& playback, std::uint64_t chunk, std::vector<std::uint8_t>& pixels);

// One redraw's step; the frame to show now (valid until the next call, its
// pixels may be swapped out), or null.
MovieFrame* advance_movie_playback(MoviePlayback& playback, const MovieClock& clock, DecodeFn decode, SkipFn skip);

// Fills the queue with up to six frames, every kind decoded.
void prefill_movie_frames(MoviePlayback& playback, DecodeFn decode);

// Removes every queued frame due at `t_ms` and returns the newest of them.
MovieFrame* take_due_frame(MoviePlayback& playback, std::int32_t t_ms);

// The audio sync; the movie's time after it.
std::int32_t sync_movie_clock(MoviePlayback& playback, const MovieClock& clock);

}  // namespace kvq_game::intro
