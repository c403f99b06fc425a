/*
 * Feeds single room records to fake host and client sessions and checks the state they leave
 * behind, then pins the byte layouts of the encoders. Outgoing messages go through the send
 * function, which also decides what is applied on the sending machine. Incoming ones go straight
 * to the record handler, so no network traffic is needed. Steps within a test build on each other:
 * a record often matters only because of the state that earlier ones set.
 */
#include <gtest/gtest.h>

#include <string>

#include "kvq_net/message.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "open_driftmoor/netplay/records.hpp"
#include "open_driftmoor/netplay/session.hpp"
#include "net_session_fakes.hpp"

namespace netplay_records_test {

using namespace open_driftmoor::netplay;
using session::Bytes;
using session::NetSession;
namespace m = kvq_net::message;

NetSession host() { return open_driftmoor::testing::host_session(); }
NetSession client() { return open_driftmoor::testing::client_session(); }
// Empty text is passed on as no text at all, not as a text of length zero.
Bytes msg(std::uint8_t id, std::optional<std::int32_t> p, std::optional<std::int32_t> v, std::string_view text = {}) {
  const std::span<const std::uint8_t> t(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  return m::encode_game_message(id, p, v, text.empty() ? std::nullopt : std::optional(t));
}
Bytes joined(std::int32_t id, std::string_view name) { return msg(m::kJoined, id, std::nullopt, name); }

TEST(SendRoomMessages, LocalApplicationRules) {
  auto h = host();
  const records::RoomOutgoing start{m::Everybody{}, records::encode_start_message(1234)};
  records::send_room_messages(h, std::span(&start, 1));
  EXPECT_TRUE(h.awaiting_go);
  EXPECT_TRUE(h.halted);
  EXPECT_EQ(h.race_mask, 1);  // the host's own player 0

  // The host's own mark names its own id 0.
  const records::RoomOutgoing barrier{m::Everybody{}, Bytes{0xBD, 0, 0, 0}};
  // On a host, a message to everybody also takes effect locally. A client sending the same record
  // leaves its own bits alone, because applying it here and again on its return would toggle the
  // bit twice.
  records::send_room_messages(h, std::span(&barrier, 1));
  EXPECT_EQ(h.barrier_bits, 1u << 0);
  auto c = client();
  records::send_room_messages(c, std::span(&barrier, 1));
  EXPECT_EQ(c.barrier_bits, 0u);  // its toggle comes back from the host

  // To the own id: applied here, never sent; to a slot without a peer: dropped quietly.
  kvq_testkit::LogCapture log;
  const records::RoomOutgoing to_self{m::ToPlayer{0}, Bytes{0xBD, 0, 0, 0}};
  const records::RoomOutgoing to_nobody{m::ToPlayer{3}, Bytes{0xBD, 0, 0, 4}};
  records::send_room_messages(h, std::span(&to_self, 1));
  records::send_room_messages(h, std::span(&to_nobody, 1));
  // The mark toggles. The broadcast set bit 0 and the copy addressed to player 0 clears it again,
  // so zero shows that copy was applied once. The record for player 3 names id 4 and would have
  // left bit 4 set.
  EXPECT_EQ(h.barrier_bits, 0u);
  EXPECT_EQ(log.count("room message not sent"), 0u);
}

TEST(HandleNetRecord, LobbyIds) {
  auto c = client();
  c.lobby = std::make_unique<session::LobbyLink>();
  records::handle_net_record(c, Bytes{0xB2, 0, 0, 5});
  EXPECT_EQ(c.own_id, 5);
  EXPECT_EQ(c.room.own_id, 5);
  records::handle_net_record(c, joined(5, "me"));
  ASSERT_EQ(c.room.players.size(), 1u);
  // 0x20 is bit 5, the mask bit of player 5. Losing the own id must empty the race mask and the
  // player list along with it.
  c.race_mask = 0x20;
  records::handle_net_record(c, Bytes{0xB2, 0, 0});  // three bytes: no id
  EXPECT_EQ(c.own_id, session::kNoPlayer);
  EXPECT_EQ(c.room.own_id, -1);
  EXPECT_TRUE(c.room.players.empty());
  EXPECT_EQ(c.race_mask, 0);
  // Id 9 is no player: ignored with a warning.
  kvq_testkit::LogCapture log;
  records::handle_net_record(c, Bytes{0xB2, 0, 0, 9});
  EXPECT_EQ(c.own_id, session::kNoPlayer);
  EXPECT_EQ(log.count("WARN"), 1u);
}

TEST(HandleNetRecord, PingsGoAndChat) {
  auto h = host();
  kvq_testkit::LogCapture log;
  // The flag is cleared by hand before each step, so that a later true can only come from the
  // record just handled.
  h.changed = false;
  records::handle_net_record(h, records::encode_ping_message(3, 40));  // no entry for 3
  EXPECT_FALSE(h.changed);
  records::handle_net_record(h, joined(3, "three"));
  records::handle_net_record(h, records::encode_ping_message(3, 40));
  EXPECT_EQ(h.pings.at(3).value, 40);
  EXPECT_EQ(log.count("ping answer (0xC3)"), 1u);
  h.changed = false;
  // A repeated answer with the same value still marks the session as changed, but adds no second
  // log line.
  records::handle_net_record(h, records::encode_ping_message(3, 40));
  EXPECT_TRUE(h.changed);
  EXPECT_EQ(log.count("ping answer (0xC3)"), 1u);

  // A go without a start pending adds its player to the race.
  records::handle_net_record(h, msg(m::kGo, 2, 77));
  // Only bit 2 is set: the go counts as player 2 entering the race, and its value 77 is not kept
  // as a go value.
  EXPECT_EQ(h.race_mask, 1 << 2);
  EXPECT_FALSE(h.go_value);
  // Id 9 is no player anywhere.
  records::handle_net_record(h, msg(m::kGo, 9, 77));
  records::handle_net_record(h, joined(9, "nine"));
  records::handle_net_record(h, msg(m::kFinishOrReturn, 9, -2));
  EXPECT_EQ(h.race_mask, 1 << 2);
  EXPECT_FALSE(h.pings.contains(9));
  EXPECT_EQ(h.room.players.size(), 2u);

  // Chat: dropped while no list is shown; at most 100 lines.
  records::handle_net_record(h, msg(m::kChat, 3, -1, "hidden"));
  EXPECT_TRUE(h.chat_lines.empty());
  h.chat_shown = true;
  for (int i = 0; i < 101; ++i) records::handle_net_record(h, msg(m::kChat, 3, -1, fmt::format("line {}", i)));
  ASSERT_EQ(h.chat_lines.size(), 100u);
  EXPECT_EQ(h.chat_lines.front().text, "line 1");
  EXPECT_EQ(h.chat_lines.back().from, 3);
}

TEST(HandleNetRecord, StartGoStateAndShortRecords) {
  auto c = client();
  records::handle_net_record(c, records::encode_state_message(records::kLeaveState));
  EXPECT_EQ(c.comm_state, 12u);
  auto h = host();
  records::handle_net_record(h, records::encode_state_message(14));
  EXPECT_FALSE(h.comm_state);  // the host ignores it

  records::handle_net_record(c, records::encode_start_message(500));
  EXPECT_TRUE(c.race_started);
  EXPECT_TRUE(c.awaiting_go);
  // The go ends the wait that the start began. The race clock takes its start from the go's 900,
  // not from the 500 in the start message.
  records::handle_net_record(c, records::encode_go_message(900));
  EXPECT_FALSE(c.awaiting_go);
  EXPECT_FALSE(c.halted);
  EXPECT_EQ(c.go_value, 900u);
  EXPECT_EQ(c.race_clock.start, 900u);

  // Records shorter than their layout change nothing.
  c.changed = false;
  // Each record stops before its last needed byte, and the empty one has not even a type byte, so
  // the handler must check the length before it reads a field.
  for (const Bytes& r : {Bytes{}, Bytes{0xBD, 0, 0}, Bytes{0xC3, 0, 0, 3, 0}, Bytes{0xC4, 0, 0, 0, 1},
                         Bytes{0xC1, 0}, Bytes{0xB3, 0, 0}, Bytes{0xC5, 0}, Bytes{0xB1}}) {
    records::handle_net_record(c, r);
  }
  EXPECT_FALSE(c.changed);
  EXPECT_EQ(c.barrier_bits, 0);
  EXPECT_TRUE(c.voice.received.empty());
  // A voice message queues its five coded frames, in order.
  Bytes voice(72, 0);
  voice[0] = 0xC1;
  // After two leading bytes come five frames of 14 bytes: 2 + 5 x 14 = 72. Bytes 2 to 15 hold 1,
  // bytes 16 to 29 hold 2, and so on up to 5. Checking the first and last byte of each frame
  // therefore catches a split that is off by one.
  for (std::size_t i = 2; i < voice.size(); ++i) voice[i] = static_cast<std::uint8_t>((i - 2) / 14 + 1);
  records::handle_net_record(c, voice);
  ASSERT_EQ(c.voice.received.size(), 5u);
  for (std::size_t k = 0; k < 5; ++k) {
    EXPECT_EQ(c.voice.received[k].front(), k + 1) << k;
    EXPECT_EQ(c.voice.received[k].back(), k + 1) << k;
  }
}

TEST(Encoders, FixedLayouts) {
  EXPECT_EQ(records::encode_left_message(5), (Bytes{0xB1, 0, 0, 5}));
  EXPECT_EQ(records::encode_start_message(0x01020304), (Bytes{0xB3, 0, 0, 0, 1, 2, 3, 4}));
  // The first value takes three bytes and the second four, both big-endian two's complement, so -2
  // becomes FF FF FE.
  EXPECT_EQ(records::encode_finish_message(-2, -1), (Bytes{0xB7, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(records::encode_frame_counter_message(7), (Bytes{0xC4, 0, 0, 0, 0, 0, 0, 7}));
  EXPECT_EQ(records::encode_state_message(14), (Bytes{0xC6, 0, 0, 14}));
  const std::uint8_t payload[] = {9};
  // Unlike the messages above, this record is little-endian: 0x0304 is written as 4, 3. The
  // payload follows directly after the header.
  EXPECT_EQ(records::encode_room_record(1, 2, 0x0304, 0x05060708, payload),
            (Bytes{0xBF, 2, 4, 3, 8, 7, 6, 5, 9}));
  const auto d = records::encode_description_message(1, {}, 0x11, 0x22, 3);
  ASSERT_EQ(d.size(), 80u);
  EXPECT_EQ(d[3], 1);
  // The low byte comes first in these fields too, so 0x11 is found at the field's first offset.
  EXPECT_EQ(d[56], 0x11);
  EXPECT_EQ(d[60], 0x22);
  EXPECT_EQ(d[72], 8);
  EXPECT_EQ(d[76], 3);
}

}  // namespace netplay_records_test
