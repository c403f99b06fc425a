/*
 * Checks the host's side of a room: a player's message goes in with the room and exchange state,
 * and a list of outgoing messages with their targets comes out. The functions return messages
 * rather than deliver them, and the host's own room must be given the broadcasts too. From the
 * message handler, an absent result means the message was ignored, while an empty list means it
 * was handled with nothing to send. The last test wires these parts into three machines that must
 * end up agreeing.
 */
#include "kvq_net/host.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "kvq_testkit/log_capture.hpp"

namespace host_test {
namespace {

namespace h = kvq_net::host;
namespace r = kvq_net::room;
namespace m = kvq_net::message;
namespace x = kvq_net::exchange;
using Bytes = std::vector<std::uint8_t>;

Bytes name_of(std::string_view s) { return {s.begin(), s.end()}; }

// Builds the room from joined records, as a joining machine does, so the players carry the names
// p0, p1 and so on.
r::RoomState room_with(std::initializer_list<std::int32_t> ids) {
  r::RoomState room;
  for (std::int32_t id : ids) {
    r::apply_room_record(room, m::encode_game_message(m::kJoined, id, std::nullopt, name_of("p" + std::to_string(id))));
  }
  return room;
}

h::RoomRecord harbour() {
  h::RoomRecord rec;
  rec.room_number = 0x010203;
  const std::string_view name = "Harbour~0.2";
  std::copy(name.begin(), name.end(), rec.game_name.begin());
  rec.session_value1 = 0x11223344;
  rec.session_value2 = 7;
  return rec;
}

TEST(GameRecord, EightyBytesInTheirPlaces) {
  const auto rec = harbour();
  const Bytes b = h::encode_game_record(rec.room_number, rec.game_name, rec.session_value1, rec.session_value2, 3);
  ASSERT_EQ(b.size(), 80u);
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 4), Bytes({0xB4, 1, 2, 3}));
  EXPECT_EQ(Bytes(b.begin() + 4, b.begin() + 24), Bytes(20, 0));
  EXPECT_EQ(Bytes(b.begin() + 24, b.begin() + 56), Bytes(rec.game_name.begin(), rec.game_name.end()));
  // The room number in the head is high byte first, but the values from here on are low byte
  // first: 0x11223344 becomes 44 33 22 11. The player count is the last field, at offset 76, which
  // a later test reads directly.
  EXPECT_EQ(Bytes(b.begin() + 56, b.begin() + 64), Bytes({0x44, 0x33, 0x22, 0x11, 7, 0, 0, 0}));
  EXPECT_EQ(Bytes(b.begin() + 64, b.begin() + 80), Bytes({0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 3, 0, 0, 0}));
}

TEST(RaceTimeText, MinutesSecondsHundredths) {
  EXPECT_EQ(h::race_time_text(0), "00:00.00");
  // Times count 1/64 second: 3855 / 64 is 60.23 s. Minutes do not roll over into hours, as the
  // next case shows.
  EXPECT_EQ(h::race_time_text(3855), "01:00.23");
  EXPECT_EQ(h::race_time_text(64 * 61 * 60 + 32), "61:00.50");
}

TEST(HandleRoomMessage, TableOfMessages) {
  struct Case {
    const char* what;
    Bytes message;
    std::int32_t sender;
    std::optional<std::vector<m::RoomOutgoing>> out;
  };
  // In the leave row the 24-bit value is sign-extended to 32 bits on the way out, and the sender's
  // id takes its place in the head. A finish without its last bytes counts as time 0. Start and go
  // replies carry the clock passed in: 1000 is 0x3E8.
  const std::vector<Case> cases{
      {"empty", {}, 1, std::nullopt},
      {"game record", Bytes(80, 0xB4), 1, std::nullopt},
      {"ping", {0xC3, 0, 0, 1, 0, 0, 0, 1}, 1, std::nullopt},
      {"3-byte finish", {0xB7, 0, 0}, 1, {{{m::Everybody{}, {0xB7, 0, 0, 1, 0, 0, 0, 0}}}}},
      {"leave", {0xB7, 0xFF, 0xFF, 0xFF}, 2, {{{m::Everybody{}, {0xB7, 0, 0, 2, 0xFF, 0xFF, 0xFF, 0xFF}}}}},
      {"start", {0xB3, 0, 0, 0}, 1, {{{m::Everybody{}, {0xB3, 0, 0, 0, 0, 0, 0x03, 0xE8}}}}},
      {"start from 9", {0xB3, 0, 0, 0}, 9, std::nullopt},
      {"go", {0xC5, 0, 0, 0}, 2, {{{m::Everybody{}, {0xC5, 0, 0, 0, 0, 0, 0x03, 0xE8}}}}},
      {"finish from -1", {0xB7, 0, 0, 5}, -1, std::nullopt},
  };
  for (const auto& c : cases) {
    x::ExchangeState ex;
    r::RoomState room = room_with({0, 1, 2});
    EXPECT_EQ(h::handle_room_message(ex, room, c.sender, c.message, 1000), c.out) << c.what;
  }
}

TEST(HandleRoomMessage, FinishesAreLoggedForThePlayer) {
  kvq_testkit::LogCapture log;
  x::ExchangeState ex;
  r::RoomState room = room_with({0, 1});
  h::handle_room_message(ex, room, 1, Bytes{0xB7, 0, 0}, 0);
  // 0x0F0F is 3855 in both fields, the 24-bit finish and the 32-bit best lap after it. The -2 in
  // the next message is not a time but a return to the front end.
  h::handle_room_message(ex, room, 1, Bytes{0xB7, 0, 0x0F, 0x0F, 0, 0, 0x0F, 0x0F}, 0);
  h::handle_room_message(ex, room, 1, Bytes{0xB7, 0xFF, 0xFF, 0xFE}, 0);
  EXPECT_EQ(log.count({"INFO", "netplay", "room: Finish 00:00.00, Best Lap 00:00.00", "player=1"}), 1u);
  EXPECT_EQ(log.count({"room: Finish 01:00.23, Best Lap 01:00.23", "player=1"}), 1u);
  EXPECT_EQ(log.count({"room: Returning to frontend (0xB7)", "player=1"}), 1u);
}

TEST(HandleRoomMessage, IdsOutsideTheSlotsAreIgnoredWithADebugLine) {
  kvq_base::log::set_filter(kvq_base::log::Filter::parse("netplay=debug"));
  kvq_testkit::LogCapture log;
  x::ExchangeState ex;
  r::RoomState room = room_with({0, 1});
  EXPECT_EQ(h::handle_room_message(ex, room, 9, Bytes{0xB3, 0, 0, 0}, 5), std::nullopt);
  EXPECT_EQ(h::handle_room_message(ex, room, -3, Bytes{0xC5, 0, 0, 0}, 5), std::nullopt);
  kvq_base::log::set_filter(kvq_base::log::Filter::from_environment());
  EXPECT_EQ(room.racing, 0);
  EXPECT_EQ(room.go_sent, 0);
  EXPECT_FALSE(ex.started);
  EXPECT_EQ(log.count({"DEBUG", "netplay", "player=9"}), 1u);
  EXPECT_EQ(log.count({"DEBUG", "netplay", "player=-3"}), 1u);
}

TEST(HandleRoomMessage, OneGoAndTheClocksKept) {
  x::ExchangeState ex;
  r::RoomState room = room_with({0, 1});
  h::handle_room_message(ex, room, 1, Bytes{0xB3, 0, 0, 0}, 100);
  ASSERT_EQ(h::handle_room_message(ex, room, 1, Bytes{0xC5, 0, 0, 0}, 200)->size(), 1u);
  const auto frame_time = ex.next_frame_time;
  const auto delivery = ex.next_delivery_time;
  const auto mark = ex.next_time_mark;
  // The second go gives an empty list, not an absent one, and the three clocks stay as the go at
  // 200 set them. Restarting them at 5000 would shift the schedule of a running race.
  EXPECT_EQ(h::handle_room_message(ex, room, 1, Bytes{0xC5, 0, 0, 0}, 5000), std::vector<m::RoomOutgoing>{});
  EXPECT_EQ(ex.next_frame_time, frame_time);
  EXPECT_EQ(ex.next_delivery_time, delivery);
  EXPECT_EQ(ex.next_time_mark, mark);
}

TEST(AnswerPing, AnswersAboutPlayersInTheRoom) {
  x::ExchangeState ex;
  const r::RoomState room = room_with({0, 1, 2});
  // Player 6 is not in the room, so there is no answer, yet the sender's value is stored. Storing
  // comes before answering: when player 1 asks about itself, it gets the 41 just passed in. Player
  // 2 has no value yet and is reported as -1.
  EXPECT_TRUE(h::answer_ping(ex, room, 1, 6, 40).empty());
  EXPECT_EQ(ex.player_values.at(1), 40);
  EXPECT_EQ(h::answer_ping(ex, room, 1, 1, 41),
            (std::vector<m::RoomOutgoing>{{m::ToPlayer{1}, {0xC3, 0, 0, 1, 0, 0, 0, 41}}}));
  EXPECT_EQ(h::answer_ping(ex, room, 1, 2, 41),
            (std::vector<m::RoomOutgoing>{{m::ToPlayer{1}, {0xC3, 0, 0, 2, 0xFF, 0xFF, 0xFF, 0xFF}}}));
  EXPECT_TRUE(h::answer_ping(ex, room, 9, 1, 5).empty());
  EXPECT_EQ(ex.player_values.count(9), 0u);
}

TEST(BuildRoomMessages, GreetingOrderWithTheStateHeldBack) {
  x::ExchangeState ex;
  r::RoomState room = room_with({0});
  const Bytes setup{0xBC, 0, 0, 0, 17, 0, 0, 0, 3, 0, 0, 0};
  r::remember_slot_option(room, 0, setup);
  const auto rec = harbour();
  const auto out = h::build_room_messages(ex, room, rec, 1, name_of("Pat"));
  const auto record = [&](std::uint32_t n) {
    return h::encode_game_record(rec.room_number, rec.game_name, rec.session_value1, rec.session_value2, n);
  };
  // The newcomer first gets the record with the old count, then the remembered options, the game
  // name without its version and the player already present. Its own joined record goes to
  // everybody, so it learns of itself the same way as the others do, and the new count follows.
  const std::vector<m::RoomOutgoing> expected{
      {m::ToPlayer{1}, record(1)},
      {m::ToPlayer{1}, setup},
      {m::ToPlayer{1}, {0xB2, 0, 0, 1, 'H', 'a', 'r', 'b', 'o', 'u', 'r', 0}},
      {m::ToPlayer{1}, {0xB0, 0, 0, 0, 'p', '0', 0}},
      {m::Everybody{}, {0xB0, 0, 0, 1, 'P', 'a', 't', 0}},
      {m::Everybody{}, record(2)},
      {m::ToPlayer{1}, {0xC6, 0, 0, 0x0E}},
  };
  EXPECT_EQ(out, expected);
  // Slot 1 is bit 1, value 2. The newcomer is active in the exchange but stays excluded until its
  // start.
  EXPECT_EQ(ex.active & 2, 2);
  EXPECT_EQ(ex.excluded & 2, 2);
}

TEST(BuildRoomMessages, AFullRoomStillGreetsAndCounts) {
  x::ExchangeState ex;
  // Cleared so that the exact masks checked below show which bits the call sets.
  ex.active = 0;
  ex.excluded = 0;
  r::RoomState room = room_with({0, 1, 2, 3, 4, 5, 6, 7});
  const Bytes setup{0xBC, 0, 0, 0, 17, 0, 0, 0, 3, 0, 0, 0};
  r::remember_slot_option(room, 3, setup);
  const auto rec = harbour();
  const auto out = h::build_room_messages(ex, room, rec, 5, name_of("Late"));
  // With eight players present, no joined records and no closing state message are sent, yet the
  // slot is admitted and the broadcast count goes to 9.
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].bytes[76], 8);
  EXPECT_EQ(out[1], (m::RoomOutgoing{m::ToPlayer{5}, setup}));
  EXPECT_EQ(out[2].bytes[0], 0xB2);
  EXPECT_EQ(out[3].target, m::RoomTarget{m::Everybody{}});
  EXPECT_EQ(out[3].bytes[76], 9);
  EXPECT_EQ(ex.active, 1 << 5);
  EXPECT_EQ(ex.excluded, 1 << 5);
  EXPECT_TRUE(h::build_room_messages(ex, room, rec, 9, name_of("x")).empty());
}

TEST(RelayOptionMessage, OnlyWhereTheSenderIsAndTheSenderLast) {
  r::RoomState room = room_with({0, 1, 2, 3});
  // Players 1 and 3 now race while 0 and 2 stay in the front end. An option goes to the sender's
  // own group, with the sender last.
  r::room_start_request(room, 1, 0);
  r::room_start_request(room, 3, 0);
  const Bytes msg{0xBC, 0, 0, 0, 17, 0, 0, 0, 3, 0, 0, 0};
  const auto racing = h::relay_option_message(room, 3, msg);
  EXPECT_EQ(racing, (std::vector<m::RoomOutgoing>{{m::ToPlayer{1}, msg}, {m::ToPlayer{3}, msg}}));
  EXPECT_EQ(room.slot_options.count(3), 0u);  // kept only while in the front end
  const auto front = h::relay_option_message(room, 2, msg);
  EXPECT_EQ(front, (std::vector<m::RoomOutgoing>{{m::ToPlayer{0}, msg}, {m::ToPlayer{2}, msg}}));
  EXPECT_EQ(room.slot_options.at(2).size(), 1u);
  EXPECT_TRUE(h::relay_option_message(room, 9, msg).empty());
}

// The host and two joining machines, each message carried at once to its
// targets; the host applies what it sends to everybody to its own room.
struct Wired {
  x::ExchangeState exchange;
  std::map<std::int32_t, r::RoomState> rooms;  // by own id; 0 is the host
  std::vector<r::RoomEvent> events;

  void deliver(const std::vector<m::RoomOutgoing>& out) {
    for (const auto& o : out) {
      for (auto& [id, room] : rooms) {
        // The check for Everybody must come first, because std::get throws when the target holds
        // the other alternative.
        const bool to_it = std::holds_alternative<m::Everybody>(o.target) || std::get<m::ToPlayer>(o.target).id == id;
        if (!to_it) continue;
        if (auto e = r::apply_room_record(room, o.bytes)) events.push_back(*e);
      }
    }
  }
  // The handler works on the host's room before that room receives the resulting broadcast. An
  // ignored message delivers nothing.
  void from(std::int32_t sender, const Bytes& message, std::uint32_t now) {
    if (auto out = h::handle_room_message(exchange, rooms[0], sender, message, now)) deliver(*out);
  }
};

TEST(WiredRoom, EveryMachineSeesTheSamePlayersAndTimes) {
  Wired w;
  w.rooms[0] = r::RoomState{};
  w.deliver({{m::ToPlayer{0}, m::encode_game_message(m::kJoined, 0, std::nullopt, name_of("Host"))}});
  const auto rec = harbour();
  w.rooms[1] = r::new_joiner_room();
  w.deliver(h::build_room_messages(w.exchange, w.rooms[0], rec, 1, name_of("One")));
  // deliver visits the rooms present in the map, so room 2 missed the earlier traffic and learns
  // of the host and One from its greeting alone.
  w.rooms[2] = r::new_joiner_room();
  w.deliver(h::build_room_messages(w.exchange, w.rooms[0], rec, 2, name_of("Two")));
  for (std::int32_t id : {1, 2}) w.from(id, {0xB3, 0, 0, 0}, 1000 + static_cast<std::uint32_t>(id));
  w.from(1, {0xC5, 0, 0, 0}, 1500);
  w.from(2, {0xC5, 0, 0, 0}, 1501);
  // The host asks to start after the go; this must not produce a second Start event.
  w.from(0, {0xB3, 0, 0, 0}, 1502);
  w.from(1, {0xB7, 0, 0x10, 0x00, 0, 0, 0x08, 0}, 9000);
  w.from(2, {0xB7, 0, 0x12, 0x34, 0, 0, 0x08, 0}, 9100);
  w.from(0, {0xB7, 0, 0x20, 0x00, 0, 0, 0x08, 0}, 9200);
  // 0xFFFFFE is -2, the return to the front end. It must leave the stored race times alone, since
  // they are compared below.
  for (std::int32_t id : {0, 1, 2}) w.from(id, {0xB7, 0xFF, 0xFF, 0xFE}, 9500);

  EXPECT_EQ(w.rooms[0].racing, 0);
  EXPECT_EQ(w.rooms[0].front_end_mask, 0xFF);
  for (const auto& [id, room] : w.rooms) {
    ASSERT_EQ(room.players.size(), 3u) << id;
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(room.players[i].id, w.rooms[0].players[i].id) << id;
      EXPECT_EQ(room.players[i].name, w.rooms[0].players[i].name) << id;
      EXPECT_EQ(room.players[i].race_time, w.rooms[0].players[i].race_time) << id;
    }
  }
  EXPECT_EQ(w.rooms[0].players[1].race_time, 0x1000);
  EXPECT_EQ(w.rooms[0].players[2].race_time, 0x1234);
  EXPECT_EQ(w.rooms[0].players[0].race_time, 0x2000);
  // deliver collects the events of the three rooms in one list, so a single broadcast counts three
  // times and a repeated one would give six.
  const auto starts = std::count_if(w.events.begin(), w.events.end(),
                                    [](const r::RoomEvent& e) { return std::holds_alternative<r::event::Start>(e); });
  const auto goes = std::count_if(w.events.begin(), w.events.end(),
                                  [](const r::RoomEvent& e) { return std::holds_alternative<r::event::Go>(e); });
  EXPECT_EQ(starts, 3);  // one start, at each machine
  EXPECT_EQ(goes, 3);
}

}  // namespace
}  // namespace host_test
