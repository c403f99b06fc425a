/*
 * Drives the room logic with raw message bytes and checks the resulting events, player rows, drop
 * counters and outgoing messages. Incoming records go through one apply function that updates the
 * room and may return an event. Pictures are queued by a host, paced out in chunks against a
 * supplied clock and reassembled by a second room. The remaining tests follow admission, race
 * start and return, and the set-up records kept for each slot, which depend on the front-end mask
 * and are replayed to a returning player.
 */
#include "kvq_net/room.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace room_test {
namespace {

namespace r = kvq_net::room;
namespace m = kvq_net::message;
namespace ev = kvq_net::room::event;
using Bytes = std::vector<std::uint8_t>;

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes joined(std::int32_t id, std::string_view name) {
  return m::encode_game_message(m::kJoined, id, std::nullopt, Bytes(name.begin(), name.end()));
}

// Builds an eight-byte chunk header followed by data. Kind and size are written low byte first,
// unlike the race times and start values in the other messages. In a first chunk (0xBF) the size
// field holds the whole file's length; in a following chunk (0xC0) it holds the offset where the
// data belongs.
Bytes chunk(std::uint8_t first_byte, std::uint8_t player, std::uint16_t kind, std::uint32_t size, Bytes data) {
  Bytes b{first_byte,
          player,
          static_cast<std::uint8_t>(kind),
          static_cast<std::uint8_t>(kind >> 8),
          static_cast<std::uint8_t>(size),
          static_cast<std::uint8_t>(size >> 8),
          static_cast<std::uint8_t>(size >> 16),
          static_cast<std::uint8_t>(size >> 24)};
  return cat({b, data});
}

// A room holding players with these ids, named p<id>.
r::RoomState room_of(std::initializer_list<std::int32_t> ids) {
  // Players are added through the same join record a peer would send, so rows follow the order of
  // the list and a row index need not equal the player id.
  r::RoomState room;
  for (std::int32_t id : ids) r::apply_room_record(room, joined(id, "p" + std::to_string(id)));
  return room;
}

// Covers parsing one message at a time, including lengths too short to use. In a 0xB7 message the
// value -2 means a return, while 3840 (0x0F00) is a race time. Chat text ends at the zero byte and
// 0xE9 becomes the two UTF-8 bytes C3 A9, so the trailing x is lost. A short 0xC5 is valid and
// yields 0.
TEST(ApplyRoomRecord, TableOfMessages) {
  struct Case {
    const char* what;
    Bytes message;
    std::optional<r::RoomEvent> event;
  };
  const std::vector<Case> cases{
      {"empty", {}, std::nullopt},
      {"start", {0xB3, 0, 0, 0, 0, 0, 0x12, 0x34}, ev::Start{0x1234}},
      {"short start", {0xB3, 0, 0, 0, 0, 0, 0x12}, std::nullopt},
      {"return", {0xB7, 0, 0, 3, 0xFF, 0xFF, 0xFF, 0xFE}, ev::Returned{3}},
      {"time", {0xB7, 0, 0, 3, 0, 0, 0x0F, 0}, ev::RaceTime{3, 3840}},
      {"chat", cat({{0xBB, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF}, {'h', 0xE9, 0, 'x'}}),
       ev::Chat{{1, -1, "h\xC3\xA9"}}},
      {"chat of -2", {0xBB, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFE}, std::nullopt},
      {"go short", {0xC5, 0, 0, 2}, ev::Go{2, 0}},
      {"go", {0xC5, 0, 0, 2, 0, 0, 1, 0}, ev::Go{2, 256}},
      {"state", {0xC6, 0, 0, 14}, ev::State{14}},
      {"unknown", {0xB4, 0, 0, 0, 0, 0, 0, 0}, std::nullopt},
      {"options", {0xBC, 0, 0, 0, 17, 0, 0, 0, 3, 0, 0, 0}, ev::Options{{{17, 3}}}},
  };
  for (const auto& c : cases) {
    // Each case gets a new room, so an earlier message cannot change a later result.
    r::RoomState room = room_of({0, 3});
    EXPECT_EQ(r::apply_room_record(room, c.message), c.event) << c.what;
  }
}

TEST(ApplyRoomRecord, RaceTimesAndReturns) {
  r::RoomState room = room_of({0, 3});
  r::apply_room_record(room, Bytes{0xB7, 0, 0, 3, 0xFF, 0xFF, 0xFF, 0xFE});
  // Index 1 is the row of id 3, the second player to join. A return leaves both times at -1, the
  // value for no time yet.
  EXPECT_EQ(room.players[1].race_time, -1);
  EXPECT_EQ(room.players[1].second_race_time, -1);
  r::apply_room_record(room, Bytes{0xB7, 0, 0, 3, 0, 0, 0x0F, 0});
  EXPECT_EQ(room.players[1].race_time, 3840);
  EXPECT_EQ(room.players[1].second_race_time, 3840);
  EXPECT_EQ(room.players[0].race_time, -1);
}

TEST(ApplyRoomRecord, JoinsKeepNamesAndAtMostOneRowAnId) {
  r::RoomState room;
  const std::string long_name(70, 'n');
  EXPECT_EQ(r::apply_room_record(room, cat({{0xB0, 0, 0, 5}, Bytes(long_name.begin(), long_name.end())})),
            r::RoomEvent{ev::Joined{5}});
  ASSERT_EQ(room.players.size(), 1u);
  // A 70-byte name is cut to 63 bytes.
  EXPECT_EQ(room.players[0].name, Bytes(63, 'n'));
  EXPECT_EQ(room.players[0].race_time, -1);
  // A hundred joins of one id rename it; ids outside the slots add nothing.
  for (int i = 0; i < 100; ++i) r::apply_room_record(room, joined(5, "again"));
  EXPECT_EQ(room.players.size(), 1u);
  EXPECT_EQ(room.players[0].name, Bytes({'a', 'g', 'a', 'i', 'n'}));
  EXPECT_EQ(r::apply_room_record(room, joined(8, "x")), std::nullopt);
  EXPECT_EQ(r::apply_room_record(room, joined(-1, "x")), std::nullopt);
  for (int id = 0; id < 8; ++id) r::apply_room_record(room, joined(id, "x"));
  // Id 5 already has a row, so joining 0 to 7 adds seven more. The two refused ids, 8 and -1, are
  // what the bad_ids counter holds.
  EXPECT_EQ(room.players.size(), 8u);
  EXPECT_EQ(room.drops.bad_ids, 2u);
}

// Removing the middle row keeps the others in order. The stored set-up must go as well, or a later
// player in slot 4 would inherit it.
TEST(ApplyRoomRecord, LeaveDropsThePlayerAndItsSetup) {
  r::RoomState room = room_of({0, 4, 2});
  r::remember_slot_option(room, 4, Bytes{0xBC, 0, 0, 0, 17, 0, 0, 0, 3, 0, 0, 0});
  ASSERT_EQ(room.slot_options.count(4), 1u);
  EXPECT_EQ(r::apply_room_record(room, Bytes{0xB1, 0, 0, 4}), r::RoomEvent{ev::Left{4}});
  ASSERT_EQ(room.players.size(), 2u);
  EXPECT_EQ(room.players[0].id, 0);
  EXPECT_EQ(room.players[1].id, 2);
  EXPECT_EQ(room.slot_options.count(4), 0u);
}

// The sender paces chunks; the receiver assembles them.
struct Pacer {
  r::RoomState room;
  std::vector<Bytes> sent;
  bool outbox_busy = false;
  int pumps = 0;
  // Runs one pacing step at a given millisecond. The first callback counts how often the outbox is
  // asked and reports whether it is busy; the second copies the chunk, since a span does not own
  // its bytes.
  void at(std::uint32_t ms) {
    r::send_file_chunks(
        room, ms,
        [&] {
          ++pumps;
          return outbox_busy;
        },
        [&](std::span<const std::uint8_t> b) { sent.emplace_back(b.begin(), b.end()); });
  }
};

Bytes picture(std::size_t n) {
  Bytes b(n);
  // Multiplying by 7 gives a pattern that repeats only after 256 bytes, so a chunk stored at a
  // wrong offset, such as 0 in place of 232, shows up in the comparison.
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7);
  return b;
}

// 500 bytes travel as 232 + 232 + 36. The send times fit slots of 31.25 ms counted from 1000: the
// second chunk is held until past 1031.25, so 1032 is the first whole millisecond that sends it,
// and the third goes out at 1063.
TEST(FileChunks, APictureGoesOutOneChunkASlotAndArrivesWhole) {
  Pacer host;
  host.room = room_of({0, 1});
  const Bytes pic = picture(500);
  r::queue_own_file(host.room, 0, pic);
  EXPECT_EQ(host.room.players[0].files.size(), 1u);  // our own copy, complete
  host.at(1000);  // the first call only starts the schedule
  EXPECT_TRUE(host.sent.empty());
  host.at(1001);
  EXPECT_EQ(host.sent.size(), 1u);
  host.at(1031);  // still inside the slot the first chunk took
  EXPECT_EQ(host.sent.size(), 1u);
  host.at(1032);
  EXPECT_EQ(host.sent.size(), 2u);
  host.at(1040);
  host.at(1063);
  host.at(1094);
  ASSERT_EQ(host.sent.size(), 3u);
  EXPECT_EQ(host.sent[0].size(), 8u + 232);
  EXPECT_EQ(host.sent[0][0], 0xBF);
  // Player 0, kind 0, then 500 as 0x01F4 with the low byte first.
  EXPECT_EQ(Bytes(host.sent[0].begin() + 1, host.sent[0].begin() + 8), Bytes({0, 0, 0, 0xF4, 1, 0, 0}));
  EXPECT_EQ(host.sent[1][0], 0xC0);
  // The second chunk carries its offset, 232, where the first carried the total length.
  EXPECT_EQ(Bytes(host.sent[1].begin() + 4, host.sent[1].begin() + 8), Bytes({232, 0, 0, 0}));
  EXPECT_EQ(host.sent[2].size(), 8u + 36);
  EXPECT_TRUE(host.room.outgoing_files.empty());

  r::RoomState joiner = room_of({0, 1});
  EXPECT_EQ(r::apply_room_record(joiner, host.sent[0], 0), std::nullopt);
  EXPECT_EQ(r::apply_room_record(joiner, host.sent[1], 0), std::nullopt);
  // The event appears only with the chunk that completes the file; the earlier ones return
  // nothing.
  EXPECT_EQ(r::apply_room_record(joiner, host.sent[2], 0), (r::RoomEvent{ev::File{0, 0}}));
  EXPECT_EQ(joiner.players[0].files.at(0).data, pic);
  // A picture is received once a kind and player.
  EXPECT_EQ(r::apply_room_record(joiner, host.sent[2], 0), std::nullopt);
}

// A slot that cannot send is still used up, so missed chunks are not sent in a burst later. The
// outbox is asked even while there is no own id, which is why three slots give three pumps and a
// single chunk.
TEST(FileChunks, ABusyOutboxOrNoOwnIdSendsNothingInThatSlot) {
  Pacer p;
  p.room = room_of({0});
  r::queue_own_file(p.room, 0, picture(10));
  p.at(0);
  p.outbox_busy = true;
  p.at(31);
  EXPECT_TRUE(p.sent.empty());
  p.outbox_busy = false;
  p.room.own_id = -1;
  p.at(62);
  EXPECT_TRUE(p.sent.empty());
  p.room.own_id = 0;
  p.at(93);
  EXPECT_EQ(p.sent.size(), 1u);
  EXPECT_EQ(p.pumps, 3);
}

// Bounds the catch-up after a long pause. Ten seconds hold about 320 slots; four are used and the
// rest are counted as stalled, so a slow load does not flood the connection.
TEST(FileChunks, AStallSendsAtMostFourChunksThenMovesTheMark) {
  Pacer p;
  p.room = room_of({0});
  r::queue_own_file(p.room, 0, picture(232 * 40));
  p.at(0);
  p.at(10'000);  // a ten-second track load
  EXPECT_EQ(p.sent.size(), 4u);
  EXPECT_EQ(p.pumps, 4);
  // The mark counts 32 units per millisecond: 10,000 × 32 = 320,000. It has moved to the present
  // and no longer trails four slots behind the start.
  EXPECT_EQ(p.room.pacing_mark, 320'000u);
  EXPECT_GT(p.room.drops.stalled_slots, 300u);
  // Pacing resumes from there, one chunk a slot.
  p.at(10'031);
  EXPECT_EQ(p.sent.size(), 5u);
  p.at(10'031);
  EXPECT_EQ(p.sent.size(), 5u);
  p.at(10'062);
  EXPECT_EQ(p.sent.size(), 6u);
}

// A peer's size, player, kind and data length are each checked against a limit, and each refusal
// before the data-length case raises its own counter. The last argument is the id of the sender,
// which must match the player named in the chunk.
TEST(FileChunks, PeerChunksAreBounded) {
  r::RoomState room = room_of({0, 2});
  // Four gibibytes announced: refused, nothing allocated.
  EXPECT_EQ(r::apply_room_record(room, chunk(0xBF, 2, 0, 0xFFFFFFFF, {1, 2, 3}), 2), std::nullopt);
  EXPECT_TRUE(room.players[1].files.empty());
  EXPECT_EQ(room.drops.oversized_files, 1u);
  // A chunk naming another player than its sender.
  EXPECT_EQ(r::apply_room_record(room, chunk(0xBF, 0, 0, 3, {1, 2, 3}), 2), std::nullopt);
  EXPECT_TRUE(room.players[0].files.empty());
  EXPECT_EQ(room.drops.wrong_sender, 1u);
  // At most four kinds a player; a fifth is dropped.
  for (std::uint16_t kind = 0; kind < 5; ++kind) r::apply_room_record(room, chunk(0xBF, 2, kind, 4, {1}), 2);
  EXPECT_EQ(room.players[1].files.size(), 4u);
  EXPECT_EQ(room.drops.extra_kinds, 1u);
  // More data than announced: the buffer keeps its size.
  EXPECT_EQ(r::apply_room_record(room, chunk(0xC0, 2, 1, 1, Bytes(100, 9)), 2), (r::RoomEvent{ev::File{2, 1}}));
  EXPECT_EQ(room.players[1].files[1].data, Bytes({1, 9, 9, 9}));
  // A next chunk of a kind never started, or for an unknown player.
  EXPECT_EQ(r::apply_room_record(room, chunk(0xC0, 2, 7, 0, {1})), std::nullopt);
  EXPECT_EQ(r::apply_room_record(room, chunk(0xBF, 6, 0, 1, {1})), std::nullopt);
}

// The newcomer first learns who is present, then its own arrival is announced to everybody, and a
// state message of 14 goes to it alone. Names are sent with a closing zero byte.
TEST(AdmitPlayer, GreetsWithThePlayersThenTheNewcomer) {
  r::RoomState room = room_of({0});
  const Bytes name{'N', 'e', 'w'};
  const auto out = r::admit_player(room, 1, name);
  const std::vector<m::RoomOutgoing> expected{
      {m::ToPlayer{1}, cat({{0xB0, 0, 0, 0}, {'p', '0', 0}})},
      {m::Everybody{}, cat({{0xB0, 0, 0, 1}, {'N', 'e', 'w', 0}})},
      {m::ToPlayer{1}, {0xC6, 0, 0, 0x0E}},
  };
  EXPECT_EQ(out, expected);
  EXPECT_EQ(room.players.size(), 1u);  // the newcomer arrives through its own 0xB0

  // A racing player is announced with a short 0xC5.
  room = room_of({0, 2});
  // Admission must be told that player 2 is racing; the start request records that in the room
  // before player 3 arrives.
  r::room_start_request(room, 2, 5);
  const auto racing = r::admit_player(room, 3, name);
  ASSERT_EQ(racing.size(), 5u);
  EXPECT_EQ(racing[2], (m::RoomOutgoing{m::ToPlayer{3}, {0xC5, 0, 0, 2}}));

  r::RoomState full = room_of({0, 1, 2, 3, 4, 5, 6, 7});
  EXPECT_TRUE(r::admit_player(full, 3, name).empty());
}

// A second start request during a race gives no message. The race lasts until both players have
// returned; a finish time alone does not end it.
TEST(RoomRace, OneStartThenEveryReturnEndsTheRace) {
  r::RoomState room = room_of({0, 1});
  const auto first = r::room_start_request(room, 1, 777);
  ASSERT_EQ(first.size(), 1u);
  // The start value is sent high byte first: 777 = 0x0309.
  EXPECT_EQ(first[0], (m::RoomOutgoing{m::Everybody{}, {0xB3, 0, 0, 0, 0, 0, 0x03, 0x09}}));
  EXPECT_TRUE(r::room_start_request(room, 0, 800).empty());
  EXPECT_EQ(room.racing, 1);
  // A set bit means that slot is in the front end. Starting with ids 0 and 1 clears bits 0 and 1,
  // turning 0xFF into 0xFC.
  EXPECT_EQ(room.front_end_mask, 0xFC);

  const Bytes setup{0xBC, 0, 0, 0, 17, 0, 0, 0, 3, 0, 0, 0};
  // Set-up records from a racing slot are ignored, so bit 0 is raised just long enough to store
  // one and then cleared again. Leaving it set would make slot 0 look as if it had already
  // returned.
  room.front_end_mask |= 1;  // slot 0 back to record its set-up
  r::remember_slot_option(room, 0, setup);
  room.front_end_mask &= 0xFE;

  const auto finish = r::room_finish_or_return(room, 1, 4000);
  EXPECT_EQ(finish, (std::vector<m::RoomOutgoing>{{m::Everybody{}, {0xB7, 0, 0, 1, 0, 0, 0x0F, 0xA0}}}));
  const auto back = r::room_finish_or_return(room, 1, -2);
  ASSERT_EQ(back.size(), 2u);
  // After the return itself, player 1 is sent the set-up stored for slot 0, bringing it up to date
  // with what changed while it was away.
  EXPECT_EQ(back[1], (m::RoomOutgoing{m::ToPlayer{1}, setup}));
  EXPECT_EQ(room.racing, 1);
  r::room_finish_or_return(room, 0, -2);
  EXPECT_EQ(room.racing, 0);
  EXPECT_EQ(room.front_end_mask, 0xFF);
}

// A record replaces the earlier one with the same option id and moves to the end, so setting 17,
// 18 and 17 again leaves 18 before 17. Short records, slots outside the room and racing slots
// store nothing.
TEST(RememberSlotOption, OneRecordAnOptionAndABoundedList) {
  r::RoomState room;
  const auto rec = [](std::uint8_t id, std::uint8_t value) { return Bytes{0xBC, 0, 0, 0, id, 0, 0, 0, value, 0, 0, 0}; };
  r::remember_slot_option(room, 1, rec(17, 3));
  r::remember_slot_option(room, 1, rec(18, 1));
  r::remember_slot_option(room, 1, rec(17, 5));
  EXPECT_EQ(room.slot_options[1], (std::vector<Bytes>{rec(18, 1), rec(17, 5)}));
  r::remember_slot_option(room, 1, Bytes{0xBC, 0, 0});  // too short
  r::remember_slot_option(room, 9, rec(17, 3));          // not a slot
  // 0xFB has bit 2 clear, which marks slot 2 as racing.
  room.front_end_mask = 0xFB;
  r::remember_slot_option(room, 2, rec(17, 3));  // racing
  EXPECT_EQ(room.slot_options.size(), 1u);
  room.front_end_mask = 0xFF;
  for (std::uint32_t i = 0; i < 1100; ++i) {
    Bytes b = rec(0, 0);
    // The id is spread over two bytes because 1100 values do not fit in one. Distinct ids prevent
    // replacement, so the list really grows to its limit and each further record is counted as
    // extra.
    b[4] = static_cast<std::uint8_t>(i);
    b[5] = static_cast<std::uint8_t>(i >> 8);
    r::remember_slot_option(room, 3, b);
  }
  EXPECT_EQ(room.slot_options[3].size(), r::kMaxSlotOptions);
  EXPECT_EQ(room.drops.extra_options, 1100u - r::kMaxSlotOptions);
}

TEST(RoomEvents, DebugNames) {
  EXPECT_EQ(r::debug_name(ev::Returned{1}), "Returned");
  EXPECT_EQ(r::debug_name(ev::Joined{1}), "Joined");
  EXPECT_EQ(r::debug_name(ev::Go{1, 2}), "Go");
}

}  // namespace
}  // namespace room_test
