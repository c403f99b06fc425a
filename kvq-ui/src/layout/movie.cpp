/*
 * Plays MAD movies inside screen elements: opening walks the file's chunks, decodes and uploads
 * the first frame, and advancing turns elapsed time into decoded frames, sound commands and one
 * texture update. FeMovie owns the file bytes, the decoder state and a playing sound, which it
 * stops when it is destroyed or assigned over. The screen functions apply this to a chain of
 * screens linked by next, including the end-of-era movie, and report which texture and frame the
 * element movies have reached.
 */
#include "kvq_ui/layout/movie.hpp"

#include <algorithm>
#include <limits>

#include "fe_file.hpp"
#include "kvq_base/log.hpp"
#include "kvq_ui/layout/panels.hpp"
#include "kvq_ui/layout/queries.hpp"
#include "kvq_ui/layout/screen.hpp"

namespace kvq_game::layout::movie {
namespace {
KVQ_LOG_TARGET("kvq_game::layout::movie");

namespace mad = kvq_formats::mad;

// The result is a view and not a copy, so it must not outlive the movie's file bytes.
std::span<const std::uint8_t> chunk_window(const FeMovie& m, const FrameChunk& c) {
  return mad::frame_bytes(m.file, mad::MadChunk{{}, c.offset, static_cast<std::uint32_t>(c.size)});
}

// Written as !(v > 0) so that NaN gives 0 along with zero and negative values. 4294967296 is 2^32,
// the first float past the range; casting it or anything larger would be undefined.
std::uint32_t saturating_u32(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

// Shows the decoder's current picture in the existing texture. m.rgba is empty between the two
// moves, so nothing may read it until the buffer is moved back.
void upload_frame(FeMovie& m, ImageUpload& upload) {
  mad::mad_frame_to_rgba(m.decoder, m.rgba);
  // The frame buffer moves through the image and back, so a frame costs no
  // allocation.
  kvq_renderer::images::Image image;
  image.width = saturating_u32(m.width);
  image.height = saturating_u32(m.height);
  image.levels.push_back(std::move(m.rgba));
  upload.update_image_levels(m.texture, image);
  m.rgba = std::move(image.levels.front());
}

// next_frame is one past the last decoded chunk, so 5 means frame 4 was the last; 0 is kept at 0
// to avoid wrapping below zero.
std::uint64_t last_decoded(const FeMovie& m) { return m.next_frame == 0 ? 0 : m.next_frame - 1; }

}  // namespace

FeMovie::FeMovie(FeMovie&& o) noexcept
    : file(std::move(o.file)),
      chunks(std::move(o.chunks)),
      decoder(std::move(o.decoder)),
      next_frame(o.next_frame),
      frame_duration(o.frame_duration),
      time_accumulator(o.time_accumulator),
      width(o.width),
      height(o.height),
      audio_buffer(std::move(o.audio_buffer)),
      audio_ticket(o.audio_ticket),
      audio_mixer(std::move(o.audio_mixer)),
      texture(o.texture),
      level_known(o.level_known),
      last_level(o.last_level),
      wrapped(o.wrapped),
      audio_enabled(o.audio_enabled),
      rgba(std::move(o.rgba)) {
  // The ticket is copied but the mixer handle has one owner. If o still held it, the destructor of
  // o would stop the sound that now belongs to this object.
  o.audio_mixer.reset();
}

FeMovie& FeMovie::operator=(FeMovie&& o) noexcept {
  // Without this test a self-assignment would stop the movie's own sound.
  if (this == &o) return *this;
  // Must run before the ticket and mixer are overwritten, or the sound playing here could no
  // longer be stopped.
  stop_sound();
  file = std::move(o.file);
  chunks = std::move(o.chunks);
  decoder = std::move(o.decoder);
  next_frame = o.next_frame;
  frame_duration = o.frame_duration;
  time_accumulator = o.time_accumulator;
  width = o.width;
  height = o.height;
  audio_buffer = std::move(o.audio_buffer);
  audio_ticket = o.audio_ticket;
  audio_mixer = std::move(o.audio_mixer);
  o.audio_mixer.reset();
  texture = o.texture;
  level_known = o.level_known;
  last_level = o.last_level;
  wrapped = o.wrapped;
  audio_enabled = o.audio_enabled;
  rgba = std::move(o.rgba);
  return *this;
}

FeMovie::~FeMovie() { stop_sound(); }

// A held audio_mixer is what marks audio_ticket as live. Dropping the handle makes a second call
// do nothing, so destruction after an explicit stop sends no further command.
void FeMovie::stop_sound() noexcept {
  if (audio_mixer) audio_mixer->stop(audio_ticket);
  audio_mixer.reset();
}

std::optional<FeMovie> open_element_movie(ImageUpload& upload, const kvq_assets::GameDataRoot& root,
                                          std::string_view folder, std::string_view file, bool with_sound,
                                          MovieSound* sound) {
  auto bytes = fe_file::read_fe_file(root, folder, file);
  if (!bytes) return std::nullopt;
  const auto tables = mad::load_mad_tables(root.path);
  if (!tables) return std::nullopt;
  return open_fe_movie_bytes(upload, std::move(*bytes), *tables, with_sound, sound);
}

// Builds a movie from bytes already in memory, with frame 0 decoded and on its texture. No video
// chunk, a bad header, a refused decoder or an empty first picture gives nullopt. The bytes go
// into m.file first because the chunk offsets and the views passed to the decoder refer to that
// buffer.
std::optional<FeMovie> open_fe_movie_bytes(ImageUpload& upload, std::vector<std::uint8_t> bytes,
                                           const kvq_formats::mad::MadTables& tables, bool with_sound,
                                           MovieSound* sound) {
  FeMovie m;
  m.file = std::move(bytes);
  for (const mad::MadChunk& c : mad::walk_mad_chunks(m.file)) {
    if (mad::is_video_frame(c)) m.chunks.push_back({c.offset, c.length});
  }
  if (m.chunks.empty()) return std::nullopt;
  const auto first = chunk_window(m, m.chunks.front());
  const auto header = mad::parse_mad_header(first);
  if (!header) return std::nullopt;
  // advance_fe_movie divides by the duration, so a header value of 0 is raised to 1.
  m.frame_duration = std::max<std::uint32_t>(header->frame_duration, 1);
  auto decoder = mad::new_mad_decoder(tables, *header, m.file.size());
  if (!decoder) return std::nullopt;
  m.decoder = std::move(*decoder);
  mad::MadPicture picture = mad::mad_next_frame(m.decoder, first);
  if (picture.width == 0 || picture.height == 0) return std::nullopt;
  m.width = static_cast<float>(picture.width);
  m.height = static_cast<float>(picture.height);
  m.rgba = std::move(picture.rgba);
  kvq_renderer::images::Image image;
  image.width = picture.width;
  image.height = picture.height;
  // The pixel buffer is lent to the image for the upload and taken back, so later frames can reuse
  // its storage.
  image.levels.push_back(std::move(m.rgba));
  m.texture = upload.upload_own_image(image);
  m.rgba = std::move(image.levels.front());
  // audio_buffer may stay null here, when there is no sound object or the file yields no sound.
  // audio_enabled still follows with_sound below, so such a movie is silent but keeps the catch-up
  // pacing of a movie with sound.
  if (with_sound && sound != nullptr) m.audio_buffer = sound->open(m.file);
  // Frame 0 was decoded above, so the first advance goes on with chunk 1, or wraps to 0 when there
  // is just one.
  m.next_frame = 1;
  m.time_accumulator = 0;
  m.audio_enabled = with_sound;
  return m;
}

void advance_fe_movie(FeMovie& m, ImageUpload& upload, std::uint32_t elapsed_ms,
                      const std::shared_ptr<MovieSound>& output, std::uint8_t music_level) {
  // Time is counted in 1/65536 millisecond, the unit frame_duration is divided in. With a duration
  // of 2621440 (40 ms), 100 ms adds 6553600, which makes 2 frames due and leaves 1310720, or 20
  // ms, for the next call.
  m.time_accumulator += std::uint64_t{elapsed_ms} * 65536u;
  // An opened movie has frames and a duration of at least 1; a record built
  // otherwise only keeps its time.
  const std::uint64_t duration = std::max<std::uint32_t>(m.frame_duration, 1);
  const std::uint64_t due = m.chunks.empty() ? 0 : m.time_accumulator / duration;
  const std::uint64_t rest = m.time_accumulator % duration;
  bool wrapped_now = false;
  std::uint64_t decode = 0;
  if (due > 0) {
    // A movie with sound decodes several due frames to keep up with it, as far as
    // kMaxFramesPerCall. A silent one with two or more frames due decodes a single frame and
    // forgets the rest, so it slows down and does not skip.
    if ((m.audio_enabled || due < 2) && due <= kMaxFramesPerCall) {
      m.time_accumulator = rest;
      decode = due;
    } else {
      // Behind by more than the picture can catch up: drop the backlog.
      m.time_accumulator = 0;
      decode = m.audio_enabled ? kMaxFramesPerCall : 1;
    }
    for (std::uint64_t i = 0; i < decode; ++i) {
      // Wrapping is tested before decoding, so next_frame may equal the chunk count between calls.
      // The wrap then happens when another frame is really due.
      if (m.next_frame >= m.chunks.size()) {
        m.next_frame = 0;
        m.wrapped = true;
        wrapped_now = true;
      }
      // A frame that fails to decode is passed over.
      (void)mad::mad_decode_frame(m.decoder, chunk_window(m, m.chunks[m.next_frame]));
      ++m.next_frame;
    }
  }

  if (m.audio_enabled) {
    const float gain = static_cast<float>(music_level) / 127.0f;
    // The sound starts on the first advance with an output and a buffer. A wrap stops it and
    // starts it again, so that it begins anew with the first frame.
    if (!m.audio_mixer || wrapped_now) {
      if (m.audio_mixer) {
        KVQ_INFO("FEMovie audio: stop (0x567690)", field("frame", last_decoded(m)));
        m.audio_mixer->stop(m.audio_ticket);
        m.audio_mixer.reset();
      }
      if (output && m.audio_buffer) {
        m.audio_ticket = output->start(m.audio_buffer, gain, MovieStartValues{});
        m.audio_mixer = output;
        KVQ_INFO("FEMovie audio: start (0x56CA20/0x56CA00)", field("frame", last_decoded(m)),
                 field("rate", m.audio_buffer->rate()), field("channels", m.audio_buffer->channels()),
                 field("music_level", music_level), field("gain", gain));
        m.level_known = true;
        m.last_level = music_level;
      }
    } else if (output && (!m.level_known || m.last_level != music_level)) {
      KVQ_DEBUG("FEMovie audio: MUSICLEVEL changed (0x567810)", field("music_level", music_level),
                field("gain", gain));
      // Sent when the level differs from the last one sent, so a steady level costs no mixer
      // commands. Level 127 is a gain of 1.
      m.audio_mixer->set_gain(m.audio_ticket, gain);
      m.level_known = true;
      m.last_level = music_level;
    }
  }

  // Uploads once after the loop: when several frames were decoded, the earlier ones serve the
  // decoder state and are not shown.
  if (decode > 0) upload_frame(m, upload);
}

// ---- a screen's element movies ----

void start_element_movie(screen::Screen& screen, ImageUpload& upload, const kvq_assets::GameDataRoot& root,
                         std::uint64_t element, std::string_view folder, std::string_view file,
                         std::uint8_t flag, MovieSound* sound) {
  // The element number counts across the screen chain; owning_screen gives the screen that holds
  // it and the key used in that screen's map. An element that already has a movie keeps it,
  // without a restart.
  const auto owner = panels::owning_screen(screen, element);
  if (!owner) return;
  screen::Screen& s = *owner->first;
  if (s.movies.contains(owner->second)) return;
  if (auto m = open_element_movie(upload, root, folder, file, flag != 0, sound)) {
    s.movies.emplace(owner->second, std::move(*m));
  }
}

// Advances the movies of the whole chain by the same step. The end-of-era movie is kept outside
// s->movies and moves once its final stage has started; the mutable borrow lasts until that screen
// is done.
void update_screen_movies(screen::Screen& screen, ImageUpload& upload, std::uint32_t step_ms,
                          const std::shared_ptr<MovieSound>& output, std::uint8_t music_level) {
  for (screen::Screen* s = &screen; s != nullptr; s = s->next.get()) {
    for (auto& [element, m] : s->movies) advance_fe_movie(m, upload, step_ms, output, music_level);
    auto era = s->end_of_era.borrow_mut();
    if (*era && (*era)->record.final_stage_start && (*era)->assets.movie) {
      advance_fe_movie(*(*era)->assets.movie, upload, step_ms, output, music_level);
    }
  }
}

namespace {
// Splits the low 32 bits of the frame number into bytes, lowest first: 258 becomes 2, 1, 0, 0.
MovieStatus status_of(TextureId image, std::uint64_t next_frame) {
  const auto n = static_cast<std::uint32_t>(next_frame);
  return {image,
          {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n >> 16),
           static_cast<std::uint8_t>(n >> 24)}};
}
}  // namespace

MovieStatus movie_status_word(const FeMovie& movie) noexcept { return status_of(movie.texture, movie.next_frame); }

MovieElements collect_movie_elements(const screen::Screen& screen) {
  MovieElements out;
  out.picture_clock = screen.picture_clock;
  for (const screen::Screen* s = &screen; s != nullptr; s = s->next.get()) {
    std::vector<std::pair<std::uint64_t, MovieStatus>> pairs;
    pairs.reserve(s->movies.size());
    for (const auto& [element, next_frame] : queries::movie_element_entries(*s)) {
      pairs.emplace_back(element, status_of(s->movies.at(element).texture, next_frame));
    }
    // Sorting by element gives a fixed order within a screen, whatever order the entries came in;
    // screens follow one another in chain order.
    std::sort(pairs.begin(), pairs.end());
    for (const auto& p : pairs) out.status_words.push_back(p.second);
  }
  return out;
}

}  // namespace kvq_game::layout::movie
