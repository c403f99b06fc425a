#include "kvq_net/state_check.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

namespace sc = kvq_net::state_check;

TEST(StateCheckTail, RoundTripsAfterTheBodyAndRefusesOtherShapes) {
  const sc::HashNote note{0x01020304u, 0xA1B2C3D4E5F60718ull};
  const auto tail = sc::encode_hash_tail(note);
  EXPECT_EQ(tail[0], 'S');
  EXPECT_EQ(tail[2], 0x01);
  EXPECT_EQ(tail[13], 0x18);
  std::vector<std::uint8_t> packet{1, 2, 3};
  packet.insert(packet.end(), tail.begin(), tail.end());
  EXPECT_EQ(sc::decode_hash_tail(packet, sc::kEntryBody), note);
  // A bare entry, a frame-sized body, a wrong tag, one byte too many or too few.
  EXPECT_FALSE(sc::decode_hash_tail(std::vector<std::uint8_t>{1, 2, 3}, sc::kEntryBody));
  EXPECT_FALSE(sc::decode_hash_tail(packet, sc::kFrameBody));
  auto bad = packet;
  bad[4] = 'X';
  EXPECT_FALSE(sc::decode_hash_tail(bad, sc::kEntryBody));
  auto longer = packet;
  longer.push_back(0);
  EXPECT_FALSE(sc::decode_hash_tail(longer, sc::kEntryBody));
  packet.pop_back();
  EXPECT_FALSE(sc::decode_hash_tail(packet, sc::kEntryBody));
}

// Either side may reach a tick first: the peer's note is held until the
// own one comes, and the first differing tick is the one reported.
TEST(StateCheck, ComparesWhicheverSideComesFirstAndReportsTheFirstMismatchOnce) {
  sc::HashCheck c;
  c.note_own({64, 1});
  c.note_peer(1, {64, 1});   // own first
  c.note_peer(1, {128, 2});  // the peer first
  c.note_own({128, 2});
  EXPECT_EQ(c.matched(), 2u);
  EXPECT_FALSE(c.first_mismatch());
  c.note_peer(1, {192, 9});
  c.note_own({192, 3});
  c.note_own({256, 4});
  c.note_peer(1, {256, 8});  // a later mismatch leaves the first in place
  ASSERT_TRUE(c.first_mismatch());
  EXPECT_EQ(*c.first_mismatch(), (sc::Mismatch{192, 3, 9, 1}));
  EXPECT_TRUE(c.take_first_mismatch());
  EXPECT_FALSE(c.take_first_mismatch());
}

TEST(StateCheck, RepeatsNewNotesPerSlotAndBoundsWhatItHolds) {
  sc::HashCheck c;
  EXPECT_FALSE(c.tail_for(0));
  c.note_own({64, 5});
  c.note_own({64, 6});  // a paused pass: the first hash stays
  for (int i = 0; i < sc::HashCheck::kRepeats; ++i) EXPECT_EQ(c.tail_for(2), (sc::HashNote{64, 5}));
  EXPECT_FALSE(c.tail_for(2));
  EXPECT_TRUE(c.tail_for(3));  // every slot has its own repeats
  EXPECT_FALSE(c.tail_for(8));
  // A peer far ahead: only the newest notes are held; slots past 8 ignored.
  for (std::uint32_t t = 1; t <= 100; ++t) c.note_peer(1, {64 + 64 * t, t});
  c.note_peer(9, {128, 0});
  for (std::uint32_t t = 1; t <= 100; ++t) c.note_own({64 + 64 * t, t});
  EXPECT_EQ(c.matched(), static_cast<std::uint32_t>(sc::HashCheck::kKept));
  EXPECT_FALSE(c.first_mismatch());
  // A note older than every kept own note has nothing to meet.
  c.note_peer(1, {64, 99});
  EXPECT_FALSE(c.first_mismatch());
}

}  // namespace
