/*
 * Checks that a movie's sound track is gathered from between its video chunks and decoded to the
 * same samples as the uninterrupted song. The result is then turned into a patch that takes over
 * the sample buffer. Movies with no track, a broken track or no bytes must give no sound.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kvq_audio/movie_sound.hpp"
#include "kvq_formats/schl.hpp"
#include "kvq_testkit/mad.hpp"
#include "kvq_testkit/music.hpp"
#include "kvq_testkit/sound.hpp"

namespace movie_sound_tests {

namespace mvs = kvq_audio::movie_sound;
using Bytes = std::vector<std::uint8_t>;

Bytes video_chunk() {
  const Bytes picture(16, 0);
  return kvq_testkit::mad_frame_chunk('k', 16, 16, 1, 100, picture);
}

TEST(MovieSound, TheTrackBetweenVideoChunksBecomesOnePatch) {
  const Bytes song = kvq_testkit::schl_song({.rate = 22050, .channels = 2, .blocks = 2});
  const Bytes v = video_chunk();
  // The SC chunks interleaved with the picture's.
  const auto header = kvq_formats::schl::parse_schl_header(song);
  ASSERT_TRUE(header);
  Bytes movie = v;
  std::uint64_t at = 0;
  // Each pass copies one whole block, from at to block->end, and adds a video chunk after it, so
  // pictures fall between blocks and not inside them. The header is parsed first because reading a
  // block needs the channel count.
  while (at < song.size()) {
    const auto block = kvq_formats::schl::read_scxl_block(song, at, header->header.channels);
    ASSERT_TRUE(block);
    movie.insert(movie.end(), song.begin() + static_cast<std::ptrdiff_t>(at),
                 song.begin() + static_cast<std::ptrdiff_t>(block->end));
    movie.insert(movie.end(), v.begin(), v.end());
    at = block->end;
  }
  auto sound = mvs::decode_fe_movie_sound(movie);
  ASSERT_TRUE(sound);
  const auto whole = kvq_formats::schl::decode_schl_stream(*header, song);
  ASSERT_TRUE(whole);
  EXPECT_EQ(sound->samples, whole->samples);
  // The address has to be noted before sound is moved from; an equal address afterwards shows that
  // the patch took over the same buffer.
  const std::int16_t* data = sound->samples.data();
  auto patch = mvs::movie_sound_patch(std::move(*sound));
  EXPECT_EQ(patch->samples.data(), data);  // moved, not copied
  EXPECT_EQ(patch->priority, 101);
  EXPECT_EQ(patch->sample_rate, 22050u);
  EXPECT_EQ(patch->channels, 2);
  EXPECT_EQ(patch->volume, 1.0f);
  EXPECT_EQ(patch.use_count(), 1);
}

TEST(MovieSound, NoTrackOrABrokenTrackGivesNone) {
  const Bytes v = video_chunk();
  EXPECT_FALSE(mvs::decode_fe_movie_sound(kvq_testkit::concat({v, v})));
  // A second header after the data: the block order is broken.
  const Bytes song = kvq_testkit::schl_song({.rate = 22050, .blocks = 1, .end_block = false});
  const Bytes broken = kvq_testkit::concat({song, kvq_testkit::schl_song({.blocks = 1})});
  EXPECT_FALSE(mvs::decode_fe_movie_sound(kvq_testkit::concat({v, broken, v})));
  EXPECT_FALSE(mvs::decode_fe_movie_sound({}));
}

}  // namespace movie_sound_tests
