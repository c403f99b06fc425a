/*
 * Checks movie playback: decoding ahead, choosing the frame that is due, dropping late chunks,
 * following the sound and opening files. Most tests skip the file and pair fake_playback with
 * FakeDecoder, whose pixels carry the chunk index, so a shown frame can be traced back to its
 * chunk. Time comes only from the MovieClock values passed in, which makes every run repeatable.
 * The last two tests build small files with the test kit and go through open_movie_playback.
 */
#include "kvq_ui/intro.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kvq_testkit/mad.hpp"

namespace intro_test {

using namespace kvq_game::intro;

// A playback over `kinds` without a file: the fake decoder writes the chunk
// index into the frame's first byte.
MoviePlayback fake_playback(std::vector<std::uint8_t> kinds, std::uint32_t ms_per_frame = 66) {
  MoviePlayback pb;
  pb.kinds = std::move(kinds);
  pb.ranges.resize(pb.kinds.size());
  // Durations are fixed point with 16 fraction bits, so whole milliseconds are shifted up.
  pb.frame_duration = ms_per_frame << 16;
  pb.next_chunk = 0;
  return pb;
}

struct FakeDecoder {
  std::vector<std::uint64_t> decoded;
  void operator()(std::uint64_t i, std::vector<std::uint8_t>& px) {
    decoded.push_back(i);
    // The index is cut to one byte, so it identifies a chunk only below 256; the longest list here
    // has 100.
    px.assign(4, static_cast<std::uint8_t>(i));
  }
};

TEST(MoviePlayer, PrefillHoldsSixFramesAndTakeDropsTheOlderDueOnes) {
  auto pb = fake_playback(std::vector<std::uint8_t>(10, kKeyFrame), 10);
  FakeDecoder dec;
  prefill_movie_frames(pb, dec);
  EXPECT_EQ(pb.queued, 6u);
  EXPECT_EQ(dec.decoded.size(), 6u);
  EXPECT_EQ(pb.next_chunk, 6u);
  // Six frames of 10 ms take the times 0 to 50, and the next one would be shown at 60.
  EXPECT_EQ(pb.next_pts, 60);
  EXPECT_EQ(take_due_frame(pb, -1), nullptr);
  MovieFrame* f = take_due_frame(pb, 25);  // frames at 0, 10, 20 are due
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->pts, 20);
  EXPECT_EQ(f->pixels[0], 2);
  // Two older frames were dropped and one was taken, which leaves three of the six, starting at
  // 30.
  EXPECT_EQ(pb.queued, 3u);
  EXPECT_EQ(pb.frames[0].pts, 30);
}

TEST(MoviePlayer, FractionalFrameTimesCarryBetweenFrames) {
  auto pb = fake_playback(std::vector<std::uint8_t>(4, kKeyFrame));
  // 0x8000 is half of the 16-bit fraction. The exact times are 0, 66.5, 133, 199.5 and 266;
  // cutting each duration to 66 before adding would put the third frame at 132.
  pb.frame_duration = (66u << 16) | 0x8000;  // 66.5 ms
  FakeDecoder dec;
  prefill_movie_frames(pb, dec);
  EXPECT_EQ(pb.frames[1].pts, 66);
  EXPECT_EQ(pb.frames[2].pts, 133);
  EXPECT_EQ(pb.frames[3].pts, 199);
  EXPECT_EQ(pb.next_pts, 266);
}

// Runs redraws 10 ms apart until Done; the frames shown in order.
std::vector<int> play_out(MoviePlayback& pb, FakeDecoder& dec, int skip_at_redraw = -1, int limit = 2000) {
  std::vector<int> shown;
  prefill_movie_frames(pb, dec);
  int redraw = 0;
  // The limit keeps a playback that never reaches Done from hanging the test.
  for (; redraw < limit && pb.phase != MoviePhase::Done; ++redraw) {
    const MovieClock clock{redraw * 10, 0, false};
    // A negative skip_at_redraw means no skip. Once reached, the request stays on for each later
    // redraw.
    auto skip = [&] { return skip_at_redraw >= 0 && redraw >= skip_at_redraw; };
    // A null result means that this redraw brings no new frame, so nothing is recorded.
    if (MovieFrame* f = advance_movie_playback(pb, clock, dec, skip)) shown.push_back(f->pixels[0]);
  }
  return shown;
}

TEST(MoviePlayer, SilentMovieShowsEveryFrameAndEndsAfterTheLast) {
  auto pb = fake_playback({kKeyFrame, kDeltaFrame, kDeltaFrame, kKeyFrame, kDeltaFrame, kDeltaFrame, kDeltaFrame,
                           kDeltaFrame, kKeyFrame, kDeltaFrame});
  FakeDecoder dec;
  // Redraws 10 ms apart are much denser than the 66 ms frames, so no frame is passed over. Ten
  // frames end at 660.
  const auto shown = play_out(pb, dec);
  EXPECT_EQ(pb.phase, MoviePhase::Done);
  EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(pb.dropped, 0u);
  EXPECT_EQ(pb.next_pts, 660);
}

TEST(MoviePlayer, EndFramesAfterADecodeArePassedOverUndecoded) {
  auto pb = fake_playback({kKeyFrame, kKeyFrame, kKeyFrame, kKeyFrame, kKeyFrame, kKeyFrame, kKeyFrame, kEndFrame,
                           kDeltaFrame, kEndFrame});
  FakeDecoder dec;
  play_out(pb, dec);
  EXPECT_EQ(pb.phase, MoviePhase::Done);
  // Chunks 0 to 5 are decoded by the prefill and 6 during play. The end frames 7 and 9 are counted
  // here and never reach the decoder.
  EXPECT_EQ(pb.dropped_e, 2u);
  EXPECT_EQ(dec.decoded, (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5, 6, 8}));
}

TEST(MoviePlayer, ALateDecoderJumpsToTheNextKeyFrame) {
  auto pb = fake_playback({kKeyFrame, kDeltaFrame, kDeltaFrame, kDeltaFrame, kDeltaFrame, kDeltaFrame, kDeltaFrame,
                           kEndFrame, kDeltaFrame, kKeyFrame, kDeltaFrame});
  FakeDecoder dec;
  prefill_movie_frames(pb, dec);
  // At 1000 ms chunk 6 (due at 396) is late: 6, 7 and 8 go and 9 is
  // decoded; then 10 (due at 660) is late too, the chunks run out and the
  // silent movie ends.
  const MovieClock late{1000, 0, true};
  auto no_skip = [] { return false; };
  advance_movie_playback(pb, late, dec, no_skip);
  // The three are chunks 6, 8 and 10; end frame 7 is counted separately in dropped_e.
  EXPECT_EQ(pb.dropped, 3u);
  EXPECT_EQ(pb.dropped_e, 1u);
  EXPECT_EQ(dec.decoded.back(), 9u);
  EXPECT_EQ(pb.phase, MoviePhase::Done);  // 1000 ms is past the last chunk's time
}

TEST(MoviePlayer, ASkipLetsTheQueuedFramesPlayAndIgnoresTheSound) {
  auto pb = fake_playback(std::vector<std::uint8_t>(100, kKeyFrame));
  // The clock in play_out never reports the sound as ended, so reaching Done shows that a skip
  // does not wait for it.
  pb.has_audio = true;
  FakeDecoder dec;
  const auto shown = play_out(pb, dec, 3);
  EXPECT_EQ(pb.phase, MoviePhase::Done);
  EXPECT_TRUE(pb.skip_requested);
  // Six frames ahead at most beyond what was decoded when the skip came.
  EXPECT_LE(dec.decoded.size(), 6u + 2u);
  // At most one showing per decoded frame.
  EXPECT_LT(shown.size(), dec.decoded.size() + 1);
}

TEST(MoviePlayer, WithSoundTheEndWaitsForTheSound) {
  auto pb = fake_playback({kKeyFrame, kKeyFrame});
  pb.has_audio = true;
  FakeDecoder dec;
  prefill_movie_frames(pb, dec);
  auto no_skip = [] { return false; };
  // Both frames, due at 0 and 66, are long past at 500 ms, but the clock's last field still says
  // that the sound is running. Playback therefore waits in Finish until that field turns true.
  advance_movie_playback(pb, MovieClock{500, 0, false}, dec, no_skip);
  EXPECT_EQ(pb.phase, MoviePhase::Finish);
  advance_movie_playback(pb, MovieClock{510, 0, true}, dec, no_skip);
  EXPECT_EQ(pb.phase, MoviePhase::Done);
}

TEST(MoviePlayer, AudioFortyMsAheadMovesTheBaseOnceTheDriftReaches265) {
  auto pb = fake_playback({kKeyFrame});
  pb.has_audio = true;
  pb.base_ms = 1000;
  int moved_at = -1;
  for (int i = 1; i <= 20 && moved_at < 0; ++i) {
    const std::int32_t now = 1000 + i * 10;
    // The picture's time is the clock less the base, so passing video + 40 keeps the sound 40 ms
    // ahead until the base moves.
    const std::int32_t video = now - pb.base_ms;
    sync_movie_clock(pb, MovieClock{now, video + 40, false});
    // Remembers the first pass that changed the base, which also ends the loop.
    if (pb.base_ms != 1000) moved_at = i;
  }
  EXPECT_EQ(moved_at, 13);  // drift 40, 75, 106, ... 258, 266
  // A base 33 ms earlier makes the picture's time 33 ms later, which closes most of the 40 ms gap.
  EXPECT_EQ(pb.base_ms, 1000 - 33);
  EXPECT_EQ(pb.drift, 0);
  // An audio position that does not advance takes no part.
  sync_movie_clock(pb, MovieClock{2000, pb.last_audio_ms, false});
  EXPECT_EQ(pb.drift, 0);
}

// Joins the chunks end to end in the given order and adds nothing between them.
std::vector<std::uint8_t> movie_of(std::initializer_list<std::vector<std::uint8_t>> chunks) {
  std::vector<std::uint8_t> out;
  for (const auto& c : chunks) out.insert(out.end(), c.begin(), c.end());
  return out;
}

TEST(MovieOpen, RefusesFilesWithoutAPlayablePicture) {
  const auto tables = kvq_testkit::invented_mad_tables();
  const std::vector<std::uint8_t> empty_body;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
  };
  // Each file breaks one condition. The first is only six bytes long, the second gives a size of
  // 4, which is less than the 8-byte chunk header, and the -32768 is the signed form of the 16-bit
  // width 32768. The last has dimensions that do not fit the few bytes supplied.
  const Case cases[] = {
      {"under 8 bytes", {'M', 'A', 'D', 'k', 4, 0}},
      {"first size below 8", {'M', 'A', 'D', 'k', 4, 0, 0, 0, 0, 0, 0, 0}},
      {"no MAD chunk", kvq_testkit::mad_chunk("SCHl", std::vector<std::uint8_t>(8, 0))},
      {"width 0", kvq_testkit::mad_frame_chunk('k', 0, 16, 1, 66 << 16, empty_body)},
      {"width 32768", kvq_testkit::mad_frame_chunk('k', static_cast<std::int16_t>(-32768), 16, 1, 66 << 16, empty_body)},
      {"height 5000", kvq_testkit::mad_frame_chunk('k', 16, 5000, 1, 66 << 16, empty_body)},
      {"4096 square in a small file", kvq_testkit::mad_frame_chunk('k', 4096, 4096, 1, 66 << 16, empty_body)},
  };
  for (const auto& c : cases) EXPECT_FALSE(open_movie_playback(c.file, tables)) << c.name;
}

TEST(MovieOpen, SplitsTheChunksAndDecodesRealFrames) {
  const auto tables = kvq_testkit::invented_mad_tables();
  auto key = kvq_testkit::mad_flat_key_frame(32, 16, 66 << 16, 40);
  auto end = key;
  // Changes the last letter of the tag, so the same bytes now count as an end frame.
  end[3] = 'e';
  const auto file = movie_of({key, kvq_testkit::mad_chunk("SCHl", std::vector<std::uint8_t>(8, 0)), end, key});
  auto pb = open_movie_playback(file, tables);
  ASSERT_TRUE(pb) << pb.error();
  // Four chunks go in and three kinds come out, because the SCHl chunk in the middle carries no
  // picture.
  EXPECT_EQ(pb->kinds, (std::vector<std::uint8_t>{kKeyFrame, kEndFrame, kKeyFrame}));
  EXPECT_EQ(pb->width, 32);
  EXPECT_EQ(pb->height, 16);
  EXPECT_EQ(pb->frame_duration, 66u << 16);
  std::vector<std::uint8_t> px;
  decode_movie_chunk(*pb, 2, px);  // the last chunk: its tail stops at the file's end
  // Four bytes per pixel, 2048 for 32 by 16.
  EXPECT_EQ(px.size(), 32u * 16u * 4u);
  decode_movie_chunk(*pb, 99, px);  // out of range: untouched
  EXPECT_EQ(px.size(), 32u * 16u * 4u);
}

}  // namespace intro_test
