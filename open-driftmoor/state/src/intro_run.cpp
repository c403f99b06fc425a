/*
 * Plays the start-up movies one after another, driven by one call to play_startup_movies per
 * redraw. list_startup_movies fills the queue and loads the decoder tables; each movie is then
 * opened, held for a few redraws, prefilled, started together with its sound and advanced against
 * a clock until it is done. IntroRun carries all state between calls, including the one texture
 * that frames are written to. The MixerMovieAudio methods adapt the mixer to what the player asks
 * of its sound.
 */
#include "open_driftmoor/intro_run.hpp"

#include "kvq_assets/game_data.hpp"
#include "kvq_audio/movie_sound.hpp"
#include "kvq_base/log.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_renderer/kvq_renderer.hpp"

namespace open_driftmoor::intro_run {

KVQ_LOG_TARGET("open_driftmoor::intro_run");

namespace rt = kvq_audio::mixer::rt_cmd;
namespace intro = kvq_game::intro;
namespace rf = kvq_renderer::front;

std::optional<std::uint32_t> MixerMovieAudio::start_movie_sound(std::span<const std::uint8_t> movie) {
  if (!mixer_) return std::nullopt;
  auto sound = kvq_audio::movie_sound::decode_fe_movie_sound(movie);
  if (!sound) return std::nullopt;
  rt::PatchStart start;
  start.patch = kvq_audio::movie_sound::movie_sound_patch(std::move(*sound));
  start.volume = 1.0f;
  return rt::audio_start_patch(*mixer_, std::move(start));
}

// Without a mixer a stream counts as finished, so nothing waits for sound that cannot play.
bool MixerMovieAudio::stream_finished(std::uint32_t ticket) { return !mixer_ || !rt::audio_is_playing(*mixer_, ticket); }

std::int64_t MixerMovieAudio::stream_position_ms(std::uint32_t ticket) {
  if (!mixer_) return 0;
  const auto [known, ms] = rt::voice_play_ms(*mixer_, ticket);
  // A ticket the mixer doesn't know reads as position 0.
  return known ? static_cast<std::int64_t>(std::min<std::uint64_t>(ms, INT32_MAX)) : 0;
}

std::int64_t MixerMovieAudio::stream_play_position_ms() {
  if (!mixer_) return 0;
  return static_cast<std::int64_t>(std::min<std::uint64_t>(rt::audio_output_delay_ms(*mixer_), INT32_MAX));
}

void MixerMovieAudio::stop(std::uint32_t ticket) {
  if (mixer_) rt::audio_stop(*mixer_, ticket);
}

namespace {

std::chrono::steady_clock::time_point now_of(const IntroRun& run) {
  return run.clock ? run.clock() : std::chrono::steady_clock::now();
}

std::int32_t run_ms(const IntroRun& run) {
  const auto since = now_of(run) - run.started_at;
  // A clock that reads earlier than the start counts as 0 ms.
  if (since.count() < 0) return 0;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs);
  // Whole seconds and the remainder are converted apart: 2.5 s gives 2 * 1000 + 500 = 2500.
  const std::int64_t ms = secs.count() * 1000 + nanos.count() / 1'000'000;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(ms));
}

std::int32_t clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// On failure run.playback is left as it was; the caller relies on it staying empty to move on to
// the next movie.
bool open_movie(IntroRun& run, const std::filesystem::path& path) {
  if (!run.tables) return false;
  auto file = kvq_formats::files::read_file(path);
  if (!file) return false;
  auto pb = intro::open_movie_playback(std::move(*file), *run.tables);
  if (!pb) return false;
  // The size is read before the playback is moved into the run.
  run.movie_width = pb->width;
  run.movie_height = pb->height;
  run.playback = std::move(*pb);
  return true;
}

// Needs an open playback, whose decoder supplies the frame size. The first frame of a movie
// creates the texture and later ones overwrite it.
void show_frame(IntroRun& run, intro::MovieFrame& frame) {
  const auto& dec = run.playback->decoder;
  auto& image = run.frame_image;
  image.levels.resize(1);
  image.width = dec.width;
  image.height = dec.height;
  // The frame's buffer goes in and comes back, so nothing is copied here.
  std::swap(image.levels[0], frame.pixels);
  if (run.has_texture) {
    rf::update_image_levels(run.renderer, run.texture_id, image);
  } else {
    run.texture_id = rf::upload_image(run.renderer, image);
    run.texture_width = dec.width;
    run.texture_height = dec.height;
    run.has_texture = true;
  }
  // Hands the pixel buffer back to the frame, so the playback can decode into it again.
  std::swap(image.levels[0], frame.pixels);
}

// Leaves has_texture set; the drawing code also checks for a playback, so the old picture isn't
// shown after this.
void close_movie(IntroRun& run, MovieAudio* audio) {
  if (run.audio_started && audio) audio->stop(run.audio_ticket);
  KVQ_INFO("start-up movie over", field("dropped", run.playback->dropped));
  run.playback.reset();
  run.audio_started = false;
  run.playing = false;
}

}  // namespace

IntroRun list_startup_movies(std::shared_ptr<MovieWindow> window, rf::RendererFront renderer,
                             const kvq_assets::GameDataRoot& root, Clock clock) {
  IntroRun run;
  const auto folder = kvq_assets::fe_data_dir(root) / "Movies";
  // Movies are queued in the order of kStartupMovies, and one that isn't found is left out without
  // a warning.
  for (auto name : kStartupMovies)
    if (auto path = kvq_formats::files::find_file_nocase(folder, name)) run.queue.push_back(*path);
  // Without the tables every open_movie fails, so the queue simply runs empty and start-up goes
  // on.
  if (auto tables = kvq_formats::mad::load_mad_tables(root.path)) run.tables = std::move(*tables);
  else
    KVQ_WARN("start-up movies: the decoder's tables could not be read (madtables.bin / kvq5.exe)");
  run.window = std::move(window);
  if (run.window) run.window->request_redraw();
  run.renderer = std::move(renderer);
  run.clock = std::move(clock);
  // Taken last and through now_of, so the start time comes from the same clock that run_ms reads
  // later.
  run.started_at = now_of(run);
  return run;
}

// Takes at most one queued input per call, even if it is zero, so a press further back is seen on
// a later call. A held button asks for a skip on every call.
bool movie_skip_requested(IntroRun& run) {
  bool request = false;
  if (!run.skip_input.empty()) {
    request = run.skip_input.front() != 0;
    run.skip_input.pop_front();
  }
  for (auto held : run.buttons_held) request = request || held != 0;
  return request;
}


kvq_renderer::sprite::Sprite movie_sprite(std::uint32_t texture, std::uint32_t width, std::uint32_t height,
                                          std::uint32_t surface_width, std::uint32_t surface_height) {
  const float aspect = static_cast<float>(surface_width) / static_cast<float>(surface_height == 0 ? 1 : surface_height);
  float s = 1.0f, o = 0.0f;
  // On a surface wider than 4:3 the picture keeps a centred 4:3 area. At 16:9, s = 0.75 and o =
  // 0.125, so a 320x240 movie starts at x = 0.125 and is 1.333 by 1.0 surface heights, which is
  // exactly that area.
  if (aspect > 4.0f / 3.0f) {
    s = (4.0f / 3.0f) / aspect;
    o = (1.0f - s) / 2.0f;
  }
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  kvq_renderer::sprite::Sprite sp;
  sp.texture = texture;
  sp.pos = {((320.0f - w) / 640.0f) * s + o, (240.0f - h) / 480.0f};
  sp.size = {2.0f * w / 480.0f, 2.0f * h / 480.0f};
  sp.uv = {0.0f, 0.0f, 1.0f, 1.0f};
  sp.colour = {1.0f, 1.0f, 1.0f, 1.0f};
  sp.anchor = {0.5f, 0.5f};
  return sp;
}

// Returns true only when the queue is empty and no movie is open, and submits nothing on that
// call. Otherwise it submits one frame, asks for another redraw and returns false.
bool play_startup_movies(IntroRun& run, MovieAudio* audio, const kvq_renderer::camera::Camera& target) {
  if (!run.playback && run.settle == 0) {
    if (run.queue.empty()) {
      run.skip_input.clear();
      return true;
    }
    const auto path = run.queue.front();
    run.queue.pop_front();
    run.audio_started = false;
    run.playing = false;
    if (open_movie(run, path)) {
      run.settle = kSettleRedraws;
      // The texture belongs to the previous movie, so the screen stays black until this movie's
      // first frame arrives.
      run.has_texture = false;
    } else {
      KVQ_WARN("start-up movie unreadable, skipped", field("path", path.string()));
    }
  }
  // The call that opened the movie already counts as one: with a settle count of 2, playback would
  // start on the third call.
  if (run.settle > 0) {
    --run.settle;
  } else if (run.playback) {
    auto& pb = *run.playback;
    auto decode = [&pb](std::uint64_t i, std::vector<std::uint8_t>& px) { intro::decode_movie_chunk(pb, i, px); };
    if (!run.playing) {
      run.playing = true;
      intro::prefill_movie_frames(pb, decode);
      if (audio && audio->usable())
        if (auto ticket = audio->start_movie_sound(pb.file)) {
          run.audio_ticket = *ticket;
          run.audio_started = true;
        }
      // The time base is set after prefilling and starting the sound, so the time those took isn't
      // counted as movie time.
      pb.base_ms = run_ms(run);
      pb.last_audio_ms = 0;
      pb.drift = 0;
      pb.has_audio = run.audio_started;
      pb.skip_requested = false;
    }
    intro::MovieClock clock{run_ms(run), 0, true};
    if (run.audio_started && audio && !audio->stream_finished(run.audio_ticket)) {
      // Takes the output delay off the played position to get what is heard now: 500 ms played
      // with 40 ms of delay gives 460. Early on this can be negative.
      clock.audio_ms = clamp32(audio->stream_position_ms(run.audio_ticket) - audio->stream_play_position_ms());
      clock.audio_done = false;
    }
    auto skip = [&run] { return movie_skip_requested(run); };
    // No frame means nothing new is due, and the texture keeps the last picture.
    if (intro::MovieFrame* frame = intro::advance_movie_playback(pb, clock, decode, skip)) show_frame(run, *frame);
    if (pb.phase == intro::MoviePhase::Done) close_movie(run, audio);
  }
  auto scene = kvq_renderer::scene::default_scene();
  scene.clear_colour = {0.0, 0.0, 0.0, 1.0};
  if (run.has_texture && run.playback)
    scene.sprites.push_back(movie_sprite(run.texture_id, run.texture_width, run.texture_height,
                                         run.renderer.surface_width, run.renderer.surface_height));
  if (auto error = kvq_renderer::submit_frame(run.renderer, scene, target))
    KVQ_ERROR("start-up movie render failed", field("error", error->full_message()));
  if (run.window) run.window->request_redraw();
  return false;
}

}  // namespace open_driftmoor::intro_run
