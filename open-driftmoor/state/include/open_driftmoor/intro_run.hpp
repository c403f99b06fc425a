#pragma once

// The start-up movies: the run that plays the title's two movies full screen
// with their sound, one after the other, one step a redraw. While it plays
// the run owns the renderer front; the window loop hands it back once the
// run reports that it is finished.

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "kvq_assets/game_data.hpp"
#include "kvq_audio/mixer/handle.hpp"
#include "kvq_formats/mad.hpp"
#include "kvq_ui/intro.hpp"
#include "kvq_renderer/camera.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_renderer/sprite.hpp"

namespace open_driftmoor::intro_run {

// The window as the run sees it.
class MovieWindow {
 public:
  virtual ~MovieWindow() = default;
  virtual void request_redraw() = 0;
};

// The audio output as the run sees it.
class MovieAudio {
 public:
  virtual ~MovieAudio() = default;
  virtual bool usable() const = 0;
  // Decodes the movie's SCHl stream and starts it at gain 1.0; none when the
  // movie has no sound or it does not decode.
  virtual std::optional<std::uint32_t> start_movie_sound(std::span<const std::uint8_t> movie) = 0;
  virtual bool stream_finished(std::uint32_t ticket) = 0;
  // The position the sound reports and the output's buffered time, in ms.
  virtual std::int64_t stream_position_ms(std::uint32_t ticket) = 0;
  virtual std::int64_t stream_play_position_ms() = 0;
  virtual void stop(std::uint32_t ticket) = 0;
};

// The real one over the mixer.
class MixerMovieAudio final : public MovieAudio {
 public:
  explicit MixerMovieAudio(kvq_audio::mixer::rt_cmd::MixerHandle mixer) : mixer_(std::move(mixer)) {}
  // A mixer without a device (none could be opened, or a muted run) mixes
  // only when a command is posted: a movie's sound never plays out there,
  // so the movie goes by its own clock.
  bool usable() const override { return mixer_ != nullptr && !mixer_->offline; }
  std::optional<std::uint32_t> start_movie_sound(std::span<const std::uint8_t> movie) override;
  bool stream_finished(std::uint32_t ticket) override;
  std::int64_t stream_position_ms(std::uint32_t ticket) override;
  std::int64_t stream_play_position_ms() override;
  void stop(std::uint32_t ticket) override;

 private:
  kvq_audio::mixer::rt_cmd::MixerHandle mixer_;
};

using Clock = std::function<std::chrono::steady_clock::time_point()>;

inline constexpr std::uint32_t kSettleRedraws = 3;
inline constexpr std::array<std::string_view, 2> kStartupMovies{"orvel-av.mad", "zeZI-av.mad"};

struct IntroRun {
  kvq_renderer::front::RendererFront renderer;
  std::optional<kvq_game::intro::MoviePlayback> playback;
  std::deque<std::filesystem::path> queue;
  std::optional<kvq_formats::mad::MadTables> tables;
  std::deque<std::uint8_t> skip_input;  // posted by the window loop; nonzero is a request
  bool has_texture = false;
  std::uint32_t texture_id = 0;
  std::uint32_t texture_width = 0;
  std::uint32_t texture_height = 0;
  std::chrono::steady_clock::time_point started_at;
  std::shared_ptr<MovieWindow> window;
  std::array<std::uint8_t, 4> buttons_held{};  // left, right, middle, other
  std::uint32_t settle = 0;
  bool audio_started = false;
  std::uint32_t audio_ticket = 0;
  std::int32_t movie_width = 0;
  std::int32_t movie_height = 0;
  bool playing = false;
  Clock clock;  // the steady clock unless a test gives one
  kvq_renderer::front::ImageLevels frame_image;  // reused for every texture write
};

// Queues the movies found, reads the decoder's tables and asks for a redraw.
IntroRun list_startup_movies(std::shared_ptr<MovieWindow> window, kvq_renderer::front::RendererFront renderer,
                             const kvq_assets::GameDataRoot& root, Clock clock = {});

// One redraw; true once the run is finished.
bool play_startup_movies(IntroRun& run, MovieAudio* audio, const kvq_renderer::camera::Camera& target);

// Pops one posted byte; a request when it is nonzero or a button is held.
bool movie_skip_requested(IntroRun& run);

// The movie's picture at twice its size in the middle of the 640 x 480
// layout, pillarboxed on screens wider than 4:3.
kvq_renderer::sprite::Sprite movie_sprite(std::uint32_t texture, std::uint32_t width, std::uint32_t height,
                                          std::uint32_t surface_width, std::uint32_t surface_height);

}  // namespace open_driftmoor::intro_run
