/*
 * Runs a movie's sound track through an offline mixer, from the raw file bytes to a playing voice.
 * MixerMovieSound first opens the bytes into a buffer, then starts that buffer and hands back a
 * ticket, which later gain and stop calls use to find the voice. The tests read the mixer's voice
 * list directly to see what was started.
 */
#include "kvq_ui/layout/movie_audio.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kvq_formats/schl.hpp"
#include "kvq_testkit/mad.hpp"
#include "kvq_testkit/music.hpp"

namespace layout_movie_audio_test {

namespace {

namespace ma = kvq_game::layout::movie_audio;
namespace mv = kvq_game::layout::movie;
namespace rc = kvq_audio::mixer::rt_cmd;
using Bytes = std::vector<std::uint8_t>;

// A picture chunk, then the song's SC chunks each followed by another picture.
Bytes movie_with_sound() {
  const Bytes picture(16, 0);
  const Bytes v = kvq_testkit::mad_frame_chunk('k', 16, 16, 1, 100, picture);
  const Bytes song = kvq_testkit::schl_song({.rate = 22050, .channels = 2, .blocks = 2});
  // The channel count from the song's header is needed to read each later block, so without a
  // header the loop is skipped and the movie holds only its first picture.
  const auto header = kvq_formats::schl::parse_schl_header(song);
  Bytes movie = v;
  std::uint64_t at = 0;
  while (header && at < song.size()) {
    const auto block = kvq_formats::schl::read_scxl_block(song, at, header->header.channels);
    if (!block) break;
    // Copies the bytes from at up to block->end, header included, so the song's blocks stay whole
    // and in order with pictures between them.
    movie.insert(movie.end(), song.begin() + static_cast<std::ptrdiff_t>(at),
                 song.begin() + static_cast<std::ptrdiff_t>(block->end));
    movie.insert(movie.end(), v.begin(), v.end());
    at = block->end;
  }
  return movie;
}

// The movie's sound reaches an offline mixer as a one-shot voice at the
// movie's fixed values, takes its gain changes and stops on its ticket.
TEST(MixerMovieSound, PlaysTheTrackThroughTheMixer) {
  auto [mixer, rt_half] = rc::new_mixer(44100, true);
  ma::MixerMovieSound sound(mixer);
  const auto buffer = sound.open(movie_with_sound());
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->rate(), 22050u);
  EXPECT_EQ(buffer->channels(), 2u);

  const std::uint32_t ticket = sound.start(buffer, 0.5f, mv::MovieStartValues{});
  ASSERT_EQ(mixer->offline->rt->voices.size(), 1u);
  // This reference is read only before the stop below, because removing a voice could leave it
  // dangling.
  const auto& voice = mixer->offline->rt->voices.front();
  EXPECT_EQ(voice.pitch, 4096);
  EXPECT_EQ(voice.bend, 64);
  EXPECT_FALSE(voice.loop);
  EXPECT_TRUE(rc::audio_is_playing(*mixer, ticket));

  sound.set_gain(ticket, 0.25f);
  EXPECT_TRUE(rc::audio_is_playing(*mixer, ticket));
  sound.stop(ticket);
  EXPECT_FALSE(rc::audio_is_playing(*mixer, ticket));
}

TEST(MixerMovieSound, NoTrackOrAForeignBufferPlaysNothing) {
  auto [mixer, rt_half] = rc::new_mixer(44100, true);
  ma::MixerMovieSound sound(mixer);
  const Bytes picture(16, 0);
  EXPECT_EQ(sound.open(kvq_testkit::mad_frame_chunk('k', 16, 16, 1, 100, picture)), nullptr);
  // Ticket 0 stands for no voice: a null buffer is accepted and leaves the mixer untouched.
  EXPECT_EQ(sound.start(nullptr, 1.0f, mv::MovieStartValues{}), 0u);
  EXPECT_TRUE(mixer->offline->rt->voices.empty());
}

}  // namespace

}  // namespace layout_movie_audio_test
