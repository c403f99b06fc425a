/*
 * Checks a reliable channel by feeding it hand-built frames and explicit tick values, so timing is
 * exact and needs no real clock or socket. The send tests spend credit and inspect the bytes that
 * come back; the receive tests compare what is delivered and dropped. The poll and timer tests
 * advance time and watch acknowledgements, resends and the timeout. State builds up inside a
 * channel, so the order of calls within a test matters.
 */
#include "kvq_net/reliable.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

namespace r = kvq_net::reliable;
using r::Bytes;

// The number is stored high byte first in bytes 2 and 3. There is no length check, so callers must
// pass at least a four-byte frame.
std::uint16_t rel_seq_of(const Bytes& f) { return static_cast<std::uint16_t>((f[2] << 8) | f[3]); }
std::uint16_t rel_ack_of(const Bytes& f) { return static_cast<std::uint16_t>((f[0] << 8) | f[1]); }

// A frame as a peer writes it: ack, seq, 0, L, payload, then (n, k, bytes).
Bytes rel_frame(std::uint16_t ack, std::uint16_t seq, const Bytes& payload,
                const std::vector<std::pair<std::uint8_t, Bytes>>& extra = {}) {
  // The payload length is cast to a single byte, so this helper can only describe payloads up to
  // 255 bytes; 256 would be written as 0.
  Bytes f{static_cast<std::uint8_t>(ack >> 8), static_cast<std::uint8_t>(ack), static_cast<std::uint8_t>(seq >> 8),
          static_cast<std::uint8_t>(seq), 0, static_cast<std::uint8_t>(payload.size())};
  f.insert(f.end(), payload.begin(), payload.end());
  // k counts back from the frame's own number: in a frame numbered 2, a record with k = 1 carries
  // message 1.
  for (const auto& [k, p] : extra) {
    f.push_back(static_cast<std::uint8_t>(p.size()));
    f.push_back(k);
    f.insert(f.end(), p.begin(), p.end());
  }
  return f;
}

// Seven unacknowledged messages use up the credit, and an acknowledgement of 3 covers messages 1
// to 3. That returns three credits and leaves 4 to 7 queued.
TEST(ReliableSend, FirstFrameCreditAndAckRestoringCredit) {
  r::ReliableChannel ch(0);
  std::vector<Bytes> frames;
  for (std::uint8_t i = 1; i <= 7; ++i) {
    const auto f = r::send_reliable(ch, Bytes{i}, 0);
    // ASSERT leaves the test on failure, which keeps the dereference below from touching an empty
    // optional.
    ASSERT_TRUE(f);
    frames.push_back(*f);
  }
  EXPECT_EQ(rel_seq_of(frames[0]), 1);
  EXPECT_EQ(rel_ack_of(frames[0]), 0);
  // The third frame repeats the two before it, newest first.
  EXPECT_EQ(frames[2], (Bytes{0, 0, 0, 3, 0, 1, 3, 1, 1, 2, 1, 2, 1}));
  EXPECT_FALSE(r::send_reliable(ch, Bytes{8}, 0));
  EXPECT_EQ(ch.stats.refused, 1u);
  EXPECT_EQ(ch.credit, 0u);
  r::reliable_receive(ch, rel_frame(3, r::kSeqAck, {}), 10);
  EXPECT_EQ(ch.credit, 3u);
  EXPECT_EQ(ch.send_queue.size(), 4u);
  // An old or repeated acknowledgement returns nothing more.
  r::reliable_receive(ch, rel_frame(3, r::kSeqAck, {}), 11);
  r::reliable_receive(ch, rel_frame(2, r::kSeqAck, {}), 11);
  EXPECT_EQ(ch.credit, 3u);
}

// Sequence numbers run from 0 to 65531, leaving the values above for special frames such as 0xFFFD
// and 0xFFFE. The distances in the repeats are counted across the wrap: from 0, one back is 65531
// and two back is 65530.
TEST(ReliableSend, NumbersWrapAfter65531) {
  r::ReliableChannel ch(0);
  ch.next_seq = 65530;
  ASSERT_TRUE(r::send_reliable(ch, Bytes{1}, 0));
  ASSERT_TRUE(r::send_reliable(ch, Bytes{2}, 0));
  const auto f = r::send_reliable(ch, Bytes{3}, 0);
  ASSERT_TRUE(f);
  EXPECT_EQ(rel_seq_of(*f), 0);
  EXPECT_EQ(*f, (Bytes{0, 0, 0, 0, 0, 1, 3, 1, 1, 2, 1, 2, 1}));
}

TEST(ReliableSend, PayloadLengthsOutsideOneTo255AreRefused) {
  r::ReliableChannel ch(0);
  EXPECT_FALSE(r::send_reliable(ch, Bytes(256, 1), 0));
  EXPECT_FALSE(r::send_reliable(ch, Bytes{}, 0));
  EXPECT_FALSE(r::send_unsequenced(ch, Bytes(256, 1), 0));
  EXPECT_FALSE(r::send_unsequenced(ch, Bytes{}, 0));
  // Both send functions count into the same refusal counter. A refusal takes neither credit nor a
  // sequence number, otherwise the peer would wait for a number that was never sent.
  EXPECT_EQ(ch.stats.refused, 4u);
  EXPECT_EQ(ch.credit, 7u);
  EXPECT_EQ(ch.next_seq, 1);
  const auto f = r::send_reliable(ch, Bytes(255, 1), 0);
  ASSERT_TRUE(f);
  // Six header bytes plus 255 of payload. The 249-byte limit applies to added repeats and not to
  // the message itself.
  EXPECT_EQ(f->size(), 261u);
  EXPECT_EQ(r::send_unsequenced(ch, Bytes{5, 6}, 0), (Bytes{0, 0, 0xFF, 0xFE, 0, 2, 5, 6}));
}

TEST(ReliableSend, RepetitionStopsBefore249Bytes) {
  r::ReliableChannel ch(0);
  ASSERT_TRUE(r::send_reliable(ch, Bytes(100, 1), 0));
  ASSERT_TRUE(r::send_reliable(ch, Bytes(100, 2), 0));
  const auto f = r::send_reliable(ch, Bytes(100, 3), 0);
  ASSERT_TRUE(f);
  // 6 + 100 + 2 + 100: the oldest no longer fits below 249.
  EXPECT_EQ(f->size(), 208u);
}

// With nothing delivered yet the channel expects 1 and accepts up to 7. Early messages are parked
// and come out in order once the gap closes, while copies of delivered or parked messages count as
// dropped. A number above the range is ignored without being counted.
TEST(ReliableReceive, WindowReorderAndDuplicates) {
  struct Case {
    const char* name;
    std::vector<Bytes> frames;
    std::vector<std::vector<Bytes>> delivered;  // per frame
    std::uint32_t dropped;
  };
  const std::vector<Case> cases{
      {"8 ahead dropped", {rel_frame(0, 8, {8})}, {{}}, 1},
      {"7 ahead parked", {rel_frame(0, 7, {7})}, {{}}, 0},
      {"3 2 1", {rel_frame(0, 3, {3}), rel_frame(0, 2, {2}), rel_frame(0, 1, {1})}, {{}, {}, {{1}, {2}, {3}}}, 0},
      {"repeat of delivered", {rel_frame(0, 1, {1}), rel_frame(0, 2, {2}, {{1, {1}}})}, {{{1}}, {{2}}}, 1},
      {"repeat fills the gap", {rel_frame(0, 2, {2}, {{1, {1}}})}, {{{1}, {2}}}, 0},
      {"parked twice", {rel_frame(0, 3, {3}), rel_frame(0, 3, {3})}, {{}, {}}, 1},
      {"seq above range", {rel_frame(0, 0xFFFC, {1})}, {{}}, 0},
      {"unsequenced as it comes", {rel_frame(0, r::kSeqUnsequenced, {9, 9})}, {{{9, 9}}}, 0},
  };
  for (const Case& c : cases) {
    // A fresh channel for each case keeps parked messages and counters from leaking into the next
    // one.
    r::ReliableChannel ch(0);
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
      EXPECT_EQ(r::reliable_receive(ch, c.frames[i], 0), c.delivered[i]) << c.name << " frame " << i;
    }
    EXPECT_EQ(ch.stats.dropped, c.dropped) << c.name;
  }
}

TEST(ReliableReceive, ShortOrInconsistentFramesAreIgnoredWhole) {
  r::ReliableChannel ch(0);
  ASSERT_TRUE(r::send_reliable(ch, Bytes{1}, 0));
  // L = 20 with 10 payload bytes: the acknowledgement is not taken either.
  Bytes cut = rel_frame(1, 1, Bytes(20, 5));
  // The full frame would be 6 + 20 = 26 bytes; cutting it to 16 leaves ten payload bytes against a
  // stated length of 20. Credit staying at 6 shows that the length is checked before the
  // acknowledgement is applied.
  cut.resize(16);
  EXPECT_TRUE(r::reliable_receive(ch, cut, 5).empty());
  EXPECT_EQ(ch.credit, 6u);
  EXPECT_TRUE(r::reliable_receive(ch, Bytes{0, 1, 0xFF}, 5).empty());
  EXPECT_EQ(ch.credit, 6u);
  // A record that runs past the end ends the frame; what came before stays.
  Bytes f = rel_frame(1, 1, {4});
  // This record claims nine bytes but only two follow. The main payload and the acknowledgement
  // still count, so credit returns to 7.
  f.insert(f.end(), {9, 1, 1, 2});
  EXPECT_EQ(r::reliable_receive(ch, f, 5), (std::vector<Bytes>{{4}}));
  EXPECT_EQ(ch.credit, 7u);
}

TEST(ReliablePoll, StandaloneAcksEvery128Ticks) {
  r::ReliableChannel ch(0);
  const auto first = r::poll_channel(ch, 0);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0], (Bytes{0, 0, 0xFF, 0xFD, 0, 0}));
  EXPECT_TRUE(r::poll_channel(ch, 127).empty());
  EXPECT_EQ(r::poll_channel(ch, 128).size(), 1u);
  EXPECT_TRUE(r::poll_channel(ch, 255).empty());
  EXPECT_EQ(r::poll_channel(ch, 256).size(), 1u);
  // In-order delivery: a lone frame asks for an ack within 64 ticks, the
  // third unacknowledged one at the next poll.
  r::reliable_receive(ch, rel_frame(0, 1, {1}), 300);
  // 300 + 64 = 364. The next frame moves the deadline to 301 + 64 = 365, and the third sets it to
  // its own arrival tick.
  EXPECT_EQ(ch.ack_deadline, 364);
  r::reliable_receive(ch, rel_frame(0, 2, {2}), 301);
  EXPECT_EQ(ch.ack_deadline, 365);
  r::reliable_receive(ch, rel_frame(0, 3, {3}), 302);
  EXPECT_EQ(ch.ack_deadline, 302);
  // Without the deadline the periodic acknowledgement would not be due until 256 + 128 = 384.
  const auto ack = r::poll_channel(ch, 302);
  ASSERT_EQ(ack.size(), 1u);
  EXPECT_EQ(rel_ack_of(ack[0]), 3);
}

TEST(ReliablePoll, RetransmissionBacksOffTo7680) {
  r::ReliableChannel ch(0);
  ASSERT_TRUE(r::send_reliable(ch, Bytes{1}, 0));
  std::vector<r::Tick> resent;
  r::Tick last = 0;
  // Polling at every tick makes the measured gaps exact. The limit is the sum of the eight
  // expected waits, so the last resend falls on the final tick.
  for (r::Tick t = 1; t <= 384 + 768 + 1536 + 3072 + 6144 + 3 * 7680; ++t) {
    for (const Bytes& f : r::poll_channel(ch, t)) {
      // Periodic acknowledgements also come out of the poll; filtering on sequence number 1 keeps
      // them out of the measured gaps.
      if (rel_seq_of(f) == 1) {
        resent.push_back(t - last);
        last = t;
      }
    }
  }
  // The wait doubles from 384 to 6144; the next doubling would be 12288 and is held at 7680.
  EXPECT_EQ(resent, (std::vector<r::Tick>{384, 768, 1536, 3072, 6144, 7680, 7680, 7680}));
  EXPECT_EQ(ch.stats.retransmitted, 8u);
}

TEST(ReliablePoll, RetransmissionCarriesTheCurrentAck) {
  r::ReliableChannel ch(0);
  ASSERT_TRUE(r::send_reliable(ch, Bytes{1}, 0));
  r::reliable_receive(ch, rel_frame(0, 1, {7}), 1);
  // The message was first framed with acknowledgement 0. By tick 384 message 1 from the peer has
  // arrived, so the resent header must be written anew with 1 and not replayed from stored bytes.
  const auto out = r::poll_channel(ch, 384);
  ASSERT_EQ(out.size(), 1u);  // the acknowledgement rides on the resend
  EXPECT_EQ(rel_seq_of(out[0]), 1);
  EXPECT_EQ(rel_ack_of(out[0]), 1);
}

TEST(ReliableTimer, SamplesSmoothTheTimeout) {
  r::ReliableChannel ch(0);
  ASSERT_TRUE(r::send_reliable(ch, Bytes{1}, 0));
  r::reliable_receive(ch, rel_frame(1, r::kSeqAck, {}), 10);
  // The sample is 10 ticks. The smoothed value is kept times 8, giving 80, and the variation times
  // 4, giving 20 for half the sample.
  EXPECT_EQ(ch.srtt8, 80);
  EXPECT_EQ(ch.rttvar4, 20);
  EXPECT_EQ(ch.timeout, 55);  // x = 30, 37, 55
  // A retransmitted frame gives no sample.
  ASSERT_TRUE(r::send_reliable(ch, Bytes{2}, 100));
  // 100 + 55 = 155, the tick at which the second message's timeout runs out. After a resend, an
  // acknowledgement could belong to either copy, so the time to tick 400 must not enter the
  // average.
  r::poll_channel(ch, 155);
  r::reliable_receive(ch, rel_frame(2, r::kSeqAck, {}), 400);
  EXPECT_EQ(ch.srtt8, 80);
  // A tiny sample floors the timeout at 7.
  r::ReliableChannel quick(0);
  ASSERT_TRUE(r::send_reliable(quick, Bytes{1}, 0));
  r::reliable_receive(quick, rel_frame(1, r::kSeqAck, {}), 1);
  EXPECT_EQ(quick.timeout, 7);
}

TEST(ReliableStats, DebugText) {
  EXPECT_EQ(r::debug_text(r::Stats{1, 2, 3, 4}), "Stats { retransmitted: 1, dropped: 2, delivered: 3, refused: 4 }");
}

}  // namespace
