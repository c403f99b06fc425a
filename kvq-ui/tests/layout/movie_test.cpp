/*
 * Follows a movie from its file through opening, timed decoding and sound to the element that
 * shows it. Opening decodes the first frame into a texture; each advance then adds elapsed time to
 * an accumulator, decodes the frames that are due and updates that texture. Sound is opened with
 * the movie but started by an advance, and is stopped at a wrap or when the movie is dropped. The
 * later tests hang movies on screen elements and walk them through the screen functions.
 * RecordingSound stands in for the mixer and keeps the requests it receives.
 */
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "kvq_formats/mad.hpp"
#include "kvq_ui/layout/movie.hpp"
#include "kvq_ui/layout/screen.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/mad.hpp"

namespace layout_movie_test {

namespace {

using namespace screenload_fixture;
using namespace kvq_game::layout;
using movie::FeMovie;
using movie::MovieSound;
using screen::Screen;
using Bytes = std::vector<std::uint8_t>;

// Frame durations are milliseconds in 16.16 fixed point, so 40 ms is 2621440 units. The
// accumulator uses the same unit.
constexpr std::uint32_t kFrame40ms = 40 * 65536;

// Lowers the log filter to debug for one scope, since the audio messages are checked there, and
// sets it to info on leaving so that later tests do not inherit the debug level.
struct MovieDebugLog {
  MovieDebugLog() { kvq_base::log::set_filter(kvq_base::log::Filter::parse("debug")); }
  ~MovieDebugLog() { kvq_base::log::set_filter(kvq_base::log::Filter::parse("info")); }
};

class TestSoundBuffer final : public movie::MovieSoundBuffer {
 public:
  std::uint32_t rate() const override { return 22050; }
  std::uint32_t channels() const override { return 2; }
};

// Opens a sound for files that carry SCHl blocks and records every request.
class RecordingSound final : public MovieSound {
 public:
  struct Start {
    float gain;
    movie::MovieStartValues values;
  };
  std::shared_ptr<const movie::MovieSoundBuffer> open(std::span<const std::uint8_t> file) override {
    ++opens;
    // Only the presence of audio blocks counts. Their payload is not parsed, so the few filler
    // bytes that movie_bytes writes are enough.
    if (kvq_formats::mad::collect_movie_audio(file).empty()) return nullptr;
    return std::make_shared<TestSoundBuffer>();
  }
  std::uint32_t start(const std::shared_ptr<const movie::MovieSoundBuffer>&, float gain,
                      const movie::MovieStartValues& values) override {
    starts.push_back({gain, values});
    // Tickets count up from 100, so a test can tell which start a later gain or stop refers to.
    return next_ticket++;
  }
  void set_gain(std::uint32_t ticket, float gain) override { gains.emplace_back(ticket, gain); }
  void stop(std::uint32_t ticket) override { stops.push_back(ticket); }

  int opens = 0;
  std::uint32_t next_ticket = 100;
  std::vector<Start> starts;
  std::vector<std::pair<std::uint32_t, float>> gains;
  std::vector<std::uint32_t> stops;
};

// Builds an optional SCHl chunk, then the key frames, each followed by an SCDl chunk when sound is
// wanted. The frame index is passed on as an int8, which holds the 80 frames used at most here.
Bytes movie_bytes(std::size_t frames, std::uint32_t duration, bool sound, std::int16_t w = 16, std::int16_t h = 16) {
  Bytes out;
  const auto add = [&](const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); };
  if (sound) add(kvq_testkit::mad_chunk("SCHl", Bytes{1, 2, 3, 4}));
  for (std::size_t i = 0; i < frames; ++i) {
    add(kvq_testkit::mad_flat_key_frame(w, h, duration, static_cast<std::int8_t>(i)));
    if (sound) add(kvq_testkit::mad_chunk("SCDl", Bytes{5, 6}));
  }
  return out;
}

struct MovieTree : Tree {
  MovieTree() {
    // The decoder tables must lie in the data root before a movie is opened; a plain Tree lacks
    // them and its opens fail.
    write_file(tree.root() / "madtables.bin", kvq_testkit::madtables_bin(kvq_testkit::invented_mad_tables()));
  }
  FeMovie open(const Bytes& bytes, bool with_sound, MovieSound* sound = nullptr) {
    // The file is written as m.mad and opened as M.MAD, so each open also relies on the lookup
    // ignoring case. A second call replaces the file of the first.
    tree.write_movie("m.mad", bytes);
    auto m = movie::open_element_movie(upload, root, "Movies", "M.MAD", with_sound, sound);
    EXPECT_TRUE(m);
    return m ? std::move(*m) : FeMovie{};
  }
};

TEST(FeMovie, Opening) {
  MovieTree t;
  FeMovie m = t.open(movie_bytes(3, kFrame40ms, false, 32, 16), false);
  EXPECT_EQ(m.chunks.size(), 3u);
  // Opening has already decoded chunk 0 for the texture, so the next one to decode is 1.
  EXPECT_EQ(m.next_frame, 1u);
  EXPECT_EQ(m.width, 32.0f);
  EXPECT_EQ(m.height, 16.0f);
  EXPECT_EQ(m.frame_duration, kFrame40ms);
  ASSERT_EQ(t.upload.uploads().size(), 1u);
  EXPECT_EQ(t.upload.uploads()[0].width, 32u);

  // Frames are MADe, MADk and MADm chunks; other letters and sound blocks are stepped over.
  Bytes tags;
  for (char kind : {'e', 'x', 'm', 'k', 'K'}) {
    const Bytes f = kvq_testkit::mad_frame_chunk(kind, 16, 16, 1, kFrame40ms, kvq_testkit::mad_flat_key_frame(16, 16, 1));
    tags.insert(tags.end(), f.begin(), f.end());
    const Bytes s = kvq_testkit::mad_chunk("SCHl", Bytes{1});
    tags.insert(tags.end(), s.begin(), s.end());
  }
  // Five picture chunks go in and three are counted: x and the capital K are skipped, so the kind
  // letter is case-sensitive.
  EXPECT_EQ(t.open(tags, false).chunks.size(), 3u);
}

TEST(FeMovie, OpeningFailures) {
  MovieTree t;
  struct Case {
    const char* what;
    Bytes bytes;
  };
  const Case cases[] = {
      {"no frame chunk", kvq_testkit::mad_chunk("SCHl", Bytes{1, 2})},
      {"a short first header", kvq_testkit::mad_chunk("MADk", Bytes{1, 2})},
      {"an empty first frame", kvq_testkit::mad_flat_key_frame(0, 16, kFrame40ms)},
      {"a picture larger than the file holds", kvq_testkit::mad_claiming_movie(2048, 2560)},
      {"nothing", {}},
  };
  for (const Case& c : cases) {
    t.tree.write_movie("bad.mad", c.bytes);
    EXPECT_FALSE(movie::open_element_movie(t.upload, t.root, "Movies", "bad.mad", false, nullptr)) << c.what;
  }
  EXPECT_FALSE(movie::open_element_movie(t.upload, t.root, "Movies", "none.mad", false, nullptr));
  // No decoder tables beside the data.
  Tree bare;
  bare.tree.write_movie("m.mad", movie_bytes(2, kFrame40ms, false));
  EXPECT_FALSE(movie::open_element_movie(bare.upload, bare.root, "Movies", "m.mad", false, nullptr));
  // The checks come before the upload: none of the bad files in this tree leaves a texture behind.
  EXPECT_TRUE(t.upload.uploads().empty());
}

TEST(FeMovie, FramesDue) {
  MovieTree t;
  struct Case {
    const char* what;
    std::uint32_t duration;
    bool sound;
    std::vector<std::uint32_t> steps;
    // Opening accounts for the 1. With 80 frames even the largest result, 65, stays short of the
    // end, so no case wraps.
    std::uint64_t next_frame;  // 1 + decodes, the file having 80 frames
    std::uint64_t accumulator;
    std::size_t texture_updates;
  };
  // Two steps of 16 ms make 32, below 40, so nothing is decoded; a third makes 48, which decodes
  // one frame and leaves 8. A silent movie decodes at most one frame per advance and drops the
  // rest, while one with sound catches up: 1000 / 40 is 25 frames, and 100 ms gives two frames
  // with 20 left. At duration 0 the limit of 64 ends the loop and the backlog is cleared.
  const Case cases[] = {
      {"16 ms at 40 ms a frame", kFrame40ms, false, {16, 16}, 1, 32 * 65536, 0},
      {"the third 16 ms", kFrame40ms, false, {16, 16, 16}, 2, 8 * 65536, 1},
      {"a silent second drops its backlog", kFrame40ms, false, {1000}, 2, 0, 1},
      {"with sound a second decodes 25", kFrame40ms, true, {1000}, 26, 0, 1},
      {"with sound a remainder stays", kFrame40ms, true, {100}, 3, 20 * 65536, 1},
      {"duration 0 counts as 1, silent", 0, false, {16}, 2, 0, 1},
      {"duration 0 with sound decodes at most 64", 0, true, {16}, 65, 0, 1},
  };
  for (const Case& c : cases) {
    RecordingSound sound;
    FeMovie m = t.open(movie_bytes(80, c.duration, c.sound), c.sound, &sound);
    const std::size_t before = t.upload.updates();
    // No output is passed here, yet movies opened with sound still catch up, so that does not
    // depend on a voice playing.
    for (std::uint32_t step : c.steps) movie::advance_fe_movie(m, t.upload, step, nullptr, 100);
    EXPECT_EQ(m.next_frame, c.next_frame) << c.what;
    EXPECT_EQ(m.time_accumulator, c.accumulator) << c.what;
    // The texture is updated once per advance that decoded something, not once per frame: 25
    // decodes still make one update.
    EXPECT_EQ(t.upload.updates() - before, c.texture_updates) << c.what;
    EXPECT_FALSE(m.wrapped) << c.what;
  }
}

TEST(FeMovie, OneChunkWrapsEveryFrame) {
  MovieTree t;
  FeMovie m = t.open(movie_bytes(1, kFrame40ms, false), false);
  // The next index, 1, is already past the only chunk, so the due frame wraps to chunk 0 and
  // leaves the index at 1 again.
  movie::advance_fe_movie(m, t.upload, 40, nullptr, 0);
  EXPECT_TRUE(m.wrapped);
  EXPECT_EQ(m.next_frame, 1u);
  EXPECT_EQ(t.upload.updates(), 1u);
}

TEST(FeMovie, SoundFollowsTheVideo) {
  MovieDebugLog debug;
  MovieTree t;
  auto sound = std::make_shared<RecordingSound>();
  // Opening borrows the sound through a plain pointer, while advancing takes the shared one, which
  // the movie needs later to stop its voice on destruction.
  FeMovie m = t.open(movie_bytes(3, kFrame40ms, true), true, sound.get());
  ASSERT_TRUE(m.audio_buffer);
  kvq_testkit::LogCapture log;

  // The first advance starts the sound although no frame is due.
  movie::advance_fe_movie(m, t.upload, 10, sound, 127);
  ASSERT_EQ(sound->starts.size(), 1u);
  // Level 127 is full gain, the level being divided by 127. The level 50 used below gives about
  // 0.39.
  EXPECT_EQ(sound->starts[0].gain, 1.0f);
  EXPECT_EQ(sound->starts[0].values, movie::MovieStartValues{});
  EXPECT_EQ(sound->starts[0].values.value, 4096u);
  EXPECT_EQ(log.count({"FEMovie audio: start (0x56CA20/0x56CA00)", "rate=22050", "channels=2"}), 1u);

  // One set-gain per level change.
  movie::advance_fe_movie(m, t.upload, 0, sound, 50);
  movie::advance_fe_movie(m, t.upload, 0, sound, 50);
  // The second call with level 50 sends nothing, because the gain is sent only when the level
  // differs from the last one.
  ASSERT_EQ(sound->gains.size(), 1u);
  EXPECT_EQ(sound->gains[0], (std::pair<std::uint32_t, float>{100, 50.0f / 127.0f}));
  EXPECT_EQ(log.count("FEMovie audio: MUSICLEVEL changed (0x567810)"), 1u);

  // Frames 1 and 2, then the wrap to 0: stop, then start again.
  movie::advance_fe_movie(m, t.upload, 120, sound, 50);
  EXPECT_TRUE(m.wrapped);
  EXPECT_EQ(sound->stops, (std::vector<std::uint32_t>{100}));
  ASSERT_EQ(sound->starts.size(), 2u);
  const auto lines = log.lines();
  std::vector<std::string> audio;
  for (const auto& l : lines) {
    // The prefix ends in "st" so that it matches both start and stop but not the level message,
    // which leaves the order start, stop, start.
    if (l.find("FEMovie audio: st") != std::string::npos) audio.push_back(l);
  }
  ASSERT_EQ(audio.size(), 3u);
  EXPECT_NE(audio[1].find("stop (0x567690)"), std::string::npos);
  EXPECT_NE(audio[2].find("start"), std::string::npos);

  // Dropping the movie stops what plays, without a message.
  { FeMovie gone = std::move(m); }
  // Ticket 101 belongs to the restart after the wrap. Ticket 100 is not stopped a second time.
  EXPECT_EQ(sound->stops, (std::vector<std::uint32_t>{100, 101}));
  EXPECT_EQ(log.count("FEMovie audio: stop"), 1u);
}

TEST(FeMovie, NoAudioOutputPlaysSilent) {
  MovieTree t;
  RecordingSound opener;
  FeMovie m = t.open(movie_bytes(3, kFrame40ms, true), true, &opener);
  // The buffer was opened, but with no output passed nothing is started, and the picture still
  // moves on by one frame.
  movie::advance_fe_movie(m, t.upload, 40, nullptr, 100);
  EXPECT_EQ(m.next_frame, 2u);
  EXPECT_FALSE(m.audio_mixer);
  EXPECT_TRUE(opener.starts.empty());
  // The stand-in opens no sound.
  movie::NullMovieSound null_sound;
  EXPECT_FALSE(t.open(movie_bytes(3, kFrame40ms, true), true, &null_sound).audio_buffer);
}

// Makes a screen of n movie boxes, without templates or strings, whose elements are numbered from
// 0.
Screen movie_screen(std::size_t n) {
  return screen::make_screen(lc::parse_lc_layout(lt::lay_script(std::vector<lt::LayElement>(n, {"KVQ5.MOVIEBOX", {}}))),
                             nullptr, nullptr);
}

TEST(ElementMovies, StartUpdateAndCollect) {
  MovieTree t;
  t.tree.write_movie("a.mad", movie_bytes(4, kFrame40ms, false));
  Screen s = movie_screen(3);
  s.panels.emplace(0, std::make_unique<Screen>(movie_screen(1)));
  s.next = std::make_unique<Screen>(movie_screen(1));
  s.picture_clock = 77;

  movie::start_element_movie(s, t.upload, t.root, 2, "Movies", "a.mad", 0, nullptr);
  // Starting the same file on an element that already plays it must not open it again, which the
  // upload count below confirms.
  movie::start_element_movie(s, t.upload, t.root, 2, "Movies", "a.mad", 0, nullptr);
  movie::start_element_movie(s, t.upload, t.root, 0, "Movies", "a.mad", 0, nullptr);
  // The screen has elements 0 to 2, so index 3 runs on into panel 0 and becomes that panel's
  // element 0.
  movie::start_element_movie(s, t.upload, t.root, 3, "Movies", "a.mad", 0, nullptr);  // the panel's
  movie::start_element_movie(*s.next, t.upload, t.root, 0, "Movies", "a.mad", 0, nullptr);
  movie::start_element_movie(s, t.upload, t.root, 1, "Movies", "missing.mad", 0, nullptr);
  EXPECT_EQ(t.upload.uploads().size(), 4u);  // element 2 opened once
  // Only elements 0 and 2 hold movies; the missing file leaves no entry for element 1.
  EXPECT_EQ(s.movies.size(), 2u);
  ASSERT_EQ(s.panels.at(0)->movies.size(), 1u);

  movie::update_screen_movies(s, t.upload, 40, nullptr, 0);
  EXPECT_EQ(s.movies.at(0).next_frame, 2u);
  EXPECT_EQ(s.movies.at(2).next_frame, 2u);
  EXPECT_EQ(s.next->movies.at(0).next_frame, 2u);
  // Panels are not walked: the panel's movie stays on its first frame.
  EXPECT_EQ(s.panels.at(0)->movies.at(0).next_frame, 1u);

  // A value with four different bytes shows the order of the status word: lowest byte first, so
  // 0x01020304 becomes 4, 3, 2, 1.
  s.movies.at(2).next_frame = 0x01020304;
  const auto collected = movie::collect_movie_elements(s);
  EXPECT_EQ(collected.picture_clock, 77u);
  // The list follows element order, not start order: element 0 comes before 2 although it was
  // started later, then comes the next screen's movie. The panel's movie is left out.
  ASSERT_EQ(collected.status_words.size(), 3u);
  EXPECT_EQ(collected.status_words[0].image, s.movies.at(0).texture);
  EXPECT_EQ(collected.status_words[1].image, s.movies.at(2).texture);
  EXPECT_EQ(collected.status_words[1].status, (std::array<std::uint8_t, 4>{4, 3, 2, 1}));
  EXPECT_EQ(collected.status_words[2].image, s.next->movies.at(0).texture);
}

}  // namespace

}  // namespace layout_movie_test
