#include "kvq_replay/replay/stream.hpp"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace kvq_game::replay;
using kvq_physics::vehicle::DriveInput;
using Lane = std::array<std::uint8_t, 8>;

std::vector<std::uint8_t> coded(const Lane& lane) {
  const CodedLane c = encode_replay_lane(lane);
  return {c.begin(), c.begin() + c[0]};
}

TEST(ReplayLane, CodesRunsOfThreeOrMoreAsMarkersAndShorterRunsAsBytes) {
  struct Case {
    Lane lane;
    std::vector<std::uint8_t> want;
  };
  const Case cases[] = {
      {{7, 7, 7, 7, 7, 7, 7, 7}, {4, 255, 8, 7}},
      {{1, 1, 2, 2, 3, 3, 4, 4}, {9, 1, 1, 2, 2, 3, 3, 4, 4}},
      {{5, 5, 5, 6, 1, 2, 3, 4}, {9, 255, 3, 5, 6, 1, 2, 3, 4}},
      {{0, 0, 0, 0, 9, 9, 9, 9}, {7, 255, 4, 0, 255, 4, 9}},
      {{1, 2, 3, 4, 5, 6, 7, 8}, {9, 1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const Case& c : cases) EXPECT_EQ(coded(c.lane), c.want);
}

TEST(ReplaySample, PacksHalvedClampedValuesAndPlaysThemBackDoubled) {
  struct Case {
    DriveInput in;
    std::uint8_t horn;
    std::int8_t x;
    std::uint8_t y, z, flags, code;
    DriveInput back;
  };
  const Case cases[] = {
      {{-127, 0, 0, 0, 0}, 0, -63, 0, 0, 0, 0, {-126, 0, 0, 0, 0}},
      {{1, 0, 0, 0, 0}, 0, 0, 0, 0, 0, 0, {0, 0, 0, 0, 0}},
      {{-1000000, 255, 255, 0, 0}, 0, -63, 126, 126, 0, 0, {-126, 252, 252, 0, 0}},
      {{127, 3, 200, 2, 2}, 1, 63, 1, 100, 3, 2, {126, 2, 200, 2, 1}},
      {{0, 0, 0, 35, 1}, 7, 0, 0, 0, 3, 3, {0, 0, 0, 3, 1}},
      {{INT32_MIN, 0, 0, 0, 0}, 0, -63, 0, 0, 0, 0, {-126, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const ReplaySample s = pack_replay_sample(c.in, c.horn);
    EXPECT_EQ(s.x(), c.x) << c.in.steer;
    EXPECT_EQ(s.y(), c.y);
    EXPECT_EQ(s.z(), c.z);
    EXPECT_EQ(s.flags(), c.flags);
    EXPECT_EQ(s.code(), c.code);
    const UnpackedSample u = unpack_replay_sample(s);
    EXPECT_EQ(u.input, c.back) << c.in.steer;
    EXPECT_EQ(u.horn, c.horn != 0 ? 1 : 0);
  }
  EXPECT_EQ(unpack_replay_sample({}).input, DriveInput{});
}

// Distinct samples for a slot and tick, all inside the recorder's ranges.
ReplaySample sample_for(std::uint64_t slot, std::uint64_t tick) {
  const auto t = static_cast<int>(tick % 97);
  return ReplaySample::pack(static_cast<std::uint8_t>((tick + slot) % 4), static_cast<std::uint8_t>(slot + 1),
                            static_cast<std::int8_t>(t - 48 + static_cast<int>(slot)),
                            static_cast<std::uint8_t>((tick * 3 + slot) % 127),
                            static_cast<std::uint8_t>((tick / 8) % 2 == 0 ? 0 : 126));
}

TEST(ReplayStream, NewRecordingIsAZeroedFixedBuffer) {
  const ReplayStream s = new_recording();
  EXPECT_EQ(s.bytes.size(), kStreamBytes);
  EXPECT_TRUE(std::all_of(s.bytes.begin(), s.bytes.end(), [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(s.state, StreamState::Recording);
  EXPECT_EQ(s.write_pos, 0u);
}

TEST(ReplayStream, SevenTicksWriteNothingAndTheEighthWritesOneBlock) {
  ReplayStream s = new_recording();
  for (std::uint64_t t = 0; t < 7; ++t) replay_record_sample(s, 0, sample_for(0, t), 0, t);
  finish_recording(s, 7);
  EXPECT_EQ(s.write_pos, 0u);
  EXPECT_EQ(s.stop_tick, 7u);
  EXPECT_TRUE(std::all_of(s.bytes.begin(), s.bytes.end(), [](std::uint8_t b) { return b == 0; }));
  replay_record_sample(s, 0, sample_for(0, 7), 0, 7);
  EXPECT_GE(s.write_pos, 20u);
  EXPECT_LE(s.write_pos, 35u);
}

TEST(ReplayStream, FillsUpWithoutGrowingAndKeepsMovingTheStopTick) {
  ReplayStream s = new_recording();
  const std::uint8_t* data = s.bytes.data();
  std::uint64_t tick = 0;
  std::uint64_t last_write = 0;
  while (s.state == StreamState::Recording) {
    last_write = s.write_pos;
    replay_record_sample(s, 0, sample_for(0, tick), 0x010101, tick);
    ++tick;
  }
  EXPECT_EQ(s.state, StreamState::Full);
  EXPECT_GE(last_write, kStreamWriteLimit);
  EXPECT_EQ(s.write_pos, last_write);
  EXPECT_LE(s.write_pos, kStreamBytes);
  EXPECT_EQ(s.stop_tick, tick - 1);
  const std::uint64_t full_at = s.write_pos;
  for (int i = 0; i < 16; ++i, ++tick) replay_record_sample(s, 0, sample_for(0, tick), 0, tick);
  EXPECT_EQ(s.stop_tick, tick - 1);
  EXPECT_EQ(s.write_pos, full_at);
  finish_recording(s, tick + 100);
  EXPECT_EQ(s.stop_tick, tick - 1);
  EXPECT_EQ(s.bytes.data(), data);
  EXPECT_EQ(s.bytes.size(), kStreamBytes);
}

// Records `ticks` ticks of the slots in order, then plays them back from the
// written bytes and checks every sample and ramp flag.
void record_and_play(const std::vector<std::uint64_t>& slots, std::uint64_t ticks) {
  ReplayStream rec = new_recording();
  for (std::uint64_t t = 0; t < ticks; ++t) {
    for (std::uint64_t slot : slots) replay_record_sample(rec, slot, sample_for(slot, t), (t % 3) << (8 * slot % 24), t);
  }
  const auto bytes = recorded_bytes(rec);
  ReplayStream play = new_playback(bytes, rec.stop_tick);
  for (std::uint64_t t = 0; t < ticks; ++t) {
    for (std::uint64_t slot : slots) {
      const ReplaySample got = replay_read_sample(play, slot);
      ASSERT_EQ(got, sample_for(slot, t)) << "slot " << slot << " tick " << t;
      const std::uint32_t flags = (t % 3) << (8 * slot % 24);
      // Ramp flags are parked with their slot.
      const auto& ramp = slot == 0 ? play.ramp_flags : play.slot_blocks[slot - 1].ramp_flags;
      EXPECT_EQ(ramp[0] + (ramp[1] << 8) + (ramp[2] << 16), flags & 0x010101u);
    }
  }
  EXPECT_EQ(play.state, StreamState::Playing);
  for (std::uint64_t slot : slots) EXPECT_EQ(replay_read_sample(play, slot), ReplaySample{});
  EXPECT_EQ(play.state, StreamState::Ended);
}

TEST(ReplayStream, PlaysBackEverySlotInTheOrderRecorded) {
  record_and_play({0}, 64);
  record_and_play({0, 3, 8}, 80);
  record_and_play({0, 1, 2, 3, 4, 5, 6, 7, 8}, 400);
}

TEST(ReplayStream, SlotsPastEightRecordAndReadNothing) {
  ReplayStream s = new_recording();
  for (std::uint64_t slot : {std::uint64_t{9}, std::uint64_t{0xFFFFFFFF}, ~std::uint64_t{0}}) {
    for (std::uint64_t t = 0; t < 16; ++t) replay_record_sample(s, slot, sample_for(1, t), 0x010101, t);
  }
  EXPECT_EQ(s.write_pos, 0u);
  EXPECT_EQ(s.tick_in_block, 0u);
  EXPECT_EQ(s.ramp_flags, (std::array<std::uint8_t, 3>{}));
  ReplayStream p = new_playback(std::vector<std::uint8_t>(40, 5), 0);
  EXPECT_EQ(replay_read_sample(p, 9), ReplaySample{});
  EXPECT_EQ(p.read_pos, 0u);
}

TEST(ReplayStream, ClampsEverySampleItRecords) {
  // Steering -64 as the first tick would write the end-of-data byte 0, and
  // throttle 127 with its ramp flag a false run marker 255.
  ReplayStream s = new_recording();
  for (std::uint64_t t = 0; t < 8; ++t) {
    replay_record_sample(s, 0, ReplaySample::pack(7, 31, -64, 127, 255), 0x000100, t);
  }
  EXPECT_EQ(s.bytes[0], 1);
  ReplayStream p = new_playback(recorded_bytes(s), 8);
  for (int t = 0; t < 8; ++t) EXPECT_EQ(replay_read_sample(p, 0), ReplaySample::pack(3, 31, -63, 126, 126));
  EXPECT_EQ(p.ramp_flags, (std::array<std::uint8_t, 3>{0, 1, 0}));
}

TEST(ReplayStream, LoadedBytesArePaddedAndPlaybackEndsAtTheFirstZero) {
  ReplayStream rec = new_recording();
  std::uint64_t ticks = 0;
  while (rec.write_pos < 4900) {
    replay_record_sample(rec, 0, sample_for(0, ticks), 0, ticks);
    ++ticks;
  }
  std::vector<std::uint8_t> loaded(recorded_bytes(rec).begin(), recorded_bytes(rec).end());
  loaded.resize(5000, 0);
  ReplayStream p = new_playback(loaded, 1234);
  EXPECT_EQ(p.bytes.size(), kStreamBytes);
  EXPECT_EQ(p.write_pos, 5000u);
  EXPECT_EQ(p.stop_tick, 1234u);
  std::uint64_t played = 0;
  while (p.state == StreamState::Playing) {
    const ReplaySample got = replay_read_sample(p, 0);
    if (p.state == StreamState::Playing) {
      EXPECT_EQ(got, sample_for(0, played++));
    }
  }
  EXPECT_EQ(played, ticks);
}

TEST(ReplayStream, ABlockCutAnywhereEndsThePlaybackBeforeItsFirstTick) {
  ReplayStream rec = new_recording();
  for (std::uint64_t t = 0; t < 24; ++t) replay_record_sample(rec, 0, sample_for(0, t), 0, t);
  const auto all = recorded_bytes(rec);
  ReplayStream two = new_recording();
  for (std::uint64_t t = 0; t < 16; ++t) replay_record_sample(two, 0, sample_for(0, t), 0, t);
  const std::size_t third_block = two.write_pos;
  for (std::size_t cut = third_block + 1; cut < all.size(); ++cut) {
    ReplayStream p = new_playback(all.first(cut), 0);
    for (std::uint64_t t = 0; t < 16; ++t) ASSERT_EQ(replay_read_sample(p, 0), sample_for(0, t));
    EXPECT_EQ(replay_read_sample(p, 0), ReplaySample{}) << "cut at " << cut;
    EXPECT_EQ(p.state, StreamState::Ended);
  }
}

TEST(ReplayStream, MalformedRunsEndThePlaybackWithoutReadingPastTheData) {
  const std::vector<std::vector<std::uint8_t>> streams = {
      {1, 1, 1, 1, 1, 1, 1, 1, 4, 255, 8},           // run marker without its value
      {1, 1, 1, 1, 1, 1, 1, 1, 9, 1},                // length past the data
      {1, 1, 1, 1, 1, 1, 1, 1, 0},                   // zero length
      {1, 1, 1, 1, 1, 1, 1},                         // short raw lane
      {0, 1, 1, 1, 1, 1, 1, 1, 4, 255, 8, 1},        // end marker
  };
  for (const auto& bytes : streams) {
    ReplayStream p = new_playback(bytes, 0);
    EXPECT_EQ(replay_read_sample(p, 0), ReplaySample{});
    EXPECT_EQ(p.state, StreamState::Ended);
  }
  // A run longer than the lane fills only what is left of it.
  ReplayStream p = new_playback(std::vector<std::uint8_t>{65, 65, 65, 65, 65, 65, 65, 65, 4, 255, 200, 9, 2, 3,
                                                          4, 255, 9, 5},
                                0);
  EXPECT_EQ(replay_read_sample(p, 0), ReplaySample::pack(5, 0, 1, 9, 3));
  EXPECT_EQ(p.state, StreamState::Playing);
}

TEST(ReplayStream, PadWordRecordsAndReturnsTheInputAsItWillPlayBack) {
  ReplayStream rec = new_recording();
  const DriveInput odd{-33, 201, 99, 2, 5};
  const DriveInput even{-32, 200, 98, 2, 1};
  for (std::uint64_t t = 0; t < 8; ++t) {
    EXPECT_EQ(replay_pad_word(rec, odd, t == 3 ? 4 : 0, 0, t), even);
    EXPECT_EQ(rec.horn, t == 3 ? 1 : 0);
  }
  ReplayStream play = new_playback(recorded_bytes(rec), 8);
  for (std::uint64_t t = 0; t < 8; ++t) {
    EXPECT_EQ(replay_pad_word(play, {}, 0, 0, t), even);
    EXPECT_EQ(play.horn, t == 3 ? 1 : 0);
  }
  EXPECT_EQ(replay_pad_word(play, odd, 1, 0, 8), DriveInput{});
  EXPECT_EQ(play.state, StreamState::Ended);
}

TEST(ReplayStream, LaunchRewindStartsARecordingOverAndReplaysARecordedRace) {
  ReplayStream s = new_recording();
  for (std::uint64_t t = 0; t < 20; ++t) {
    replay_record_sample(s, 0, sample_for(0, t), 0, t);
    replay_record_sample(s, 2, sample_for(2, t), 0, t);
  }
  ReplayStream again = s;
  rewind_for_launch(again);
  EXPECT_EQ(again.write_pos, 0u);
  EXPECT_EQ(again.tick_in_block, 0u);
  EXPECT_EQ(again.slot_blocks[1].tick_in_block, 0u);
  EXPECT_TRUE(std::all_of(again.bytes.begin(), again.bytes.end(), [](std::uint8_t b) { return b == 0; }));

  finish_recording(s, 20);
  play_recorded(s);
  rewind_for_launch(s);
  EXPECT_EQ(s.stop_tick, 20u);
  for (std::uint64_t t = 0; t < 16; ++t) {
    ASSERT_EQ(replay_read_sample(s, 0), sample_for(0, t));
    ASSERT_EQ(replay_read_sample(s, 2), sample_for(2, t));
  }
  // A played stream is never written over.
  const std::uint64_t written = s.write_pos;
  for (std::uint64_t t = 0; t < 8; ++t) replay_record_sample(s, 1, sample_for(0, t), 0, t);
  EXPECT_EQ(s.write_pos, written);
  EXPECT_EQ(s.state, StreamState::Playing);
  EXPECT_EQ(replay_read_sample(s, 0), ReplaySample{});
  EXPECT_EQ(s.state, StreamState::Ended);
}

}  // namespace
