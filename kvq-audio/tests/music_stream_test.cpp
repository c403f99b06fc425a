/*
 * Checks the way of a song from the archive on disk to the mixer: reading the BIGF directory,
 * starting a decoder, filling the sample queue and draining it. The decoder and its consumer share
 * one queue, where write counts the samples stored, finished marks the end of the song and stop
 * asks the decoder to give up. Tests that need a mixer use MusicRig, whose commands and mixing are
 * driven by hand, so timing depends on the decoder thread alone.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "kvq_audio/music/stream.hpp"
#include "kvq_formats/schl.hpp"
#include "kvq_testkit/bigf.hpp"
#include "music_fixture.hpp"

namespace music_stream_tests {

namespace ms = kvq_audio::music::stream;
using music_fixture::eventually;
using music_fixture::MusicRig;
using music_fixture::short_song;
using Bytes = std::vector<std::uint8_t>;

// Folds success and failure into one string, so that a table row can name either outcome in the
// same column.
std::string archive_message(const MusicRig& rig) {
  auto a = ms::open_music_archive(rig.music());
  return a ? std::string("ok") : a.error().message();
}

TEST(MusicArchive, DirectoryTable) {
  using kvq_testkit::BigfFile;
  using kvq_testkit::BigfOptions;
  struct Case {
    const char* what;
    std::vector<BigfFile> files;
    BigfOptions options;
    const char* expected;
  };
  const Bytes four(4, 7);
  // The header sizes count 16 bytes of archive header, then 8 bytes for an entry's two words, then
  // its name. So 16 + 8 + 2 stops after "ab", and 16 + 8 leaves no byte of the name at all. With a
  // count of 0 no entry is read, which is why even a header size of 3 passes.
  std::vector<Case> cases = {
      {"header size below 16, one entry", {{"a", four}}, {.header_size = 8}, "BIGF entry truncated"},
      {"header size below 16, no entry", {}, {.count = 0, .header_size = 3}, "ok"},
      {"directory cut inside the name", {{"abc", four}}, {.header_size = 16 + 8 + 2}, "BIGF entry name truncated"},
      {"directory cut after the words", {{"abc", four}}, {.header_size = 16 + 8}, "BIGF entry name truncated"},
      {"offset plus size one past the end", {{"a", four, std::nullopt, 5u}}, {},
       "BIGF entry data past the end of the file"},
      {"exactly at the end", {{"a", four}}, {}, "ok"},
      {"not BIGF", {{"a", four}}, {.magic = "BIG4"}, "not a BIGF archive"},
  };
  for (const auto& c : cases) {
    MusicRig rig;
    rig.dir.write("Music/zzzymus.viv", kvq_testkit::bigf_archive(c.files, c.options));
    EXPECT_EQ(archive_message(rig), c.expected) << c.what;
  }
  MusicRig rig;
  EXPECT_NE(archive_message(rig), "ok");  // no file
  // Three bytes cannot fill even the four-byte magic, so the read itself fails before anything is
  // compared with BIGF.
  rig.dir.write("Music/zzzymus.viv", std::string_view("BIG"));
  EXPECT_EQ(archive_message(rig), "failed to fill whole buffer");
}

TEST(MusicArchive, NamesAreLatin1AndTheCountReservesNothing) {
  MusicRig rig;
  rig.write_songs({{"Menu-Caf\xC3\xA9-Z\xC3\xBC", Bytes(3)}, {"b", Bytes(2)}});
  auto a = ms::open_music_archive(rig.music());
  ASSERT_TRUE(a) << a.error().message();
  ASSERT_EQ(a->entries.size(), 2u);
  EXPECT_EQ(a->entries[0].name, "Menu-Caf\xC3\xA9-Z\xC3\xBC");
  EXPECT_EQ(a->entries[1].size, 2u);

  // A count of four billion over a short directory fails at the first gap.
  const Bytes dir = {0, 0, 0, 0, 0, 0, 0, 0, 'x', 0};
  // The ten bytes hold one complete entry: two zero words and the name "x" with its terminator.
  // The second entry finds nothing left, so the loop ends there; reserving room by the count would
  // ask for four billion entries first.
  auto r = ms::read_music_directory(dir, 0xFFFFFFFFu, 100);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "BIGF entry truncated");
}

TEST(MusicStream, StartFailures) {
  MusicRig rig;
  rig.write_songs({{"a", short_song(1)}, {"b", short_song(2, 0)}, {"c", Bytes{1, 2, 3}}});
  struct Case {
    std::uint64_t song;
    const char* message;
  };
  // Index 3 is one past the last of the three songs. Song 1 is well formed but has a rate of 0,
  // and song 2 is three bytes that hold no song; for that one the failure counts and not its
  // wording.
  for (const Case& c : {Case{3, "song index 3 out of range"}, Case{1, "song sample rate 0"}, Case{2, ""}}) {
    auto s = ms::spawn_music_decoder(rig.out, rig.music(), c.song, 0.0f);
    ASSERT_FALSE(s) << c.song;
    if (*c.message != 0) {
      EXPECT_EQ(s.error().message(), c.message);
    }
  }
  rig.apply();
  EXPECT_TRUE(rig.rt->streams.empty());  // nothing was started
}

TEST(MusicStream, DecodesTheWholeSongBlockByBlockAndFinishesWithoutAnEndBlock) {
  for (bool end_block : {true, false}) {
    const Bytes song = kvq_testkit::schl_song({.rate = 22050, .channels = 2, .blocks = 3, .end_block = end_block});
    auto queue = kvq_audio::mixer::stream::new_stream_queue(22050, 2);
    auto keep = queue;  // the player's reference
    ms::DecoderSignal signal;
    // Called directly and not through spawn_music_decoder, so it has returned before the checks
    // below and needs no waiting.
    ms::music_decoder_thread(song, queue, 22050, signal);
    EXPECT_TRUE(keep->finished.load());
    // The whole-stream reader wants the end block: the same song with one.
    const Bytes ended = kvq_testkit::schl_song({.rate = 22050, .channels = 2, .blocks = 3});
    const auto header = kvq_formats::schl::parse_schl_header(ended);
    ASSERT_TRUE(header);
    const auto whole = kvq_formats::schl::decode_schl_stream(*header, ended);
    ASSERT_TRUE(whole) << whole.error().message();
    // Has to stop the test on a mismatch: std::equal below reads as many samples from the queue as
    // the reference holds.
    ASSERT_EQ(keep->write.load(), whole->samples.size());
    EXPECT_TRUE(std::equal(whole->samples.begin(), whole->samples.end(), keep->samples.get()));
  }
}

TEST(MusicStream, ReleaseDuringTheSleepEndsTheThreadUnfinished) {
  MusicRig rig;
  // 100 Hz: two seconds are 200 samples, the song 20 blocks of 112.
  rig.write_songs({{"slow", kvq_testkit::schl_song({.rate = 100, .blocks = 20})}});
  auto s = ms::spawn_music_decoder(rig.out, rig.music(), 0, 0.5f);
  ASSERT_TRUE(s) << s.error().message();
  // The stream is moved away at the release, so the test keeps its own reference to the queue for
  // the later checks.
  auto queue = s->queue;
  // One block gives 112 samples, still under the 200 that make two seconds, so a second is
  // decoded; at 224 the decoder goes to sleep.
  ASSERT_TRUE(eventually([&] { return queue->write.load() >= 224; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(queue->write.load(), 224u);  // asleep: more than two seconds queued
  const auto t0 = std::chrono::steady_clock::now();
  ms::MusicDecoder decoder = ms::release_music_stream(std::move(*s));
  EXPECT_TRUE(queue->stop.load());
  ASSERT_TRUE(eventually([&] { return decoder.join_if_done(); }));
  // The queue holds over two seconds of sound, so the thread can only end this soon if the stop
  // request cuts the wait short.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
  // A stopped song must not look like one that was decoded to its end.
  EXPECT_FALSE(queue->finished.load());
  rig.apply();
}

TEST(MusicStream, PlaysThroughTheMixerUntilDrained) {
  MusicRig rig;
  rig.write_songs({{"one", short_song(4)}});
  auto s = ms::spawn_music_decoder(rig.out, rig.music(), 0, 1.0f);
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(s->name, "one");
  // finished says that the decoder has queued its last sample, not that it was heard. The ticket
  // therefore still plays here, and ends only after the mixes below have emptied the queue.
  ASSERT_TRUE(eventually([&] { return s->queue->finished.load(); }));
  EXPECT_TRUE(kvq_audio::mixer::rt_cmd::audio_is_playing(*rig.out.handle, s->ticket));
  for (int i = 0; i < 10; ++i) rig.mix();
  EXPECT_FALSE(kvq_audio::mixer::rt_cmd::audio_is_playing(*rig.out.handle, s->ticket));
  EXPECT_TRUE(s->decoder.join_if_done());
}

}  // namespace music_stream_tests
